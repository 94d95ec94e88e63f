// Inputs the weight-file fuzzer found, kept as fixtures: each loads with its code into both kinds
// and leaves a network of the design's size that computes, trains, and saves a file that loads
// back and saves the same text again. Beside them, the layer-size rule of the load on files the
// library wrote. Fixtures named *-out-of-memory.wts fail only under the fuzzer's allocation limit
// (and need gigabytes without it): the fuzz job runs every fixture before it fuzzes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "core/Random.h"
#include "criteria/Criterion.h"
#include "network/NetworkFixtures.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {
namespace {

using fixtures::DataBlock;
using fixtures::Handle;
using fixtures::object;
using fixtures::readText;
using fixtures::ScratchDirectory;
using fixtures::writeText;

// The shape of the fixed network: 44 inputs, 5 hidden elements, 1 output (and a criterion of 1).
void expectDesignSize(VeskHandle handle, int32_t kind, const std::string& name) {
  VeskRecallNetwork& network = object(handle);
  EXPECT_EQ(network.inputAxon().peCount, 44) << name;
  EXPECT_EQ(network.hidden1Axon().rows, 5) << name;
  EXPECT_EQ(network.hidden1Axon().columns, 1) << name;
  EXPECT_EQ(network.outputAxon().activityLength, 1) << name;
  if (kind == VESK_KIND_LEARNING) {
    EXPECT_EQ(static_cast<VeskLearningNetwork&>(network).criterion().peCount, 1) << name;
  }
}

class WeightFileFuzzFixtures : public ::testing::Test {
 protected:
  WeightFileFuzzFixtures() : scratch("fuzzfixtures") {}
  ScratchDirectory scratch;
};

TEST_F(WeightFileFuzzFixtures, EachLoadsWithItsCodeAndLeavesAWorkingNetwork) {
  const struct {
    const char* file;
    int32_t recallCode;
    int32_t learningCode;
    // What the input did before the load refused layer sizes.
    const char* found;
  } fixtures[] = {
      {"input-layer-resized.wts", 2, 2, "5 input elements; the next recall wrote past the frame"},
      {"output-layer-resized.wts", 2, 2, "2 outputs; its saved file did not load back"},
      {"input-layer-of-two-gigabytes.wts", 2, 2, "49 million input elements allocated, then 2"},
      {"hidden-layer-reshaped.wts", 2, 2, "50000 hidden elements, first synapse redrawn, slow"},
      {"criterion-resized.wts", 0, 2, "595045 criterion rows; back-axon sizes overflowed int"},
      {"coefficient-of-the-largest-double.wts", 0, 0,
       "an input scale of the largest double, saved with 16 digits as infinity; reloading gave 3"},
  };
  const DataBlock data(6, 0.3);
  for (const auto& fixture : fixtures) {
    const std::string path = std::string(VESK_TEST_DATA_DIR) + "/fuzz/" + fixture.file;
    for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
      const std::string name = std::string(fixture.file) + " kind " + std::to_string(kind);
      Handle network(kind);
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(loadWeights(network, path.c_str()),
                kind == VESK_KIND_RECALL ? fixture.recallCode : fixture.learningCode)
          << name << " (" << fixture.found << ")";
      ::testing::internal::GetCapturedStderr();
      expectDesignSize(network, kind, name);

      std::vector<double> outputs(static_cast<std::size_t>(data.rows));
      EXPECT_EQ(getResponse(network, data.rows, data.inputs.data(), outputs.data()), 0) << name;
      if (kind == VESK_KIND_LEARNING) {
        EXPECT_EQ(train(network, 2, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr,
                        nullptr),
                  0)
            << name;
      }
      const std::string saved = scratch.file("saved.wts"), resaved = scratch.file("resaved.wts");
      ASSERT_EQ(saveWeights(network, saved.c_str()), 0) << name;
      Handle reloaded(kind);
      EXPECT_EQ(loadWeights(reloaded, saved.c_str()), 0) << name;
      ASSERT_EQ(saveWeights(reloaded, resaved.c_str()), 0) << name;
      EXPECT_EQ(readText(saved), readText(resaved)) << name;
    }
  }
}

TEST_F(WeightFileFuzzFixtures, LayerSizesALoadCannotChangeAreRefusedBeforeAnythingMoves) {
  Handle writer(VESK_KIND_LEARNING);
  const DataBlock data(8, 0.0);
  ASSERT_EQ(
      train(writer, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr), 0);
  const std::string good = scratch.file("good.wts");
  ASSERT_EQ(saveWeights(writer, good.c_str()), 0);
  const std::string text = readText(good);
  const auto replaced = [&](const std::string& from, const std::string& to) {
    return fixtures::replacedIn(text, from, to);
  };
  const struct {
    const char* name;
    std::string content;
    int32_t recallCode;
    int32_t learningCode;
  } cases[] = {
      // 4 x 11 is still 44 input elements: the first synapse relinks after it and reads its whole
      // block.
      {"input 4 x 11",
       replaced("#inputAxon LaguarreAxon\n1\n44 1\n", "#inputAxon LaguarreAxon\n1\n4 11\n"), 0, 0},
      {"input 45 x 1",
       replaced("#inputAxon LaguarreAxon\n1\n44 1\n", "#inputAxon LaguarreAxon\n1\n45 1\n"), 2, 2},
      // The first synapse is read before the hidden layer: resizing the layer would redraw it.
      {"hidden 7 x 1", replaced("#hidden1Axon TanhAxon\n5 1\n", "#hidden1Axon TanhAxon\n7 1\n"), 2,
       2},
      {"hidden 1 x 5", replaced("#hidden1Axon TanhAxon\n5 1\n", "#hidden1Axon TanhAxon\n1 5\n"), 2,
       2},
      {"output 1 x 2", replaced("#outputAxon BiasAxon\n1 1\n", "#outputAxon BiasAxon\n1 2\n"), 2,
       2},
      {"criterion 2 x 1",
       replaced("#criterion L2Criterion\n1 1\n", "#criterion L2Criterion\n2 1\n"), 0, 2},
  };
  for (const auto& c : cases) {
    const std::string path = scratch.file("case.wts");
    writeText(path, c.content);
    for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
      const std::string name = std::string(c.name) + " kind " + std::to_string(kind);
      Handle network(kind);
      EXPECT_EQ(loadWeights(network, path.c_str()),
                kind == VESK_KIND_RECALL ? c.recallCode : c.learningCode)
          << name;
      expectDesignSize(network, kind, name);
      // The synapses hold the weights of the file, not a fresh draw.
      VeskRecallNetwork& loaded = object(network);
      VeskRecallNetwork& original = object(writer);
      ASSERT_EQ(loaded.hidden1Synapse().weightCount, original.hidden1Synapse().weightCount) << name;
      for (int32_t k = 0; k < original.hidden1Synapse().weightCount; ++k) {
        ASSERT_EQ(loaded.hidden1Synapse().weights[k], original.hidden1Synapse().weights[k]) << name;
      }
      for (int32_t k = 0; k < original.outputSynapse().weightCount; ++k) {
        ASSERT_EQ(loaded.outputSynapse().weights[k], original.outputSynapse().weights[k]) << name;
      }
    }
  }
}

TEST_F(WeightFileFuzzFixtures, CountsOfTwoToTheThirtyFirstAreRefused) {
  Handle writer(VESK_KIND_LEARNING);
  const DataBlock data(8, 0.0);
  ASSERT_EQ(
      train(writer, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr), 0);
  const std::string good = scratch.file("good.wts");
  ASSERT_EQ(saveWeights(writer, good.c_str()), 0);
  const std::string text = readText(good);
  // Each count that says how many values follow, in turn, becomes 2147483647: the memory block,
  // a weight block, a gradient block and a velocity block. Such a count disagrees with the
  // component and the values end at the next header: the load refuses the file (a recall
  // network too, for the learning sections it does not read), and no read loop runs on.
  const struct {
    const char* header;
    const char* count;
    int skipLines;
  } counts[] = {
      {"#inputAxon LaguarreAxon", "44 ", 4},  // the memory, after taps, rows, active, mu
      {"#outputSynapse FullSynapse", "5 ", 0},
      {"#hidden1SynapseBackprop BackFullSynapse", "220 ", 0},
      {"#hidden1SynapseBackpropGradient Momentum", "220 ", 0},
  };
  const std::string huge = "2147483647 ";
  for (const auto& c : counts) {
    std::string copy = text;
    std::size_t at = copy.find(c.header);
    ASSERT_NE(at, std::string::npos) << c.header;
    for (int k = 0; k <= c.skipLines; ++k) at = copy.find('\n', at) + 1;
    ASSERT_EQ(copy.compare(at, std::string(c.count).size(), c.count), 0) << c.header;
    copy.replace(at, std::string(c.count).size(), huge);
    const std::string path = scratch.file("huge-count.wts");
    writeText(path, copy);
    for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
      const std::string name = std::string(c.header) + " kind " + std::to_string(kind);
      Handle network(kind);
      EXPECT_EQ(loadWeights(network, path.c_str()), 2) << name;
      expectDesignSize(network, kind, name);
      std::vector<double> outputs(static_cast<std::size_t>(data.rows));
      EXPECT_EQ(getResponse(network, data.rows, data.inputs.data(), outputs.data()), 0) << name;
    }
  }
}

}  // namespace
}  // namespace vesk
