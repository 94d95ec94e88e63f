// The control's least-squares initialization: on the first epoch of a run, when enabled and given
// data, the weight layers of a one-hidden-layer chain are fitted to the data before training.
#include "components/Axon.h"
#include "components/Synapse.h"
#include "control/Control.h"
#include "core/Soma.h"
#include "numerics/LSWeightInitializer.h"

namespace vesk {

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
          if (kind == kBiasActivation) return 0.0;
          return kind == kIdentityActivation ? 1.0 : a->slope();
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

}  // namespace vesk
