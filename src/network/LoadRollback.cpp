#include "network/LoadRollback.h"

#include <algorithm>
#include <new>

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
  kept.geometry = component.geometry();
  kept.arrays = component.lendArrays();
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
    // An array still in use goes back to its component; one the load replaced is freed here.
    KeptSoma& kept = somas_[k];
    kept.component->takeBackArraysInUse(kept.arrays);
    kept.arrays = Soma::OwnedArrays();
  }
  for (int k = 0; k < ruleCount_; ++k) rules_[k].velocity = std::vector<double>();
}

void LoadRollback::restore(KeptSoma& kept) {
  // The arrays the load allocated go; the kept ones come back with everything that describes
  // them. Nothing here allocates.
  kept.component->takeBackArrays(kept.arrays);
  kept.component->restoreGeometry(kept.geometry);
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
