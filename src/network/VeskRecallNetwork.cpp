/*
 * Builds, runs, saves and tears down a fixed feed-forward chain of alternating axons and synapses
 * under one control. Initialization builds, configures and links the components and then registers
 * them with the control; recall and sensitivity repeat that registration before they fire. A sweep
 * copies one input row into the input axon, fires the control's sources and steps the output axon
 * back one frame to read the result. Weight files are written and read section by section under
 * one table of names, and a load runs under a rollback that is committed only after its last
 * check. The training operations here answer VESK_NOT_AVAILABLE.
 */
#include "network/VeskRecallNetwork.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "core/Random.h"
#include "core/WeightText.h"
#include "network/DesignConstants.h"
#include "network/LoadRollback.h"
#include "core/FileReplace.h"
#include "network/WeightFile.h"

namespace vesk {

namespace {

// Releases and deletes one component; nothing when it was never built.
template <typename Component>
void releaseAndDelete(std::unique_ptr<Component>& component) {
  // release() needs the object alive, so it comes before reset(). The reset leaves a null pointer,
  // which makes a second teardown of the same component do nothing.
  if (component) component->release();
  component.reset();
}

}  // namespace

// Indexed by chain position, so the order must match forwardComponents(). Saving and loading both
// look names up here; after a rename, a file written under the old name no longer yields that
// section and its load is refused.
const char* const VeskRecallNetwork::kForwardNames[kForwardCount] = {
    "inputAxon", "hidden1Synapse", "hidden1Axon", "outputSynapse", "outputAxon"};

// Defaulted here rather than in the header, which only forward-declares types such as
// DynamicControl; the owning pointers need the complete types.
VeskRecallNetwork::VeskRecallNetwork() = default;

// destroyNetwork tears the components down in the design's order; this only frees what a
// half-built network (one whose initialization ran out of memory) still holds.
VeskRecallNetwork::~VeskRecallNetwork() { VeskRecallNetwork::destroyComponents(); }

// The steps are virtual, so a derived network's own versions run in this same order. Each step
// dereferences what an earlier one made: configuring and linking need the built components, and
// the set-up needs the control. Their return codes are not looked at; the answer is VESK_OK.
int32_t VeskRecallNetwork::initialize() {
  // The vesk:: qualifier matters: a plain seedRandom would find the member operation of that name,
  // which on this class seeds nothing and answers VESK_NOT_AVAILABLE.
  vesk::seedRandom(static_cast<uint32_t>(std::time(nullptr)));
  buildComponents();
  configureComponents();
  connectComponents();
  setUpControl();
  return VESK_OK;
}

int32_t VeskRecallNetwork::buildComponents() {
  inputAxon = std::make_unique<LaguarreAxon>();
  hidden1Synapse = std::make_unique<FullSynapse>();
  hidden1Axon = std::make_unique<TanhAxon>();
  outputSynapse = std::make_unique<FullSynapse>();
  outputAxon = std::make_unique<BiasAxon>();
  control = std::make_unique<DynamicControl>();
  return VESK_OK;
}

int32_t VeskRecallNetwork::configureComponents() {
  inputAxon->setHistoryLength(design::kInputHistoryLength);
  inputAxon->setRows(design::kInputRows);
  hidden1Synapse->setWeightRange(design::kHidden1WeightRange);
  hidden1Axon->setRows(design::kHiddenRows);
  outputSynapse->setWeightRange(design::kOutputWeightRange);
  outputAxon->setRows(design::kOutputRows);
  control->passesPerEpoch = design::kPassesPerEpoch;
  control->earlyStopBestCost = design::kEarlyStopBestCost;
  control->earlyStopBestEpoch = design::kEarlyStopBestEpoch;
  control->setLearningMethod(design::kLearningMethod);
  control->lsInitPending = false;
  control->lsInitEnabled = false;
  control->setInitialDamping(design::kInitialDamping);
  // Both counts are taken from the axons after their rows are set, and from then on they fix the
  // width of a row in every caller block.
  inputCount = inputAxon->peCount;
  outputCount = outputAxon->activityLength;
  maskedInputCount = inputCount;
  return VESK_OK;
}

// Each of the four links is made from both ends, connectOutput on the earlier component and
// connectInput on the later one. A component added to the chain needs both calls on each side of
// it.
int32_t VeskRecallNetwork::connectComponents() {
  inputAxon->connectOutput(hidden1Synapse.get());
  hidden1Synapse->connectInput(inputAxon.get());
  hidden1Synapse->connectOutput(hidden1Axon.get());
  hidden1Axon->connectInput(hidden1Synapse.get());
  hidden1Axon->connectOutput(outputSynapse.get());
  outputSynapse->connectInput(hidden1Axon.get());
  outputSynapse->connectOutput(outputAxon.get());
  outputAxon->connectInput(outputSynapse.get());
  return VESK_OK;
}

int32_t VeskRecallNetwork::setUpControl() { return setUpControlWith(nullptr, false); }

// Shared by initialization and by every call that fires. registerComponents is virtual, so a
// derived network can register more than the forward chain before learning is prepared. The
// sources come last, once everything is registered and the learning flag is settled.
int32_t VeskRecallNetwork::setUpControlWith(BackStaticControl* backControl, bool learning) {
  control->setBackControl(backControl);
  registerComponents();
  control->prepareLearning(learning);
  primeControl();
  return VESK_OK;
}

// Lists the chain from input to output; loops over it rely on that order. On a half-built network
// entries can be null. Only destroyComponents checks for that, so the other users need a fully
// built chain.
std::array<Soma*, VeskRecallNetwork::kForwardCount> VeskRecallNetwork::forwardComponents() const {
  return {inputAxon.get(), hidden1Synapse.get(), hidden1Axon.get(), outputSynapse.get(),
          outputAxon.get()};
}

int32_t VeskRecallNetwork::registerComponents() {
  for (Soma* component : forwardComponents()) {
    // attachToControl takes no argument, so the control has to be set on the component first.
    component->setControl(control.get());
    component->attachToControl();
  }
  return VESK_OK;
}

void VeskRecallNetwork::primeControl() {
  // The set-up runs again for every recall or sensitivity call. Clearing first keeps the input
  // axon a single source instead of adding it once more per call.
  control->clearSources();
  control->addSource(inputAxon.get(), false);
  control->numberChains();
  control->runLeastSquaresInitialization();
}

int32_t VeskRecallNetwork::destroyComponents() {
  // Every component drops its pointer to the control before anything is released, and the
  // control's lists are emptied next, so neither side is left pointing at a deleted object. The
  // null checks let this run on a half-built network, or a second time from the destructor.
  for (Soma* component : forwardComponents()) {
    if (component) component->setControl(nullptr);
  }
  if (control) {
    control->clearLists();
    control->setControl(nullptr);
  }
  // Release and delete in field order, the control last.
  releaseAndDelete(inputAxon);
  releaseAndDelete(hidden1Synapse);
  releaseAndDelete(hidden1Axon);
  releaseAndDelete(outputSynapse);
  releaseAndDelete(outputAxon);
  releaseAndDelete(control);
  inputScale.reset();
  inputOffset.reset();
  outputScale.reset();
  outputOffset.reset();
  return VESK_OK;
}

int32_t VeskRecallNetwork::randomizeWeights() {
  for (Soma* component : forwardComponents()) component->randomizeWeights();
  return VESK_OK;
}

int32_t VeskRecallNetwork::resetNetwork() {
  for (Soma* component : forwardComponents()) component->reset();
  // The qualified call bypasses virtual dispatch, so only the forward chain is redrawn here, even
  // when the object is a derived network with its own randomizeWeights.
  VeskRecallNetwork::randomizeWeights();
  return VESK_OK;
}

// Replaces NaN and infinite values in the memory with 0, so one bad exemplar does not carry over
// into the exemplars after it. A frame of 0.5, NaN, infinity becomes 0.5, 0, 0; finite values are
// left alone.
void VeskRecallNetwork::forgetNonFiniteMemory() {
  // The frame the last sweep left, which the next one reads as the memory's previous cycle.
  double* memory = inputAxon->tapStore->currentFrame;
  if (memory == nullptr) return;
  // The smaller of the two lengths keeps the loop inside the frame when the axon's activity and
  // the stored frame differ in size.
  const int32_t values = std::min(inputAxon->activityLength, inputAxon->frameLength);
  for (int32_t k = 0; k < values; ++k) {
    if (!std::isfinite(memory[k])) memory[k] = 0.0;
  }
}

// Must run before each firing, since it both cleans the memory and fills the frame the sweep
// reads. The row index is widened before multiplying so that large blocks do not overflow 32 bits.
// With 4 inputs, row 3 starts at element 12. With scale 0.18 and offset -0.9, an input of 10
// enters the network as 0.9.
int32_t VeskRecallNetwork::loadInputExemplar(int32_t row, const double* block) {
  forgetNonFiniteMemory();
  // block[row * inputCount + i]: input i of the exemplar
  const double* values = block + static_cast<std::ptrdiff_t>(row) * inputCount;
  // Tap 0 of the input axon's current frame: value i, or value i * scale[i] + offset[i].
  double* frame = inputAxon->itemAt(0);
  const int32_t count = activeInputCount();
  if (hasInputNormalization) {
    const double* scale = inputScale.get();
    const double* offset = inputOffset.get();
    for (int32_t i = 0; i < count; ++i) frame[i] = values[i] * scale[i] + offset[i];
  } else {
    for (int32_t i = 0; i < count; ++i) frame[i] = values[i];
  }
  return VESK_OK;
}

// Reads the output axon's current frame, so the caller must first have stepped it back to the
// values just computed.
int32_t VeskRecallNetwork::storeOutputExemplar(int32_t row, double* block) {
  double* values = block + static_cast<std::ptrdiff_t>(row) * outputCount;
  for (int32_t j = 0; j < outputCount; ++j) {
    const double v = *outputAxon->itemAt(j);
    // The inverse of the mapping value * scale + offset: with scale 0.18 and offset -0.9, an
    // output of 0.9 goes back to (0.9 + 0.9) / 0.18 = 10. The division is why a loaded output
    // scale of 0 is refused.
    values[j] = hasOutputNormalization ? (v - outputOffset[j]) / outputScale[j] : v;
  }
  return VESK_OK;
}

void VeskRecallNetwork::readRawOutputs(double* values) const {
  for (int32_t j = 0; j < outputCount; ++j) values[j] = *outputAxon->itemAt(j);
}

// Sets the epoch but not the exemplar index, which the callers drive in their own loops. The
// control must already be set up.
StaticControl& VeskRecallNetwork::startRecallClock(int32_t n) {
  StaticControl& clock = *control;
  clock.epochs = 1;
  clock.exemplarsPerEpoch = n;
  clock.exemplarCount = n;
  clock.setEpoch(0);
  clock.learning = false;
  return clock;
}

// Rows are fired in order, and the input memory carries over from one to the next, so the order of
// the rows can affect the outputs. With n of 0 nothing is written and the answer is still VESK_OK.
int32_t VeskRecallNetwork::getResponse(int32_t n, const double* inputs, double* outputs) {
  setUpControlWith(nullptr, false);
  StaticControl& clock = startRecallClock(n);
  // The clock was given one epoch, so this loop runs once.
  while (clock.epoch < clock.epochs) {
    for (clock.exemplar = 0; clock.exemplar < n; ++clock.exemplar) {
      loadInputExemplar(clock.exemplar, inputs);
      clock.fireSources();
      // Firing leaves the output axon one frame past the values just computed; these are the
      // plain frame steps, which move the cursor without zeroing.
      outputAxon->frameBack();
      storeOutputExemplar(clock.exemplar, outputs);
      outputAxon->frameForward();
    }
    ++clock.epoch;
  }
  return VESK_OK;
}

// For each exemplar, one sweep gives the base outputs and one further sweep per input gives the
// outputs with that input shifted by dither. Ten exemplars with 4 inputs take 10 * (1 + 4) = 50
// sweeps. The caller provides *matrix with room for inputCount * outputCount values.
int32_t VeskRecallNetwork::getSensitivity(int32_t n, const double* inputs, double** matrix,
                                          double dither) {
  setUpControlWith(nullptr, false);
  std::vector<double> base(static_cast<std::size_t>(outputCount));
  std::vector<double> probe(static_cast<std::size_t>(outputCount));
  // sensitivity[i * outputCount + j]: how strongly input i moves output j
  double* sensitivity = *matrix;
  // The entries are accumulated below, so they have to start at 0; with no exemplars the matrix
  // stays all zeros.
  std::fill(sensitivity, sensitivity + static_cast<std::ptrdiff_t>(inputCount) * outputCount, 0.0);

  StaticControl& clock = startRecallClock(n);
  for (clock.exemplar = 0; clock.exemplar < n; ++clock.exemplar) {
    const int32_t e = clock.exemplar;
    loadInputExemplar(e, inputs);
    clock.fireSources();
    outputAxon->frameBack();
    // Raw outputs are compared, so the changes are in the network's own normalized units, not the
    // caller's.
    readRawOutputs(base.data());
    outputAxon->frameForward();
    for (int32_t i = 0; i < activeInputCount(); ++i) {
      // The row is loaded afresh for every probe, so only input i differs from the exemplar. The
      // dither is added after normalization and is therefore in normalized units too.
      loadInputExemplar(e, inputs);
      *inputAxon->itemAt(i) += dither;
      clock.fireSources();
      outputAxon->frameBack();
      readRawOutputs(probe.data());
      double* row = sensitivity + static_cast<std::ptrdiff_t>(i) * outputCount;
      // Absolute changes are summed over the exemplars, not averaged, so moves in opposite
      // directions do not cancel. With a base of 0.2 in two exemplars and probes of 0.5 and 0.1,
      // the entry is 0.3 + 0.1 = 0.4.
      for (int32_t j = 0; j < outputCount; ++j) row[j] += std::fabs(probe[j] - base[j]);
      outputAxon->frameForward();
    }
  }
  ++clock.epoch;
  return VESK_OK;
}

int32_t VeskRecallNetwork::getInputOutputInfo(int32_t* inputs, int32_t* outputs) const {
  *inputs = inputCount;
  *outputs = outputCount;
  return VESK_OK;
}

// Returns the network's own array, not a copy. It stays valid until a load replaces the
// coefficients or the components are destroyed.
const double* VeskRecallNetwork::inputCoefficients(bool offsets) const {
  return offsets ? inputOffset.get() : inputScale.get();
}

const double* VeskRecallNetwork::outputCoefficients(bool offsets) const {
  return offsets ? outputOffset.get() : outputScale.get();
}

// ---- Weight file. ----

namespace {

// One normalization section: found, it must hold count pairs of finite numbers, and a section of
// output coefficients no scale of 0 (the outputs are divided by it); missing, the mapping is off.
// False when the section is not so, which leaves everything as it was.
bool readCoefficients(WeightReader& file, const char* instanceName, int32_t count, bool divides,
                      std::unique_ptr<double[]>& scale, std::unique_ptr<double[]>& offset,
                      bool& present) {
  if (!findSection(file, "File", instanceName)) {
    // Only the flag is cleared; the arrays keep their earlier contents. Whether the mapping
    // applies is decided by the flag, not by a non-null pointer.
    present = false;
    return true;
  }
  int32_t fileCount = 0;
  if (!file.requireInt(fileCount) || fileCount != count) return false;
  const std::size_t size = static_cast<std::size_t>(count);
  // Values are parsed into fresh arrays and moved into place only after the last pair passes, so a
  // section that breaks off halfway changes nothing.
  auto newScale = std::make_unique<double[]>(size);
  auto newOffset = std::make_unique<double[]>(size);
  for (int32_t i = 0; i < count; ++i) {
    if (!file.requireReal(newScale[i]) || !file.requireReal(newOffset[i])) return false;
    if (!std::isfinite(newScale[i]) || !std::isfinite(newOffset[i])) return false;
    if (divides && newScale[i] == 0.0) return false;
  }
  scale = std::move(newScale);
  offset = std::move(newOffset);
  present = true;
  return true;
}

// Writes the layout readCoefficients expects: the count, then one scale and offset pair per line.
// The reader stops after the last pair and does not consume the closing 0.
void writeCoefficients(WeightWriter& file, const char* header, int32_t count, const double* scale,
                       const double* offset) {
  file.put(header);
  file.putInt(count);
  file.put("\n");
  for (int32_t i = 0; i < count; ++i) {
    file.putCoefficient(scale[i]);
    file.put(" ");
    file.putCoefficient(offset[i]);
    file.put("\n");
  }
  file.put("0\n");
}

}  // namespace

bool VeskRecallNetwork::sectionKeepsLayerSize(const Axon& layer, const WeightReader& file,
                                              bool anyShape) const {
  int32_t newRows = 0, newColumns = 0;
  // Out-of-range counts are refused by the layer itself, with its message.
  if (!layer.sectionGeometry(file, newRows, newColumns)) return true;
  // The product is taken in 64 bits because the counts come from the file: 65536 x 65536 would not
  // fit in 32. For a layer of 8 elements, a 4 x 2 section passes when any shape is allowed, but
  // not when the layer is 8 x 1 and must keep its shape.
  if (anyShape) return int64_t{newRows} * newColumns == layer.peCount;
  return newRows == layer.rows && newColumns == layer.columns;
}

int32_t VeskRecallNetwork::readWeightSections(WeightReader& file) {
  const int32_t result = readRecallSections(file);
  if (result != 0) return result;
  // The sections of a learning network's file are never applied here, but a file cut short
  // inside them, or between them, is not whole.
  return learningSectionsWhole(file, weightFileVersion) ? 0 : VESK_BAD_SECTIONS;
}

// Returns 0 when everything was read, 1 when a section is missing, and VESK_BAD_SECTIONS when one
// is refused or the sizes disagree. A missing or wrongly sized section does not end the loop, so
// the sections after it are still applied; undoing them is left to the caller's rollback.
int32_t VeskRecallNetwork::readRecallSections(WeightReader& file) {
  weightFileVersion = readWeightFileVersion(file);
  int32_t result = 0;
  bool sizesDisagree = false;
  const auto forward = forwardComponents();
  for (int k = 0; k < kForwardCount; ++k) {
    Soma* component = forward[k];
    // The axon before this synapse has just been read and may have a different memory size, so the
    // synapse is relinked to it before its own weights are read.
    if (component->isSynapse()) component->relinkInput();
    if (!findSection(file, component->className(), kForwardNames[k])) {
      result = 1;
      continue;
    }
    // The layer sizes are those of the network: the input layer keeps its element count (its
    // memory may change), and the hidden and output layers keep their shape, since the synapse
    // read before each of them would otherwise be redrawn. A section that would resize one is
    // not applied, so nothing is allocated for a size the load refuses anyway.
    if (component->isAxon() &&
        !sectionKeepsLayerSize(static_cast<const Axon&>(*component), file, k == 0)) {
      sizesDisagree = true;
      continue;
    }
    component->readSection(file, weightFileVersion);
    // A component that refused its section (geometry out of range) stops the load.
    if (file.failed()) return VESK_BAD_SECTIONS;
  }
  if (findSection(file, "DynamicControl", "control")) {
    control->readSection(file, weightFileVersion);
    if (file.failed()) return VESK_BAD_SECTIONS;
  } else {
    result = 1;
  }
  // Checks the sizes the sections actually left behind, since caller blocks are still indexed by
  // the old counts. This outranks a merely missing section.
  if (sizesDisagree || inputAxon->peCount != activeInputCount() ||
      outputAxon->activityLength != outputCount) {
    return VESK_BAD_SECTIONS;
  }
  return result;
}

// An input scale of 0 is accepted because inputs are only multiplied by it; outputs are divided by
// theirs, hence the true in the second call.
int32_t VeskRecallNetwork::readNormalizationSections(WeightReader& file) {
  if (!readCoefficients(file, "inputFile", activeInputCount(), false, inputScale, inputOffset,
                        hasInputNormalization)) {
    return 1;
  }
  if (!readCoefficients(file, "desiredFile", outputCount, true, outputScale, outputOffset,
                        hasOutputNormalization)) {
    return 1;
  }
  return 0;
}

// Class names and instance names come from the same sources the reader searches with, and the
// control follows the chain, in the order readRecallSections looks for them.
int32_t VeskRecallNetwork::writeWeightSections(WeightWriter& file) {
  const auto forward = forwardComponents();
  for (int k = 0; k < kForwardCount; ++k) {
    writeSectionHeader(file, forward[k]->className(), kForwardNames[k]);
    forward[k]->writeSection(file, 1);
  }
  writeSectionHeader(file, control->className(), "control");
  control->writeSection(file, 1);
  return VESK_OK;
}

// A mapping that is off is left out altogether; on loading, the absent section switches that
// mapping off again.
int32_t VeskRecallNetwork::writeNormalizationSections(WeightWriter& file) {
  if (hasInputNormalization) {
    writeCoefficients(file, "#inputFile File\n", activeInputCount(), inputScale.get(),
                      inputOffset.get());
  }
  if (hasOutputNormalization) {
    writeCoefficients(file, "#desiredFile File\n", outputCount, outputScale.get(),
                      outputOffset.get());
  }
  return VESK_OK;
}

// The whole text is built in memory first, so the path is handed over only once the contents are
// complete. The comment goes between the version and the first section; nullptr leaves it out.
int32_t VeskRecallNetwork::saveWeightFile(const char* path, const char* comment) {
  if (path == nullptr) return VESK_CANNOT_OPEN;
  WeightWriter file;
  writeWeightFileVersion(file);
  if (comment != nullptr) file.put(comment);
  file.put("\n\n");
  writeWeightSections(file);
  writeNormalizationSections(file);
  return replaceFile(path, file.text());
}

int32_t VeskRecallNetwork::loadWeightFile(const char* path) {
  if (path == nullptr) return VESK_CANNOT_OPEN;
  std::string text;
  if (readWholeFile(path, text) != 0) return VESK_CANNOT_OPEN;
  WeightReader file(text);
  // A file cut inside a header would only seem to lack that section.
  if (endsInsideHeader(file)) return VESK_BAD_SECTIONS;
  // Whatever fails from here on (a code other than 0, or running out of memory) leaves the
  // geometry the load found.
  LoadRollback rollback;
  // The current state has to be handed over before the first section is read, because reading
  // changes the components in place.
  keepForLoad(rollback);
  // Any nonzero answer refuses the load, including the 1 that stands for a missing section.
  if (readWeightSections(file) != 0) return VESK_BAD_SECTIONS;
  if (readNormalizationSections(file) != 0) return VESK_BAD_NORMALIZATION;
  // Reached only when the sections and the normalization have both been accepted; every earlier
  // return leaves the rollback uncommitted.
  rollback.commit();
  return VESK_OK;
}

void VeskRecallNetwork::keepForLoad(LoadRollback& rollback) {
  for (Soma* component : forwardComponents()) rollback.keep(*component);
  // The input axon's memory is a separate object and can be resized by a load, so it is kept in
  // addition to the axon itself.
  rollback.keep(*inputAxon->tapStore);
}

// ---- Training, settings and costs: a recall network does not offer them. ----

int32_t VeskRecallNetwork::train(int32_t, int32_t, const double*, const double*, int32_t,
                                 const double*, const double*) {
  return VESK_NOT_AVAILABLE;
}
// These answers leave their arguments untouched, so a caller's output variable keeps its old value
// and the return code has to be checked before using it. VeskLearningNetwork overrides them.
int32_t VeskRecallNetwork::setBestCost(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getBestCost(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getEpochOfBestCost(int32_t*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setBestWeightsPathName(const char*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getBestWeightsPathName(char*, int32_t, int32_t*) {
  return VESK_NOT_AVAILABLE;
}
int32_t VeskRecallNetwork::setSaveBestWeightsEnabled(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getSaveBestWeightsEnabled(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setSaveBestWeightsForTraining(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getSaveBestWeightsForTraining(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setCrossValidationEnabled(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getCrossValidationEnabled(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getInput(const double*, const double*, double, double*) {
  return VESK_NOT_AVAILABLE;
}
int32_t VeskRecallNetwork::setAutoComputeInputNormCoeff(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getAutoComputeInputNormCoeff(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setAutoComputeOutputNormCoeff(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getAutoComputeOutputNormCoeff(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::removeInputNormalization() { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::removeOutputNormalization() { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setInputNormMin(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getInputNormMin(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setInputNormMax(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getInputNormMax(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setOutputNormMin(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getOutputNormMin(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setOutputNormMax(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getOutputNormMax(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setNormalizeInputByChannel(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getNormalizeInputByChannel(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setNormalizeOutputByChannel(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getNormalizeOutputByChannel(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getCostData(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getCrossValidationCostData(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getNumberOfEpochsTrained(int32_t*) { return VESK_NOT_AVAILABLE; }
// The generator is not reseeded here; the time-based seed from initialize stays in force.
int32_t VeskRecallNetwork::seedRandom(uint32_t) { return VESK_NOT_AVAILABLE; }

}  // namespace vesk
