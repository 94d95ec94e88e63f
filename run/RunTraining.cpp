// The training-run functions of libvesk_run: a run object holds the settings of one run and the
// result of its last train; every function forwards to it inside one guard, so nothing thrown
// crosses into the caller.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "InputMemoryText.h"
#include "TrainingRun.h"
#include "vesk_run.h"

// What a run handle points to. The setters write settings and the two blocks, the getters read
// result, and only vesk_run_train and vesk_run_check bring the two sides together. A setting
// changed after a train therefore leaves the results of that train readable as they were.
struct VeskRunTraining {
  vesk::run::RunSettings settings;
  vesk::run::Block training;
  vesk::run::Block crossValidation;
  vesk::run::RunResult result;
};

namespace {

using vesk::run::RangeMode;

// Runs operation on the object behind the handle and turns what it throws into a code: a failed
// allocation becomes VESK_RUN_OUT_OF_MEMORY, anything else VESK_RUN_BAD_ARGUMENT. The function is
// noexcept, so an exception that got past the handlers would end the process. The null test comes
// first, so operations can use the reference freely.
template <typename Operation>
int32_t guarded(VeskRunTraining* run, Operation&& operation) noexcept {
  if (run == nullptr) return VESK_RUN_BAD_ARGUMENT;
  try {
    return operation(*run);
  } catch (const std::bad_alloc&) {
    return VESK_RUN_OUT_OF_MEMORY;
  } catch (...) {
    return VESK_RUN_BAD_ARGUMENT;
  }
}

bool isFlag(int64_t value) { return value == 0 || value == 1; }

// Turns a mode number of the C interface into a RangeMode by a plain cast, so the enumerators must
// keep the same numbers, 0 to 4, as the interface's constants. The probe is refused for the output
// side. On refusal *mode keeps its former value.
bool rangeMode(int64_t value, bool input, RangeMode* mode) {
  if (value < 0 || value > 4 || (!input && value == VESK_RUN_RANGE_PROBE)) return false;
  *mode = static_cast<RangeMode>(value);
  return true;
}

// Stores one whole-number setting. Each value is checked at 64 bits before it is narrowed:
// 4294967297 epochs would otherwise be stored as 1. A refused value or an unknown setting changes
// nothing in the run.
int32_t setInteger(VeskRunTraining& run, int32_t setting, int64_t value) {
  vesk::run::RunSettings& s = run.settings;
  // Worked out for each setting, but used only by the cases that take 0 or 1.
  const bool flag = isFlag(value);
  switch (setting) {
    case VESK_RUN_EPOCHS:
      if (value < 1 || value > INT32_MAX) return VESK_RUN_BAD_ARGUMENT;
      s.epochs = static_cast<int32_t>(value);
      return VESK_RUN_OK;
    case VESK_RUN_SEED:
      if (value < 0 || value > UINT32_MAX) return VESK_RUN_BAD_ARGUMENT;
      s.seed = static_cast<uint32_t>(value);
      return VESK_RUN_OK;
    case VESK_RUN_TAPS:
      if (value < 1 || value > vesk::run::kMaxTaps) return VESK_RUN_BAD_ARGUMENT;
      s.taps = static_cast<int32_t>(value);
      return VESK_RUN_OK;
    case VESK_RUN_PATIENCE:
      if (value < 0 || value > INT32_MAX) return VESK_RUN_BAD_ARGUMENT;
      s.patience = static_cast<int32_t>(value);
      return VESK_RUN_OK;
    case VESK_RUN_PROBE_THREADS:
      if (value < 0 || value > INT32_MAX) return VESK_RUN_BAD_ARGUMENT;
      s.probeThreads = static_cast<int32_t>(value);
      return VESK_RUN_OK;
    case VESK_RUN_CHUNK_EPOCHS:
      if (value < 0 || value > INT32_MAX) return VESK_RUN_BAD_ARGUMENT;
      s.chunkEpochs = static_cast<int32_t>(value);
      return VESK_RUN_OK;
    case VESK_RUN_SINGLE_CALL:
      if (!flag) return VESK_RUN_BAD_ARGUMENT;
      s.singleCall = value == 1;
      return VESK_RUN_OK;
    case VESK_RUN_ALLOW_CONSTANT_INPUTS:
      if (!flag) return VESK_RUN_BAD_ARGUMENT;
      s.allowConstantInputs = value == 1;
      return VESK_RUN_OK;
    case VESK_RUN_INPUT_MODE:
      return rangeMode(value, true, &s.inputMode) ? VESK_RUN_OK : VESK_RUN_BAD_ARGUMENT;
    case VESK_RUN_OUTPUT_MODE:
      return rangeMode(value, false, &s.outputMode) ? VESK_RUN_OK : VESK_RUN_BAD_ARGUMENT;
    case VESK_RUN_AUTO_INPUT:
    case VESK_RUN_AUTO_OUTPUT:
    case VESK_RUN_INPUT_BY_CHANNEL:
    case VESK_RUN_OUTPUT_BY_CHANNEL: {
      if (!flag) return VESK_RUN_BAD_ARGUMENT;
      vesk::run::NetworkSettings& n = s.network;
      // Set even when the value is 0, since it records that the caller described the network at
      // all. No setter here clears it again, and the fields that were not set keep their defaults.
      n.given = true;
      bool* field = setting == VESK_RUN_AUTO_INPUT         ? &n.autoInput
                    : setting == VESK_RUN_AUTO_OUTPUT      ? &n.autoOutput
                    : setting == VESK_RUN_INPUT_BY_CHANNEL ? &n.inputByChannel
                                                           : &n.outputByChannel;
      *field = value == 1;
      return VESK_RUN_OK;
    }
    default:
      return VESK_RUN_BAD_ARGUMENT;
  }
}

// Stores one real setting. Low and high ends arrive in separate calls, in any order, so this
// function does not compare them with each other.
int32_t setReal(VeskRunTraining& run, int32_t setting, double value) {
  vesk::run::RunSettings& s = run.settings;
  // Infinities pass this test; only NaN is refused, for every setting alike.
  if (std::isnan(value)) return VESK_RUN_BAD_ARGUMENT;
  switch (setting) {
    case VESK_RUN_INPUT_LOW:
      s.inputLow = value;
      return VESK_RUN_OK;
    case VESK_RUN_INPUT_HIGH:
      s.inputHigh = value;
      return VESK_RUN_OK;
    case VESK_RUN_OUTPUT_LOW:
      s.outputLow = value;
      return VESK_RUN_OK;
    case VESK_RUN_OUTPUT_HIGH:
      s.outputHigh = value;
      return VESK_RUN_OK;
    case VESK_RUN_INPUT_NORM_MIN:
    case VESK_RUN_INPUT_NORM_MAX:
    case VESK_RUN_OUTPUT_NORM_MIN:
    case VESK_RUN_OUTPUT_NORM_MAX:
    case VESK_RUN_BEST_COST: {
      vesk::run::NetworkSettings& n = s.network;
      // As in setInteger, one of these values is enough to mark the network's settings as given.
      n.given = true;
      double* field = setting == VESK_RUN_INPUT_NORM_MIN    ? &n.inputMin
                      : setting == VESK_RUN_INPUT_NORM_MAX  ? &n.inputMax
                      : setting == VESK_RUN_OUTPUT_NORM_MIN ? &n.outputMin
                      : setting == VESK_RUN_OUTPUT_NORM_MAX ? &n.outputMax
                                                            : &n.bestCost;
      *field = value;
      return VESK_RUN_OK;
    }
    default:
      return VESK_RUN_BAD_ARGUMENT;
  }
}

// Stores a text given by pointer and length, so the caller need not end it with a NUL. A length of
// 0 stores an empty string, with or without a pointer, and so clears a text set earlier.
int32_t setText(VeskRunTraining& run, int32_t setting, const char* text, int64_t length) {
  if (length < 0 || (text == nullptr && length > 0)) return VESK_RUN_BAD_ARGUMENT;
  // This copy can throw when memory runs out, before any setting has changed; guarded turns that
  // into a code.
  std::string value(text == nullptr ? "" : text, static_cast<std::size_t>(length));
  // A path ends at its first NUL in every system call: one inside it would name another file.
  if (setting != VESK_RUN_START_TEXT && setting != VESK_RUN_START_COMMENT &&
      value.find('\0') != std::string::npos) {
    return VESK_RUN_BAD_ARGUMENT;
  }
  vesk::run::RunSettings& s = run.settings;
  switch (setting) {
    case VESK_RUN_START_TEXT:
      s.startText = std::move(value);
      return VESK_RUN_OK;
    case VESK_RUN_START_COMMENT:
      s.startComment = std::move(value);
      return VESK_RUN_OK;
    case VESK_RUN_INIT_PATH:
      s.initPath = std::move(value);
      return VESK_RUN_OK;
    case VESK_RUN_OUT_PATH:
      s.outPath = std::move(value);
      return VESK_RUN_OK;
    case VESK_RUN_BEST_PATH:
      s.bestPath = std::move(value);
      return VESK_RUN_OK;
    default:
      return VESK_RUN_BAD_ARGUMENT;
  }
}

// Reads one whole-number result; flags come out as 0 or 1. *value is written only for a known
// result number. The count results tell a caller how large an array to pass to getReals.
int32_t getInteger(const vesk::run::RunResult& r, int32_t result, int64_t* value) {
  switch (result) {
    case VESK_RUN_STATUS:
      *value = static_cast<int64_t>(r.status);
      break;
    case VESK_RUN_START_CODE:
      *value = r.startCode;
      break;
    case VESK_RUN_EPOCHS_DONE:
      *value = r.epochsDone;
      break;
    case VESK_RUN_CALLS:
      *value = r.calls;
      break;
    case VESK_RUN_BEST_EPOCH:
      *value = r.bestEpoch;
      break;
    case VESK_RUN_LIBRARY_EPOCH_OF_BEST:
      *value = r.libraryEpochOfBest;
      break;
    case VESK_RUN_RANGE_CHOSEN:
      *value = r.rangeSet ? 1 : 0;
      break;
    case VESK_RUN_RANGE_PROBED:
      *value = r.rangeProbed ? 1 : 0;
      break;
    case VESK_RUN_PROBE_EPOCHS:
      *value = r.probeEpochs;
      break;
    // The size for all five probe arrays of getReals, which are read from the same list.
    case VESK_RUN_PROBE_COUNT:
      *value = static_cast<int64_t>(r.probe.size());
      break;
    case VESK_RUN_CONSTANT_COUNT:
      *value = static_cast<int64_t>(r.constantColumns.size());
      break;
    case VESK_RUN_ALIGNED_EPOCHS:
      *value = r.alignedEpochs;
      break;
    case VESK_RUN_OUT_WRITTEN:
      *value = r.outWritten ? 1 : 0;
      break;
    case VESK_RUN_BEST_WRITTEN:
      *value = r.bestWritten ? 1 : 0;
      break;
    case VESK_RUN_BEST_WRITES:
      *value = r.bestWrites;
      break;
    case VESK_RUN_BEST_WRITTEN_EPOCH:
      *value = r.bestWrittenEpoch;
      break;
    // Counts the training costs. getReals bounds the cross-validation costs by the size of their
    // own array, which this number does not report.
    case VESK_RUN_COST_COUNT:
      *value = static_cast<int64_t>(r.training.size());
      break;
    case VESK_RUN_STOPPED_EARLY:
      *value = r.stoppedEarly ? 1 : 0;
      break;
    case VESK_RUN_PREVIOUS_EPOCHS:
      *value = r.previousEpochs;
      break;
    case VESK_RUN_RANGE_KEPT:
      *value = r.rangeKept ? 1 : 0;
      break;
    // Seeds are unsigned 32-bit numbers, so -1 cannot be mistaken for one; it means that the
    // origin seed is not known.
    case VESK_RUN_ORIGIN_SEED:
      *value = r.originSeed ? static_cast<int64_t>(*r.originSeed) : -1;
      break;
    case VESK_RUN_TOTAL_EPOCHS:
      *value = r.totalEpochs;
      break;
    case VESK_RUN_LAST_CALL_EPOCHS:
      *value = r.lastCallEpochs;
      break;
    case VESK_RUN_SEED_USED:
      *value = r.seed;
      break;
    default:
      return VESK_RUN_BAD_ARGUMENT;
  }
  return VESK_RUN_OK;
}

// The counterpart of getInteger for single real results; an unknown number leaves *value alone.
int32_t getReal(const vesk::run::RunResult& r, int32_t result, double* value) {
  switch (result) {
    case VESK_RUN_BEST_COST_FOUND:
      *value = r.bestCost;
      break;
    case VESK_RUN_LIBRARY_BEST_COST:
      *value = r.libraryBestCost;
      break;
    case VESK_RUN_RANGE_LOW:
      *value = r.rangeLow;
      break;
    case VESK_RUN_PROBE_TOLERANCE:
      *value = r.probeTolerance;
      break;
    case VESK_RUN_RANGE_HIGH:
      *value = r.rangeHigh;
      break;
    default:
      return VESK_RUN_BAD_ARGUMENT;
  }
  return VESK_RUN_OK;
}

// Copies at most count values of the array result, each made by value(i) from 0 to size - 1.
template <typename Value>
int32_t copyReals(std::size_t size, double* values, int64_t count, Value&& value) {
  // A negative count must be refused before the cast below, which would turn it into a huge size.
  // A null array is accepted with a count of 0.
  if (count < 0 || (values == nullptr && count > 0)) return VESK_RUN_BAD_ARGUMENT;
  // With 5 results, a count of 3 copies the first 3, and a count of 8 copies 5 and leaves the last
  // 3 places untouched. Both answer VESK_RUN_OK, so the caller needs the matching count result to
  // know how many values are valid.
  const std::size_t copied = std::min(size, static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < copied; ++i) values[i] = value(i);
  return VESK_RUN_OK;
}

// Reads an array result as doubles. Each case gives copyReals the size of its list and a small
// function that picks and converts one element, so the bounds are handled in one place.
int32_t getReals(const vesk::run::RunResult& r, int32_t result, double* values, int64_t count) {
  switch (result) {
    case VESK_RUN_TRAINING_COSTS:
      return copyReals(r.training.size(), values, count,
                       [&](std::size_t i) { return r.training[i]; });
    case VESK_RUN_CROSS_VALIDATION_COSTS:
      return copyReals(r.crossValidation.size(), values, count,
                       [&](std::size_t i) { return r.crossValidation[i]; });
    case VESK_RUN_PROBE_HALF_WIDTHS:
      return copyReals(r.probe.size(), values, count,
                       [&](std::size_t i) { return r.probe[i].halfWidth; });
    case VESK_RUN_PROBE_COSTS:
      return copyReals(r.probe.size(), values, count,
                       [&](std::size_t i) { return r.probe[i].cost; });
    // Epoch numbers are whole and a double holds them exactly up to 2^53, far above the INT32_MAX
    // epochs that setInteger accepts.
    case VESK_RUN_PROBE_EPOCHS_TRAINED:
      return copyReals(r.probe.size(), values, count,
                       [&](std::size_t i) { return static_cast<double>(r.probe[i].epochs); });
    case VESK_RUN_PROBE_BEST_EPOCHS:
      return copyReals(r.probe.size(), values, count,
                       [&](std::size_t i) { return static_cast<double>(r.probe[i].bestEpoch); });
    case VESK_RUN_PROBE_STABLE:
      return copyReals(r.probe.size(), values, count,
                       [&](std::size_t i) { return r.probe[i].stable ? 1.0 : 0.0; });
    case VESK_RUN_CONSTANT_COLUMNS:
      return copyReals(r.constantColumns.size(), values, count,
                       [&](std::size_t i) { return static_cast<double>(r.constantColumns[i]); });
    default:
      return VESK_RUN_BAD_ARGUMENT;
  }
}

}  // namespace

extern "C" {

// Makes an object with default settings and hands its ownership to the caller, who gives it back
// with vesk_run_training_destroy. *run is written only on success.
VESK_RUN_API int32_t vesk_run_training_create(VeskRunTraining** run) {
  if (run == nullptr) return VESK_RUN_BAD_ARGUMENT;
  // There is no object yet for guarded to work on, so the nothrow form reports a failed allocation
  // as null instead of throwing.
  VeskRunTraining* created = new (std::nothrow) VeskRunTraining();
  if (created == nullptr) return VESK_RUN_OUT_OF_MEMORY;
  *run = created;
  return VESK_RUN_OK;
}

// Accepts null, for which delete does nothing. The handle is passed by value, so the caller's own
// copy still holds the old address and must not be used again.
VESK_RUN_API int32_t vesk_run_training_destroy(VeskRunTraining* run) {
  delete run;
  return VESK_RUN_OK;
}

VESK_RUN_API int32_t vesk_run_set_integer(VeskRunTraining* run, int32_t setting, int64_t value) {
  return guarded(run, [&](VeskRunTraining& r) { return setInteger(r, setting, value); });
}

VESK_RUN_API int32_t vesk_run_set_real(VeskRunTraining* run, int32_t setting, double value) {
  return guarded(run, [&](VeskRunTraining& r) { return setReal(r, setting, value); });
}

VESK_RUN_API int32_t vesk_run_set_text(VeskRunTraining* run, int32_t setting, const char* text,
                                       int64_t length) {
  return guarded(run, [&](VeskRunTraining& r) { return setText(r, setting, text, length); });
}

// Takes either all 44 memory parameters or none: a count of 0 empties the list, whatever the
// pointer is.
VESK_RUN_API int32_t vesk_run_set_memory(VeskRunTraining* run, const double* memory,
                                         int32_t count) {
  return guarded(run, [&](VeskRunTraining& r) {
    if (count != 0 && (count != 44 || memory == nullptr)) return VESK_RUN_BAD_ARGUMENT;
    for (int32_t i = 0; i < count; ++i) {
      // Written as a negation so that NaN, which fails every comparison, is refused too. 0.999
      // passes, while 1.0 and -1.0 do not.
      if (!(std::fabs(memory[i]) < 1.0)) return VESK_RUN_BAD_ARGUMENT;
    }
    // Reached only after all values have passed, so a refused call keeps the former list whole.
    r.settings.memory.assign(memory, memory + count);
    return VESK_RUN_OK;
  });
}

// Replaces the whole list of unused input columns, counted from 0 to 43; a count of 0 empties it.
// Order and duplicates are kept as given.
VESK_RUN_API int32_t vesk_run_set_unused_inputs(VeskRunTraining* run, const int32_t* columns,
                                                int32_t count) {
  return guarded(run, [&](VeskRunTraining& r) {
    if (count < 0 || count > 44 || (count > 0 && columns == nullptr)) {
      return VESK_RUN_BAD_ARGUMENT;
    }
    // Check every column before assigning, so that one bad number does not leave a half-replaced
    // list.
    for (int32_t i = 0; i < count; ++i) {
      if (columns[i] < 0 || columns[i] >= 44) return VESK_RUN_BAD_ARGUMENT;
    }
    r.settings.unusedInputs.assign(columns, columns + count);
    return VESK_RUN_OK;
  });
}

// Gives the run its training or cross-validation exemplars. With 0 rows the pointers may be null,
// which makes that part empty. Only the row count is passed, so the caller must supply arrays of
// the full width for that many rows.
VESK_RUN_API int32_t vesk_run_set_exemplars(VeskRunTraining* run, int32_t part, int32_t rows,
                                            const double* inputs, const double* desired) {
  return guarded(run, [&](VeskRunTraining& r) {
    if (rows < 0 || (rows > 0 && (inputs == nullptr || desired == nullptr))) {
      return VESK_RUN_BAD_ARGUMENT;
    }
    vesk::run::Block* block = part == VESK_RUN_TRAINING_PART           ? &r.training
                              : part == VESK_RUN_CROSS_VALIDATION_PART ? &r.crossValidation
                                                                       : nullptr;
    // An unknown part is refused here, before either block is touched.
    if (block == nullptr) return VESK_RUN_BAD_ARGUMENT;
    *block = vesk::run::Block{rows, inputs, desired};
    return VESK_RUN_OK;
  });
}

// Hands on the address of the flag and does not read it here. Null is accepted and replaces a flag
// set earlier.
VESK_RUN_API int32_t vesk_run_set_stop_flag(VeskRunTraining* run, const int32_t* flag) {
  return guarded(run, [&](VeskRunTraining& r) {
    r.settings.stop = flag;
    return VESK_RUN_OK;
  });
}

// Sets the callback and its context together, so one is never paired with the other's former
// value. The context is passed on without being looked at.
VESK_RUN_API int32_t vesk_run_set_progress(VeskRunTraining* run, VeskRunProgress progress,
                                           void* context) {
  return guarded(run, [&](VeskRunTraining& r) {
    r.settings.progress = progress;
    r.settings.progressContext = context;
    return VESK_RUN_OK;
  });
}

// VESK_RUN_OK says only that trainRun returned without throwing. How the run itself went is in the
// result, to be read through VESK_RUN_STATUS.
VESK_RUN_API int32_t vesk_run_train(VeskRunTraining* run) {
  return guarded(run, [&](VeskRunTraining& r) {
    vesk::run::trainRun(r.settings, r.training, r.crossValidation, r.result);
    return VESK_RUN_OK;
  });
}

// Takes the training part but not the cross-validation part. It is given the same result object as
// vesk_run_train, so read the results of a train before calling this.
VESK_RUN_API int32_t vesk_run_check(VeskRunTraining* run) {
  return guarded(run, [&](VeskRunTraining& r) {
    vesk::run::checkRun(r.settings, r.training, r.result);
    return VESK_RUN_OK;
  });
}

VESK_RUN_API int32_t vesk_run_get_integer(VeskRunTraining* run, int32_t result, int64_t* value) {
  return guarded(run, [&](VeskRunTraining& r) {
    // Tested inside the guard, so a null run and a null value give the same code.
    return value == nullptr ? VESK_RUN_BAD_ARGUMENT : getInteger(r.result, result, value);
  });
}

VESK_RUN_API int32_t vesk_run_get_real(VeskRunTraining* run, int32_t result, double* value) {
  return guarded(run, [&](VeskRunTraining& r) {
    return value == nullptr ? VESK_RUN_BAD_ARGUMENT : getReal(r.result, result, value);
  });
}

VESK_RUN_API int32_t vesk_run_get_reals(VeskRunTraining* run, int32_t result, double* values,
                                        int64_t count) {
  return guarded(run,
                 [&](VeskRunTraining& r) { return getReals(r.result, result, values, count); });
}

// Copies out a text result, cut to fit. *length is the full size without the closing NUL, whatever
// was copied, so a caller can ask first with a null buffer and then pass length + 1 bytes.
VESK_RUN_API int32_t vesk_run_get_text(VeskRunTraining* run, int32_t result, char* buffer,
                                       int64_t size, int64_t* length) {
  return guarded(run, [&](VeskRunTraining& r) {
    if ((result != VESK_RUN_FINAL_TEXT && result != VESK_RUN_PROVENANCE) || length == nullptr ||
        size < 0) {
      return VESK_RUN_BAD_ARGUMENT;
    }
    const std::string& text =
        result == VESK_RUN_FINAL_TEXT ? r.result.finalText : r.result.provenance;
    *length = static_cast<int64_t>(text.size());
    if (buffer != nullptr && size > 0) {
      // One byte is kept for the NUL: a text of 10 bytes with a size of 4 copies 3 bytes and the
      // NUL, and *length still says 10. The test for a size above 0 keeps size - 1 from going
      // negative.
      const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(size - 1));
      std::memcpy(buffer, text.data(), copied);
      buffer[copied] = '\0';
    }
    return VESK_RUN_OK;
  });
}

}  // extern "C"

namespace {

// Copies an edited text out, or answers why there is none.
int32_t putText(const std::optional<std::string>& text, char* buffer, int64_t size,
                int64_t* written) {
  // The edit found no section it could work on, so the text argument is to blame; *written is left
  // unset.
  if (!text) return VESK_RUN_BAD_ARGUMENT;
  *written = static_cast<int64_t>(text->size());
  // All or nothing, unlike vesk_run_get_text: a text of 10 bytes needs a size of at least 11. If
  // it does not fit, the answer is still VESK_RUN_OK with nothing copied, so the caller must
  // compare *written with size.
  if (buffer != nullptr && size > *written) {
    std::memcpy(buffer, text->data(), text->size());
    buffer[text->size()] = '\0';
  }
  return VESK_RUN_OK;
}

// The shared path of the text functions, which have no run object and so need this guard instead
// of guarded. The edit works on its own copy of the text and the buffer is filled only afterwards,
// so the buffer may be the memory the text came from.
template <typename Edit>
int32_t editText(const char* text, int64_t length, char* buffer, int64_t size, int64_t* written,
                 Edit&& edit) noexcept {
  if (length < 0 || (text == nullptr && length > 0) || written == nullptr || size < 0) {
    return VESK_RUN_BAD_ARGUMENT;
  }
  try {
    return putText(edit(std::string(text == nullptr ? "" : text, static_cast<std::size_t>(length))),
                   buffer, size, written);
  } catch (const std::bad_alloc&) {
    return VESK_RUN_OUT_OF_MEMORY;
  } catch (...) {
    return VESK_RUN_BAD_ARGUMENT;
  }
}

}  // namespace

extern "C" {

VESK_RUN_API int32_t vesk_run_text_with_taps(const char* text, int64_t length, int32_t taps,
                                             char* buffer, int64_t size, int64_t* written) {
  // Checked before the text is copied, with the same limits as the VESK_RUN_TAPS setting.
  if (taps < 1 || taps > vesk::run::kMaxTaps) return VESK_RUN_BAD_ARGUMENT;
  return editText(text, length, buffer, size, written,
                  [&](const std::string& from) { return vesk::run::withInputTaps(from, taps); });
}

VESK_RUN_API int32_t vesk_run_text_with_memory(const char* text, int64_t length,
                                               const double* memory, int32_t count, char* buffer,
                                               int64_t size, int64_t* written) {
  // A count of 0 is refused here, unlike in vesk_run_set_memory, because there would be nothing to
  // write into the text.
  if (count != 44 || memory == nullptr) return VESK_RUN_BAD_ARGUMENT;
  for (int32_t i = 0; i < count; ++i) {
    if (!(std::fabs(memory[i]) < 1.0)) return VESK_RUN_BAD_ARGUMENT;
  }
  // The vector is built inside the edit, so that a failed allocation is caught by editText.
  return editText(text, length, buffer, size, written, [&](const std::string& from) {
    return vesk::run::withMemoryParameters(from, std::vector<double>(memory, memory + count));
  });
}

}  // extern "C"
