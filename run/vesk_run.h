/* libvesk_run: what every front end of vesk (the vesk program, the Python package, the fleet)
 * shares beyond the network itself, as plain C functions prefixed vesk_run_. It carries its own
 * copy of the library's internals it needs; libvesk's interface (vesk.h) is unchanged by it.
 * Every function returns one of the VESK_RUN_ codes below and throws nothing. */
#ifndef VESK_RUN_H
#define VESK_RUN_H

#include <stdint.h>

/* clang-format off */
#if defined(_WIN32)
#  if defined(VESK_RUN_BUILDING_LIBRARY)
#    define VESK_RUN_API __declspec(dllexport)
#  else
#    define VESK_RUN_API
#  endif
#else
#  if defined(VESK_RUN_BUILDING_LIBRARY)
#    define VESK_RUN_API __attribute__((visibility("default")))
#  else
#    define VESK_RUN_API
#  endif
#endif
/* clang-format on */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---- */
#define VESK_RUN_OK 0
#define VESK_RUN_CANNOT_WRITE 1  /* the file could not be written; errno says why */
#define VESK_RUN_BAD_ARGUMENT 2  /* a null or empty path, null data with a length, length < 0 */
#define VESK_RUN_OUT_OF_MEMORY 3 /* nothing was written */

/* ---- Files ---- */

/* Writes length bytes at data as the whole content of the file at path, the way libvesk saves a
 * weight file: a new file, or a regular file with one link whose owner, group, permission bits
 * and extended attributes can be kept, is replaced atomically (a failed or killed write leaves the
 * previous file and no temporary); anything else is written in place. Symbolic links are
 * resolved by the system, as by any open. VESK_RUN_OK, VESK_RUN_CANNOT_WRITE (errno holds the
 * system's reason), VESK_RUN_BAD_ARGUMENT or VESK_RUN_OUT_OF_MEMORY. */
VESK_RUN_API int32_t vesk_run_write_file(const char* path, const void* data, int64_t length);

/* ---- Training runs ----
 * A training run is the whole workflow of vesk train, written once for every front end: a new
 * network (taps, memory, seed) or one given as weight-file text or an --init file; the range
 * probe; train calls in update-aligned chunks; the best weights by the run's rule, kept in memory
 * and written to VESK_RUN_BEST_PATH at the end, at a stop and at most every 5 seconds (a probed
 * run trains side by side with the other ranges, so its best weights are written once it has been
 * chosen, at the end); a stop between calls when the stop flag turns non-zero or the progress
 * function answers non-zero; the final weights written to VESK_RUN_OUT_PATH. Every file goes
 * through the library's writer. The run owns its network; VESK_RUN_FINAL_TEXT hands it back as
 * weight-file text. One run object is used by one thread at a time; distinct runs train in
 * parallel. */
typedef struct VeskRunTraining VeskRunTraining;

/* Settings: integers */
#define VESK_RUN_EPOCHS 1       /* 1 .. 2^31-1; required */
#define VESK_RUN_SEED 2         /* 0 .. 2^32-1: seed the thread's generator, draw weights */
#define VESK_RUN_TAPS 3         /* a new network's taps per input, 1 .. 1000 (1) */
#define VESK_RUN_CHUNK_EPOCHS 4 /* 0: about a hundredth of the run (0) */
#define VESK_RUN_SINGLE_CALL 5  /* 1: one train call, the library's own best rule (0) */
#define VESK_RUN_ALLOW_CONSTANT_INPUTS 6 /* 1: train on constant input columns (0) */
#define VESK_RUN_INPUT_MODE 7            /* a VESK_RUN_RANGE_ below (AS_IS) */
#define VESK_RUN_OUTPUT_MODE 8           /* a VESK_RUN_RANGE_ below other than PROBE (AS_IS) */
#define VESK_RUN_AUTO_INPUT 9            /* the network settings a weight file does not carry; */
#define VESK_RUN_AUTO_OUTPUT 10      /* setting any of 9 .. 12 or 24 .. 28 applies all of them */
#define VESK_RUN_INPUT_BY_CHANNEL 11 /* to the run's networks (the library's defaults else) */
#define VESK_RUN_OUTPUT_BY_CHANNEL 12
#define VESK_RUN_PATIENCE                                                                          \
  13                              /* with cross-validation: end the run after the first chunk that \
                                     ends this many epochs or more after the best check epoch (0) */
#define VESK_RUN_PROBE_THREADS 14 /* probe runs trained at once; 0: one per processor (0) */
/* What the front ends train when no epochs are given: at most this many, with this patience on
 * the cross-validation cost. */
#define VESK_RUN_DEFAULT_EPOCHS 20000
#define VESK_RUN_DEFAULT_PATIENCE 2000
/* Settings: reals */
#define VESK_RUN_INPUT_LOW 20 /* the range of VESK_RUN_RANGE_SET */
#define VESK_RUN_INPUT_HIGH 21
#define VESK_RUN_OUTPUT_LOW 22
#define VESK_RUN_OUTPUT_HIGH 23
#define VESK_RUN_INPUT_NORM_MIN 24
#define VESK_RUN_INPUT_NORM_MAX 25
#define VESK_RUN_OUTPUT_NORM_MIN 26
#define VESK_RUN_OUTPUT_NORM_MAX 27
#define VESK_RUN_BEST_COST 28 /* the library's best cost to start from */
/* Settings: texts */
#define VESK_RUN_START_TEXT 40 /* weight-file text of the network to start from */
#define VESK_RUN_INIT_PATH 41  /* or a weight file, loaded after the seeded draw */
#define VESK_RUN_OUT_PATH 42   /* the final weights (not written when empty) */
#define VESK_RUN_BEST_PATH 43  /* the best weights (not kept when empty) */
#define VESK_RUN_START_COMMENT                                       \
  44 /* the comment lines of the start's weight file: its provenance \
        (input range, epochs in all, first seed), which goes on */

/* Normalization modes */
#define VESK_RUN_RANGE_AS_IS 0 /* the network's own settings */
#define VESK_RUN_RANGE_KEEP \
  1 /* the coefficients of the start (an --init file's when it has them) */
#define VESK_RUN_RANGE_PROBE 2 /* input: the range the probe picks */
#define VESK_RUN_RANGE_SET 3   /* LOW .. HIGH */
#define VESK_RUN_RANGE_NONE 4  /* no normalization */

/* Exemplar parts */
#define VESK_RUN_TRAINING_PART 0
#define VESK_RUN_CROSS_VALIDATION_PART 1

/* Results: integers */
#define VESK_RUN_STOPPED_EARLY 56   /* 1 when the patience ended the run before its epochs */
#define VESK_RUN_PREVIOUS_EPOCHS 57 /* trained before the run, by the start's provenance */
#define VESK_RUN_RANGE_KEPT 58      /* 1 when the range is the start's, from its provenance */
#define VESK_RUN_ORIGIN_SEED 59     /* the seed of the first weights; -1 when not known */
#define VESK_RUN_STATUS 60          /* a VESK_RUN_STATUS_ below */
#define VESK_RUN_START_CODE 61      /* loadWeights' code for a start that did not load */
#define VESK_RUN_EPOCHS_DONE 62
#define VESK_RUN_CALLS 63      /* train calls made */
#define VESK_RUN_BEST_EPOCH 64 /* 0: none */
#define VESK_RUN_LIBRARY_EPOCH_OF_BEST 65
#define VESK_RUN_RANGE_CHOSEN 66 /* 1 when the run set or probed an input range */
#define VESK_RUN_RANGE_PROBED 67
#define VESK_RUN_PROBE_EPOCHS 68 /* the epochs each probe run trains at most */
#define VESK_RUN_PROBE_COUNT 69
#define VESK_RUN_CONSTANT_COUNT 70
#define VESK_RUN_ALIGNED_EPOCHS 71 /* epochs from one weight update to the next whole one */
#define VESK_RUN_OUT_WRITTEN 72
#define VESK_RUN_BEST_WRITTEN 73
#define VESK_RUN_BEST_WRITES 74        /* writes of the best-weights file */
#define VESK_RUN_BEST_WRITTEN_EPOCH 75 /* the epoch of the weights in the best-weights file */
#define VESK_RUN_COST_COUNT 76         /* recorded epochs */
#define VESK_RUN_SEED_USED 77
#define VESK_RUN_LAST_CALL_EPOCHS 78 /* epochs the last train call recorded */
#define VESK_RUN_TOTAL_EPOCHS 79     /* trained in all, the run's epochs included */
/* Results: reals */
#define VESK_RUN_BEST_COST_FOUND 80
#define VESK_RUN_LIBRARY_BEST_COST 81
#define VESK_RUN_RANGE_LOW 82
#define VESK_RUN_RANGE_HIGH 83
#define VESK_RUN_PROBE_TOLERANCE                                          \
  84 /* how far above the lowest probe cost a range still counted as good \
        as the lowest, relative to it (infinity when no range was stable) */
/* Results: arrays of reals (VESK_RUN_COST_COUNT, VESK_RUN_PROBE_COUNT, VESK_RUN_CONSTANT_COUNT) */
#define VESK_RUN_TRAINING_COSTS 90
#define VESK_RUN_CROSS_VALIDATION_COSTS 91 /* empty without cross-validation */
#define VESK_RUN_PROBE_HALF_WIDTHS 92
#define VESK_RUN_PROBE_COSTS 93
#define VESK_RUN_PROBE_STABLE 94         /* 1 or 0 */
#define VESK_RUN_CONSTANT_COLUMNS 95     /* from 0 */
#define VESK_RUN_PROBE_EPOCHS_TRAINED 96 /* the epochs each range trained in the probe */
#define VESK_RUN_PROBE_BEST_EPOCHS 97    /* each range's best check epoch (0: none) */
/* Results: texts */
#define VESK_RUN_FINAL_TEXT 100 /* the network after the run, as its weight file */
#define VESK_RUN_PROVENANCE 101 /* the comment lines the run gives its final weights */

/* Statuses */
#define VESK_RUN_STATUS_OK 0
#define VESK_RUN_STATUS_STOPPED 1         /* stopped between calls; best weights so far written */
#define VESK_RUN_STATUS_CONSTANT_INPUTS 2 /* refused: see VESK_RUN_CONSTANT_COLUMNS */
#define VESK_RUN_STATUS_NOT_FINITE 3      /* the last costs are not numbers; no final weights */
#define VESK_RUN_STATUS_CANNOT_WRITE_OUT 4
#define VESK_RUN_STATUS_CANNOT_WRITE_BEST 5 /* the last write of the best weights failed */
#define VESK_RUN_STATUS_BAD_CHUNK 6         /* not a multiple of VESK_RUN_ALIGNED_EPOCHS */
#define VESK_RUN_STATUS_BAD_START 7         /* see VESK_RUN_START_CODE */
#define VESK_RUN_STATUS_BAD_SETTINGS 8      /* epochs, rows, taps or memory out of range */
#define VESK_RUN_STATUS_BAD_BEST_PATH 9     /* single call: longer than the library takes */

/* Called after every chunk, and with epoch 0 right after the range probe; a non-zero answer stops
 * the run there. cost is the last training
 * cost, crossValidationCost the last cross-validation cost (NaN without). */
typedef int32_t (*VeskRunProgress)(void* context, int64_t epoch, int64_t epochs, double cost,
                                   double crossValidationCost);

/* A run with no settings; VESK_RUN_OK or VESK_RUN_OUT_OF_MEMORY (nothing stored). */
VESK_RUN_API int32_t vesk_run_training_create(VeskRunTraining** run);
/* Frees the run (null is fine); VESK_RUN_OK. */
VESK_RUN_API int32_t vesk_run_training_destroy(VeskRunTraining* run);
/* One setting of the numbers above; VESK_RUN_OK, or VESK_RUN_BAD_ARGUMENT for an unknown
 * setting or a value out of its range (the setting is unchanged). Texts take length bytes. */
VESK_RUN_API int32_t vesk_run_set_integer(VeskRunTraining* run, int32_t setting, int64_t value);
VESK_RUN_API int32_t vesk_run_set_real(VeskRunTraining* run, int32_t setting, double value);
VESK_RUN_API int32_t vesk_run_set_text(VeskRunTraining* run, int32_t setting, const char* text,
                                       int64_t length);
/* The 44 memory parameters of a new network (count 0 clears them). */
VESK_RUN_API int32_t vesk_run_set_memory(VeskRunTraining* run, const double* memory, int32_t count);
/* The inputs (columns from 0) that carry no data: each must be 0 in every training row, is not
 * refused as constant, and is held at 0 after normalization (input scale and offset 0) when the
 * run sets or probes the input range (count 0 clears them). */
VESK_RUN_API int32_t vesk_run_set_unused_inputs(VeskRunTraining* run, const int32_t* columns,
                                                int32_t count);
/* Caller-owned exemplars (rows x 44 inputs, rows desired values), read during vesk_run_train. */
VESK_RUN_API int32_t vesk_run_set_exemplars(VeskRunTraining* run, int32_t part, int32_t rows,
                                            const double* inputs, const double* desired);
/* A flag the run reads between its calls (null: none); non-zero stops it. */
VESK_RUN_API int32_t vesk_run_set_stop_flag(VeskRunTraining* run, const int32_t* flag);
VESK_RUN_API int32_t vesk_run_set_progress(VeskRunTraining* run, VeskRunProgress progress,
                                           void* context);
/* Runs the whole run on the calling thread; VESK_RUN_OK when it ran to a status (read it with
 * VESK_RUN_STATUS), VESK_RUN_OUT_OF_MEMORY when memory ran out. */
VESK_RUN_API int32_t vesk_run_train(VeskRunTraining* run);
/* The checks vesk_run_train makes before it builds anything (settings, chunk, constant input
 * columns), without training: VESK_RUN_STATUS then says what they found. */
VESK_RUN_API int32_t vesk_run_check(VeskRunTraining* run);
/* Results of the last vesk_run_train or vesk_run_check, also while it runs (from a progress
 * function: the probe's results from epoch 0 on); VESK_RUN_BAD_ARGUMENT for an unknown result. An
 * array result copies at most count values; a text result copies at most size - 1 bytes and a NUL
 * when buffer is given, and always stores its length. */
VESK_RUN_API int32_t vesk_run_get_integer(VeskRunTraining* run, int32_t result, int64_t* value);
VESK_RUN_API int32_t vesk_run_get_real(VeskRunTraining* run, int32_t result, double* value);
VESK_RUN_API int32_t vesk_run_get_reals(VeskRunTraining* run, int32_t result, double* values,
                                        int64_t count);
VESK_RUN_API int32_t vesk_run_get_text(VeskRunTraining* run, int32_t result, char* buffer,
                                       int64_t size, int64_t* length);

/* ---- The input memory, as weight-file text ----
 * The library has no setter for the taps or the memory parameters of its input memory, but its
 * weight file carries both. These rewrite a learning network's weight-file text: with taps taps
 * per input (the input section and the first weight layer with its duals resized, all zero: the
 * caller loads the text and draws the weights), or with the 44 memory parameters replaced. The
 * result is copied into buffer when size exceeds its length, which is always stored.
 * VESK_RUN_OK, VESK_RUN_BAD_ARGUMENT (taps out of 1 .. 1000, a parameter outside (-1, 1), a
 * section missing or unreadable) or VESK_RUN_OUT_OF_MEMORY. */
VESK_RUN_API int32_t vesk_run_text_with_taps(const char* text, int64_t length, int32_t taps,
                                             char* buffer, int64_t size, int64_t* written);
VESK_RUN_API int32_t vesk_run_text_with_memory(const char* text, int64_t length,
                                               const double* memory, int32_t count, char* buffer,
                                               int64_t size, int64_t* written);

#ifdef __cplusplus
}
#endif

#endif /* VESK_RUN_H */
