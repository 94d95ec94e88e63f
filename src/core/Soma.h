// Soma: the base of every component that carries numbers through the network (axons and
// synapses). It owns a ring buffer of activity frames (historyLength + 1 frames of frameLength
// doubles, with a currentFrame cursor that wraps at both ends) unless it views another axon's
// buffer, a flat weight array and the block frames a block firing carries. It defines the forward
// notices (fire, skip) and their block form, the uniform weight draw, the weight-file section body
// and the level numbering of a chain from its source.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CoreObject.h"
#include "core/Geometry.h"
#include "core/WeightText.h"
#include "kernels/Lanes.h"

namespace vesk {

class Soma : public Engine, public SomaGeometry {
 public:
  Soma();

  // ---- Overrides of CoreObject and Engine. ----
  const char* className() const override;
  // Frees the weights and, when owned, the activity buffer.
  void release() override;
  // Forgets the error channels and the registered criteria controls (does not call Engine's).
  void attachToControl() override;

  // ---- Virtual operations added by Soma, in slot order. ----
  // The owned storage goes with the object.
  ~Soma() override = default;
  // Called by the training loop after every epoch.
  virtual void epochEnded();
  // Reads the section body: a count that must be weightCount, then weightCount values, then
  // readState. A count that disagrees, or a value that is missing or unreadable, marks the
  // reader failed and stops.
  virtual void readSection(WeightReader& file, uint16_t version);
  // Reads the class's extra state after the weight block.
  virtual void readState(WeightReader& file, uint16_t version);
  // Re-derives a shared view of an input axon's buffer (synapses).
  virtual void relinkInput();
  // Writes the section body: the weight block, the extra state, and an empty line if asked.
  virtual void writeSection(WeightWriter& file, int32_t blankLine);
  // Writes the class's extra state after the weight block.
  virtual void writeState(WeightWriter& file);
  // Replaces every NaN or infinite weight by 0.0; learning rules call it after each update.
  virtual void sanitizeWeights();
  // Re-links a stale shared view, then zeroes the whole activity buffer.
  virtual void reset();
  virtual int32_t isAxon() const;
  virtual int32_t isSynapse() const;
  // Remembers the current frame (back components before a backward sweep).
  virtual void markFrame();
  // Returns to the remembered frame and forgets it.
  virtual void restoreFrame();
  // Replaces the weights by a fresh draw of count values, unless the count is unchanged and not
  // forced. The new array is allocated before anything changes.
  virtual void resizeWeights(int32_t count, bool force);
  // Moves currentFrame one frame back, from the first frame to the last.
  virtual void stepBack();
  // A fire notice: advance, then fire currentTarget.
  virtual void fire();
  // A skip notice: passed to currentTarget.
  virtual void skip();
  // Moves currentFrame one frame forward, from the last frame to the first.
  virtual void advance();
  // Draws every weight uniformly from [randomCenter - randomRange, randomCenter + randomRange].
  virtual void randomizeWeights();
  virtual void setPECount(int32_t count);
  virtual void disconnectInput(Soma* component);
  virtual void disconnectOutput(Soma* component, int32_t alsoFromAll);
  virtual void connectInput(Soma* component);
  virtual void setChannelCount(int32_t count);
  virtual void connectOutput(Soma* component);
  virtual void setActivityLength(int32_t count);
  virtual void setHistoryLength(int32_t count);

  // ---- Block firing. ----
  // Between two weight updates nothing a forward sweep reads changes, so the network may fire a
  // block of exemplars through each component at once. The block frames hold one frame per
  // exemplar, in exemplar order:
  //   blockFrames[e * frameLength + m]: value m of exemplar e's frame
  // with room for a whole number of tiles of kBlockLanes exemplars, which the synapses take side
  // by side. A block firing leaves the ring buffer exactly as count single firings would.
  static constexpr int32_t kBlockLanes = kWideLaneCount;
  // A block firing of count exemplars: advanceBlock, then the target's block firing.
  virtual void fireBlock(int32_t count);
  // count advances: the cursor moves count frames on.
  virtual void advanceBlock(int32_t count);
  // Room in the block frames for exemplars exemplars of the current frame length; the storage is
  // reallocated only when it is too small. Called at set-up, before any block is fired.
  virtual void reserveBlock(int32_t exemplars);
  // Readies the block frames for count exemplars, as the frames count single firings would find:
  // exemplar 0 in the current frame as it is, the others zeroed (as advance leaves them).
  virtual void openBlock(int32_t count);

  // ---- Non-virtual operations. ----
  // Address of value i of the current frame; the caller keeps i below frameLength.
  double* itemAt(int32_t i) { return currentFrame + i; }
  // The plain cursor steps of the ring buffer, with wrap-around and nothing else.
  void frameForward() {
    currentFrame += frameLength;
    if (currentFrame >= bufferEnd) currentFrame = bufferStart;
  }
  void frameBack() {
    if (currentFrame <= bufferStart) {
      currentFrame = bufferEnd - frameLength;
    } else {
      currentFrame -= frameLength;
    }
  }
  // The cursor moved count frames forward, with wrap-around.
  void framesForward(int32_t count);
  // Tiles of kBlockLanes exemplars that hold count exemplars.
  static int32_t blockTiles(int32_t count) { return (count + kBlockLanes - 1) / kBlockLanes; }
  // Exemplar e's block frame.
  double* blockFrame(int32_t e) { return blockFrames + static_cast<int64_t>(e) * frameLength; }
  // Exemplar e's block frame copied to or from a frame of frameLength values.
  void copyFromBlock(int32_t e, double* frame);
  void copyIntoBlock(int32_t e, const double* frame);
  void setWeightRange(double range);
  // Views axon's buffer lagging delay frames behind its cursor; null drops the view.
  void shareActivity(Soma* axon, int32_t delay);
  // Numbers the chain from here: level n here, n + 1 on the next component.
  void setLevel(int32_t n);
  // Records a back-criteria control along the dual chain and adds its error channels.
  void registerCriteriaControl(int32_t offset, Soma* criteriaControl, Soma* previous);
  void freeWeights();

  // ---- Geometry as a value (core/Geometry.h). ----
  // Every level's part of the geometry: Soma's here, the subclasses add theirs.
  virtual Geometry geometry() const;
  // Puts back a geometry taken from this component, once the arrays it describes are the
  // component's again; nothing is allocated or freed.
  virtual void restoreGeometry(const Geometry& kept);

  // ---- A weight-file load's rollback. ----
  // The arrays the component owns (the activity buffer, unless it views another's, and the
  // weights).
  struct OwnedArrays {
    std::unique_ptr<double[]> activity;
    std::unique_ptr<double[]> weights;
  };
  // Hands the owned arrays over: the component goes on using them through its views, and
  // replacing one no longer frees it.
  OwnedArrays lendArrays();
  // Takes back the lent arrays that its views still use; the caller frees the others.
  void takeBackArraysInUse(OwnedArrays& lent);
  // Takes back every lent array, freeing those it holds in their place.
  void takeBackArrays(OwnedArrays& lent);

  // ---- Block frames (see Block firing). ----
  std::unique_ptr<double[]> blockStorage;
  double* blockFrames = nullptr;
  int64_t blockValues = 0;  // room in blockStorage
  // ---- Error channels, level and weight draw. ----
  int32_t channelCount = 0;
  int32_t channelOffset = 0;
  int32_t level = 0;
  double randomRange = 0.5;
  double randomCenter = 0.0;
  bool criteriaControlFed = false;
  std::vector<Soma*> criteriaControls;  // non-owning, registration order, no duplicates
  Soma* currentTarget = nullptr;        // non-owning

 protected:
  // The owned storage behind bufferStart (empty while viewing another's) and behind weights.
  std::unique_ptr<double[]> activityBuffer;
  std::unique_ptr<double[]> weightStorage;
};

}  // namespace vesk
