// A load that fails after it changed the geometry (a file with 3 taps read into a network with 1)
// must leave every component's geometry as it found it, compared as whole values, so that a field
// the rollback missed fails here; a load that answers 3 keeps the component sections it read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "backprop/BackTDNNAxon.h"
#include "components/TDNNAxon.h"
#include "core/FailingAllocations.h"
#include "core/Geometry.h"
#include "criteria/BackCriteriaControl.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"
#include "network/NetworkFixtures.h"
#include "network/Roster.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {
namespace {

using fixtures::Handle;
using fixtures::object;
using fixtures::readText;
using fixtures::replacedIn;
using fixtures::ScratchDirectory;
using fixtures::writeText;

// Every component whose geometry a load may change, with a name for the messages.
struct Kept {
  std::string name;
  const Soma* component;
};

std::vector<Kept> loadedComponents(const VeskRecallNetwork& network) {
  std::vector<Kept> components;
  for (int k = 0; k < roster::kForwardCount; ++k) {
    components.push_back({roster::kForwardChain[k].instanceName, &network.forward(k)});
  }
  components.push_back({"inputAxon tapStore", network.inputAxon().tapStore.get()});
  const auto* learning = dynamic_cast<const VeskLearningNetwork*>(&network);
  if (learning == nullptr) return components;
  for (int k = 0; k < roster::kForwardCount; ++k) {
    components.push_back({roster::kForwardChain[k].dualName, &learning->dual(k)});
  }
  components.push_back({"inputAxonBackprop tapStore", learning->inputAxonBackprop().getTapStore()});
  components.push_back({"criterion", &learning->criterion()});
  components.push_back({"criterionBackprop", &learning->criterionBackprop()});
  return components;
}

// The geometry of every component, and the size of every rule, as values.
struct NetworkGeometry {
  std::vector<Geometry> components;
  std::vector<int32_t> ruleSizes;
};

NetworkGeometry geometryOf(const VeskRecallNetwork& network) {
  NetworkGeometry geometry;
  for (const Kept& kept : loadedComponents(network)) {
    geometry.components.push_back(kept.component->geometry());
  }
  if (const auto* learning = dynamic_cast<const VeskLearningNetwork*>(&network)) {
    for (int k = 0; k < roster::kForwardCount; ++k) {
      geometry.ruleSizes.push_back(learning->rule(k).getRuleWeightCount());
      geometry.ruleSizes.push_back(learning->rule(k).getVelocityCount());
    }
  }
  return geometry;
}

void expectSameGeometry(const VeskRecallNetwork& network, const NetworkGeometry& expected,
                        const std::string& name) {
  const NetworkGeometry now = geometryOf(network);
  const std::vector<Kept> components = loadedComponents(network);
  ASSERT_EQ(now.components.size(), expected.components.size()) << name;
  for (std::size_t k = 0; k < components.size(); ++k) {
    EXPECT_TRUE(now.components[k] == expected.components[k]) << name << ": " << components[k].name;
  }
  EXPECT_EQ(now.ruleSizes, expected.ruleSizes) << name;
}

void expectFiniteResponses(VeskHandle network, const std::string& name) {
  const fixtures::DataBlock data(8, 0.3);
  for (double y : fixtures::responses(network, data)) EXPECT_TRUE(std::isfinite(y)) << name;
}

class LoadRollback : public ::testing::Test {
 protected:
  LoadRollback()
      : scratch("loadrollback"), threeTaps(readText(VESK_TEST_DATA_DIR "/scenario-3taps.wts")) {}
  ScratchDirectory scratch;
  const std::string threeTaps;  // a learning network's file with 3 taps and both normalizations
};

TEST_F(LoadRollback, ALoadThatFailsAfterATapChangePutsEveryGeometryBack) {
  const struct {
    const char* name;
    std::string text;
    int32_t recallCode, learningCode;
  } cases[] = {
      {"the control under another class word",
       replacedIn(threeTaps, "#control DynamicControl", "#control StaticControl"), 2, 2},
      {"a first-layer weight count of 661",
       replacedIn(threeTaps, "#hidden1Synapse FullSynapse\n660 ",
                  "#hidden1Synapse FullSynapse\n661 "),
       2, 2},
      {"the criterion under another class word",
       replacedIn(threeTaps, "#criterion L2Criterion", "#criterion BiasAxon"), 2, 2},
      {"43 input coefficient pairs",
       replacedIn(threeTaps, "#inputFile File\n44\n", "#inputFile File\n43\n"), 3, 3},
  };
  for (const auto& c : cases) {
    const std::string path = scratch.file("case.wts");
    writeText(path, c.text);
    for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
      const std::string name = std::string(c.name) + ", kind " + std::to_string(kind);
      Handle network(kind);
      const VeskRecallNetwork& loaded = object(network);
      ASSERT_EQ(loaded.inputAxon().taps, 1) << name;
      const NetworkGeometry before = geometryOf(loaded);
      const int32_t code = loadWeights(network, path.c_str());
      ASSERT_EQ(code, kind == VESK_KIND_RECALL ? c.recallCode : c.learningCode) << name;
      if (code == VESK_BAD_NORMALIZATION) {
        // The component sections stand whole: the file's taps, and a geometry that a second load
        // of the same sections (into arrays already of their size) leaves as it is.
        EXPECT_EQ(loaded.inputAxon().taps, 3) << name;
        const NetworkGeometry kept = geometryOf(loaded);
        ASSERT_EQ(loadWeights(network, path.c_str()), VESK_BAD_NORMALIZATION) << name;
        expectSameGeometry(loaded, kept, name + ", loaded again");
      } else {
        expectSameGeometry(loaded, before, name);
      }
      expectFiniteResponses(network, name);
    }
  }
}

// A network built in this program rather than behind the shared library's handle, so that the
// program's failing array allocations reach it on every platform (a DLL allocates with its own).
class ProgramNetwork {
 public:
  explicit ProgramNetwork(int32_t kind)
      : network_(kind == VESK_KIND_RECALL ? std::make_unique<VeskRecallNetwork>()
                                          : std::make_unique<VeskLearningNetwork>()) {
    EXPECT_EQ(network_->initialize(), VESK_OK);
  }
  ~ProgramNetwork() { network_->destroyComponents(); }
  ProgramNetwork(const ProgramNetwork&) = delete;
  ProgramNetwork& operator=(const ProgramNetwork&) = delete;
  VeskRecallNetwork& operator*() const { return *network_; }

  // The load as the export runs it: running out of memory answers -1.
  int32_t load(const std::string& path) {
    try {
      return network_->loadWeightFile(path.c_str());
    } catch (const std::bad_alloc&) {
      return VESK_OUT_OF_MEMORY;
    }
  }

  void expectFiniteResponses(const std::string& name) {
    const fixtures::DataBlock data(8, 0.3);
    std::vector<double> outputs(static_cast<std::size_t>(data.rows));
    ASSERT_EQ(network_->getResponse(data.rows, data.inputs.data(), outputs.data()), VESK_OK)
        << name;
    for (double y : outputs) EXPECT_TRUE(std::isfinite(y)) << name;
  }

 private:
  std::unique_ptr<VeskRecallNetwork> network_;
};

TEST_F(LoadRollback, ALoadThatRunsOutOfMemoryAfterATapChangePutsEveryGeometryBack) {
  const std::string path = scratch.file("three-taps.wts");
  writeText(path, threeTaps);
  // Arrays of 3 taps are three times the 1-tap ones (the first layer's weights 5280 bytes, its
  // gradient as much, the memory's ring and gradient 132 values a frame): each limit fails a
  // different one of them, the smaller ones the first that the load allocates.
  int outOfMemory = 0;
  for (const std::size_t limit : {6000, 5000, 4000, 3000, 2000, 1500, 1100, 800, 500}) {
    for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
      const std::string name = "limit " + std::to_string(limit) + ", kind " + std::to_string(kind);
      ProgramNetwork network(kind);
      const VeskRecallNetwork& loaded = *network;
      const NetworkGeometry before = geometryOf(loaded);
      int32_t code = 0;
      {
        fixtures::FailingAllocations failing(limit);
        code = network.load(path);
      }
      if (code == VESK_OK) continue;
      ASSERT_EQ(code, VESK_OUT_OF_MEMORY) << name;
      ++outOfMemory;
      expectSameGeometry(loaded, before, name);
      network.expectFiniteResponses(name);
      // With memory there again the same load succeeds.
      EXPECT_EQ(network.load(path), VESK_OK) << name;
      EXPECT_EQ(loaded.inputAxon().taps, 3) << name;
    }
  }
  // The first layer's 3-tap weights alone exceed every limit from 5000 down.
  EXPECT_GE(outOfMemory, 16);
}

}  // namespace
}  // namespace vesk
