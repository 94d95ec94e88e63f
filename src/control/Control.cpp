/*
 * Keeps a network's registered components, passes forward sweeps to its sources in order, and
 * steers the optional second-order learning state through a run. setBackControl picks the method
 * and empties the lists, components then register, and prepareRun syncs the rules and, for
 * conjugate gradient or Levenberg-Marquardt, lays all their weights out as columns of one map
 * before the state is prepared. The exemplar, update, pass and epoch calls are handed on to that
 * state and do nothing without one. Reading a weight file can leave Levenberg-Marquardt values in
 * storedLMCopy, which the next prepareRun installs or discards.
 */
#include "control/Control.h"

#include <limits>
#include <new>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "core/Message.h"
#include "core/Soma.h"
#include "criteria/BackCriteriaControl.h"
#include "learning/CGGlobals.h"
#include "learning/Gradient.h"
#include "learning/LearningGlobals.h"
#include "network/WeightFileSchema.h"
#include "numerics/LSWeightInitializer.h"

namespace vesk {

bool Control::isKindOf(const char* name) const {
  return Engine::isKindOf(name) || sameName(name, "Control");
}

StaticControl::StaticControl() = default;

// Constructor and destructor are defined here because the header only forward-declares the types
// its unique_ptr members own; deleting them needs the complete types this file includes.
StaticControl::~StaticControl() = default;

const char* StaticControl::className() const { return "StaticControl"; }

void StaticControl::release() {
  dropSecondOrderState();
  storedLMCopy.reset();
  sources.clear();
  // clear() alone keeps the vector's capacity; this asks for the storage back as well.
  sources.shrink_to_fit();
  // Criteria and back-criteria controls are axons too, so the axon list reaches them.
  for (Synapse* s : synapses) s->setControl(nullptr);
  for (Axon* a : axons) a->setControl(nullptr);
  for (Gradient* g : learningRules) g->setControl(nullptr);
  Control::release();
}

bool StaticControl::isKindOf(const char* name) const {
  return Control::isKindOf(name) || sameName(name, "StaticControl");
}

void StaticControl::prepareRun() {
  for (BackCriteriaControl* c : backCriteriaControls) c->prepareRun();
  for (Gradient* g : learningRules) g->syncWithDual();
  // With no criteria registered, the earlier criterion pointer stays as it was.
  if (!criteria.empty()) criterion = criteria.front();
  prepareLearning(learning);
  // A Levenberg-Marquardt state read from a file replaces the prepared one when it fits.
  if (storedLMCopy) {
    LMGlobals* state = dynamic_cast<LMGlobals*>(secondOrderState.get());
    // The fit is judged against totalWeightCount and channelRows, which prepareLearning has just
    // rebuilt, so this block has to follow it. A copy for 120 weights and 3 channels is taken only
    // by a map of exactly that size, and not while the least-squares initialization is still
    // pending.
    if (state != nullptr && learningMethod == LearningMethod::kLevenbergMarquardt &&
        !lsInitPending && storedLMCopy->stateWeightCount == totalWeightCount &&
        storedLMCopy->stateChannelCount == channelRows) {
      state->copyStoredState(*storedLMCopy);
      state->prepare(learning ? 1 : 0);
    }
    storedLMCopy.reset();
  }
}

void StaticControl::addSource(Soma* component, bool atFront) {
  // A component listed twice would fire twice in one sweep, so a repeated add is ignored, even
  // when it asks for the front.
  if (std::find(sources.begin(), sources.end(), component) != sources.end()) return;
  if (atFront) {
    sources.insert(sources.begin(), component);
  } else {
    sources.push_back(component);
  }
}

void StaticControl::numberChains() {
  // Level 1 is where runLeastSquaresInitialization looks for the input axon; it expects the rest
  // of the chain at levels 2 to 5.
  for (Soma* s : sources) s->setLevel(1);
}

void StaticControl::fireSources() {
  for (Soma* s : sources) s->fire();
}

void StaticControl::fireSourcesBlock(int32_t count) {
  for (Soma* s : sources) s->fireBlock(count);
}

void StaticControl::clearLists() {
  // The sources and the criterion pointer are left alone; only the registration lists are emptied.
  backCriteriaControls.clear();
  criteria.clear();
  synapses.clear();
  axons.clear();
  learningRules.clear();
}

void StaticControl::setBackControl(BackStaticControl* control) {
  backControl = control;
  if (control != nullptr) {
    const std::string& name = control->learningMethodName;
    // The match is exact and case-sensitive, and every other name falls back to the plain rules.
    LearningMethod method = LearningMethod::kRules;
    if (name == "LevenbergMarquardt") {
      method = LearningMethod::kLevenbergMarquardt;
    } else if (name == "ConjugateGradient") {
      method = LearningMethod::kConjugateGradient;
    }
    setLearningMethod(method);
  }
  clearLists();
}

void StaticControl::setLearningMethod(LearningMethod method) {
  // Choosing the same method again keeps the state and what it has accumulated.
  if (method != learningMethod && secondOrderState) dropSecondOrderState();
  learningMethod = method;
}

void StaticControl::prepareLearning(bool learningOn) {
  for (Synapse* s : synapses) s->relinkInput();
  // Stored before prepareSecondOrder runs, which passes this flag on to the state.
  learning = learningOn;
  // Also catches method values outside the enum, which a weight file may carry.
  if (learningMethod != LearningMethod::kConjugateGradient &&
      learningMethod != LearningMethod::kLevenbergMarquardt) {
    dropSecondOrderState();
    return;
  }
  prepareSecondOrder();
}

void StaticControl::endOfEpoch() {
  if (secondOrderState) secondOrderState->epochDone();
}

void StaticControl::setEpoch(int32_t n) {
  epoch = n;
  // Going back before the best epoch forgets the best result. With the best at epoch 40,
  // setEpoch(10) resets both fields, while setEpoch(40) keeps them.
  if (n < earlyStopBestEpoch) {
    earlyStopBestEpoch = 0;
    earlyStopBestCost = kNoCost;
  }
}

void StaticControl::setInitialDamping(double x) {
  initialDamping = x;
  if (learningMethod != LearningMethod::kLevenbergMarquardt) return;
  if (LMGlobals* state = dynamic_cast<LMGlobals*>(secondOrderState.get())) state->initialMu = x;
}

void StaticControl::backwardStepDone() {
  if (secondOrderState) secondOrderState->exemplarDone();
}

void StaticControl::beforeUpdate() {
  if (secondOrderState) secondOrderState->beforeUpdate();
}

void StaticControl::afterUpdate() {
  if (secondOrderState) secondOrderState->afterUpdate();
}

void StaticControl::betweenPasses(int32_t passIndex) {
  if (secondOrderState) secondOrderState->passDone(passIndex);
}

void StaticControl::createSecondOrderState() {
  // The new state exists before the old one goes.
  std::unique_ptr<LearningGlobals> state;
  // If allocation throws here, the control still has its old state and map.
  if (learningMethod == LearningMethod::kConjugateGradient) {
    state = std::make_unique<CGGlobals>();
  } else {
    state = std::make_unique<LMGlobals>();
  }
  // The guard matters: dropSecondOrderState also frees the weight map, and prepareSecondOrder
  // builds that map just before calling here without a state.
  if (secondOrderState) dropSecondOrderState();
  secondOrderState = std::move(state);
  secondOrderState->attachControl(this);
  secondOrderState->requestReset();
}

void StaticControl::buildChannelTables(int32_t rows) {
  const int32_t columns = totalWeightCount;
  if (rows <= 0 || columns <= 0) {
    weightColumns.reset();
    channelTable.reset();
    channelRows = 0;
    channelColumns = 0;
    return;
  }
  if (rows != channelRows || columns != channelColumns) {
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    // Dividing back detects a product that wrapped around; the second test keeps the size in bytes
    // representable.
    if (cells / static_cast<std::size_t>(rows) != static_cast<std::size_t>(columns) ||
        cells > std::numeric_limits<std::size_t>::max() / sizeof(int32_t)) {
      throw std::bad_alloc();
    }
    // Both arrays are allocated before either member changes, so a failed allocation leaves the
    // old tables and their recorded sizes consistent.
    std::unique_ptr<WeightColumn[]> freshColumns(new WeightColumn[columns]);
    std::unique_ptr<int32_t[]> freshTable(new int32_t[cells]);
    weightColumns = std::move(freshColumns);
    channelTable = std::move(freshTable);
    channelRows = rows;
    channelColumns = columns;
  }
  // The entries are refreshed even when the size is kept, so they follow the rules' current
  // sizes. For a rule with n forward weights whose dual holds d accumulators, the derivative of
  // channel r for weight l is at r * s + l, with s = n when d != n (one block per channel) and
  // s = 0 when d == n (every channel shares the one block).
  int32_t i = 0;
  // Columns follow the order of learningRules, then the weight index within each rule. With n = 3
  // and d = 6, s is 3 and weight 2 of channel 1 gets entry 5; channel 2 would start at 6, past the
  // dual, and gets -1. With d = 3, s is 0 and weight 2 gets entry 2 in every channel.
  for (Gradient* rule : learningRules) {
    const Soma* forward = rule->forward();
    const Soma* dual = rule->dual();
    const int32_t n = forward != nullptr ? forward->weightCount : 0;
    const int32_t d = dual != nullptr ? dual->weightCount : 0;
    const int64_t s = d != n ? n : 0;
    // The bound on i keeps writes inside the tables should the rules hold more weights than
    // totalWeightCount says.
    for (int32_t l = 0; l < n && i < columns; ++l, ++i) {
      weightColumns[i] = WeightColumn{rule, l};
      for (int32_t r = 0; r < rows; ++r) {
        const int64_t entry = r * s + l;
        channelTable[static_cast<std::size_t>(r) * columns + i] =
            entry < d ? static_cast<int32_t>(entry) : -1;
      }
    }
  }
}

double& StaticControl::weightAt(int32_t i) const {
  // The map stores a rule and an index, not an address, so the weights array is looked up afresh
  // on each call. The index is not range-checked: the map must be built and i below
  // channelColumns.
  const WeightColumn& c = weightColumns[i];
  return c.rule->forward()->weights[c.local];
}

double* StaticControl::accumulatorAt(int32_t k, int32_t i) const {
  const int32_t entry = channelTable[static_cast<std::size_t>(k) * channelColumns + i];
  // Tested before dual() is dereferenced: a rule without a dual has -1 in all its entries, so it
  // returns here.
  if (entry < 0) return nullptr;
  return weightColumns[i].rule->dual()->weights + entry;
}

bool StaticControl::fedAt(int32_t i) const {
  const Soma* dual = weightColumns[i].rule->dual();
  return dual != nullptr && dual->criteriaControlFed;
}

void StaticControl::readSection(WeightReader& file, uint16_t version) {
  if (version < schema::kFirstVersionWithControlBody) return;  // older files carry no body
  // Every field is required: a missing or unreadable one marks the reader failed and stops.
  if (!file.requireInt(earlyStopBestEpoch) || !file.requireReal(earlyStopBestCost)) return;
  // A different method drops the state it had.
  int32_t method = static_cast<int32_t>(learningMethod);
  // The number is cast unchecked, so an unknown method is kept as read and later treated as having
  // no second-order state to prepare.
  if (!file.requireInt(method)) return;
  setLearningMethod(static_cast<LearningMethod>(method));
  // The method would hold N x N matrices over the weights the learning rules serve.
  if (learningMethod == LearningMethod::kLevenbergMarquardt &&
      ruleWeightCount() > LMGlobals::kMaxWeightCount) {
    writeMessage(
        "Number of weights for LevenbergMarquardt out of range. The network has %lld, valid range "
        "is 0-%d.",
        static_cast<long long>(ruleWeightCount()), LMGlobals::kMaxWeightCount);
    // Refused before the block is read; the method has already been switched by then.
    file.markFailed();
    return;
  }
  int32_t present = 0;
  if (!file.requireInt(present)) return;
  if (present != 0) {
    readSecondOrderBlock(file, version);
    if (file.failed()) return;
  }
  // A section without a Levenberg-Marquardt block leaves no earlier copy waiting.
  if (present == 0 || learningMethod != LearningMethod::kLevenbergMarquardt) storedLMCopy.reset();
  int32_t pending = lsInitPending ? 1 : 0;
  // The flag changes only if the read succeeds.
  if (file.requireInt(pending)) lsInitPending = pending != 0;
}

void StaticControl::writeSection(WeightWriter& file, int32_t blankLine) {
  // Field order must match readSection: best epoch, best cost, method, presence flag, optional
  // block, pending flag.
  file.putInt(earlyStopBestEpoch);
  file.put("\n");
  file.putReal(earlyStopBestCost);
  file.put("\n");
  file.putInt(static_cast<int32_t>(learningMethod));
  file.put("\n");
  file.putInt(secondOrderState ? 1 : 0);
  file.put("\n");
  if (secondOrderState) writeSecondOrderBlock(file);
  file.putInt(lsInitPending ? 1 : 0);
  file.put("\n");
  if (blankLine) file.put("\n");
}

void StaticControl::dropSecondOrderState() {
  if (secondOrderState) {
    secondOrderState->release();
    secondOrderState.reset();
  }
  // Outside the test above, so a map without a state is freed too.
  weightColumns.reset();
  channelTable.reset();
  channelRows = 0;
  channelColumns = 0;
}

int64_t StaticControl::ruleWeightCount() const {
  // Summed in 64 bits so that many 32-bit counts cannot overflow before prepareSecondOrder checks
  // the total.
  int64_t total = 0;
  for (const Gradient* rule : learningRules) {
    if (rule->forward() != nullptr) total += rule->forward()->weightCount;
  }
  return total;
}

void StaticControl::prepareSecondOrder() {
  int32_t rows = 0;
  for (Gradient* rule : learningRules) {
    // Each rule is synced before its blockCount is read; the largest count sets the number of
    // channel rows, and rules with fewer blocks get -1 or shared entries.
    rule->syncWithDual();
    rows = std::max(rows, rule->blockCount());
  }
  const int64_t total = ruleWeightCount();
  // A state over more weights than a count can hold could never be allocated.
  if (total > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  totalWeightCount = static_cast<int32_t>(total);
  // Needs totalWeightCount set above, and comes before the state's prepare so that the map is
  // current by then.
  buildChannelTables(rows);
  if (!secondOrderState) createSecondOrderState();
  secondOrderState->prepare(learning ? 1 : 0);
}

void StaticControl::readSecondOrderBlock(WeightReader& file, uint16_t) {
  // A block that cannot be held, or whose arrays cannot be allocated, refuses the file; an earlier
  // stored copy is then kept.
  try {
    if (learningMethod == LearningMethod::kLevenbergMarquardt) {
      // Read into a separate object, since whether it fits is known only once prepareRun has
      // rebuilt the map.
      auto incoming = std::make_unique<LMGlobals>();
      if (!incoming->readBlock(file)) {
        file.markFailed();
        return;
      }
      // writeSection writes the block only when a state exists, so one is made here to let the
      // waiting copy be saved again before any run.
      if (!secondOrderState) createSecondOrderState();
      storedLMCopy = std::move(incoming);
      return;
    }
    if (learningMethod == LearningMethod::kConjugateGradient) {
      CGGlobals* state = dynamic_cast<CGGlobals*>(secondOrderState.get());
      // Null means no state or one of another type; the fresh one is a CGGlobals because the
      // method was just tested, which makes the static_cast valid.
      if (state == nullptr) {
        createSecondOrderState();
        state = static_cast<CGGlobals*>(secondOrderState.get());
      }
      state->readBlock(file);
      return;
    }
    // Other methods carry no block.
    if (!secondOrderState) createSecondOrderState();
  } catch (const std::bad_alloc&) {
    file.markFailed();
  }
}

void StaticControl::writeSecondOrderBlock(WeightWriter& file) const {
  if (learningMethod == LearningMethod::kConjugateGradient) {
    const CGGlobals* state = dynamic_cast<const CGGlobals*>(secondOrderState.get());
    if (state != nullptr) {
      state->writeBlock(file);
    } else {
      // The presence flag is already written as 1, so a default block goes out to keep the file in
      // step with the reader.
      CGGlobals().writeBlock(file);
    }
  } else if (learningMethod == LearningMethod::kLevenbergMarquardt) {
    // A copy still waiting for prepareRun is the state the file carried: it is what goes back.
    const LMGlobals* state =
        storedLMCopy ? storedLMCopy.get() : dynamic_cast<const LMGlobals*>(secondOrderState.get());
    if (state != nullptr) {
      state->writeBlock(file);
    } else {
      LMGlobals().writeBlock(file);
    }
  }
}

const char* DynamicControl::className() const { return "DynamicControl"; }

bool DynamicControl::isKindOf(const char* name) const {
  return StaticControl::isKindOf(name) || sameName(name, "DynamicControl");
}

const char* BackStaticControl::className() const { return "BackStaticControl"; }

bool BackStaticControl::isKindOf(const char* name) const {
  return Control::isKindOf(name) || sameName(name, "BackStaticControl");
}

void BackStaticControl::setLearningMethodName(const char* name) {
  // Only stored: a forward control picks up a changed name at its next setBackControl.
  learningMethodName = name != nullptr ? name : "";
}

const char* BackDynamicControl::className() const { return "BackDynamicControl"; }

bool BackDynamicControl::isKindOf(const char* name) const {
  return BackStaticControl::isKindOf(name) || sameName(name, "BackDynamicControl");
}

}  // namespace vesk
