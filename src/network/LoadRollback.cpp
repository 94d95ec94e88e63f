#include "network/LoadRollback.h"

#include <algorithm>
#include <new>

#include "components/Axon.h"
#include "core/Soma.h"
#include "learning/Gradient.h"

namespace vesk {

LoadRollback::~LoadRollback() {
  if (committed_) return;
  for (int k = 0; k < somaCount_; ++k) restore(somas_[k]);
  // The rules follow their duals, which are back now.
  for (int k = 0; k < ruleCount_; ++k) restore(rules_[k]);
}

void LoadRollback::keep(Soma& component) {
  for (int k = 0; k < somaCount_; ++k) {
    if (somas_[k].component == &component) return;
  }
  if (somaCount_ >= kCapacity) return;
  KeptSoma& kept = somas_[somaCount_++];
  kept.component = &component;
  // The arrays change owner only: the component goes on using them through its pointers, and
  // replacing one no longer frees it.
  kept.activityBuffer = std::move(component.activityBuffer);
  kept.weightStorage = std::move(component.weightStorage);
  kept.bufferStart = component.bufferStart;
  kept.currentFrame = component.currentFrame;
  kept.bufferEnd = component.bufferEnd;
  kept.markedFrame = component.markedFrame;
  kept.weights = component.weights;
  kept.activitySource = component.activitySource;
  kept.frameLength = component.frameLength;
  kept.peCount = component.peCount;
  kept.activityLength = component.activityLength;
  kept.weightCount = component.weightCount;
  kept.historyLength = component.historyLength;
  kept.ownsActivityBuffer = component.ownsActivityBuffer;
  if (component.isAxon()) {
    const Axon& axon = static_cast<const Axon&>(component);
    kept.rows = axon.rows;
    kept.columns = axon.columns;
    kept.allocated = axon.allocated;
    kept.taps = axon.tapCount();
  }
}

void LoadRollback::keep(Momentum& rule) {
  for (int k = 0; k < ruleCount_; ++k) {
    if (rules_[k].rule == &rule) return;
  }
  if (ruleCount_ >= kCapacity) return;
  // The copy first: should it run out of memory, nothing is kept and nothing has changed.
  const double* velocity = rule.getVelocity();
  std::vector<double> copy(velocity,
                           velocity + (velocity != nullptr ? rule.getVelocityCount() : 0));
  KeptRule& kept = rules_[ruleCount_++];
  kept.rule = &rule;
  kept.ruleWeightCount = rule.getRuleWeightCount();
  kept.velocity = std::move(copy);
}

void LoadRollback::commit() {
  committed_ = true;
  for (int k = 0; k < somaCount_; ++k) {
    KeptSoma& kept = somas_[k];
    Soma& component = *kept.component;
    // An array still in use goes back to its component; one the load replaced is freed here.
    if (kept.activityBuffer && kept.activityBuffer.get() == component.bufferStart) {
      component.activityBuffer = std::move(kept.activityBuffer);
    }
    if (kept.weightStorage && kept.weightStorage.get() == component.weights) {
      component.weightStorage = std::move(kept.weightStorage);
    }
    kept.activityBuffer.reset();
    kept.weightStorage.reset();
  }
  for (int k = 0; k < ruleCount_; ++k) rules_[k].velocity = std::vector<double>();
}

void LoadRollback::restore(KeptSoma& kept) {
  Soma& component = *kept.component;
  // The arrays the load allocated go; the kept ones come back with everything that describes
  // them. Nothing here allocates.
  component.activityBuffer = std::move(kept.activityBuffer);
  component.weightStorage = std::move(kept.weightStorage);
  component.bufferStart = kept.bufferStart;
  component.currentFrame = kept.currentFrame;
  component.bufferEnd = kept.bufferEnd;
  component.markedFrame = kept.markedFrame;
  component.weights = kept.weights;
  component.activitySource = kept.activitySource;
  component.frameLength = kept.frameLength;
  component.peCount = kept.peCount;
  component.activityLength = kept.activityLength;
  component.weightCount = kept.weightCount;
  component.historyLength = kept.historyLength;
  component.ownsActivityBuffer = kept.ownsActivityBuffer;
  if (component.isAxon()) {
    Axon& axon = static_cast<Axon&>(component);
    axon.rows = kept.rows;
    axon.columns = kept.columns;
    axon.allocated = kept.allocated;
    if (kept.taps > 0) axon.setTapsRaw(kept.taps);
  }
}

void LoadRollback::restore(KeptRule& kept) {
  Momentum& rule = *kept.rule;
  // A rule the load did not resize keeps what it holds, values read from the file included.
  if (rule.getRuleWeightCount() == kept.ruleWeightCount) return;
  try {
    rule.syncWithDual();
  } catch (const std::bad_alloc&) {
    // The rule keeps the size the load gave it; the next set-up sizes it to its dual again.
    return;
  }
  if (static_cast<std::size_t>(rule.getVelocityCount()) != kept.velocity.size()) return;
  std::copy(kept.velocity.begin(), kept.velocity.end(), rule.getVelocity());
}

}  // namespace vesk
