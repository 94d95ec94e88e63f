// Synapses: weighted connections from one input axon to one output axon. A synapse owns no
// activity: it views its input axon's ring buffer (lagging historyLength frames, its delay; 0
// throughout this network) and, when fired, adds its contribution into the output axon's current
// frame and passes the fire notice on. FullSynapse is the fully connected weight layer.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Soma.h"

namespace vesk {

class Axon;

class Synapse : public Soma {
 public:
  Synapse();

  // ---- Overrides of CoreObject, Engine and Soma, in slot order. ----
  const char* className() const override;
  // Forgets both ends and the view (nothing of the input's buffer is freed), leaves the
  // control's synapse list, then the Soma release.
  void release() override;
  bool isKindOf(const char* name) const override;
  // The Soma part, then the control's synapse list.
  void attachToControl() override;
  // A delayed view would carry extra state; no synapse here has a delay, so there is none.
  void readState(WeightReader& file, uint16_t version) override;
  // Takes the output's PE count and the view of the input's buffer again, then sizes the weights.
  void relinkInput() override;
  void writeState(WeightWriter& file) override;
  int32_t isSynapse() const override;
  // forward, advance (the view moves with the input axon), then a fire notice to the output.
  void fire() override;
  void disconnectInput(Soma* axon) override;
  void disconnectOutput(Soma* axon, int32_t alsoFromAll) override;
  void connectInput(Soma* axon) override;
  void connectOutput(Soma* axon) override;
  // Stores the delay and reconnects the input.
  void setHistoryLength(int32_t delay) override;
  // The block form of fire: forwardBlock, count advances, then the output's block firing.
  void fireBlock(int32_t count) final;
  // A synapse reads its input's block frames and adds into its output's: it holds none.
  void reserveBlock(int32_t exemplars) override;
  void openBlock(int32_t count) override;

  // ---- Virtual operations added by Synapse, in slot order. ----
  // Makes the weights fit the current geometry (a plain Synapse has none).
  virtual void sizeWeights();
  // Adds the contribution into the output axon's current frame: out[i] += x[i].
  virtual void forward();
  // forward for each of the block's count exemplars: from the input axon's block frames into the
  // output axon's.
  virtual void forwardBlock(int32_t count);

  Axon* input = nullptr;   // non-owning
  Soma* output = nullptr;  // non-owning

 protected:
  // Drops the view of the input's buffer.
  void clearView();
};

class FullSynapse : public Synapse {
 public:
  const char* className() const override;
  // peCount x activityLength weights, redrawn only when the count changes.
  void sizeWeights() override;
  // out[j] = w[j * activityLength + i] * x[i] + out[j], for every output j and input i.
  void forward() override;
  // The weights spread over the lanes for the block kernel, once per block.
  void forwardBlock(int32_t count) override;
  // Room for the spread weights of the current matrix (a synapse holds no block frames).
  void reserveBlock(int32_t exemplars) override;

 private:
  std::unique_ptr<double[]> laneWeights;  // spreadWeights of weights
  int64_t laneWeightRoom = 0;
};

}  // namespace vesk
