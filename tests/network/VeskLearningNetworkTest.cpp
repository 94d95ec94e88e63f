// The learning network through the exported interface: settings and read-outs, the training
// loop's costs, best-cost tests and saves, and the input search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "backprop/BackSynapse.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "criteria/Criterion.h"
#include "network/NetworkFixtures.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {
namespace {

using fixtures::DataBlock;
using fixtures::Handle;
using fixtures::learning;
using fixtures::ScratchDirectory;

// Asks for the epoch count first, because getCostData writes through a bare pointer and the vector
// must already have the room. With no epochs recorded the call is skipped, since it would answer
// 2, and the result is an empty vector.
std::vector<double> costData(VeskHandle handle) {
  int32_t epochs = 0;
  getNumberOfEpochsTrained(handle, &epochs);
  std::vector<double> costs(static_cast<std::size_t>(epochs));
  if (epochs > 0) getCostData(handle, costs.data());
  return costs;
}

// Copies the weights in forward order, so two networks can be compared after their handles are
// gone. With the default one-tap memory that is 44 + 220 + 5 + 5 + 1 = 275 values, the memory
// parameters first.
std::vector<double> allWeights(VeskHandle handle) {
  VeskLearningNetwork& network = learning(handle);
  std::vector<double> all;
  for (Soma* s :
       {static_cast<Soma*>(&network.inputAxon()), static_cast<Soma*>(&network.hidden1Synapse()),
        static_cast<Soma*>(&network.hidden1Axon()), static_cast<Soma*>(&network.outputSynapse()),
        static_cast<Soma*>(&network.outputAxon())}) {
    all.insert(all.end(), s->weights, s->weights + s->weightCount);
  }
  return all;
}

// The best cost starts at 1e9, so that an ordinary first epoch counts as an improvement. Setting
// it by hand does not touch the epoch of the best cost, which stays 0 until training finds one;
// trained epochs count from 1.
TEST(LearningNetwork, SettingsAndReadOutsOnANewNetwork) {
  Handle net(VESK_KIND_LEARNING);
  double cost = 0;
  EXPECT_EQ(getBestCost(net, &cost), 0);
  EXPECT_EQ(cost, 1e9);
  EXPECT_EQ(setBestCost(net, 0.5), 0);
  getBestCost(net, &cost);
  EXPECT_EQ(cost, 0.5);
  int32_t epoch = -1;
  EXPECT_EQ(getEpochOfBestCost(net, &epoch), 0);
  EXPECT_EQ(epoch, 0);
}

// Checks the direction and the order of the desired value's normalization: scale first, then
// offset, 3 * 2 + (-1) = 5.
TEST(LearningNetwork, DesiredValuesAreNormalizedOnTheWayIn) {
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  // Output coefficients scale 2 and offset -1: a desired 3 reaches the criterion as 5.
  const double desired = 3.0;
  // These two rows only give the network output coefficients to hold; the values computed from
  // them are overwritten below.
  const DataBlock data(2, 0.0);
  ASSERT_EQ(network.computeNormalization(data.inputs.data(), data.desired.data(), 2), 0);
  const_cast<double*>(network.outputScale())[0] = 2.0;
  const_cast<double*>(network.outputOffset())[0] = -1.0;
  double window = 0;
  // The cursor is the caller's desired row; the callback only reads it.
  double result[44];
  // Run for its side effect: it leaves the network's desired cursor on the local variable, which
  // must still be alive when supplyDesired reads it. The huge tolerance ends the search after one
  // step, and the found input is not used.
  getInput(net, data.inputs.data(), &desired, 1e300, result);
  VeskLearningNetwork::supplyDesired(&window, 1, 1, &network);
  EXPECT_EQ(window, 5.0);
}

TEST(LearningNetwork, TrainingLowersTheCostAndRecordsBothHistories) {
  Handle net(VESK_KIND_LEARNING);
  // The seed comes before the reset because the reset draws the new weights; the other way round
  // the run would not be repeatable.
  seedRandom(net, 11);
  resetNetwork(net);
  const DataBlock training(400, 0.0), validation(100, 5.0);
  setCrossValidationEnabled(net, 1);
  ScratchDirectory scratch("train");
  const std::string best = scratch.file("best.wts");
  setBestWeightsPathName(net, best.c_str());
  setSaveBestWeightsEnabled(net, 1);
  ASSERT_EQ(train(net, 60, training.rows, training.inputs.data(), training.desired.data(),
                  validation.rows, validation.inputs.data(), validation.desired.data()),
            0);
  const std::vector<double> costs = costData(net);
  ASSERT_EQ(costs.size(), 60u);
  // The last cost must be less than a tenth of the first: from 1.0 it would have to fall below
  // 0.1.
  EXPECT_LT(costs.back() * 10.0, costs.front());
  std::vector<double> cv(costs.size());
  ASSERT_EQ(getCrossValidationCostData(net, cv.data()), 0);
  // The vector was filled with zeros, so a positive value also shows that the epoch's slot was
  // written.
  for (double c : cv) EXPECT_GT(c, 0.0);

  // The best-weights file loads and gives back the cost it was saved at.
  int32_t bestEpoch = 0;
  double bestCost = 0;
  getEpochOfBestCost(net, &bestEpoch);
  getBestCost(net, &bestCost);
  ASSERT_GE(bestEpoch, 1);
  // Epochs count from 1 and the history from 0, so epoch 1 is costs[0]. The comparison is exact
  // because the best cost is one of the recorded costs, not a recomputed one. Cross-validation is
  // on here, yet the training cost is still the one that judges unless
  // setSaveBestWeightsForTraining says otherwise.
  EXPECT_EQ(bestCost, costs[static_cast<std::size_t>(bestEpoch - 1)]);
  const std::string text = fixtures::readText(best);
  EXPECT_NE(text.find("// Saved During Training, Epoch " + std::to_string(bestEpoch) + "\n"),
            std::string::npos);
  Handle reloaded(VESK_KIND_RECALL);
  ASSERT_EQ(loadWeights(reloaded, best.c_str()), 0);
  EXPECT_GT(fixtures::responses(reloaded, validation).size(), 0u);
}

TEST(LearningNetwork, GetCostDataNeedsRecordedEpochs) {
  Handle net(VESK_KIND_LEARNING);
  const DataBlock data(10, 0.0);
  // Zero epochs are refused with 4 and leave nothing recorded, so the read-out that follows
  // answers 2.
  EXPECT_EQ(train(net, 0, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            4);
  double costs[1];
  EXPECT_EQ(getCostData(net, costs), 2);
  ASSERT_EQ(train(net, 2, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  EXPECT_EQ(costData(net).size(), 2u);
  double cv[2];
  // Cross-validation was not switched on, so there is no such history to read even though two
  // epochs were trained.
  EXPECT_EQ(getCrossValidationCostData(net, cv), 2);
  // A reset forgets the recorded epochs and puts the best cost back to 1e9, so the cost read-out
  // answers 2 again as on a new network.
  resetNetwork(net);
  int32_t epochs = -1;
  getNumberOfEpochsTrained(net, &epochs);
  EXPECT_EQ(epochs, 0);
  double best = 0;
  getBestCost(net, &best);
  EXPECT_EQ(best, 1e9);
  EXPECT_EQ(getCostData(net, costs), 2);
}

TEST(LearningNetwork, SmallBlocksUpdateEveryTwoHundredExemplars) {
  // 10 rows per epoch and a counter that runs across epochs: updates after epochs 20, 40, ...
  const DataBlock data(10, 0.0);
  // Builds a fresh network from the same seed for each count, so two results can differ only
  // through the epochs trained. The weights are copied out before the handle closes.
  const auto weightsAfter = [&](int epochs) {
    Handle net(VESK_KIND_LEARNING);
    seedRandom(net, 3);
    resetNetwork(net);
    if (epochs > 0) {
      EXPECT_EQ(train(net, epochs, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr,
                      nullptr),
                0);
    }
    return allWeights(net);
  };
  const std::vector<double> start = weightsAfter(0);
  // 19 epochs are 190 exemplars, ten short of an update, so the weights must still be the drawn
  // ones bit for bit; the 20th epoch completes the 200.
  EXPECT_EQ(weightsAfter(19), start);
  const std::vector<double> first = weightsAfter(20);
  EXPECT_NE(first, start);
  EXPECT_EQ(weightsAfter(39), first);
  EXPECT_NE(weightsAfter(40), first);
  // 99 epochs are 990 exemplars. The last update came at 800, after epoch 80, and the next is due
  // at 1000.
  EXPECT_EQ(weightsAfter(99), weightsAfter(80));
}

TEST(LearningNetwork, BestCostTestsFollowTheRule) {
  // Costs of 3 epochs, the epochs whose test accepts, and the expected final epochOfBestCost.
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  L2Criterion& criterion = network.criterion();
  // 0.5, 0.6, 0.4 on a check interval of 3 with testing on no improvement.
  criterion.setCheckInterval(3);
  network.control().epoch = 1;
  EXPECT_EQ(criterion.checkBestCost(0.5, 0), 0);  // not due, cost fell from 1e9
  network.control().epoch = 2;
  EXPECT_EQ(criterion.checkBestCost(0.6, 0), 1);  // due: 0.6 did not fall
  network.control().epoch = 3;
  EXPECT_EQ(criterion.checkBestCost(0.4, 0), 1);  // due: last epoch
  EXPECT_EQ(criterion.getBestCost(), 0.4);
}

TEST(LearningNetwork, OneEpochWithSavingWritesOnceWithItsComment) {
  Handle net(VESK_KIND_LEARNING);
  ScratchDirectory scratch("one-epoch");
  const std::string path = scratch.file("best.wts");
  setBestWeightsPathName(net, path.c_str());
  setSaveBestWeightsEnabled(net, 1);
  const DataBlock data(50, 0.0);
  ASSERT_EQ(train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  const std::string text = fixtures::readText(path);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test: the version line, the comment and the first component must open the file in this order.
  EXPECT_EQ(
      text.rfind("#VeskWeightFileVersion 243;\n\n// Saved During Training, Epoch 1\n\n#inputAxon"
                 " LaguarreAxon\n",
                 0),
      0u);
  int32_t epoch = 0;
  getEpochOfBestCost(net, &epoch);
  EXPECT_EQ(epoch, 1);
}

TEST(LearningNetwork, BestCostAboveTheThresholdSavesNothing) {
  Handle net(VESK_KIND_LEARNING);
  ScratchDirectory scratch("threshold");
  const std::string path = scratch.file("best.wts");
  setBestWeightsPathName(net, path.c_str());
  setSaveBestWeightsEnabled(net, 1);
  // No epoch here gets below 1e-30, so none counts as an improvement. train keeps a best cost set
  // before it, which is why the value reads back unchanged and no file appears.
  setBestCost(net, 1e-30);
  const DataBlock data(30, 0.0);
  ASSERT_EQ(train(net, 3, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  EXPECT_FALSE(std::filesystem::exists(path));
  double best = 0;
  getBestCost(net, &best);
  EXPECT_EQ(best, 1e-30);
}

TEST(LearningNetwork, FailedBestWeightsSaveAnswersTwo) {
  Handle net(VESK_KIND_LEARNING);
  setSaveBestWeightsEnabled(net, 1);  // the empty path makes every save fail
  const DataBlock data(30, 0.0);
  EXPECT_EQ(train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            2);
#if defined(_WIN32)
  // Windows has no device that reports a full disk: a missing directory fails the save instead.
  setBestWeightsPathName(net, "no-such-directory/best.wts");
#else
  // This device opens normally and fails when data is written out, so the save must notice a
  // failed write and not just a failed open.
  setBestWeightsPathName(net, "/dev/full");
#endif
  // The reset puts the best cost back to 1e9, so the next epoch improves on it and a save is tried
  // again. Without it the cost might not be a new best, and the failing path would not be reached.
  resetNetwork(net);
  EXPECT_EQ(train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            2);
}

// Trains the same seeded network twice and changes only which cost decides the best epoch: the
// training cost with 1, the cross-validation cost with 0.
TEST(LearningNetwork, CrossValidationJudgesTheBestCostWhenAsked) {
  const DataBlock training(200, 0.0), validation(60, 3.0);
  for (VeskBool forTraining : {VeskBool{1}, VeskBool{0}}) {
    Handle net(VESK_KIND_LEARNING);
    seedRandom(net, 4);
    resetNetwork(net);
    setCrossValidationEnabled(net, 1);
    setSaveBestWeightsForTraining(net, forTraining);
    ASSERT_EQ(train(net, 5, training.rows, training.inputs.data(), training.desired.data(),
                    validation.rows, validation.inputs.data(), validation.desired.data()),
              0);
    std::vector<double> cv(5);
    ASSERT_EQ(getCrossValidationCostData(net, cv.data()), 0);
    const std::vector<double> costs = costData(net);
    int32_t epoch = 0;
    double best = 0;
    getEpochOfBestCost(net, &epoch);
    getBestCost(net, &best);
    // Stops here if no best epoch was found, since epoch 0 would index the histories at -1.
    ASSERT_GE(epoch, 1);
    const double judged = forTraining ? costs[epoch - 1] : cv[epoch - 1];
    EXPECT_EQ(best, judged) << int(forTraining);
  }
}

TEST(LearningNetwork, InputSearchIterationLimits) {
  Handle net(VESK_KIND_LEARNING);
  const DataBlock data(1, 0.0);
  const double desired = 2.5;
  std::vector<double> once(44), many(44);
  // A huge tolerance stops after exactly one step; a negative one runs all 10000.
  ASSERT_EQ(getInput(net, data.inputs.data(), &desired, 1e300, once.data()), 0);
  ASSERT_EQ(getInput(net, data.inputs.data(), &desired, -1.0, many.data()), 0);
  // The block holds one row, so both vectors have 44 values and a difference means the step moved
  // the input.
  EXPECT_NE(once, data.inputs);
  EXPECT_NE(many, once);
  // The search moves the output toward the desired value.
  double before = 0, after = 0;
  // The order of these two calls does not matter: the default memory has one tap and mu 0, so a
  // response depends only on its own row.
  getResponse(net, 1, data.inputs.data(), &before);
  getResponse(net, 1, many.data(), &after);
  EXPECT_LT(std::fabs(after - desired), std::fabs(before - desired));
}

TEST(LearningNetwork, InputSearchLeavesTrainingAlone) {
  // With the default memory (one tap, mu 0) nothing but the accumulators could carry a search
  // into training.
  const DataBlock data(200, 0.0);
  const double desired = 1.0;
  std::vector<double> found(44);
  std::vector<double> weights[2];
  // Both passes use the same seed and the same three epochs; the second adds a full 10000-step
  // search after the first epoch. With 200 rows an epoch completes an update, so gradient left
  // over from the search would show in the weights, which are compared exactly.
  for (int searched = 0; searched < 2; ++searched) {
    Handle net(VESK_KIND_LEARNING);
    seedRandom(net, 9);
    resetNetwork(net);
    train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
    if (searched) getInput(net, data.inputs.data(), &desired, -1.0, found.data());
    train(net, 2, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
    weights[searched] = allWeights(net);
  }
  EXPECT_EQ(weights[0], weights[1]);
}

}  // namespace
}  // namespace vesk
