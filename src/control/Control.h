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
#include "core/WeightText.h"
#include "numerics/Matrix.h"

namespace vesk {

class Axon;
class BackCriteriaControl;
class BackStaticControl;
class Criterion;
class Gradient;
class LearningGlobals;
class Soma;
class Synapse;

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
  // learning rules, takes the first criterion, and prepareLearning with the current flag.
  void prepareRun() override;

  // ---- Sources of the forward sweep. ----
  // Nothing when already a source; otherwise first (atFront) or last.
  void addSource(Soma* component, bool atFront);
  void clearSources() { sources.clear(); }
  // setLevel(1) on every source in order.
  void numberChains();
  // One forward step of the whole network: fire on every source in order.
  void fireSources();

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
  void setLearningMethod(int32_t method);
  // Re-links every synapse, stores the flag, and prepares or drops the second-order state.
  void prepareLearning(bool learningOn);
  void endOfEpoch();
  void setEpoch(int32_t n);
  void setInitialDamping(double x);
  void backwardStepDone();
  void beforeUpdate();
  void afterUpdate();
  void betweenPasses(int32_t passIndex);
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
  double earlyStopBestCost = 1e9;
  int32_t earlyStopBestEpoch = 0;
  Criterion* criterion = nullptr;            // non-owning: the first entry of criteria
  BackStaticControl* backControl = nullptr;  // non-owning
  int32_t learningMethod = 0;                // 0 rules, 1 conjugate gradient, 2 Levenberg-Marquardt
  std::unique_ptr<LearningGlobals> secondOrderState;
  double initialDamping = 0.01;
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
