#include "control/Control.h"

#include "components/Axon.h"
#include "components/Synapse.h"
#include "core/Soma.h"
#include "criteria/BackCriteriaControl.h"
#include "learning/Gradient.h"
#include "learning/LearningGlobals.h"
#include "numerics/LSWeightInitializer.h"

namespace vesk {

bool Control::isKindOf(const char* name) const {
  return Engine::isKindOf(name) || sameName(name, "Control");
}

StaticControl::StaticControl() = default;

StaticControl::~StaticControl() = default;

const char* StaticControl::className() const { return "StaticControl"; }

void StaticControl::release() {
  dropSecondOrderState();
  sources.clear();
  sources.shrink_to_fit();
  // Criteria and back-criteria controls are axons too, so the axon list reaches them.
  for (Synapse* s : synapses) s->setControl(nullptr);
  for (Axon* a : axons) a->setControl(nullptr);
  for (Gradient* g : learningRules) g->setControl(nullptr);
  Control::release();
}

bool StaticControl::isKindOf(const char* name) const {
  return Control::isKindOf(name) || sameName(name, "StaticControl");
}

void StaticControl::prepareRun() {
  for (BackCriteriaControl* c : backCriteriaControls) c->prepareRun();
  for (Gradient* g : learningRules) g->syncWithDual();
  if (!criteria.empty()) criterion = criteria.front();
  prepareLearning(learning);
}

void StaticControl::addSource(Soma* component, bool atFront) {
  if (std::find(sources.begin(), sources.end(), component) != sources.end()) return;
  if (atFront) {
    sources.insert(sources.begin(), component);
  } else {
    sources.push_back(component);
  }
}

void StaticControl::numberChains() {
  for (Soma* s : sources) s->setLevel(1);
}

void StaticControl::fireSources() {
  for (Soma* s : sources) s->fire();
}

void StaticControl::clearLists() {
  backCriteriaControls.clear();
  criteria.clear();
  synapses.clear();
  axons.clear();
  learningRules.clear();
}

void StaticControl::setBackControl(BackStaticControl* control) {
  backControl = control;
  if (control != nullptr) {
    const std::string& name = control->learningMethodName;
    int32_t method = 0;
    if (name == "LevenbergMarquardt") {
      method = 2;
    } else if (name == "ConjugateGradient") {
      method = 1;
    }
    setLearningMethod(method);
  }
  clearLists();
}

void StaticControl::setLearningMethod(int32_t method) {
  if (method != learningMethod && secondOrderState) dropSecondOrderState();
  learningMethod = method;
}

void StaticControl::prepareLearning(bool learningOn) {
  for (Synapse* s : synapses) s->relinkInput();
  learning = learningOn;
  if (learningMethod != 1 && learningMethod != 2) {
    dropSecondOrderState();
    return;
  }
  prepareSecondOrder();
}

void StaticControl::endOfEpoch() {}

void StaticControl::setEpoch(int32_t n) {
  epoch = n;
  if (n < earlyStopBestEpoch) {
    earlyStopBestEpoch = 0;
    earlyStopBestCost = 1e9;
  }
}

void StaticControl::setInitialDamping(double x) { initialDamping = x; }

void StaticControl::backwardStepDone() {}

void StaticControl::beforeUpdate() {}

void StaticControl::afterUpdate() {}

void StaticControl::betweenPasses(int32_t) {}

void StaticControl::runLeastSquaresInitialization() {
  if (lsInitPending && epoch == 0 && lsInitEnabled && lsInputs.data != nullptr &&
      lsDesired.data != nullptr) {
    // The chain's layers by level; the last one found of each level wins.
    Axon* inputAxon = nullptr;
    Axon* hiddenAxon = nullptr;
    Axon* outputAxon = nullptr;
    Synapse* firstSynapse = nullptr;
    Synapse* secondSynapse = nullptr;
    for (Synapse* s : synapses) {
      if (s->level == 2) firstSynapse = s;
      if (s->level == 4) secondSynapse = s;
    }
    for (Axon* a : axons) {
      if (a->level == 1) inputAxon = a;
      if (a->level == 3) hiddenAxon = a;
      if (a->level == 5) outputAxon = a;
    }
    if (inputAxon != nullptr && hiddenAxon != nullptr && outputAxon != nullptr &&
        firstSynapse != nullptr && secondSynapse != nullptr) {
      // Layer sizes as rows × columns, and every array the size the initializer uses.
      auto elements = [](const Axon* a) { return int64_t{a->rows} * a->columns; };
      const int64_t I = elements(inputAxon);
      const int64_t H = elements(hiddenAxon);
      const int64_t O = elements(outputAxon);
      const bool sized = firstSynapse->weightCount != 0 && secondSynapse->weightCount != 0 &&
                         hiddenAxon->weightCount != 0 && outputAxon->weightCount != 0 &&
                         firstSynapse->weightCount == H * I &&
                         secondSynapse->weightCount == O * H && hiddenAxon->weightCount == H &&
                         outputAxon->weightCount == O && lsInputs.columns == I &&
                         lsDesired.columns == O && lsDesired.rows == lsInputs.rows;
      if (sized) {
        // The bias and identity kinds have no slope of their own. The bias kind's activation
        // adds its slope, while a biased axon's bias is already among the fitted weights, so it
        // gets 0: the initializer then judges the layer by the output the axon really computes.
        auto layerSlope = [](const Axon* a) {
          const int32_t kind = a->activationKind();
          if (kind == matrix::kBiasActivation) return 0.0;
          return kind == matrix::kIdentityActivation ? 1.0 : a->slope();
        };
        LSWeightInitializer initializer(lsInputs.rows, lsInputs.columns, lsDesired.columns,
                                        hiddenAxon->weightCount);
        initializer.setDesired(lsDesired);
        initializer.setInputs(lsInputs);
        const matrix::VectorView w1(firstSynapse->weights, firstSynapse->weightCount);
        const matrix::VectorView w2(secondSynapse->weights, secondSynapse->weightCount);
        const matrix::VectorView b1(hiddenAxon->weights, hiddenAxon->weightCount);
        const matrix::VectorView b2(outputAxon->weights, outputAxon->weightCount);
        initializer.setHiddenWeights(w1);
        initializer.setOutputWeights(w2);
        initializer.setHiddenBiases(b1);
        initializer.setOutputBiases(b2);
        initializer.setHiddenActivation(hiddenAxon->activationKind(), layerSlope(hiddenAxon));
        initializer.setOutputActivation(outputAxon->activationKind(), layerSlope(outputAxon));
        initializer.run(w1, w2, b1, b2);
      }
    }
    lsInputs = matrix::ConstMatrixView();
    lsDesired = matrix::ConstMatrixView();
  }
  lsInitPending = false;
}

void StaticControl::setLeastSquaresData(matrix::ConstMatrixView inputs,
                                        matrix::ConstMatrixView desired) {
  lsInputs = inputs;
  lsDesired = desired;
}

void StaticControl::readSection(WeightReader& file, uint16_t version) {
  if (version <= 241) return;  // older files carry no control body
  file.readInt(earlyStopBestEpoch);
  file.readReal(earlyStopBestCost);
  file.readInt(learningMethod);
  int32_t present = 0;
  file.readInt(present);
  if (present != 0) {
    readSecondOrderBlock(file, version);
    if (file.failed()) return;
  }
  int32_t pending = lsInitPending ? 1 : 0;
  if (file.readInt(pending)) lsInitPending = pending != 0;
}

void StaticControl::writeSection(WeightWriter& file, int32_t blankLine) {
  file.putInt(earlyStopBestEpoch);
  file.put("\n");
  file.putReal(earlyStopBestCost);
  file.put("\n");
  file.putInt(learningMethod);
  file.put("\n");
  file.putInt(secondOrderState ? 1 : 0);
  file.put("\n");
  file.putInt(lsInitPending ? 1 : 0);
  file.put("\n");
  if (blankLine) file.put("\n");
}

void StaticControl::dropSecondOrderState() { secondOrderState.reset(); }

void StaticControl::prepareSecondOrder() {}

void StaticControl::readSecondOrderBlock(WeightReader& file, uint16_t) {
  // The second-order states are not built in yet, so such a block cannot be taken over.
  file.markFailed();
}

const char* DynamicControl::className() const { return "DynamicControl"; }

bool DynamicControl::isKindOf(const char* name) const {
  return StaticControl::isKindOf(name) || sameName(name, "DynamicControl");
}

const char* BackStaticControl::className() const { return "BackStaticControl"; }

bool BackStaticControl::isKindOf(const char* name) const {
  return Control::isKindOf(name) || sameName(name, "BackStaticControl");
}

void BackStaticControl::setLearningMethodName(const char* name) {
  learningMethodName = name != nullptr ? name : "";
}

const char* BackDynamicControl::className() const { return "BackDynamicControl"; }

bool BackDynamicControl::isKindOf(const char* name) const {
  return BackStaticControl::isKindOf(name) || sameName(name, "BackDynamicControl");
}

}  // namespace vesk
