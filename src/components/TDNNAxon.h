// Memory axons: each PE keeps taps of its own past input. A frame holds tap k of PE i at index
// k * peCount + i; tap 0 is where the inputs add their contributions. The memory is the ring
// buffer itself: tapStore, an owned second view of the axon's own buffer lagging tapSpacing
// frames, reads the frame computed on the previous cycle. TDNNAxon is a delay line, GammaAxon a
// gamma memory and LaguarreAxon a Laguerre filter bank; the last two keep one parameter mu per PE
// in the weights.
#pragma once

#include <cstdint>
#include <memory>

#include "components/Axon.h"
#include "kernels/Kernels.h"

namespace vesk {

class TDNNAxon : public Axon, public MemoryGeometry {
 public:
  TDNNAxon();

  // ---- Overrides of CoreObject, Soma and Axon, in slot order. ----
  const char* className() const override;
  // Drops and deletes tapStore, then the Axon release.
  void release() override;
  // taps, checked against 1 to 1000000 and against the values the file can hold for them (before
  // anything is allocated), then the Axon body.
  void readSection(WeightReader& file, uint16_t version) override;
  // Past the taps, then the Axon geometry.
  bool sectionGeometry(WeightReader file, int32_t& newRows, int32_t& newColumns) const override;
  // From version 124 on: the memory, a count (activityLength) and then the values of the
  // previous cycle's frame.
  void readState(WeightReader& file, uint16_t version) override;
  void writeSection(WeightWriter& file, int32_t blankLine) override;
  void writeState(WeightWriter& file) override;
  // The cursor operations move tapStore first, then the axon.
  void markFrame() override;
  void restoreFrame() override;
  void stepBack() override;
  void advance() override;
  // peCount = count, activityLength = count * taps, then reallocation.
  void setPECount(int32_t count) override;
  // Never below tapSpacing + 1 frames of history.
  void setHistoryLength(int32_t count) override;
  // The memory's step for one exemplar, a fixed sequence: the previous cycle's frame forgets its
  // values that are not finite (one would otherwise stay in the memory, and make every later
  // output NaN, for good; the exemplar that brought it still answers NaN), then prepareSteps and
  // stepFrame from that frame into the current one.
  void activate() final;
  // The Axon allocation, then tapStore views the new buffer tapSpacing frames back.
  void allocateActivity() override;
  void setTapsRaw(int32_t count) override;
  void setTapSpacing(int32_t spacing) override;
  // Ignores 0 and the current count; otherwise reallocates for peCount * taps values.
  void setTaps(int32_t count) override;
  int32_t tapCount() const override;
  // The memory is a recursion in time: the block's exemplars are taken one after the other,
  // prepareSteps once, then stepFrame for each block frame from the frame tapSpacing exemplars
  // back, whose values that are not finite are forgotten as activate forgets them.
  void activateBlock(int32_t count) final;
  // Readies tap 0 of each block frame, the one value per PE activateBlock reads.
  void openBlock(int32_t count) override;
  // tapStore moves with the ring, which keeps the block's newest frames (see Axon).
  void advanceBlock(int32_t count) override;
  // The Axon block frames, and room for what activate learns of each.
  void reserveBlock(int32_t exemplars) override;
  // The Axon geometry and the memory's.
  Geometry geometry() const override;
  void restoreGeometry(const Geometry& kept) override;

  // Replaces every NaN or infinite value of the previous cycle's frame (the one the next step
  // reads) by 0.
  void forgetNonFinitePrevious();
  // Whether every one of values doubles is finite; replaces those that are not by 0.
  static bool allFinite(const double* frame, int32_t values);
  static void forgetNonFinite(double* frame, int32_t values);

  std::unique_ptr<Soma> tapStore;

 protected:
  // What the steps of an exemplar or a block need that does not change between them.
  virtual void prepareSteps();
  // Frame x (tap 0 holding the summed input) from p, the frame of the step before, by the
  // memory's rule; answers what it learned of whether every value it stored is finite (a block
  // frame known finite need not be tested again when the next exemplar reads it). The delay line:
  // x_k[i] = p_(k-1)[i] for k >= 1, tap 0 as summed.
  virtual FrameFiniteness stepFrame(double* x, const double* p);
  // The TDNNAxon allocation with a buffer the caller has already allocated.
  void installTapBuffer(std::unique_ptr<double[]> buffer);
  // Whether the file's text is long enough for the values newTaps taps imply: the memory block
  // and the weights of every synapse this axon feeds.
  bool fileHoldsTaps(const WeightReader& file, int32_t newTaps, uint16_t version) const;

 private:
  std::vector<FrameFiniteness> blockChecks;  // computedFrame of each block frame
};

class GammaAxon : public TDNNAxon {
 public:
  const char* className() const override;
  // Clamps mu into [0.1, 1.9], then replaces non-finite values by 0.0.
  void sanitizeWeights() override;
  // The Soma draw, then every mu back to 1.0.
  void randomizeWeights() override;
  // One mu per PE (1.0 each when the count changes), then the TDNNAxon allocation.
  void allocateActivity() override;

 protected:
  // x_k[i] = mu[i] * p_(k-1)[i] + (1 - mu[i]) * p_k[i] for k >= 1; tap 0 as summed.
  FrameFiniteness stepFrame(double* x, const double* p) override;
};

// sqrt(1 - mu * mu) for the PEs of a Laguerre memory, kept from one step to the next and taken
// again only when a mu has changed since: the memory and its dual need it for every PE on every
// step, while the mu change only when the weights do. Room for kCapacity PEs (the network has 44);
// a larger memory gets no roots here and takes them itself.
class LaguarreRoots {
 public:
  static constexpr int32_t kCapacity = 64;

  LaguarreRoots();
  // The roots for mu[0 .. count - 1], exactly as sqrt(1.0 - mu[i] * mu[i]) gives them, or null
  // when count exceeds the room.
  const double* of(const double* mu, int32_t count);

 private:
  double mu_[kCapacity];  // the mu each root was taken of
  double roots_[kCapacity];
};

class LaguarreAxon final : public GammaAxon {
 public:
  const char* className() const override;
  // The TDNNAxon body; a mu of magnitude 1 or more (or NaN) writes a message, marks the reader
  // failed and is clamped as sanitizeWeights does.
  void readSection(WeightReader& file, uint16_t version) override;
  // Clamps mu into [-0.99, 0.99], then replaces non-finite values by 0.0.
  void sanitizeWeights() override;
  // The Soma draw, then every mu back to 0.0.
  void randomizeWeights() override;
  // One mu per PE (0.0 each when the count changes), then the TDNNAxon allocation.
  void allocateActivity() override;

 protected:
  // The roots of the memory parameters, once for the exemplar or the block.
  void prepareSteps() override;
  // With a = mu[i] and c = sqrt(1 - a * a):
  //   x_0[i] = a * p_0[i] + c * u[i]
  //   x_k[i] = a * p_k[i] + p_(k-1)[i] - a * x_(k-1)[i]   for k >= 1
  FrameFiniteness stepFrame(double* x, const double* p) override;

 private:
  LaguarreRoots roots;
  const double* stepRoots = nullptr;  // roots.of the weights, for the steps under way
};

}  // namespace vesk
