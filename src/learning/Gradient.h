// Learning rules: each rule links a forward component (whose weights it changes) with that
// component's dual in the back network (whose weight vector holds the gradient accumulators, one
// per forward weight, in the same layout). Gradient holds the links and the weight-file plumbing
// and updates nothing; Step adds plain gradient descent with a step size and a divisor; Momentum
// adds a velocity per weight. The network owns the rules; the control lists them (non-owning) and
// syncs them with their duals before every run; the training loop calls applyUpdate.
#pragma once

#include <cstdint>
#include <memory>

#include "core/CoreObject.h"
#include "core/WeightText.h"

namespace vesk {

class Soma;

class Gradient : public Engine {
 public:
  const char* className() const override { return "Gradient"; }
  // Removes the rule from the control's learning-rule list.
  void release() override;
  // Appends the rule to the control's learning-rule list.
  void attachToControl() override;

  virtual ~Gradient();
  // Sizes the rule for n weights (at least 1) and reallocates its per-weight arrays.
  virtual void setRuleWeightCount(int32_t n);
  virtual double getStepSize() const;
  // Called by the network at the start of every training run; nothing to do for these rules.
  virtual void runStarted();
  virtual double getMomentum() const;
  // Follows the dual's weight count; called by the control before every run and before reading.
  virtual void syncWithDual();
  // Whether the rule has a section in the weight file.
  virtual int32_t hasSection() const;
  // Reads the rule's section body: syncs with the dual, then the class's body.
  virtual void readSection(WeightReader& file, uint16_t version);
  virtual void readBody(WeightReader& file, uint16_t version);
  // Writes the rule's section body: the class's body, then "\n".
  virtual void writeSection(WeightWriter& file);
  virtual void writeBody(WeightWriter& file);
  // Called when the weights are redrawn: forgets what the rule has learned.
  virtual void restart();
  virtual void setMomentum(double rate);
  virtual void setStepSize(double size);
  virtual void setPerWeightStepSizes(int32_t perWeight);
  // Address of the step size of weight i.
  virtual double* stepSizeFor(int32_t i);
  virtual void setUpdateDivisor(int32_t divisor);
  // Changes the forward component's weights from the dual's accumulators and clears them.
  virtual void update(Soma* forward);
  // Zeroes the dual's accumulators (and, in the derived rules, their own state).
  virtual void clearRule();

  void attachDual(Soma* dual);
  void attachForward(Soma* forward);
  // One weight update of the forward component, then its non-finite weights become 0.
  void applyUpdate(Soma* forward);
  // Blocks of accumulators the dual holds: its peCount over the forward activityLength.
  int32_t blockCount() const;

  Soma* dual() const { return dualComponent; }
  Soma* forward() const { return forwardComponent; }
  int32_t getRuleWeightCount() const { return ruleWeightCount; }

 protected:
  Soma* dualComponent = nullptr;     // non-owning
  Soma* forwardComponent = nullptr;  // non-owning
  int32_t ruleWeightCount = 0;

 private:
  double scratchStepSize = 1.0;
};

class Step : public Gradient {
 public:
  const char* className() const override { return "Step"; }
  // Frees the step sizes, then the Gradient part.
  void release() override;

  void setRuleWeightCount(int32_t n) override;
  double getStepSize() const override;
  int32_t hasSection() const override;
  void setStepSize(double size) override;
  void setPerWeightStepSizes(int32_t perWeight) override;
  double* stepSizeFor(int32_t i) override;
  void setUpdateDivisor(int32_t divisor) override;
  void update(Soma* forward) override;
  void clearRule() override;

  int32_t getUpdateDivisor() const { return updateDivisor; }
  int32_t getStepSizeCount() const { return stepSizeCount; }
  int32_t getPerWeightStepSizes() const { return perWeightStepSizes; }

 protected:
  // c = eta / D for weight i: the shared step size, or weight i's own when per-weight.
  double stepFactor(int32_t i) const;

  double stepSize = 0.1;
  std::unique_ptr<double[]> stepSizes;  // stepSizeCount entries, each holding stepSize
  int32_t stepSizeCount = 0;
  int32_t perWeightStepSizes = 0;
  int32_t updateDivisor = 1;
};

class Momentum final : public Step {
 public:
  const char* className() const override { return "Momentum"; }
  // Frees the velocity, then the Step part.
  void release() override;

  void setRuleWeightCount(int32_t n) override;
  double getMomentum() const override;
  int32_t hasSection() const override;
  // The velocity: a count, which must be the dual's weight count, then the values (files after
  // version 123 only). A count that disagrees or a value that is missing marks the reader failed.
  void readBody(WeightReader& file, uint16_t version) override;
  void writeBody(WeightWriter& file) override;
  void setMomentum(double rate) override;
  void update(Soma* forward) override;
  void clearRule() override;

  const double* getVelocity() const { return velocity.get(); }
  double* getVelocity() { return velocity.get(); }
  int32_t getVelocityCount() const { return velocityCount; }

 private:
  double momentum = 0.5;
  std::unique_ptr<double[]> velocity;  // last change of every weight
  int32_t velocityCount = 0;
};

}  // namespace vesk
