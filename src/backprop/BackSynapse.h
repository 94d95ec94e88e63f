// Back synapses: the duals of the forward synapses. A back synapse views the error frames of the
// back axon on its twin's output side and, when fired, adds the transposed product of the twin's
// weights into the back axon on the twin's input side, then fires it. A BackFullSynapse also sums
// the outer product of errors and forward inputs into its weight vector: the gradient of the
// twin's matrix, in the twin's layout. The twin is a link, never owned.
#pragma once

#include <cstdint>
#include <memory>

#include "components/Synapse.h"

namespace vesk {

class BackSynapse : public Synapse {
 public:
  const char* className() const override { return "BackSynapse"; }
  // The twin steps back one frame, then the own cursor steps forward (no zeroing).
  void advance() override;
  // backwardFrame on the current frames: the errors of this synapse's frame, the output's frame,
  // the twin's input as the twin's cursor stands.
  void forward() final;
  // backwardFrame on each of the block's exemplars in order: the errors of the input's block
  // frame, the twin's input from its input's block frame, added into the output's block frame, so
  // that every gradient entry takes its terms in exemplar order.
  void forwardBlock(int32_t count) override;
  // The draw of every component, then every gradient value is cleared.
  void randomizeWeights() override;

  // Links the forward synapse this back synapse serves and takes its delay.
  virtual void attachTwin(Synapse* forwardTwin);

  // Before a backward sweep: the twin marks its frame and steps back to the latest sample.
  void beginBackward();
  // After a backward sweep: the twin returns to the frame it marked.
  void endBackward();

  Synapse* getTwin() const { return twin; }

 protected:
  // One exemplar's backward step: e the errors of the twin's outputs, out the errors toward its
  // inputs, x the twin's input frame. Here out[i] += e[i], the plain synapse's sum.
  virtual void backwardFrame(const double* e, double* out, const double* x);

  Synapse* twin = nullptr;  // non-owning
};

class BackFullSynapse final : public BackSynapse {
 public:
  const char* className() const override { return "BackFullSynapse"; }
  // One gradient value per weight of the twin.
  void sizeWeights() override;
  // The backward product of a block in two parts: out += W^T e exemplar by exemplar, then
  // g += e x^T with each gradient entry held in a register while it takes the block's terms in
  // exemplar order. A geometry other than the usual one goes through forward exemplar by
  // exemplar.
  void forwardBlock(int32_t count) override;
  // Room for the block's errors spread over the lanes.
  void reserveBlock(int32_t exemplars) override;

 protected:
  // The backward product: out += W^T e and g += e x^T (skipped on mismatched geometry).
  void backwardFrame(const double* e, double* out, const double* x) override;

 private:
  // Whether forward would take one block of errors, with matching frames in the block.
  bool usualGeometry() const;

  std::unique_ptr<double[]> laneErrors;  // laneErrors[(e * nOut + j) * kLaneCount + lane]
  int64_t laneErrorRoom = 0;
};

}  // namespace vesk
