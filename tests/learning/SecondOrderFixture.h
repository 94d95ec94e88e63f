// A control with the smallest weight map a second-order state can serve: one BiasAxon whose
// biases are the weights, its back axon holding their accumulators, one Momentum rule between
// them, and a criterion whose training cost and last error the tests set exemplar by exemplar.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "backprop/BackAxon.h"
#include "components/Axon.h"
#include "control/Control.h"
#include "core/Random.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"

namespace vesk::testing {

class SecondOrderChain : public ::testing::Test {
 protected:
  // weights biases, one error channel; a later call builds the map again.
  void build(int32_t weights) {
    control.clearLists();
    seedRandom(1);
    forward.setRows(weights);
    dual.attachTwin(&forward);
    rule.attachDual(&dual);
    rule.attachForward(&forward);
    rule.setPerWeightStepSizes(0);
    rule.setControl(&control);
    rule.attachToControl();
    criterion.setCostTracking(1);
    criterion.setRows(1);
    control.criterion = &criterion;
  }

  // One costed exemplar whose error (desired minus output) is e: its cost is 0.5 e².
  void costExemplar(double e) {
    criterion.getDesired()[0] = e;
    *criterion.itemAt(0) = 0.0;
    criterion.activate();
  }

  // Starts the criterion's sums afresh, then one exemplar of cost 0.5 e².
  void setTrainingCost(double e) {
    criterion.epochCost(1);
    costExemplar(e);
  }

  DynamicControl control;
  BiasAxon forward;
  BackBiasAxon dual;
  Momentum rule;
  L2Criterion criterion;
};

}  // namespace vesk::testing
