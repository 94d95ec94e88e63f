// Axons: layers of processing elements. During a forward sweep the input connections add into the
// current frame; when every input has reported (fanIn notices) the axon applies its activation in
// place, serves its fire list from the last entry to the first, and advances to a fresh, zeroed
// frame. A block firing takes the same steps for a block of exemplars at once (fireBlock). Axon is
// the base of the activations here, the memory axons, the criterion and every back axon. The lists
// of output connections do not own their entries.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ActivationKind.h"
#include "core/Soma.h"
#include "network/WeightFileSchema.h"

namespace vesk {

class Axon : public Soma, public AxonGeometry {
 public:
  // Capacity of each list of output connections.
  static constexpr int32_t kMaxTargets = 128;
  // Bounds of the rows, columns and taps a weight file may set.
  static constexpr int32_t kMaxGeometry = schema::kMaxGeometry;

  Axon();

  // ---- Overrides of CoreObject, Engine and Soma, in slot order. ----
  const char* className() const override;
  // Leaves the control's axon list, then the Soma release.
  void release() override;
  bool isKindOf(const char* name) const override;
  // The Soma part, then the control's axon list, then dimensionsChanged.
  void attachToControl() override;
  // rows, columns, active (version 224 on), then the weight block. Out-of-range geometry writes
  // the fixed message, marks the reader failed and stops, leaving the axon as it was; a number
  // that is missing or unreadable marks it failed too.
  void readSection(WeightReader& file, uint16_t version) override;
  void writeSection(WeightWriter& file, int32_t blankLine) override;
  // Zeroes every frame and makes the axon active again.
  void reset() override;
  int32_t isAxon() const override;
  // A fire notice, counted against fanIn.
  void fire() override;
  // A skip notice, counted against fanIn.
  void skip() override;
  // Steps forward and zeroes the new current frame.
  void advance() override;
  // Ignores 0; otherwise peCount = activityLength = count and the buffer is reallocated.
  void setPECount(int32_t count) override;
  void disconnectInput(Soma* source) override;
  void disconnectOutput(Soma* target, int32_t alsoFromAll) override;
  void connectInput(Soma* source) override;
  // Appends to the fire list (undelayed) and to the list of all targets; refused when full.
  void connectOutput(Soma* target) override;
  void setHistoryLength(int32_t count) override;
  // The block form of fire, for an active axon whose inputs have all added into the block:
  // activateBlock, then each fire target from the last to the first (addIntoTargetBlock for an
  // axon) and its block firing, then advanceBlock. The sequence is fixed; the steps are virtual.
  void fireBlock(int32_t count) final;
  // Writes the block's last frames into the ring where count advances would have left them, then
  // moves the cursor count frames on and zeroes the new current frame.
  void advanceBlock(int32_t count) override;
  // The Soma geometry and the layer's.
  Geometry geometry() const override;
  void restoreGeometry(const Geometry& kept) override;

  // ---- Virtual operations added by Axon, in slot order. ----
  // The ActivationKind of the layer.
  virtual int32_t activationKind() const;
  virtual double slope() const;
  // Adds the first activityLength values of the current frame into currentTarget's frame.
  virtual void addIntoTarget();
  // Applies the activation in place to the current frame.
  virtual void activate();
  // Reallocates the ring buffer for the current geometry, keeping the old last frame when the
  // frame length is unchanged, and re-links the synapses of the control.
  virtual void allocateActivity();
  virtual void setSlope(double beta);
  virtual void setTapsRaw(int32_t taps);
  virtual void setTapSpacing(int32_t spacing);
  virtual void setTaps(int32_t taps);
  virtual int32_t tapCount() const;
  // Back axons follow their twin's geometry here.
  virtual void dimensionsChanged();
  // activate on each of the block's count frames, one exemplar after the other (a subclass maps
  // the block in place instead).
  virtual void activateBlock(int32_t count);
  // addIntoTarget for each of the block's count frames.
  virtual void addIntoTargetBlock(int32_t count);
  // The rows and columns that readSection would apply, read from a copy of the reader (the
  // current ones where no number can be read). False when readSection would refuse a count as
  // out of range, so that the refusal and its message stay with readSection.
  virtual bool sectionGeometry(WeightReader file, int32_t& newRows, int32_t& newColumns) const;

  // ---- Non-virtual operations. ----
  void setRows(int32_t n);
  void setColumns(int32_t n);

  int32_t skipCount = 0;
  int32_t arrivalCount = 0;
  int32_t fanIn = 0;
  int32_t active = 1;
  int32_t activeAtReset = 1;
  int32_t firePending = 0;
  int32_t fireTargetCount = 0;
  int32_t allTargetCount = 0;
  Soma* fireTargets[kMaxTargets] = {};  // non-owning
  Soma* allTargets[kMaxTargets] = {};   // non-owning

 protected:
  // The two halves of allocateActivity, so that a subclass can allocate everything it needs
  // before it changes anything: a zeroed buffer for the current geometry, and its installation.
  std::unique_ptr<double[]> newActivityBuffer() const;
  void installActivityBuffer(std::unique_ptr<double[]> buffer);
  // The installation's two steps: the buffer takes the old one's place (nothing can fail), then
  // the control's synapses view it again (resizing a matrix can run out of memory). Views into
  // the old buffer must be renewed between the two.
  void placeActivityBuffer(std::unique_ptr<double[]> buffer);
  void relinkControlSynapses();
  // Values of a ring buffer of history + 1 frames for pes PEs delivering activity values, or -1
  // when that or any of the counts does not fit a 32-bit count.
  static int64_t bufferValuesFor(int64_t pes, int64_t activity, int64_t history);
  // True when pes PEs with the current taps and history give counts and a ring buffer that fit
  // 32-bit counts.
  bool representable(int64_t pes) const;
  // Stores rows and columns through setRows and setColumns, in whichever order keeps every
  // intermediate size representable. False, and nothing changed, when the final size is not.
  bool applyGeometry(int32_t newRows, int32_t newColumns);
  // Writes a refusal message with its value and marks the reader failed.
  static void refuse(WeightReader& file, const char* format, int64_t value);
  static void refuseReal(WeightReader& file, const char* format, double value);
};

class BiasAxon : public Axon {
 public:
  BiasAxon();
  const char* className() const override;
  int32_t activationKind() const override;
  // The layer's arithmetic on the current frame, or on the count block frames: activateFrames.
  void activate() final;
  void activateBlock(int32_t count) final;
  // One bias per PE, then the Axon allocation.
  void allocateActivity() override;

 protected:
  // The arithmetic, once, over count frames of frameLength values from y: y[i] = y[i] + b[i].
  virtual void activateFrames(double* y, int32_t count);
};

class LinearAxon : public BiasAxon {
 public:
  const char* className() const override;
  int32_t activationKind() const override;
  double slope() const override;
  void setSlope(double b) override;

  double beta = 1.0;

 protected:
  // y[i] = y[i] * beta + b[i]
  void activateFrames(double* y, int32_t count) override;
};

class TanhAxon final : public LinearAxon {
 public:
  const char* className() const override;
  int32_t activationKind() const override;

 protected:
  // y[i] = tanh(y[i] * beta + b[i])
  void activateFrames(double* y, int32_t count) override;
};

}  // namespace vesk
