// The control's side of second-order learning: the weight map and the state's life through
// set-ups, training runs and weight files. Both methods trained by the learning network's own
// loop are tests/learning/SecondOrderTrainingTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "backprop/BackAxon.h"
#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "core/Soma.h"
#include "learning/CGGlobals.h"
#include "learning/Gradient.h"
#include "learning/LearningGlobals.h"
#include "network/NetworkFixtures.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {
namespace {

using fixtures::cgState;
using fixtures::DataBlock;
using fixtures::freshNetwork;
using fixtures::Handle;
using fixtures::learning;
using fixtures::lmState;
using fixtures::readText;
using fixtures::ScratchDirectory;
using fixtures::writeText;

// ---- The weight map. ----

// A rule over plain components: forward weights n, dual accumulators d.
struct MappedRule {
  MappedRule(int32_t n, int32_t d) {
    forward.resizeWeights(n, true);
    dual.resizeWeights(d, true);
    rule.attachDual(&dual);
    rule.attachForward(&forward);
  }
  Soma forward;
  Soma dual;
  Gradient rule;
};

TEST(StaticControl, ChannelTablesPlaceEveryDerivative) {
  // Rule a shares one block among the channels (d = n), rule b holds one block per channel
  // (d = 2n: channel r at r × 3 + l), rule c holds fewer accumulators than two blocks need.
  MappedRule a(2, 2), b(3, 6), c(3, 4);
  DynamicControl control;
  control.learningRules = {&a.rule, &b.rule, &c.rule};
  control.totalWeightCount = 8;
  control.buildChannelTables(2);
  EXPECT_EQ(control.channelRows, 2);
  EXPECT_EQ(control.channelColumns, 8);
  const int32_t expected[2][8] = {{0, 1, 0, 1, 2, 0, 1, 2}, {0, 1, 3, 4, 5, 3, -1, -1}};
  const Gradient* rules[8] = {&a.rule, &a.rule, &b.rule, &b.rule,
                              &b.rule, &c.rule, &c.rule, &c.rule};
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(control.channelTable[r * 8 + i], expected[r][i]) << r << " " << i;
    }
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(control.ruleAt(i), rules[i]) << i;
  // The accessors reach the components' own arrays.
  EXPECT_EQ(&control.weightAt(3), &b.forward.weights[1]);
  EXPECT_EQ(control.accumulatorAt(1, 3), &b.dual.weights[4]);
  EXPECT_EQ(control.accumulatorAt(1, 6), nullptr);
  a.dual.criteriaControlFed = true;
  EXPECT_TRUE(control.fedAt(1));
  EXPECT_FALSE(control.fedAt(2));

  control.buildChannelTables(0);
  EXPECT_EQ(control.channelRows, 0);
  EXPECT_EQ(control.channelTable, nullptr);
}

TEST(StaticControl, SecondOrderPreparationSumsTheWeightsOfEveryRule) {
  MappedRule a(2, 2), b(3, 3);
  DynamicControl control;
  control.learningRules = {&a.rule, &b.rule};
  struct Case {
    LearningMethod method;
    bool conjugateGradient;
  };
  for (const Case& c : {Case{LearningMethod::kConjugateGradient, true},
                        Case{LearningMethod::kLevenbergMarquardt, false}}) {
    control.setLearningMethod(c.method);
    control.prepareLearning(true);
    EXPECT_EQ(control.totalWeightCount, 5);
    EXPECT_EQ(control.channelRows, 1);  // one block per rule: plain components have no PEs
    ASSERT_NE(control.secondOrderState, nullptr);
    EXPECT_EQ(cgState(control) != nullptr, c.conjugateGradient);
    EXPECT_EQ(control.secondOrderState->control, &control);
  }
  control.setLearningMethod(LearningMethod::kRules);
  EXPECT_EQ(control.secondOrderState, nullptr);
  EXPECT_EQ(control.channelTable, nullptr);
}

TEST(StaticControl, CreateSecondOrderStateReplacesTheState) {
  DynamicControl control;
  control.setInitialDamping(0.125);
  struct Case {
    LearningMethod method;
    bool conjugateGradient;
  };
  for (const Case& c :
       {Case{LearningMethod::kConjugateGradient, true},
        Case{LearningMethod::kLevenbergMarquardt, false}, Case{LearningMethod::kRules, false}}) {
    control.learningMethod = c.method;
    const LearningGlobals* before = control.secondOrderState.get();
    control.createSecondOrderState();
    ASSERT_NE(control.secondOrderState, nullptr);
    EXPECT_NE(control.secondOrderState.get(), before);
    EXPECT_EQ(cgState(control) != nullptr, c.conjugateGradient) << static_cast<int>(c.method);
    if (LMGlobals* state = lmState(control)) {
      EXPECT_EQ(state->initialMu, 0.125);
      EXPECT_EQ(state->resetRequested, 1);
    }
  }
}

TEST(StaticControl, ReleaseDropsTheStateTheTablesAndTheStoredCopy) {
  MappedRule a(2, 2);
  DynamicControl control;
  control.learningRules = {&a.rule};
  control.setLearningMethod(LearningMethod::kLevenbergMarquardt);
  control.prepareLearning(true);
  control.storedLMCopy = std::make_unique<LMGlobals>();
  ASSERT_NE(control.channelTable, nullptr);
  control.release();
  EXPECT_EQ(control.secondOrderState, nullptr);
  EXPECT_EQ(control.storedLMCopy, nullptr);
  EXPECT_EQ(control.channelTable, nullptr);
  EXPECT_EQ(control.channelRows, 0);
}

// ---- Weight files with a second-order block. ----

// The body of the control's section: everything between its header and the next header.
std::string controlBody(const std::string& text) {
  const std::string header = "#control DynamicControl\n";
  const std::size_t start = text.find(header) + header.size();
  return text.substr(start, text.find('#', start) - start);
}

std::string withControlBody(const std::string& text, const std::string& body) {
  const std::string header = "#control DynamicControl\n";
  const std::size_t start = text.find(header) + header.size();
  return text.substr(0, start) + body + text.substr(text.find('#', start));
}

// Weights of the learning network's map: the five rules' forward components.
int32_t mapWeights(VeskLearningNetwork& network) {
  return network.inputAxon().weightCount + network.hidden1Synapse().weightCount +
         network.hidden1Axon().weightCount + network.outputSynapse().weightCount +
         network.outputAxon().weightCount;
}

// A Levenberg-Marquardt block for n weights and one channel, every value distinct.
std::string lmBlock(int32_t n, int32_t m) {
  LMGlobals state;
  state.initialized = 1;
  state.firstStep = 0;
  state.initialMu = 0.02;
  state.mu = 0.5;
  state.referenceCost = 0.125;
  state.stateWeightCount = n;
  state.stateChannelCount = m;
  state.savedValid = 1;
  state.allocateState();
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  for (std::size_t k = 0; k < nn; ++k) {
    state.exemplarProducts[k] = 1.0 + k;
    state.hessian[k] = -2.0 - k;
    state.savedHessian[k] = 0.25 * k;
    state.inverse[k] = 1.0 / (k + 1.0);
  }
  for (int32_t k = 0; k < n * m; ++k) {
    state.jacobian[k] = 0.5 + k;
    state.savedAccumulators[k] = -0.5 * k;
    state.previousAccumulators[k] = 3.0 * k;
  }
  for (int32_t i = 0; i < n; ++i) {
    state.savedWeights[i] = 0.001 * i;
    state.stepVector[i] = -0.003 * i;
    state.gradientVector[i] = 0.007 * i;
  }
  WeightWriter text;
  state.writeBlock(text);
  return text.text();
}

class SecondOrderWeightFile : public ::testing::Test {
 protected:
  SecondOrderWeightFile() : scratch("second-order") {}

  // A fresh network's file with the control body replaced.
  std::string fileWithBody(VeskHandle net, const std::string& body) {
    const std::string path = scratch.file("base.wts");
    EXPECT_EQ(saveWeights(net, path.c_str()), 0);
    const std::string file = scratch.file("second.wts");
    writeText(file, withControlBody(readText(path), body));
    return file;
  }

  std::string savedBody(VeskHandle net) {
    const std::string path = scratch.file("saved.wts");
    EXPECT_EQ(saveWeights(net, path.c_str()), 0);
    return controlBody(readText(path));
  }

  ScratchDirectory scratch;
  const DataBlock data{20, 0.0};
};

TEST_F(SecondOrderWeightFile, ALevenbergMarquardtStateLivesUntilTheNextTrainingRun) {
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  StaticControl& control = network.control();
  const int32_t n = mapWeights(network);
  const std::string body = "0\n2.5000000000000000e-01\n2\n1\n" + lmBlock(n, 1) + "0\n\n";
  ASSERT_EQ(loadWeights(net, fileWithBody(net, body).c_str()), 0);

  // Right after the load: a fresh state, still unsized, and the file's values waiting beside it.
  EXPECT_EQ(control.learningMethod, LearningMethod::kLevenbergMarquardt);
  ASSERT_NE(lmState(control), nullptr);
  LMGlobals& state = *lmState(control);
  EXPECT_EQ(state.stateWeightCount, 0);
  EXPECT_EQ(state.resetRequested, 1);
  EXPECT_EQ(state.initialMu, 0.01);
  ASSERT_NE(control.storedLMCopy, nullptr);
  EXPECT_EQ(control.storedLMCopy->stateWeightCount, n);
  EXPECT_EQ(control.storedLMCopy->stateChannelCount, 1);
  EXPECT_EQ(control.storedLMCopy->mu, 0.5);
  EXPECT_EQ(control.storedLMCopy->savedWeights[7], 0.001 * 7);
  EXPECT_EQ(control.storedLMCopy->hessian[5], -7.0);
  // A save writes back what the file carried.
  EXPECT_EQ(savedBody(net), body);

  // A recall set-up maps the weights but allocates nothing for the state: it stays unsized, its
  // reset still requested, and the copy still waits for a training run.
  std::vector<double> out(1);
  ASSERT_EQ(getResponse(net, 1, data.inputs.data(), out.data()), 0);
  EXPECT_EQ(lmState(control), &state);
  EXPECT_EQ(control.totalWeightCount, n);
  EXPECT_EQ(control.channelRows, 1);
  EXPECT_EQ(state.stateWeightCount, 0);
  EXPECT_EQ(state.stateChannelCount, 0);
  EXPECT_EQ(state.resetRequested, 1);
  EXPECT_EQ(state.hessian, nullptr);
  EXPECT_EQ(state.jacobian, nullptr);
  ASSERT_NE(control.storedLMCopy, nullptr);
  EXPECT_EQ(savedBody(net), body);

  // A set-up that learns with the method sizes and resets it.
  network.backpropControl().setLearningMethodName("LevenbergMarquardt");
  network.setUpControl();
  EXPECT_EQ(lmState(control), &state);
  EXPECT_EQ(state.stateWeightCount, n);
  EXPECT_EQ(state.stateChannelCount, 1);
  EXPECT_EQ(state.resetRequested, 0);
  EXPECT_EQ(state.mu, 0.01);
  EXPECT_EQ(state.referenceCost, 9999.9);
  ASSERT_NE(state.hessian, nullptr);
  EXPECT_EQ(state.hessian[5], 0.0);
  ASSERT_NE(control.storedLMCopy, nullptr);
  EXPECT_EQ(savedBody(net), body);
  network.backpropControl().setLearningMethodName("Momentum");

  // A training run in method 0 drops the state and frees the copy.
  ASSERT_EQ(train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  EXPECT_EQ(control.learningMethod, LearningMethod::kRules);
  EXPECT_EQ(control.secondOrderState, nullptr);
  EXPECT_EQ(control.storedLMCopy, nullptr);
  EXPECT_EQ(control.channelTable, nullptr);
  EXPECT_EQ(savedBody(net), "0\n2.5000000000000000e-01\n0\n0\n0\n\n");
}

// The state of N weights holds four N x N matrices, so the method is held for at most
// LMGlobals::kMaxWeightCount weights: 2035 at 9 taps (220 x 9 + 55), 2255 at 10. A learning
// network refuses a file that selects it for more, and either kind a block for more, with a
// message and before anything is allocated for the state. Up to the bound, loading and recall
// allocate nothing for it either.
TEST_F(SecondOrderWeightFile, LevenbergMarquardtBeyondItsWeightBoundIsRefusedWithAMessage) {
  const auto fileWithTaps = [&](int32_t taps, const std::string& body) {
    Handle writer(VESK_KIND_LEARNING);
    learning(writer).inputAxon().setTaps(taps);
    // A training call relinks the first layer, and the duals and rules follow it.
    EXPECT_EQ(train(writer, 1, 1, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr), 0);
    return fileWithBody(writer, body);
  };
  const std::string emptyBlock = "0\n1.0000000000000000e+09\n2\n1\n" + lmBlock(0, 0) + "0\n\n";
  const struct {
    const char* what;
    int32_t taps;
    std::string body;
    int32_t recallCode, learningCode;
    const char* message;
  } cases[] = {
      {"9 taps", 9, emptyBlock, 0, 0, ""},
      {"10 taps", 10, emptyBlock, 0, 2,
       "Number of weights for LevenbergMarquardt out of range. The network has 2255, valid range "
       "is 0-2048.\n"},
      {"20 taps", 20, emptyBlock, 0, 2,
       "Number of weights for LevenbergMarquardt out of range. The network has 4455, valid range "
       "is 0-2048.\n"},
      {"20 taps, no state block", 20, "0\n1.0000000000000000e+09\n2\n0\n0\n\n", 0, 2,
       "Number of weights for LevenbergMarquardt out of range. The network has 4455, valid range "
       "is 0-2048.\n"},
      {"a block of 2049 weights", 1,
       "0\n1.0000000000000000e+09\n2\n1\n0\n0\n0\n1e-2\n1e-2\n9999.9\n2049\n1\n0\n0\n0\n0\n\n", 2,
       2, "Number of weights in LMGlobals out of range. Read 2049, valid range is 0-2048.\n"},
  };
  for (const auto& c : cases) {
    const std::string path = fileWithTaps(c.taps, c.body);
    for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
      const std::string name = std::string(c.what) + " kind " + std::to_string(kind);
      Handle net(kind);
      testing::internal::CaptureStderr();
      EXPECT_EQ(loadWeights(net, path.c_str()),
                kind == VESK_KIND_RECALL ? c.recallCode : c.learningCode)
          << name;
      const std::string message = testing::internal::GetCapturedStderr();
      EXPECT_EQ(message, kind == VESK_KIND_RECALL && c.recallCode == 0 ? "" : c.message) << name;
      std::vector<double> out(static_cast<std::size_t>(data.rows));
      EXPECT_EQ(getResponse(net, data.rows, data.inputs.data(), out.data()), 0) << name;
      // Whatever was loaded, no matrix exists before a set-up that learns with the method.
      const LMGlobals* state = lmState(object(net).control());
      if (state != nullptr) {
        EXPECT_EQ(state->hessian, nullptr) << name;
        EXPECT_EQ(state->exemplarProducts, nullptr) << name;
        EXPECT_EQ(state->stateWeightCount, 0) << name;
      }
      if (kind == VESK_KIND_LEARNING && c.learningCode != 0) {
        // The refused file left the network's own geometry and method.
        EXPECT_EQ(object(net).inputAxon().taps, 1) << name;
      }
    }
  }
}

TEST_F(SecondOrderWeightFile, ALevenbergMarquardtRunInstallsTheStoredCopy) {
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  StaticControl& control = network.control();
  const int32_t n = mapWeights(network);
  const std::string body = "0\n1.0000000000000000e+09\n2\n1\n" + lmBlock(n, 1) + "0\n\n";
  ASSERT_EQ(loadWeights(net, fileWithBody(net, body).c_str()), 0);

  network.backpropControl().setLearningMethodName("LevenbergMarquardt");
  network.setUpControl();
  control.prepareRun();
  EXPECT_EQ(control.storedLMCopy, nullptr);
  ASSERT_NE(lmState(control), nullptr);
  const LMGlobals& state = *lmState(control);
  EXPECT_EQ(state.stateWeightCount, n);
  EXPECT_EQ(state.mu, 0.5);
  EXPECT_EQ(state.initialMu, 0.02);
  EXPECT_EQ(state.referenceCost, 0.125);
  EXPECT_EQ(state.savedValid, 1);
  EXPECT_EQ(state.hessian[5], -7.0);
  EXPECT_EQ(state.inverse[3], 0.25);
  EXPECT_EQ(state.previousAccumulators[4], 12.0);
  EXPECT_EQ(state.savedWeights[7], 0.001 * 7);
  // The state now carries the file's values, and a save writes them back unchanged.
  EXPECT_EQ(savedBody(net), body);
}

TEST_F(SecondOrderWeightFile, AStoredCopyOfAnotherSizeIsForgotten) {
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  StaticControl& control = network.control();
  const std::string body = "0\n1.0000000000000000e+09\n2\n1\n" + lmBlock(3, 1) + "0\n\n";
  ASSERT_EQ(loadWeights(net, fileWithBody(net, body).c_str()), 0);
  network.backpropControl().setLearningMethodName("LevenbergMarquardt");
  network.setUpControl();
  control.prepareRun();
  EXPECT_EQ(control.storedLMCopy, nullptr);
  ASSERT_NE(lmState(control), nullptr);
  EXPECT_EQ(lmState(control)->stateWeightCount, mapWeights(network));
  EXPECT_EQ(lmState(control)->mu, 0.01);
}

TEST_F(SecondOrderWeightFile, ConjugateGradientScalarsGoStraightIntoTheState) {
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  StaticControl& control = network.control();
  const std::string block =
      "1.2500000000000000e-01\n5.0000000000000000e-01\n2.5000000000000000e-01\n"
      "3.0000000000000000e+00\n1.5000000000000000e+00\n-2.0000000000000000e+00\n"
      "7.0000000000000000e+00\n1\n0\n1\n12\n0\n1\n275\n";
  const std::string body = "0\n1.0000000000000000e+09\n1\n1\n" + block + "0\n\n";
  ASSERT_EQ(loadWeights(net, fileWithBody(net, body).c_str()), 0);
  ASSERT_NE(cgState(control), nullptr);
  const CGGlobals& state = *cgState(control);
  EXPECT_EQ(state.sigmaZero, 0.125);
  EXPECT_EQ(state.lambda, 0.5);
  EXPECT_EQ(state.lambdaBar, 0.25);
  EXPECT_EQ(state.sigma, 3.0);
  EXPECT_EQ(state.currentError, 1.5);
  EXPECT_EQ(state.curvature, -2.0);
  EXPECT_EQ(state.baseError, 7.0);
  EXPECT_EQ(state.trialPending, 1);
  EXPECT_EQ(state.lastStepSucceeded, 0);
  EXPECT_EQ(state.initialized, 1);
  EXPECT_EQ(state.lastStepEpoch, 12);
  EXPECT_EQ(state.firstStep, 0);
  EXPECT_EQ(state.weightsSaved, 1);
  EXPECT_EQ(state.restartPeriod, 275);
  EXPECT_EQ(savedBody(net), body);

  // The file's saved-weights flag has no weights behind it: the next set-up clears it and leaves
  // the network's weights as loaded.
  const std::vector<double> weights(network.hidden1Synapse().weights,
                                    network.hidden1Synapse().weights + 220);
  std::vector<double> out(1);
  ASSERT_EQ(getResponse(net, 1, data.inputs.data(), out.data()), 0);
  EXPECT_EQ(cgState(control)->weightsSaved, 0);
  EXPECT_EQ(
      std::vector<double>(network.hidden1Synapse().weights, network.hidden1Synapse().weights + 220),
      weights);
}

TEST_F(SecondOrderWeightFile, AHugeDeclaredStateIsRefusedAndTheNetworkStaysUsable) {
  Handle net(VESK_KIND_LEARNING);
  const std::string body =
      "0\n1.0000000000000000e+09\n2\n1\n0\n1\n0\n1e-2\n1e-2\n9999.9\n100000\n1\n0\n0\n0\n"
      "1 2 3 4\n0\n\n";
  EXPECT_EQ(loadWeights(net, fileWithBody(net, body).c_str()), 2);
  EXPECT_EQ(learning(net).control().storedLMCopy, nullptr);
  std::vector<double> out(static_cast<std::size_t>(data.rows));
  EXPECT_EQ(getResponse(net, data.rows, data.inputs.data(), out.data()), 0);
  for (double y : out) EXPECT_TRUE(std::isfinite(y));
  EXPECT_EQ(train(net, 2, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  EXPECT_EQ(learning(net).control().learningMethod, LearningMethod::kRules);
}

// A conjugate-gradient run in progress as its block stands in a file: a direction that was
// accepted, a trial point taken from it, the method started or not. The file holds only these
// scalars; the base point and the direction the run had stay behind.
std::string cgBody(int32_t initialized) {
  CGGlobals state;
  state.attachControl(nullptr);
  state.lambda = 0.04;
  state.sigma = 0.002;
  state.currentError = 0.75;
  state.curvature = 0.5;
  state.baseError = 0.8;
  state.lastStepSucceeded = 1;
  state.initialized = initialized;
  state.lastStepEpoch = 3;
  state.restartPeriod = 276;
  WeightWriter text;
  state.writeBlock(text);
  return "0\n1.0000000000000000e+09\n1\n1\n" + text.text() + "0\n\n";
}

// Every weight of the learning network's map, in map order.
std::vector<double> mapValues(VeskLearningNetwork& network) {
  std::vector<double> values;
  const Soma* const components[] = {&network.inputAxon(), &network.hidden1Synapse(),
                                    &network.hidden1Axon(), &network.outputSynapse(),
                                    &network.outputAxon()};
  for (const Soma* component : components) {
    values.insert(values.end(), component->weights, component->weights + component->weightCount);
  }
  return values;
}

// Loads the file into the network, then one epoch of two passes by conjugate gradient (40
// exemplars: no rule update, so only the method moves the weights).
std::vector<double> oneConjugateGradientEpoch(VeskHandle net, const std::string& file,
                                              const DataBlock& data) {
  VeskLearningNetwork& network = learning(net);
  EXPECT_EQ(loadWeights(net, file.c_str()), 0);
  EXPECT_EQ(train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  EXPECT_NE(cgState(network.control()), nullptr);
  return mapValues(network);
}

// A network that trains by conjugate gradient, two passes per epoch, without normalization (its
// automatic coefficients are a setting, which no file changes).
void conjugateGradientNetwork(VeskHandle net) {
  freshNetwork(net, 5);
  learning(net).backpropControl().setLearningMethodName("ConjugateGradient");
  learning(net).control().passesPerEpoch = 2;
}

// A block that says the method has started, without the base point and direction it started
// from, starts the method again: the epoch runs as from a block that says it has not started,
// whether the network held no state before the load or one of its own run.
TEST_F(SecondOrderWeightFile, AStartedConjugateGradientBlockStartsTheMethodAgain) {
  Handle source(VESK_KIND_LEARNING);
  freshNetwork(source, 11);
  const std::string path = scratch.file("source.wts");
  ASSERT_EQ(saveWeights(source, path.c_str()), 0);
  const std::string text = readText(path);
  const std::string started = scratch.file("started.wts");
  const std::string notStarted = scratch.file("not-started.wts");
  writeText(started, withControlBody(text, cgBody(1)));
  writeText(notStarted, withControlBody(text, cgBody(0)));

  Handle reference(VESK_KIND_LEARNING);
  conjugateGradientNetwork(reference);
  const std::vector<double> expected = oneConjugateGradientEpoch(reference, notStarted, data);
  ASSERT_EQ(cgState(learning(reference).control())->initialized, 1);

  struct Case {
    const char* network;
    int32_t ownCalls;  // training calls before the load
  };
  for (const Case& c : {Case{"fresh", 0}, Case{"holding a state of its own", 3}}) {
    Handle net(VESK_KIND_LEARNING);
    conjugateGradientNetwork(net);
    for (int32_t call = 0; call < c.ownCalls; ++call) {
      ASSERT_EQ(
          train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
          0);
    }
    const std::vector<double> after = oneConjugateGradientEpoch(net, started, data);
    const FullSynapse& firstLayer = learning(net).hidden1Synapse();
    double size = 0.0;
    for (int32_t i = 0; i < firstLayer.weightCount; ++i) size += std::fabs(firstLayer.weights[i]);
    EXPECT_GT(size, 0.0) << c.network;
    EXPECT_EQ(after, expected) << c.network;
  }
}

}  // namespace
}  // namespace vesk
