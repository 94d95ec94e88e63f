// Saving and loading whole networks: the layout of the file, exact round trips and resumes, the
// result codes of malformed files, and the state a failed load leaves.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "backprop/BackSynapse.h"
#include "backprop/BackTDNNAxon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "learning/Gradient.h"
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

std::vector<std::string> headers(const std::string& text) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while ((at = text.find('#', at)) != std::string::npos) {
    const std::size_t end = text.find('\n', at);
    found.push_back(text.substr(at, end - at));
    at = end;
  }
  return found;
}

// A trained learning network with 3 taps, non-zero memory parameters and both normalizations.
void prepareTrainedNetwork(VeskHandle net, const DataBlock& data, int epochs) {
  seedRandom(net, 1234);
  resetNetwork(net);
  VeskRecallNetwork& network = object(net);
  network.inputAxon().setTaps(3);
  std::vector<double> none;
  getResponse(net, 0, nullptr, nullptr);  // relinks the first synapse to 3 taps
  for (int i = 0; i < 44; ++i) network.inputAxon().weights[i] = 0.02 * i - 0.4;
  ASSERT_EQ(
      train(net, epochs, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
      0);
}

class NetworkWeightFile : public ::testing::Test {
 protected:
  NetworkWeightFile() : scratch("weightfile") {}
  ScratchDirectory scratch;
};

TEST_F(NetworkWeightFile, SectionsStandInTheirOrderForBothKinds) {
  Handle recall(VESK_KIND_RECALL), learner(VESK_KIND_LEARNING);
  const std::string recallPath = scratch.file("recall.wts"), learningPath = scratch.file("l.wts");
  ASSERT_EQ(saveWeights(recall, recallPath.c_str()), 0);
  ASSERT_EQ(saveWeights(learner, learningPath.c_str()), 0);
  const std::string recallText = readText(recallPath);
  EXPECT_EQ(recallText.rfind("#VeskWeightFileVersion 243;\n\n\n\n#inputAxon LaguarreAxon\n", 0),
            0u);
  const std::vector<std::string> forward = {
      "#VeskWeightFileVersion 243;", "#inputAxon LaguarreAxon",    "#hidden1Synapse FullSynapse",
      "#hidden1Axon TanhAxon",       "#outputSynapse FullSynapse", "#outputAxon BiasAxon",
      "#control DynamicControl"};
  EXPECT_EQ(headers(recallText), forward);
  std::vector<std::string> all = forward;
  for (const char* h :
       {"#inputAxonBackpropGradient Momentum", "#hidden1SynapseBackprop BackFullSynapse",
        "#hidden1SynapseBackpropGradient Momentum", "#hidden1AxonBackpropGradient Momentum",
        "#outputSynapseBackprop BackFullSynapse", "#outputSynapseBackpropGradient Momentum",
        "#outputAxonBackpropGradient Momentum", "#criterion L2Criterion"}) {
    all.push_back(h);
  }
  EXPECT_EQ(headers(readText(learningPath)), all);

  // After training both normalization sections follow, input first.
  const DataBlock data(20, 0.0);
  train(learner, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
  saveWeights(learner, learningPath.c_str());
  all.push_back("#inputFile File");
  all.push_back("#desiredFile File");
  EXPECT_EQ(headers(readText(learningPath)), all);
}

TEST_F(NetworkWeightFile, RoundTripIsExactForBothKinds) {
  const DataBlock data(200, 0.0), probe(30, 2.0);
  Handle original(VESK_KIND_LEARNING);
  prepareTrainedNetwork(original, data, 3);
  const std::string path = scratch.file("net.wts"), again = scratch.file("again.wts");
  ASSERT_EQ(saveWeights(original, path.c_str()), 0);

  Handle learner(VESK_KIND_LEARNING), recall(VESK_KIND_RECALL);
  ASSERT_EQ(loadWeights(learner, path.c_str()), 0);
  ASSERT_EQ(loadWeights(recall, path.c_str()), 0);
  // The memory travels with the file, so all three continue identically, bit for bit.
  const std::vector<double> expected = fixtures::responses(original, probe);
  EXPECT_EQ(fixtures::responses(learner, probe), expected);
  EXPECT_EQ(fixtures::responses(recall, probe), expected);

  // Loading and saving again reproduces the file byte for byte.
  Handle copy(VESK_KIND_LEARNING);
  ASSERT_EQ(loadWeights(copy, path.c_str()), 0);
  ASSERT_EQ(saveWeights(copy, again.c_str()), 0);
  EXPECT_EQ(readText(again), readText(path));
}

TEST_F(NetworkWeightFile, ResumingFromAFileTrainsExactlyAsOneRun) {
  const DataBlock data(400, 0.5);
  Handle straight(VESK_KIND_LEARNING), first(VESK_KIND_LEARNING), resumed(VESK_KIND_LEARNING);
  prepareTrainedNetwork(straight, data, 5);
  prepareTrainedNetwork(first, data, 5);
  const std::string path = scratch.file("half.wts");
  ASSERT_EQ(saveWeights(first, path.c_str()), 0);
  ASSERT_EQ(loadWeights(resumed, path.c_str()), 0);
  ASSERT_EQ(
      train(straight, 5, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
      0);
  ASSERT_EQ(
      train(resumed, 5, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
      0);
  const std::string a = scratch.file("a.wts"), b = scratch.file("b.wts");
  saveWeights(straight, a.c_str());
  saveWeights(resumed, b.c_str());
  EXPECT_EQ(readText(a), readText(b));
}

TEST_F(NetworkWeightFile, RecallFileIntoBothKinds) {
  Handle recall(VESK_KIND_RECALL);
  const std::string path = scratch.file("recall.wts");
  saveWeights(recall, path.c_str());
  Handle intoRecall(VESK_KIND_RECALL), intoLearning(VESK_KIND_LEARNING);
  EXPECT_EQ(loadWeights(intoRecall, path.c_str()), 0);
  EXPECT_EQ(loadWeights(intoLearning, path.c_str()), 2);
}

TEST_F(NetworkWeightFile, MalformedFilesAnswerTheirCodes) {
  Handle learner(VESK_KIND_LEARNING);
  const DataBlock data(20, 0.0);
  train(learner, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
  const std::string good = scratch.file("good.wts");
  ASSERT_EQ(saveWeights(learner, good.c_str()), 0);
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
      {"wrong class word first", "#inputAxon TanhAxon\n" + text, 2, 2},
      {"input count 43", replaced("#inputFile File\n44\n", "#inputFile File\n43\n"), 3, 3},
      {"output count 2", replaced("#desiredFile File\n1\n", "#desiredFile File\n2\n"), 3, 3},
      // A recall network does not read the learning sections, but a file that holds some of
      // them and lacks one is not a whole file of either kind.
      {"no criterion", replaced("#criterion L2Criterion", "#criterio L2Criterion"), 2, 2},
      {"rows out of range",
       replaced("#hidden1Axon TanhAxon\n5 ", "#hidden1Axon TanhAxon\n2000000 "), 2, 2},
      {"taps zero", replaced("#inputAxon LaguarreAxon\n1\n", "#inputAxon LaguarreAxon\n0\n"), 2, 2},
      {"output rows 2", replaced("#outputAxon BiasAxon\n1 ", "#outputAxon BiasAxon\n2 "), 2, 2},
      // The first synapse is read before the hidden layer, so resizing the layer would redraw
      // the synapse's weights from the file: the load refuses the size instead.
      {"hidden rows 3", replaced("#hidden1Axon TanhAxon\n5 ", "#hidden1Axon TanhAxon\n3 "), 2, 2},
      {"empty", "", 2, 2},
  };
  for (const auto& c : cases) {
    const std::string path = scratch.file("case.wts");
    writeText(path, c.content);
    Handle recall(VESK_KIND_RECALL), learning(VESK_KIND_LEARNING);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(loadWeights(recall, path.c_str()), c.recallCode) << c.name;
    EXPECT_EQ(loadWeights(learning, path.c_str()), c.learningCode) << c.name;
    ::testing::internal::GetCapturedStderr();
    // Whatever the load did, both networks still compute and save; the input search runs on
    // the geometry the load left, before any other set-up.
    double found[44];
    const double target = 1.0;
    EXPECT_EQ(getInput(learning, data.inputs.data(), &target, 1e300, found), 0) << c.name;
    std::vector<double> out(static_cast<std::size_t>(data.rows));
    EXPECT_EQ(getResponse(recall, data.rows, data.inputs.data(), out.data()), 0);
    EXPECT_EQ(getResponse(learning, data.rows, data.inputs.data(), out.data()), 0);
    EXPECT_EQ(saveWeights(learning, scratch.file("after.wts").c_str()), 0) << c.name;
  }
  EXPECT_EQ(loadWeights(learner, scratch.file("missing.wts").c_str()), 1);
}

// Where token index of a section's body stands: its offset and length (the header is token -1).
std::pair<std::size_t, std::size_t> bodyToken(const std::string& text, const std::string& header,
                                              int index) {
  std::size_t at = text.find(header + "\n");
  EXPECT_NE(at, std::string::npos) << header;
  at += header.size();
  for (int k = 0;; ++k) {
    at = text.find_first_not_of(" \n", at);
    const std::size_t end = text.find_first_of(" \n", at);
    if (k == index) return {at, end - at};
    at = end;
  }
}

// A trained learning network of 3 taps, and its file, loaded into fresh networks of 1 tap: files
// that are not whole answer their codes, and a load that fails leaves the geometry it found, its
// first weight layer (and the learning network's duals and rules) as they were; one whose
// component sections are whole but a normalization section is not (3) leaves the file's.
TEST_F(NetworkWeightFile, FilesThatAreNotWholeAreRefusedAndLeaveTheGeometryTheyFound) {
  const DataBlock data(40, 0.0);
  Handle learner(VESK_KIND_LEARNING);
  prepareTrainedNetwork(learner, data, 1);
  const std::string good = scratch.file("good.wts");
  ASSERT_EQ(saveWeights(learner, good.c_str()), 0);
  const std::string text = readText(good);
  const auto withToken = [&](const std::string& header, int index, const std::string& to) {
    const auto token = bodyToken(text, header, index);
    return std::string(text).replace(token.first, token.second, to);
  };
  const auto without = [&](const std::string& header, int index, int count) {
    const auto first = bodyToken(text, header, index);
    const auto last = bodyToken(text, header, index + count - 1);
    return std::string(text).erase(first.first, last.first + last.second - first.first);
  };
  const std::string input = "#inputAxon LaguarreAxon", layer = "#hidden1Synapse FullSynapse";
  const std::string inputs = "#inputFile File", outputs = "#desiredFile File";
  // The input section's tokens: taps, rows, columns, active, 44, mu[0..43], 132, memory.
  const int mu = 5, memory = 50;
  const struct {
    const char* name;
    std::string content;
    int32_t recallCode, learningCode;
    const char* message;
  } cases[] = {
      {"first layer with 659 of its 660 weights", without(layer, 660, 1), 2, 2, ""},
      {"a weight written 1.0x", withToken(layer, 1, "1.0x"), 2, 2, ""},
      {"a weight count of 661", withToken(layer, 0, "661"), 2, 2, ""},
      {"a memory count of 131", withToken(input, memory - 1, "131"), 2, 2, ""},
      {"a memory value cut off", without(input, memory + 131, 1), 2, 2, ""},
      {"taps 1000000 in a short file", withToken(input, 0, "1000000"), 2, 2,
       "Number of taps in TDNNAxon out of range. Read 1000000, more than the file has values "
       "for."},
      {"mu 1", withToken(input, mu, "1.0000000000000000e+00"), 2, 2,
       "Memory parameter in LaguarreAxon out of range. Read 1, valid range is above -1 and below "
       "1."},
      {"mu -1.5", withToken(input, mu + 43, "-1.5"), 2, 2,
       "Memory parameter in LaguarreAxon out of range. Read -1.5, valid range is above -1 and "
       "below 1."},
      {"mu nan", withToken(input, mu + 1, "nan"), 2, 2, "Memory parameter in LaguarreAxon"},
      {"control without its last flag", without("#control DynamicControl", 4, 1), 2, 2, ""},
      {"a velocity count of 659", withToken("#hidden1SynapseBackpropGradient Momentum", 0, "659"),
       0, 2, ""},
      {"a gradient written 0x", withToken("#hidden1SynapseBackprop BackFullSynapse", 3, "0x"), 2, 2,
       ""},
      {"desired scale 0", withToken(outputs, 1, "0"), 3, 3, ""},
      {"input scale inf", withToken(inputs, 1, "inf"), 3, 3, ""},
      {"input offset nan", withToken(inputs, 88, "nan"), 3, 3, ""},
      {"input section with 43 pairs", without(inputs, 87, 2), 3, 3, ""},
      {"cut inside the last header", text.substr(0, text.find(outputs) + 15), 2, 2, ""},
  };
  for (const auto& c : cases) {
    const std::string path = scratch.file("case.wts");
    writeText(path, c.content);
    for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
      const std::string name = std::string(c.name) + " kind " + std::to_string(kind);
      Handle network(kind);
      VeskRecallNetwork& loaded = object(network);
      const FullSynapse& first = loaded.hidden1Synapse();
      const std::vector<double> before(first.weights, first.weights + first.weightCount);
      ::testing::internal::CaptureStderr();
      const int32_t code = loadWeights(network, path.c_str());
      const std::string message = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(code, kind == VESK_KIND_RECALL ? c.recallCode : c.learningCode) << name;
      EXPECT_NE(message.find(c.message), std::string::npos) << name << ": " << message;
      // A message is a line of its own, so the next one (or the host's output) starts afresh.
      if (!message.empty()) {
        EXPECT_EQ(message.back(), '\n') << name;
      }
      if (code == VESK_BAD_NORMALIZATION) {
        // The component sections were read whole and stand, the file's 3 taps included; the
        // fresh network's normalization (none) stays.
        EXPECT_EQ(loaded.inputAxon().taps, 3) << name;
        EXPECT_EQ(first.weightCount, 660) << name;
        EXPECT_FALSE(loaded.hasInputNormalization()) << name;
        EXPECT_FALSE(loaded.hasOutputNormalization()) << name;
      } else if (code != 0) {
        EXPECT_EQ(loaded.inputAxon().taps, 1) << name;
        EXPECT_EQ(loaded.inputAxon().activityLength, 44) << name;
        ASSERT_EQ(first.weightCount, 220) << name;
        EXPECT_EQ(std::vector<double>(first.weights, first.weights + 220), before) << name;
        if (kind == VESK_KIND_LEARNING) {
          VeskLearningNetwork& learning = static_cast<VeskLearningNetwork&>(loaded);
          EXPECT_EQ(learning.hidden1SynapseBackprop().weightCount, 220) << name;
          EXPECT_EQ(learning.rule(1).getVelocityCount(), 220) << name;
          EXPECT_EQ(learning.inputAxonBackprop().peCount, 44) << name;
        }
      }
      for (int32_t i = 0; i < loaded.inputAxon().weightCount; ++i) {
        EXPECT_LT(std::fabs(loaded.inputAxon().weights[i]), 1.0) << name;
      }
      // The network computes finite outputs and saves a file that loads back.
      const std::vector<double> responses = fixtures::responses(network, data);
      for (double y : responses) EXPECT_TRUE(std::isfinite(y)) << name;
      const std::string saved = scratch.file("saved.wts");
      ASSERT_EQ(saveWeights(network, saved.c_str()), 0) << name;
      Handle reloaded(kind);
      EXPECT_EQ(loadWeights(reloaded, saved.c_str()), 0) << name;
    }
  }
}

TEST_F(NetworkWeightFile, NormalizationSectionsSwitchTheMappingsOnAndOff) {
  Handle learner(VESK_KIND_LEARNING);
  const DataBlock data(30, 0.0);
  train(learner, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
  const std::string both = scratch.file("both.wts"), none = scratch.file("none.wts");
  saveWeights(learner, both.c_str());
  Handle recall(VESK_KIND_RECALL);
  ASSERT_EQ(loadWeights(recall, both.c_str()), 0);
  EXPECT_TRUE(object(recall).hasInputNormalization());
  EXPECT_TRUE(object(recall).hasOutputNormalization());
  const VeskRecallNetwork& trained = object(learner);
  for (int i = 0; i < 44; ++i) {
    // "%21.15e" keeps 16 significant digits.
    EXPECT_NEAR(object(recall).inputScale()[i], trained.inputScale()[i],
                1e-15 * std::fabs(trained.inputScale()[i]));
  }
  // A count of 43 leaves the flag as it was before the load.
  const std::string text = readText(both);
  std::string bad = text;
  bad.replace(bad.find("#inputFile File\n44"), 18, "#inputFile File\n43");
  writeText(scratch.file("bad.wts"), bad);
  EXPECT_EQ(loadWeights(recall, scratch.file("bad.wts").c_str()), 3);
  EXPECT_TRUE(object(recall).hasInputNormalization());

  removeOutputNormalization(learner);
  saveWeights(learner, none.c_str());
  EXPECT_EQ(readText(none).find("#desiredFile"), std::string::npos);
  ASSERT_EQ(loadWeights(recall, none.c_str()), 0);
  EXPECT_TRUE(object(recall).hasInputNormalization());
  EXPECT_FALSE(object(recall).hasOutputNormalization());
  removeInputNormalization(learner);
  saveWeights(learner, none.c_str());
  ASSERT_EQ(loadWeights(recall, none.c_str()), 0);
  EXPECT_FALSE(object(recall).hasInputNormalization());
}

TEST_F(NetworkWeightFile, AnOutputEqualToTheOffsetReadsZero) {
  // The default memory keeps no history: the same row always gives the same raw output.
  Handle recall(VESK_KIND_RECALL);
  const DataBlock row(1, 0.0);
  double raw = 0;
  getResponse(recall, 1, row.inputs.data(), &raw);
  const std::string path = scratch.file("offset.wts");
  saveWeights(recall, path.c_str());
  char section[128];
  std::snprintf(section, sizeof section, "#desiredFile File\n1\n%21.15e %21.15e\n0\n", 2.0, raw);
  writeText(path, readText(path) + section);
  ASSERT_EQ(loadWeights(recall, path.c_str()), 0);
  double mapped = 1;
  getResponse(recall, 1, row.inputs.data(), &mapped);
  EXPECT_NEAR(mapped, 0.0, 1e-15);
}

TEST_F(NetworkWeightFile, OldVersionsSkipTheBlocksTheyDidNotHave) {
  const DataBlock data(200, 0.0);
  Handle trained(VESK_KIND_LEARNING);
  prepareTrainedNetwork(trained, data, 2);
  const std::string path = scratch.file("net.wts");
  saveWeights(trained, path.c_str());
  const std::string text = readText(path);
  for (const char* version : {"123", "241"}) {
    std::string old = text;
    old.replace(old.find("243"), 3, version);
    writeText(scratch.file("old.wts"), old);
    Handle learner(VESK_KIND_LEARNING);
    // Version 123 files carry no memory or velocity blocks, so the reader misaligns on this
    // file's blocks; what matters is that it reads the version's layout and stays usable.
    const int32_t code = loadWeights(learner, scratch.file("old.wts").c_str());
    EXPECT_TRUE(code == 0 || code == 2) << version;
    EXPECT_EQ(object(learner).weightFileVersion(), std::stoi(version));
    std::vector<double> out(static_cast<std::size_t>(data.rows));
    EXPECT_EQ(getResponse(learner, data.rows, data.inputs.data(), out.data()), 0);
  }
}

TEST_F(NetworkWeightFile, ATapCountChangeKeepsWhatTheFileHolds) {
  const DataBlock data(200, 0.0);
  Handle threeTaps(VESK_KIND_LEARNING);
  prepareTrainedNetwork(threeTaps, data, 2);
  const std::string path = scratch.file("three.wts"), again = scratch.file("again.wts");
  ASSERT_EQ(saveWeights(threeTaps, path.c_str()), 0);
  Handle oneTap(VESK_KIND_LEARNING);
  ASSERT_EQ(loadWeights(oneTap, path.c_str()), 0);
  ASSERT_EQ(saveWeights(oneTap, again.c_str()), 0);
  EXPECT_EQ(readText(again), readText(path));
  // The input search runs on the file's geometry straight after the load.
  double result[44];
  const double desired = 1.0;
  EXPECT_EQ(getInput(oneTap, data.inputs.data(), &desired, 1e300, result), 0);
}

TEST_F(NetworkWeightFile, SavingToAFullDeviceAnswersOneAndLeavesTheDevice) {
  Handle net(VESK_KIND_RECALL);
#if !defined(_WIN32)  // Windows has no device that reports a full disk
  EXPECT_EQ(saveWeights(net, "/dev/full"), 1);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
#endif
  EXPECT_EQ(saveWeights(net, scratch.file("no/such/dir.wts").c_str()), 1);
}

TEST_F(NetworkWeightFile, ACommaDecimalLocaleWritesAndReadsTheSameFile) {
  Handle net(VESK_KIND_LEARNING);
  const DataBlock data(30, 0.0);
  train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
  const std::string plain = scratch.file("plain.wts"), local = scratch.file("local.wts");
  ASSERT_EQ(saveWeights(net, plain.c_str()), 0);
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "German_Germany.1252") == nullptr) {
    GTEST_SKIP() << "no German locale";
  }
  const int32_t saveCode = saveWeights(net, local.c_str());
  Handle reloaded(VESK_KIND_LEARNING);
  const int32_t loadCode = loadWeights(reloaded, plain.c_str());
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(saveCode, 0);
  EXPECT_EQ(loadCode, 0);
  EXPECT_EQ(readText(local), readText(plain));
  EXPECT_EQ(fixtures::responses(reloaded, data), fixtures::responses(net, data));
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// Equal, or both NaN: what "the same responses" means where a value makes them NaN.
bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    if (a[i] == 0.0 && std::signbit(a[i]) != std::signbit(b[i])) return false;
  }
  return true;
}

// Every extreme double (the largest, the smallest normal, the smallest subnormal, negative zero,
// with both signs) in a value of every section: each file loads, saves, and its saved file loads
// back into a fresh network of the kind with 0, answers the same responses and saves the same
// text. Coefficients included, where 16 significant digits would not read back as the value.
TEST_F(NetworkWeightFile, ExtremeValuesInEverySectionSurviveASaveAndReload) {
  const DataBlock data(20, 0.0);
  Handle learner(VESK_KIND_LEARNING);
  prepareTrainedNetwork(learner, data, 1);
  const std::string base = scratch.file("extreme-base.wts");
  ASSERT_EQ(saveWeights(learner, base.c_str()), 0);
  const std::string text = readText(base);
  const struct {
    const char* header;
    int token;  // in the body: a value of the section
    bool memoryParameter;
    bool outputScale;
  } places[] = {
      {"#inputAxon LaguarreAxon", 5, true, false},    // mu[0]
      {"#inputAxon LaguarreAxon", 50, false, false},  // memory value 0
      {"#hidden1Synapse FullSynapse", 1, false, false},
      {"#hidden1Axon TanhAxon", 4, false, false},  // bias 0
      {"#outputSynapse FullSynapse", 1, false, false},
      {"#outputAxon BiasAxon", 4, false, false},
      {"#control DynamicControl", 1, false, false},  // early-stop best cost
      {"#inputAxonBackpropGradient Momentum", 1, false, false},
      {"#hidden1SynapseBackprop BackFullSynapse", 1, false, false},
      {"#hidden1SynapseBackpropGradient Momentum", 1, false, false},
      {"#hidden1AxonBackpropGradient Momentum", 1, false, false},
      {"#outputSynapseBackprop BackFullSynapse", 1, false, false},
      {"#outputSynapseBackpropGradient Momentum", 1, false, false},
      {"#outputAxonBackpropGradient Momentum", 1, false, false},
      {"#inputFile File", 1, false, false},  // scale of channel 0
      {"#inputFile File", 2, false, false},  // offset of channel 0
      {"#desiredFile File", 1, false, true},
      {"#desiredFile File", 2, false, false},
  };
  using limits = std::numeric_limits<double>;
  const double extremes[] = {
      limits::max(),        -limits::max(),        limits::min(), -limits::min(),
      limits::denorm_min(), -limits::denorm_min(), -0.0};
  // Per value, one file with it in every component section, and one per coefficient, so that the
  // responses to a coefficient are not lost among the others' infinities.
  for (double extreme : extremes) {
    std::vector<std::vector<int>> variants{{}};
    for (int p = 0; p < static_cast<int>(std::size(places)); ++p) {
      if (std::string(places[p].header).find(" File") == std::string::npos) {
        variants[0].push_back(p);
      } else {
        variants.push_back({p});
      }
    }
    for (const std::vector<int>& variant : variants) {
      std::string content = text;
      std::string name;
      for (const int p : variant) {
        const auto& place = places[p];
        double value = extreme;
        // A memory parameter lies strictly between -1 and 1, and an output scale is never 0: the
        // largest of those there is the double next to 1.
        if (place.memoryParameter && std::fabs(value) >= 1.0) {
          value = std::copysign(std::nextafter(1.0, 0.0), value);
        }
        if (place.outputScale && value == 0.0) continue;
        char written[40];
        std::snprintf(written, sizeof written, "%.17g", value);
        const auto token = bodyToken(content, place.header, place.token);
        content.replace(token.first, token.second, written);
        name += std::string(place.header) + " token " + std::to_string(place.token) + " = " +
                written + "; ";
      }
      for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
        const std::string path = scratch.file("extreme.wts"), saved = scratch.file("saved.wts"),
                          resaved = scratch.file("resaved.wts");
        writeText(path, content);
        Handle loaded(kind), reloaded(kind);
        ASSERT_EQ(loadWeights(loaded, path.c_str()), 0) << name << " kind " << kind;
        ASSERT_EQ(saveWeights(loaded, saved.c_str()), 0) << name;
        ASSERT_EQ(loadWeights(reloaded, saved.c_str()), 0) << name << " kind " << kind;
        // Saved again before anything runs: a response moves the memory on.
        ASSERT_EQ(saveWeights(reloaded, resaved.c_str()), 0) << name;
        EXPECT_TRUE(readText(saved) == readText(resaved)) << name << " kind " << kind;
        EXPECT_TRUE(
            sameValues(fixtures::responses(loaded, data), fixtures::responses(reloaded, data)))
            << name << " kind " << kind;
      }
    }
  }
}

// A channel alternating 0 and 1e-310 has a range so narrow that its scale, 1.8 / 1e-310, is no
// double: train refuses the run with 3 and changes nothing, neither direction's coefficients
// nor any weight; a file saved afterwards still loads back.
TEST_F(NetworkWeightFile, TrainingOnARangeTooNarrowForItsScaleAnswersThreeAndChangesNothing) {
  const DataBlock data(20, 0.0);
  Handle net(VESK_KIND_LEARNING);
  prepareTrainedNetwork(net, data, 1);
  const std::string before = scratch.file("narrow-before.wts"), after = scratch.file("after.wts");
  ASSERT_EQ(saveWeights(net, before.c_str()), 0);
  for (const bool inInputs : {true, false}) {
    DataBlock narrow(20, 0.0);
    for (int r = 0; r < narrow.rows; ++r) {
      const double v = r % 2 == 0 ? 0.0 : 1e-310;
      if (inInputs) {
        narrow.inputs[static_cast<std::size_t>(r) * 44 + 7] = v;
      } else {
        narrow.desired[static_cast<std::size_t>(r)] = v;
      }
    }
    EXPECT_EQ(train(net, 2, narrow.rows, narrow.inputs.data(), narrow.desired.data(), 0, nullptr,
                    nullptr),
              VESK_COEFFICIENTS_NOT_FINITE)
        << (inInputs ? "inputs" : "desired");
    ASSERT_EQ(saveWeights(net, after.c_str()), 0);
    EXPECT_TRUE(readText(after) == readText(before)) << (inInputs ? "inputs" : "desired");
  }
  // With the coefficients kept as they are, the same block trains.
  setAutoComputeInputNormCoeff(net, 0);
  setAutoComputeOutputNormCoeff(net, 0);
  DataBlock narrow(20, 0.0);
  for (int r = 0; r < narrow.rows; ++r)
    narrow.inputs[static_cast<std::size_t>(r) * 44] = r % 2 * 1e-310;
  EXPECT_EQ(
      train(net, 1, narrow.rows, narrow.inputs.data(), narrow.desired.data(), 0, nullptr, nullptr),
      0);
  ASSERT_EQ(saveWeights(net, after.c_str()), 0);
  Handle reloaded(VESK_KIND_LEARNING);
  EXPECT_EQ(loadWeights(reloaded, after.c_str()), 0);
}

}  // namespace
}  // namespace vesk
