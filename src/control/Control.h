// Controls: the clock and the registry of a network. A StaticControl keeps the counters of the
// simulation clock, the sources that each forward sweep fires, and non-owning registration lists
// that the components fill when they are attached. It selects the learning method from the name
// its backprop control carries and owns the second-order state when one exists. The network owns
// the control and deletes it directly, after every component.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreObject.h"
#include "core/NoCost.h"
#include "core/WeightText.h"
#include "numerics/Matrix.h"

namespace vesk {

class Axon;
class BackCriteriaControl;
class BackStaticControl;
class Criterion;
class Gradient;
class LearningGlobals;
class LMGlobals;
class Soma;
class Synapse;

// How a control learns: by the learning rules alone, or with a second-order state. The value is
// the one a weight file carries; a file may carry any other, which counts as none of these.
enum class LearningMethod : int32_t {
  kRules = 0,
  kConjugateGradient = 1,
  kLevenbergMarquardt = 2,
};

// Abstract base of the forward and the backprop controls.
class Control : public Engine {
 public:
  bool isKindOf(const char* name) const override;
};

class StaticControl : public Control {
 public:
  StaticControl();
  ~StaticControl() override;

  // ---- Overrides of CoreObject and Engine, in slot order. ----
  const char* className() const override;
  // Drops the second-order state, frees the sources and unlinks every registered component; the
  // lists keep their entries until clearLists.
  void release() override;
  bool isKindOf(const char* name) const override;
  // Before the first epoch of a training run: prepares the back-criteria controls and the
  // learning rules, takes the first criterion, prepareLearning with the current flag, then
  // installs a stored Levenberg-Marquardt copy that fits and forgets it.
  void prepareRun() override;

  // ---- Sources of the forward sweep. ----
  // Nothing when already a source; otherwise first (atFront) or last.
  void addSource(Soma* component, bool atFront);
  void clearSources() { sources.clear(); }
  // setLevel(1) on every source in order.
  void numberChains();
  // One forward step of the whole network: fire on every source in order.
  void fireSources();
  // The block firing of count exemplars from every source.
  void fireSourcesBlock(int32_t count);

  // ---- Registration lists. ----
  void clearLists();
  // Removes every entry of the component from its list (a component's release calls these).
  void removeBackCriteriaControl(BackCriteriaControl* c) { eraseAll(backCriteriaControls, c); }
  void removeCriterion(Criterion* c) { eraseAll(criteria, c); }
  void removeSynapse(Synapse* s) { eraseAll(synapses, s); }
  void removeAxon(Axon* a) { eraseAll(axons, a); }
  void removeLearningRule(Gradient* g) { eraseAll(learningRules, g); }

  // ---- Learning method. ----
  // Takes the method from the back control's name (null keeps it), then empties every list.
  void setBackControl(BackStaticControl* control);
  // A different method drops an existing second-order state.
  void setLearningMethod(LearningMethod method);
  // Re-links every synapse, stores the flag, and prepares or drops the second-order state.
  void prepareLearning(bool learningOn);
  // The second-order state's end-of-epoch step.
  void endOfEpoch();
  void setEpoch(int32_t n);
  // Also the initial damping of an existing Levenberg-Marquardt state.
  void setInitialDamping(double x);
  // Forward to the second-order state's per-exemplar, before-update, after-update and
  // between-passes steps; nothing without a state.
  void backwardStepDone();
  void beforeUpdate();
  void afterUpdate();
  void betweenPasses(int32_t passIndex);

  // ---- Second-order learning: the weight map and the state. ----
  // Replaces any state by a fresh one for the method (conjugate gradient, otherwise
  // Levenberg-Marquardt), attached to this control and marked for reset.
  void createSecondOrderState();
  // The weight map for rows error channels over totalWeightCount weights: column i is weight
  // local of rule(i)'s forward component, and channelTable[r * totalWeightCount + i] the index of
  // its channel-r derivative in the rule's dual (-1 when the dual holds none). No tables unless
  // both counts are non-zero.
  void buildChannelTables(int32_t rows);
  // Weight i of the map, and its accumulator for channel k (null when the dual holds none).
  double& weightAt(int32_t i) const;
  double* accumulatorAt(int32_t k, int32_t i) const;
  // The dual of weight i's rule is fed directly by a back-criteria control.
  bool fedAt(int32_t i) const;
  // The rule of weight i.
  Gradient* ruleAt(int32_t i) const { return weightColumns[i].rule; }
  // The weights of the components the registered learning rules serve.
  int64_t ruleWeightCount() const;
  // The weight map has one column for each of n weights (none for n = 0).
  bool weightMapCovers(int32_t n) const { return totalWeightCount == n && channelColumns == n; }
  // Runs the least-squares initialization when it is due; always clears lsInitPending.
  void runLeastSquaresInitialization();
  // Supplies the least-squares data: one row per exemplar, inputs as wide as the input axon and
  // desired values as wide as the output axon (checked when the initialization runs). The caller
  // keeps the storage alive until then. The network never calls this.
  void setLeastSquaresData(matrix::ConstMatrixView inputs, matrix::ConstMatrixView desired);

  // ---- Weight-file section body. ----
  void readSection(WeightReader& file, uint16_t version);
  void writeSection(WeightWriter& file, int32_t blankLine);

  // ---- Registration lists, filled by the components' attachToControl. ----
  std::vector<BackCriteriaControl*> backCriteriaControls;  // non-owning
  std::vector<Criterion*> criteria;                        // non-owning
  std::vector<Synapse*> synapses;                          // non-owning
  std::vector<Axon*> axons;                                // non-owning
  std::vector<Gradient*> learningRules;                    // non-owning

  std::vector<Soma*> sources;  // non-owning

  // ---- Clock and settings. ----
  int32_t epochs = 1;
  int32_t exemplarsPerEpoch = 1;
  int32_t epoch = 0;
  int32_t exemplar = 0;
  int32_t sample = 0;
  int32_t pass = 0;
  int32_t passesPerEpoch = 1;
  int32_t exemplarCount = 0;
  bool learning = true;
  double earlyStopBestCost = kNoCost;
  int32_t earlyStopBestEpoch = 0;
  Criterion* criterion = nullptr;            // non-owning: the first entry of criteria
  BackStaticControl* backControl = nullptr;  // non-owning
  LearningMethod learningMethod = LearningMethod::kRules;
  std::unique_ptr<LearningGlobals> secondOrderState;
  double initialDamping = 0.01;
  // Sum of the weight counts of the components the learning rules serve.
  int32_t totalWeightCount = 0;
  // Channel tables: rows (error channels) and columns they were built for, 0 and 0 without.
  int32_t channelRows = 0;
  int32_t channelColumns = 0;
  struct WeightColumn {
    Gradient* rule;  // non-owning
    int32_t local;   // index in the rule's forward weights
  };
  std::unique_ptr<WeightColumn[]> weightColumns;  // channelColumns entries
  std::unique_ptr<int32_t[]> channelTable;        // channelRows x channelColumns
  // Levenberg-Marquardt values read from a weight file, waiting for prepareRun.
  std::unique_ptr<LMGlobals> storedLMCopy;
  bool lsInitEnabled = false;
  bool lsInitPending = true;
  matrix::ConstMatrixView lsInputs;   // non-owning; null data when not supplied
  matrix::ConstMatrixView lsDesired;  // non-owning; null data when not supplied

 private:
  template <typename T>
  static void eraseAll(std::vector<T*>& list, T* entry) {
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
  }
  void dropSecondOrderState();
  void prepareSecondOrder();
  void readSecondOrderBlock(WeightReader& file, uint16_t version);
  void writeSecondOrderBlock(WeightWriter& file) const;
};

class DynamicControl final : public StaticControl {
 public:
  const char* className() const override;
  bool isKindOf(const char* name) const override;
};

// Backprop controls carry no clock and no lists; they carry the learning-method name.
class BackStaticControl : public Control {
 public:
  const char* className() const override;
  bool isKindOf(const char* name) const override;

  // Copies the text (null gives the empty name).
  void setLearningMethodName(const char* name);

  std::string learningMethodName;
};

class BackDynamicControl final : public BackStaticControl {
 public:
  const char* className() const override;
  bool isKindOf(const char* name) const override;
};

}  // namespace vesk
