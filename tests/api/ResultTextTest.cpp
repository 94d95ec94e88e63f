// The header's texts of the result codes: each function's own meaning where a number means
// something particular for it, the general meaning elsewhere, and the texts of codes that real
// calls return.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk/vesk.h"

namespace {

// A null function asks for the general text of a code. The texts are compared by content, so they
// need not be the same pointers as the library's.
struct TextCase {
  const char* function;
  int32_t code;
  const char* text;
};

// The same number can read differently per function: 2 is a failed save for train, a short buffer
// for getBestWeightsPathName and an unsupported feature when no function is given. An unknown
// function name gets the general text, and a code that has neither kind of text, such as 5 for
// train, gives the unknown text.
TEST(ResultText, NamesEachFunctionsOwnMeaning) {
  const std::vector<TextCase> cases = {
      {"createNetwork", 0, "success"},
      {"createNetwork", 1, "unrecognised network kind"},
      {"createNetwork", 3, "network kind 2 is not provided by this library"},
      {"createNetwork", -1, "out of memory"},
      {"loadWeights", 1, "the weight file cannot be opened"},
      {"loadWeights", 2, "a network section is missing, sized wrongly or unreadable"},
      {"loadWeights", 3, "a normalization section disagrees with the network"},
      {"saveWeights", 1, "the weight file cannot be written"},
      {"train", 1, "not available on a recall network"},
      {"train", 2, "training ran, but the last best-weights save failed"},
      {"train", 3,
       "the rows are not a multiple of the samples per exemplar, or the normalization "
       "coefficients computed from them are not finite"},
      {"train", 4, "the epoch count is zero or negative"},
      {"getBestWeightsPathName", 2, "the buffer is too small"},
      {"setBestWeightsPathName", -3, "the path is longer than 254 bytes"},
      {"getCostData", 2, "no costs recorded yet"},
      {"getCrossValidationCostData", 2, "no cross-validation costs recorded yet"},
      {"seedRandom", 1, "not available on a recall network"},
      {"getInput", 1, "not available on a recall network"},
      {"getMAPE", 1, "not available on a recall network"},
      {"getMAPE", 2, "not supported by this network design"},
      {"getResponse", -2, "internal error in the library"},
      {nullptr, 2, "not supported by this network design"},
      {"noSuchFunction", 1, "not available on a recall network"},
      {"train", 5, "unknown result code"},
      {nullptr, -4, "unknown result code"},
  };
  for (const TextCase& c : cases) {
    // The failure message replaces a null name with NULL, because streaming a null char pointer is
    // undefined.
    EXPECT_STREQ(veskResultText(c.function, c.code), c.text)
        << (c.function ? c.function : "NULL") << " " << c.code;
  }
}

TEST(ResultText, PathLimitInTheTextIsTheHeadersLimit) {
  // Looks for the constant's digits inside the text, so raising the limit to 300 without rewording
  // the message fails here.
  EXPECT_NE(std::string(veskResultText("setBestWeightsPathName", VESK_PATH_TOO_LONG))
                .find(std::to_string(VESK_MAX_PATH_LENGTH)),
            std::string::npos);
}

// Codes that calls really return, with the text a host would print for them.
TEST(ResultText, DescribesCodesThatCallsReturn) {
  VeskHandle recall = nullptr;
  VeskHandle learning = nullptr;
  ASSERT_EQ(createNetwork(&recall, VESK_KIND_RECALL), VESK_OK);
  ASSERT_EQ(createNetwork(&learning, VESK_KIND_LEARNING), VESK_OK);
  // Passed only to createNetwork calls that are expected to fail, so it is not destroyed at the
  // end.
  VeskHandle unused = nullptr;
  // Two bytes cannot hold the eight characters of best.wts, which forces the short-buffer result.
  char small[2] = {};
  int32_t length = 0;
  double costs[1] = {};
  const double inputs[44] = {};
  const double desired[1] = {};
  // The path has to be set before the table is built, since the getBestWeightsPathName entry needs
  // a name that is too long for its buffer.
  ASSERT_EQ(setBestWeightsPathName(learning, "best.wts"), VESK_OK);
  struct Returned {
    const char* function;
    int32_t code;
    const char* text;
  };
  // The calls run in list order while the vector is built. Both train calls are refused before
  // getCostData runs, so the learning network still has no costs to report.
  const std::vector<Returned> returned = {
      {"createNetwork", createNetwork(&unused, 2),
       "network kind 2 is not provided by this library"},
      {"createNetwork", createNetwork(&unused, 7), "unrecognised network kind"},
      {"loadWeights", loadWeights(recall, "/nonexistent/dir/net.wts"),
       "the weight file cannot be opened"},
      {"train", train(recall, 1, 1, inputs, desired, 0, nullptr, nullptr),
       "not available on a recall network"},
      {"train", train(learning, 0, 1, inputs, desired, 0, nullptr, nullptr),
       "the epoch count is zero or negative"},
      {"getCostData", getCostData(learning, costs), "no costs recorded yet"},
      {"getBestWeightsPathName", getBestWeightsPathName(learning, small, 2, &length),
       "the buffer is too small"},
      {"setUpdateMethod", setUpdateMethod(learning, 0), "not supported by this network design"},
  };
  for (const Returned& r : returned) {
    // The code itself is not compared: a call that returns a different code shows up here as a
    // different text.
    EXPECT_STREQ(veskResultText(r.function, r.code), r.text) << r.function;
  }
  destroyNetwork(learning);
  destroyNetwork(recall);
}

}  // namespace
