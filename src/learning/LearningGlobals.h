// Base of the second-order learning states that a control can own.
#pragma once

namespace vesk {

class LearningGlobals {
 public:
  virtual ~LearningGlobals() = default;
};

}  // namespace vesk
