// What a weight-file load keeps so that a load that fails leaves the network's geometry as it
// found it. A load replaces an array (a memory axon's ring buffer for another tap count, the first
// weight layer's matrix, their duals') by allocating the new one before it lets go of the old; the
// rollback holds the old arrays meanwhile. When the load fails, each kept component gets back its
// geometry, its arrays and its views of them, without allocating, and the arrays the load
// allocated are freed; when it succeeds, the arrays it replaced are freed. Values a failed load
// read into arrays it did not replace stay, as sections read before a failure do.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Geometry.h"
#include "core/Soma.h"

namespace vesk {

class Momentum;

class LoadRollback {
 public:
  LoadRollback() = default;
  LoadRollback(const LoadRollback&) = delete;
  LoadRollback& operator=(const LoadRollback&) = delete;
  // Puts everything kept back unless the load was committed.
  ~LoadRollback();

  // Before the load changes anything: the component's geometry, views and arrays. Allocates
  // nothing; a component is kept at most once and at most kCapacity of them.
  void keep(Soma& component);
  // Before the load changes anything: a copy of the rule's velocity, which a failed load that
  // resized the rule puts back once the rule follows its restored dual again. Allocates the copy.
  void keep(Momentum& rule);
  // The load succeeded: the arrays it replaced are freed, the others go back to their components.
  void commit();

  static constexpr int kCapacity = 16;

 private:
  struct KeptSoma {
    Soma* component = nullptr;
    Geometry geometry;
    Soma::OwnedArrays arrays;
  };
  struct KeptRule {
    Momentum* rule = nullptr;
    int32_t ruleWeightCount = 0;
    std::vector<double> velocity;
  };

  void restore(KeptSoma& kept);
  void restore(KeptRule& kept);

  KeptSoma somas_[kCapacity];
  int somaCount_ = 0;
  KeptRule rules_[kCapacity];
  int ruleCount_ = 0;
  bool committed_ = false;
};

}  // namespace vesk
