// Block firing against single firing: the same scenarios run with one exemplar to a block (every
// exemplar through the component protocol on its own) and with larger blocks, and every result
// they produce and every value the network ends with must agree to the last bit: outputs, costs,
// weights, gradients, velocities, every frame of every ring buffer and where each cursor stands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "backprop/BackTDNNAxon.h"
#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "core/Random.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"
#include "network/NetworkFixtures.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {
namespace {

using fixtures::DataBlock;
using fixtures::Handle;

// Everything a scenario produced and left, in the order it was recorded.
struct Record {
  std::vector<double> values;
  std::vector<std::string> labels;  // what each run of values was, for the failure message

  void add(const std::string& label, const double* from, std::size_t count) {
    labels.resize(values.size() + count, label);
    values.insert(values.end(), from, from + count);
  }
  void add(const std::string& label, const std::vector<double>& from) {
    add(label, from.data(), from.size());
  }
  void add(const std::string& label, double value) { add(label, &value, 1); }
};

// The ring buffer of a component that owns one, and where its cursor stands.
void addRing(Record& record, const std::string& label, const Soma& component) {
  if (component.bufferStart == nullptr) return;
  record.add(label + " frames", component.bufferStart,
             static_cast<std::size_t>(component.bufferEnd - component.bufferStart));
  record.add(label + " cursor",
             static_cast<double>(component.currentFrame - component.bufferStart));
}

void addNetworkState(Record& record, VeskRecallNetwork& network) {
  for (int k = 0; k < roster::kForwardCount; ++k) {
    const Soma& component = network.forward(k);
    const std::string name = roster::kForwardChain[k].instanceName;
    record.add(name + " weights", component.weights,
               static_cast<std::size_t>(component.weightCount));
    addRing(record, name, component);
  }
  addRing(record, "memory", *network.inputAxon().tapStore);
}

void addLearningState(Record& record, VeskLearningNetwork& network) {
  addNetworkState(record, network);
  for (int k = 0; k < roster::kForwardCount; ++k) {
    const std::string name = roster::kForwardChain[k].dualName;
    const Soma& dual = network.dual(k);
    record.add(name + " gradient", dual.weights, static_cast<std::size_t>(dual.weightCount));
    addRing(record, name, dual);
    const Momentum& rule = network.rule(k);
    record.add(name + " velocity", rule.getVelocity(),
               static_cast<std::size_t>(rule.getVelocityCount()));
  }
  addRing(record, "carry", *network.inputAxonBackprop().getTapStore());
  const L2Criterion& criterion = network.criterion();
  addRing(record, "criterion", criterion);
  record.add("criterion cost sum", criterion.getCostSum());
  record.add("criterion exemplars", static_cast<double>(criterion.getExemplarCount()));
  record.add("criterion last error", criterion.getLastError(), 1);
  record.add("criterion desired", criterion.getDesired(), 1);
}

// Rows with values the memory must forget: a NaN and infinities at rows inside a block, at the
// last rows of the default block and at the first row of the next.
DataBlock withNonFiniteRows(int rows, double phase) {
  DataBlock data(rows, phase);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const int marked[][2] = {{10, 3}, {62, 0}, {63, 43}, {64, 7}, {101, 20}};
  for (const auto& at : marked) {
    if (at[0] < rows)
      data.inputs[static_cast<std::size_t>(at[0]) * 44 + at[1]] = at[0] % 2 ? inf : nan;
  }
  return data;
}

struct Scenario {
  int taps;
  bool crossValidation;
  int trainingRows;  // 450 is not a multiple of 200; 400 is
};

Record runLearning(const Scenario& scenario, int32_t blockExemplars) {
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = fixtures::learning(net);
  network.blockExemplars = blockExemplars;
  ::seedRandom(net, 20240611u);
  resetNetwork(net);
  network.inputAxon().setTaps(scenario.taps);
  getResponse(net, 0, nullptr, nullptr);  // relinks the first synapse to the taps
  for (int i = 0; i < 44; ++i) network.inputAxon().weights[i] = 0.035 * (i % 23) - 0.4;

  Record record;
  const DataBlock first = withNonFiniteRows(131, 0.5);
  std::vector<double> out(static_cast<std::size_t>(first.rows));
  getResponse(net, first.rows, first.inputs.data(), out.data());
  record.add("responses before training", out);
  addLearningState(record, network);

  const DataBlock training(scenario.trainingRows, 0.25), validation(40, 1.5);
  setCrossValidationEnabled(net, scenario.crossValidation ? 1 : 0);
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(train(net, 2, training.rows, training.inputs.data(), training.desired.data(),
                    validation.rows, validation.inputs.data(), validation.desired.data()),
              0);
    std::vector<double> costs(2), validationCosts(2);
    getCostData(net, costs.data());
    record.add("costs", costs);
    if (scenario.crossValidation) {
      getCrossValidationCostData(net, validationCosts.data());
      record.add("cross-validation costs", validationCosts);
    }
    addLearningState(record, network);
  }

  for (const int rows : {1, 60, 200, 67}) {
    const DataBlock recall(rows, 2.75 + rows);
    record.add("responses of " + std::to_string(rows), fixtures::responses(net, recall));
    addLearningState(record, network);
  }
  const DataBlock probe = withNonFiniteRows(3, 4.0);
  const DataBlock probe2(7, 4.0);
  for (const DataBlock* rows : {&probe2, &probe}) {
    std::vector<double> sensitivity(44);
    double* matrix = sensitivity.data();
    EXPECT_EQ(getSensitivity(net, rows->rows, rows->inputs.data(), &matrix, 0.01), 0);
    record.add("sensitivity", sensitivity);
    addLearningState(record, network);
  }
  std::vector<double> found(44);
  const double wanted = 2.4;
  EXPECT_EQ(getInput(net, probe2.inputs.data(), &wanted, 1e-4, found.data()), 0);
  record.add("input search", found);
  addLearningState(record, network);
  return record;
}

// A recall network seeds the generator from the clock when it is made and offers no seedRandom,
// so the recall scenarios make their network here, beside the generator they seed.
std::unique_ptr<VeskRecallNetwork> seededRecallNetwork(uint32_t seed, int taps,
                                                       int32_t blockExemplars) {
  auto network = std::make_unique<VeskRecallNetwork>();
  network->initialize();
  network->blockExemplars = blockExemplars;
  vesk::seedRandom(seed);
  network->resetNetwork();
  network->inputAxon().setTaps(taps);
  network->getResponse(0, nullptr, nullptr);  // relinks the first synapse to the taps
  return network;
}

Record runRecall(int taps, int32_t blockExemplars) {
  auto made = seededRecallNetwork(77u, taps, blockExemplars);
  VeskRecallNetwork& network = *made;
  for (int i = 0; i < 44; ++i) network.inputAxon().weights[i] = 0.6 - 0.027 * i;
  Record record;
  for (const int rows : {131, 1, 64, 5}) {
    const DataBlock data = withNonFiniteRows(rows, 0.1 * rows);
    std::vector<double> out(static_cast<std::size_t>(rows));
    EXPECT_EQ(network.getResponse(rows, data.inputs.data(), out.data()), 0);
    record.add("responses of " + std::to_string(rows), out);
    addNetworkState(record, network);
  }
  const DataBlock probe(5, 3.0);
  std::vector<double> sensitivity(44);
  double* matrix = sensitivity.data();
  EXPECT_EQ(network.getSensitivity(probe.rows, probe.inputs.data(), &matrix, 0.02), 0);
  record.add("sensitivity", sensitivity);
  addNetworkState(record, network);
  return record;
}

// The first value whose bits differ, named by what it was; empty when every bit agrees.
// With anyNaN, two NaNs agree whatever their sign and payload, which the platforms choose in their
// own ways when both operands of an operation are NaN.
std::string firstDifference(const Record& single, const Record& block, bool anyNaN = false) {
  if (single.values.size() != block.values.size()) {
    return "value counts differ: " + std::to_string(single.values.size()) + " and " +
           std::to_string(block.values.size());
  }
  for (std::size_t k = 0; k < single.values.size(); ++k) {
    if (anyNaN && std::isnan(single.values[k]) && std::isnan(block.values[k])) continue;
    if (std::memcmp(&single.values[k], &block.values[k], sizeof(double)) != 0) {
      return single.labels[k] + " (value " + std::to_string(k) +
             "): " + std::to_string(single.values[k]) + " and " + std::to_string(block.values[k]);
    }
  }
  return "";
}

// Block sizes beside single firing: the default, and small ones whose blocks end inside a tile
// and are shorter than the memory's ring.
const int32_t kBlockSizes[] = {VeskRecallNetwork::kDefaultBlockExemplars, 2, 3, 7};

// Single firing with the two-lane kernels is the reference; blocks run with every lane width.
TEST(BlockFiring, LearningNetworkGivesTheBitsOfSingleFiring) {
  const Scenario scenarios[] = {{1, true, 450}, {4, false, 450}, {4, true, 400}, {8, true, 450}};
  for (const Scenario& scenario : scenarios) {
    Record single;
    {
      const fixtures::LaneWidthScope width(false);
      single = runLearning(scenario, 1);
    }
    for (const bool wide : fixtures::laneWidths()) {
      const fixtures::LaneWidthScope width(wide);
      for (const int32_t size : kBlockSizes) {
        EXPECT_EQ(firstDifference(single, runLearning(scenario, size)), "")
            << "taps " << scenario.taps << ", cross-validation " << scenario.crossValidation << ", "
            << scenario.trainingRows << " rows, blocks of " << size
            << (wide ? ", four lanes" : ", two lanes");
      }
    }
  }
}

TEST(BlockFiring, RecallNetworkGivesTheBitsOfSingleFiring) {
  for (const int taps : {1, 3, 8}) {
    Record single;
    {
      const fixtures::LaneWidthScope width(false);
      single = runRecall(taps, 1);
    }
    for (const bool wide : fixtures::laneWidths()) {
      const fixtures::LaneWidthScope width(wide);
      for (const int32_t size : kBlockSizes) {
        EXPECT_EQ(firstDifference(single, runRecall(taps, size)), "")
            << "taps " << taps << ", blocks of " << size << (wide ? ", four lanes" : ", two lanes");
      }
    }
  }
}

// A non-finite input at every position of a block, in training: the gradients, velocities and
// every frame must be those of single firing. (The memory forgets a non-finite value when the
// next exemplar reads it; the dual sweep of the exemplar that brought it must still see it.)
Record trainWithNonFiniteAt(int row, int rows, int32_t blockExemplars, double value) {
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = fixtures::learning(net);
  network.blockExemplars = blockExemplars;
  fixtures::freshNetwork(net, 20240611u);
  setAutoComputeInputNormCoeff(net, 0);
  setAutoComputeOutputNormCoeff(net, 0);
  DataBlock data(rows, 0.4);
  data.inputs[static_cast<std::size_t>(row) * 44 + 7] = value;
  EXPECT_EQ(train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  Record record;
  addLearningState(record, network);
  return record;
}

TEST(BlockFiring, TrainingForgetsANonFiniteInputAsSingleFiringDoesAtEveryPosition) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const int32_t size : {2, 3, 7, 64}) {
    const int rows = size + 2;  // a whole block and the start of the next
    for (int row = 0; row < rows; ++row) {
      const double value = row % 2 ? -inf : inf;
      Record single;
      {
        const fixtures::LaneWidthScope width(false);
        single = trainWithNonFiniteAt(row, rows, 1, value);
      }
      for (const bool wide : fixtures::laneWidths()) {
        const fixtures::LaneWidthScope width(wide);
        EXPECT_EQ(firstDifference(single, trainWithNonFiniteAt(row, rows, size, value)), "")
            << "blocks of " << size << ", non-finite input in row " << row
            << (wide ? ", four lanes" : ", two lanes");
      }
    }
  }
  // NaN as well, at the second-to-last row of the default block.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t size = VeskRecallNetwork::kDefaultBlockExemplars;
  EXPECT_EQ(firstDifference(trainWithNonFiniteAt(size - 2, size, 1, nan),
                            trainWithNonFiniteAt(size - 2, size, size, nan), true),
            "");
}

// The case that shows the design's sum: an infinite input in the first of two rows, trained in one
// call (a block of two) or in two calls, leaves the first layer's gradient for that input infinite.
TEST(BlockFiring, AnInfiniteInputKeepsItsGradientInABlockOfTwo) {
  const auto gradientOfInput7 = [](bool oneCall) {
    Handle net(VESK_KIND_LEARNING);
    VeskLearningNetwork& network = fixtures::learning(net);
    fixtures::freshNetwork(net, 99u);
    setAutoComputeInputNormCoeff(net, 0);
    setAutoComputeOutputNormCoeff(net, 0);
    DataBlock data(2, 0.9);
    data.inputs[7] = std::numeric_limits<double>::infinity();
    if (oneCall) {
      EXPECT_EQ(train(net, 1, 2, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr), 0);
    } else {
      for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(train(net, 1, 1, data.inputs.data() + row * 44, data.desired.data() + row, 0,
                        nullptr, nullptr),
                  0);
      }
    }
    // The first synapse's dual, w[j * 44 + i]: the gradient of the weight from input i to PE j.
    const Soma& dual = network.dual(1);
    std::vector<double> column;
    for (int j = 0; j < 5; ++j) column.push_back(dual.weights[j * 44 + 7]);
    return column;
  };
  for (const bool oneCall : {true, false}) {
    for (const double g : gradientOfInput7(oneCall)) {
      EXPECT_FALSE(std::isfinite(g)) << (oneCall ? "one call" : "two calls") << ": " << g;
    }
  }
}

// A memory of very many taps fires fewer exemplars to a block, so that the block frames stay
// within their budget, and still gives the bits of single firing.
TEST(BlockFiring, LongMemoryFiresFewerExemplarsToABlock) {
  const auto responses = [](int32_t taps, int32_t blockExemplars, int32_t* perBlock) {
    auto made = seededRecallNetwork(5u, taps, blockExemplars);
    VeskRecallNetwork& network = *made;
    for (int i = 0; i < 44; ++i) network.inputAxon().weights[i] = 0.3 - 0.01 * i;
    *perBlock = network.exemplarsPerBlock();
    const DataBlock data(9, 0.7);
    std::vector<double> out(static_cast<std::size_t>(data.rows));
    EXPECT_EQ(network.getResponse(data.rows, data.inputs.data(), out.data()), 0);
    return out;
  };
  // 3000 taps: frames of 132000 values, three to the budget of 2^19.
  int32_t perBlock = 0;
  const std::vector<double> single = responses(3000, 1, &perBlock);
  const std::vector<double> blocks = responses(3000, 64, &perBlock);
  EXPECT_EQ(perBlock, 3);
  ASSERT_EQ(single.size(), blocks.size());
  EXPECT_EQ(std::memcmp(single.data(), blocks.data(), single.size() * sizeof(double)), 0);
  // 12000 taps: a frame alone passes the budget, so exemplars go one at a time.
  responses(12000, 64, &perBlock);
  EXPECT_EQ(perBlock, 1);
}

// The scenarios must reach the paths they are meant to compare: outputs that are finite where the
// memory forgot a value, and NaN at the row that brought it.
TEST(BlockFiring, ScenarioReachesTheForgettingOfNonFiniteMemory) {
  const Record record = runRecall(3, VeskRecallNetwork::kDefaultBlockExemplars);
  ASSERT_GE(record.values.size(), 131u);
  EXPECT_TRUE(std::isnan(record.values[10]));
  EXPECT_TRUE(std::isfinite(record.values[11]));
  EXPECT_TRUE(std::isfinite(record.values[65]));
}

}  // namespace
}  // namespace vesk
