// Back axons: the duals of the forward axons. A back axon fires with the axon protocol, but its
// frames hold errors: when its inputs (back synapses, or the back-criteria control) have added the
// errors for its twin's outputs into its current frame, it multiplies them by the derivative of
// the twin's activation, adds them into the gradient of the twin's biases (its own weight vector)
// and fires its outputs on toward the input side. It sizes itself from its twin and moves the
// twin's frame cursor back one sample per backward step; the twin is a link, never owned.
#pragma once

#include <cstdint>

#include "components/Axon.h"

namespace vesk {

class BackAxon : public Axon {
 public:
  // The axon protocol on errors; a back axon without a twin drops the notice.
  void fire() override;
  // The twin steps back one frame, then the axon advance (own frame forward, zeroed).
  void advance() override;
  // stepFrame on the current frame and the twin's, as the twin's cursor stands.
  void activate() override;
  // stepFrame on each of the block's frames in exemplar order, with the twin's block frame of the
  // same exemplar.
  void activateBlock(int32_t count) override;
  // The draw of every component, then every gradient value is cleared.
  void randomizeWeights() override;
  // Stores the count, then follows the twin again.
  void setChannelCount(int32_t count) override;
  // Takes the twin's geometry: one error per value the twin delivers and per value it receives.
  // The generator and the gradient end as the PE count's re-size and then the activity length's
  // leave them.
  void dimensionsChanged() override;

  // After a backward sweep: the twin returns to the frame it marked at beginBackward.
  virtual void restoreTwinFrame();
  // Links the forward axon this back axon serves and follows its geometry.
  virtual void attachTwin(Axon* forwardTwin);
  // Nothing at this level; the linear and tanh back axons store the offset.
  virtual void setDerivativeOffset(double offset);

  // Before a backward sweep: the twin marks its frame and steps back to the latest sample.
  void beginBackward();

  // Whether the geometry is the one the twin implies (true without a twin).
  bool followsTwin() const;
  // Takes the twin's geometry in one re-size: a new buffer, and a fresh gradient only when its
  // count changes. The network uses it to bring a dual in line with a twin a load has resized.
  void followTwin();

  Axon* getTwin() const { return twin; }

 protected:
  // Gradient entries the array holds (at least one even when the count is 0).
  int32_t gradientCapacity() const;
  // The gradient count the class's allocation gives the geometry (pes PEs, length values per
  // frame); -1 for a back axon that keeps no gradient.
  virtual int32_t gradientCountFor(int32_t pes, int32_t length) const;
  // The PE count and activity length the twin implies.
  void twinGeometry(int32_t& pes, int32_t& length) const;
  // One exemplar's step: e its errors, y the twin's output for that exemplar. Nothing here.
  virtual void stepFrame(double* e, const double* y);

  Axon* twin = nullptr;  // non-owning
};

// Dual of a BiasAxon: passes errors unchanged and sums them into the bias gradient.
class BackBiasAxon : public BackAxon {
 public:
  // One gradient value per PE, then the axon allocation.
  void allocateActivity() override;

 protected:
  void stepFrame(double* e, const double* y) override;
  int32_t gradientCountFor(int32_t pes, int32_t length) const override;
  // Blocks of n errors, one per error channel; each uses the twin's n outputs.
  int32_t blockCount() const;
};

// Dual of a LinearAxon: multiplies errors by the twin's slope.
class BackLinearAxon : public BackBiasAxon {
 public:
  void setDerivativeOffset(double offset) override;

  double getDerivativeOffset() const { return derivativeOffset; }

 protected:
  void stepFrame(double* e, const double* y) override;
  double derivativeOffset = 0.0;
};

// Dual of a TanhAxon: multiplies errors by s * (1 - y * y + derivativeOffset), y the twin's output.
class BackTanhAxon final : public BackLinearAxon {
 protected:
  void stepFrame(double* e, const double* y) override;
};

}  // namespace vesk
