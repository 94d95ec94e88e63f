// The exported interface as a host sees it: kinds, result codes of the reserved and training
// operations on both kinds, the settings' byte-exact flags and the path buffer rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vesk/vesk.h"

namespace {

// Receives whatever a reserved operation might write. The scalars start at values no operation
// would plausibly report, so a later comparison shows whether a call stored anything. -12345.5 is
// exact in binary, which makes an equality check on the double sound. mask and block are only
// handed in as input data, to setInputDataMask and getMAPE, and are not compared afterwards.
struct Outputs {
  int32_t i = -12345;
  double d = -12345.5;
  VeskBool b = 0xA5;
  int32_t mask[44] = {};
  double block[44 * 4] = {};
};

// Does nothing when called. It gives setOnEpochEndedFunctionPointer a real, non-null address with
// the calling convention the interface declares, so the result code cannot be put down to a null
// argument.
void VESK_CALL epochEnded() {}

// One table row. The lambda behind call hides the differing signatures of the exported functions,
// so a single loop can run them all; name only labels a failure.
struct ReservedCall {
  const char* name;
  std::function<int32_t(VeskHandle, Outputs&)> call;
};

// The table is a function-local static, built on the first call and shared by reference
// afterwards. Setters get small fixed arguments such as 3 or 0.25, while getters are pointed at
// the member of out that matches their type. A row added or removed here also needs the expected
// count changed in ReservedOperationsAnswerByKindAndWriteNothing.
const std::vector<ReservedCall>& reservedCalls() {
  static const std::vector<ReservedCall> calls = {
      {"setUpdateMethod",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setUpdateMethod(h, 3); }},
      {"getUpdateMethod",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getUpdateMethod(h, &out.i); }},
      {"setCustomExemplarsPerUpdate",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setCustomExemplarsPerUpdate(h, 3);
       }},
      {"getCustomExemplarsPerUpdate",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return getCustomExemplarsPerUpdate(h, &out.i);
       }},
      {"getGradient",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getGradient(h, 3, &out.d); }},
      {"setNumberOfInputs",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setNumberOfInputs(h, 3); }},
      {"setNumberOfOutputs",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setNumberOfOutputs(h, 3); }},
      {"getNumberOfHiddenLayers",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return getNumberOfHiddenLayers(h, &out.i);
       }},
      {"setNumberOfHiddenLayerPEs",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setNumberOfHiddenLayerPEs(h, 3, 3);
       }},
      {"getNumberOfHiddenLayerPEs",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return getNumberOfHiddenLayerPEs(h, 3, &out.i);
       }},
      {"getNumberOfStepSizes",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getNumberOfStepSizes(h, &out.i); }},
      {"setStepSize",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setStepSize(h, 3, 0.25); }},
      {"getStepSize",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getStepSize(h, 3, &out.d); }},
      {"bumpStepSizes",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return bumpStepSizes(h, 0.25); }},
      {"getNumberOfMomentums",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getNumberOfMomentums(h, &out.i); }},
      {"setMomentum",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setMomentum(h, 3, 0.25); }},
      {"getMomentum",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getMomentum(h, 3, &out.d); }},
      {"setSamplesPerExemplar",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setSamplesPerExemplar(h, 3); }},
      {"getSamplesPerExemplar",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return getSamplesPerExemplar(h, &out.i);
       }},
      {"setSamplesPerExemplarBackprop",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setSamplesPerExemplarBackprop(h, 3);
       }},
      {"getSamplesPerExemplarBackprop",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return getSamplesPerExemplarBackprop(h, &out.i);
       }},
      {"isDynamicNetwork",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return isDynamicNetwork(h, &out.b); }},
      {"getNumberOfTDNNAxons",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getNumberOfTDNNAxons(h, &out.i); }},
      {"setNumberOfTDNNAxonTaps",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setNumberOfTDNNAxonTaps(h, 3, 3);
       }},
      {"getNumberOfTDNNAxonTaps",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return getNumberOfTDNNAxonTaps(h, 3, &out.i);
       }},
      {"setOnEpochEndedFunctionPointer",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setOnEpochEndedFunctionPointer(h, &epochEnded);
       }},
      {"getCurrentCost",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getCurrentCost(h, &out.d); }},
      {"getCurrentCrossValidationCost",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return getCurrentCrossValidationCost(h, &out.d);
       }},
      {"setInputDataMask",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setInputDataMask(h, out.mask); }},
      {"getInputDataMask",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getInputDataMask(h, &out.i); }},
      {"removeInputDataMask",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return removeInputDataMask(h); }},
      {"setUseRecencyOfObservationScaling",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setUseRecencyOfObservationScaling(h, 1);
       }},
      {"setUseDirectionOfChangeScaling",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setUseDirectionOfChangeScaling(h, 1);
       }},
      {"setUseMagnitudeOfChangeScaling",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setUseMagnitudeOfChangeScaling(h, 1);
       }},
      {"setSmallChangeScale",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setSmallChangeScale(h, 0.25); }},
      {"setLargeChangeScale",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setLargeChangeScale(h, 0.25); }},
      {"setRightDirectionScale",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setRightDirectionScale(h, 0.25); }},
      {"setWrongDirectionScale",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setWrongDirectionScale(h, 0.25); }},
      {"setSmallChangeRightDirectionScale",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setSmallChangeRightDirectionScale(h, 0.25);
       }},
      {"setLargeChangeRightDirectionScale",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setLargeChangeRightDirectionScale(h, 0.25);
       }},
      {"setSmallChangeWrongDirectionScale",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setSmallChangeWrongDirectionScale(h, 0.25);
       }},
      {"setLargeChangeWrongDirectionScale",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) {
         return setLargeChangeWrongDirectionScale(h, 0.25);
       }},
      {"setDiscountRate",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setDiscountRate(h, 0.25); }},
      {"setDataPreDifferenced",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setDataPreDifferenced(h, 1); }},
      {"setGradientDescentMethod",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setGradientDescentMethod(h, 3); }},
      {"getGradientDescentMethod",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return getGradientDescentMethod(h, &out.i); }},
      {"setOutputLayerTransferFunction",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return setOutputLayerTransferFunction(h, 3); }},
      {"getOutputLayerTransferFunction",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return getOutputLayerTransferFunction(h, &out.i); }},
      {"setHiddenLayerTransferFunction",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return setHiddenLayerTransferFunction(h, 3, 3); }},
      {"getHiddenLayerTransferFunction",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return getHiddenLayerTransferFunction(h, 3, &out.i); }},
      {"setHiddenLayerBeta",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setHiddenLayerBeta(h, 3, 0.25); }},
      {"getHiddenLayerBeta",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return getHiddenLayerBeta(h, 3, &out.d); }},
      {"setOutputLayerBeta",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return setOutputLayerBeta(h, 0.25); }},
      {"getOutputLayerBeta",
       [](VeskHandle h, [[maybe_unused]] Outputs& out) { return getOutputLayerBeta(h, &out.d); }},
      {"setHiddenLayerBiasVariance",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return setHiddenLayerBiasVariance(h, 3, 0.25); }},
      {"getHiddenLayerBiasVariance",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return getHiddenLayerBiasVariance(h, 3, &out.d); }},
      {"setOutputLayerBiasVariance",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return setOutputLayerBiasVariance(h, 0.25); }},
      {"getOutputLayerBiasVariance",
       [](VeskHandle h,
          [[maybe_unused]] Outputs& out) { return getOutputLayerBiasVariance(h, &out.d); }},
      {"getMAPE",
       [](VeskHandle h, [[maybe_unused]] Outputs&
                            out) { return getMAPE(h, 3, out.block, out.block, 3, &out.d); }},
  };
  return calls;
}

// Ties one handle to a scope, so the network is destroyed even when a failing ASSERT leaves the
// test early. Each object is the sole owner of its handle: a copy would destroy the same network a
// second time.
class Network {
 public:
  // Uses EXPECT because the ASSERT macros return from the function and cannot be used in a
  // constructor. A failed creation is therefore reported but the test goes on, with handle still
  // null if createNetwork stored nothing; the member's initializer runs before this body.
  explicit Network(int32_t kind) { EXPECT_EQ(createNetwork(&handle, kind), VESK_OK); }
  ~Network() { destroyNetwork(handle); }
  VeskHandle handle = nullptr;
};

// Pins the number a host reads to identify the interface, so changing it has to be a deliberate
// edit here as well. Starting from 0 proves that the call wrote the value.
TEST(Exports, VersionIs501) {
  int32_t version = 0;
  EXPECT_EQ(getVersionNumber(&version), VESK_OK);
  EXPECT_EQ(version, 501);
}

// A refused kind must not only return its code but also leave the caller's variable as it was, so
// a host never mistakes a leftover value for a new network.
TEST(Exports, UnknownKindsLeaveTheHandleUntouched) {
  const struct {
    int32_t kind;
    int32_t expected;
  } cases[] = {{2, 3}, {5, 1}, {-1, 1}, {3, 1}, {1000, 1}};
  for (const auto& c : cases) {
    // An arbitrary non-null pattern that is only compared, never dereferenced. A plain variable is
    // used in place of the Network class, whose destructor would pass this pattern to
    // destroyNetwork.
    VeskHandle handle = reinterpret_cast<VeskHandle>(0x1234);
    EXPECT_EQ(createNetwork(&handle, c.kind), c.expected) << "kind " << c.kind;
    EXPECT_EQ(handle, reinterpret_cast<VeskHandle>(0x1234)) << "kind " << c.kind;
  }
}

// The destructor of Network depends on this: after a failed creation it passes a null handle.
TEST(Exports, DestroyingNoNetworkDoesNothing) { EXPECT_EQ(destroyNetwork(nullptr), VESK_OK); }

// Both kinds must report the same sizes, 44 inputs and 1 output. The variables start at 0 in each
// round, so neither check can pass on a value left by the other kind.
TEST(Exports, BothKindsReportTheirGeometry) {
  for (int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
    Network network(kind);
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(getInputOutputInfo(network.handle, &inputs, &outputs), VESK_OK);
    EXPECT_EQ(inputs, 44);
    EXPECT_EQ(outputs, 1);
  }
}

// Runs the whole table against each kind. The code tells a host which kind it holds, 1 for recall
// and 2 for learning, and in both cases the outputs must keep their starting values.
TEST(Exports, ReservedOperationsAnswerByKindAndWriteNothing) {
  // Stops the test when a row was lost or added unnoticed, since the loop below would pass just as
  // well over a shorter table.
  ASSERT_EQ(reservedCalls().size(), 59u);
  for (int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
    // Lives for one round of the loop, so the recall network is destroyed before the learning one
    // is created. Within a round all rows run on the same network in table order, which means that
    // a setter called earlier must not change the answer of its getter.
    Network network(kind);
    const int32_t expected = kind == VESK_KIND_RECALL ? 1 : 2;
    for (const ReservedCall& reserved : reservedCalls()) {
      // Fresh for every row, so a stray write is reported under the name of the call that made it
      // and does not spill over into the next rows.
      Outputs out;
      EXPECT_EQ(reserved.call(network.handle, out), expected) << reserved.name << " kind " << kind;
      EXPECT_EQ(out.i, -12345) << reserved.name;
      EXPECT_EQ(out.d, -12345.5) << reserved.name;
      EXPECT_EQ(out.b, 0xA5) << reserved.name;
    }
  }
}

// Calls the training, normalization and settings operations on a recall network and expects one
// common result code from them all, with nothing written to the outputs.
TEST(Exports, RecallNetworkAnswersOneToEveryTrainingOperation) {
  Network network(VESK_KIND_RECALL);
  VeskHandle h = network.handle;
  double d = 7.0;
  int32_t i = 7;
  VeskBool b = 7;
  char buffer[8] = "x";
  // The elements of a braced list are evaluated from left to right, so the calls run in the order
  // written. The first two show that the refusal does not depend on the arguments: train gets null
  // data once with 5 epochs and 10 rows, once with 0 epochs and -3 rows.
  const int32_t results[] = {train(h, 5, 10, nullptr, nullptr, 0, nullptr, nullptr),
                             train(h, 0, -3, nullptr, nullptr, 0, nullptr, nullptr),
                             setBestCost(h, 1.0),
                             getBestCost(h, &d),
                             getEpochOfBestCost(h, &i),
                             getNumberOfEpochsTrained(h, &i),
                             getCostData(h, &d),
                             getCrossValidationCostData(h, &d),
                             setBestWeightsPathName(h, "a"),
                             getBestWeightsPathName(h, buffer, 8, &i),
                             setSaveBestWeightsEnabled(h, 1),
                             getSaveBestWeightsEnabled(h, &b),
                             setSaveBestWeightsForTraining(h, 1),
                             getSaveBestWeightsForTraining(h, &b),
                             setCrossValidationEnabled(h, 1),
                             getCrossValidationEnabled(h, &b),
                             setAutoComputeInputNormCoeff(h, 1),
                             getAutoComputeInputNormCoeff(h, &b),
                             setAutoComputeOutputNormCoeff(h, 1),
                             getAutoComputeOutputNormCoeff(h, &b),
                             removeInputNormalization(h),
                             removeOutputNormalization(h),
                             setInputNormMin(h, 1),
                             getInputNormMin(h, &d),
                             setInputNormMax(h, 1),
                             getInputNormMax(h, &d),
                             setOutputNormMin(h, 1),
                             getOutputNormMin(h, &d),
                             setOutputNormMax(h, 1),
                             getOutputNormMax(h, &d),
                             setNormalizeInputByChannel(h, 1),
                             getNormalizeInputByChannel(h, &b),
                             setNormalizeOutputByChannel(h, 1),
                             getNormalizeOutputByChannel(h, &b),
                             seedRandom(h, 1),
                             getInput(h, nullptr, nullptr, 0.1, nullptr)};
  // The bound follows the array, so a call can be added without touching the loop. The number in
  // the message is the zero-based place in the list: call 0 is the first train and call 3 is
  // getBestCost.
  for (std::size_t k = 0; k < sizeof results / sizeof results[0]; ++k) {
    EXPECT_EQ(results[k], VESK_NOT_AVAILABLE) << "call " << k;
  }
  // The getters share these four variables, so a failure here shows that some call wrote its
  // output but not which one.
  EXPECT_EQ(d, 7.0);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(b, 7);
  EXPECT_STREQ(buffer, "x");
}

// A flag is stored as the byte the host passed, not reduced to 0 or 1.
TEST(Exports, FlagsKeepTheExactByte) {
  Network network(VESK_KIND_LEARNING);
  VeskHandle h = network.handle;
  // Pairs each setter with its getter through plain function pointers, which works because all
  // seven pairs have the same two signatures.
  const struct {
    const char* name;
    int32_t (*set)(VeskHandle, VeskBool);
    int32_t (*get)(VeskHandle, VeskBool*);
  } flags[] = {
      {"saveBestWeightsEnabled", setSaveBestWeightsEnabled, getSaveBestWeightsEnabled},
      {"saveBestWeightsForTraining", setSaveBestWeightsForTraining, getSaveBestWeightsForTraining},
      {"crossValidationEnabled", setCrossValidationEnabled, getCrossValidationEnabled},
      {"autoComputeInput", setAutoComputeInputNormCoeff, getAutoComputeInputNormCoeff},
      {"autoComputeOutput", setAutoComputeOutputNormCoeff, getAutoComputeOutputNormCoeff},
      {"normalizeInputByChannel", setNormalizeInputByChannel, getNormalizeInputByChannel},
      {"normalizeOutputByChannel", setNormalizeOutputByChannel, getNormalizeOutputByChannel},
  };
  for (const auto& flag : flags) {
    // 2 and 0xFF are the telling values: a setter that turned its argument into a truth value
    // would give back 1 for both, and the comparison would fail.
    for (VeskBool byte : {VeskBool{0}, VeskBool{1}, VeskBool{2}, VeskBool{0xFF}}) {
      // Differs from all four bytes under test, so a getter that returned VESK_OK without writing
      // could not pass.
      VeskBool read = 0x5A;
      EXPECT_EQ(flag.set(h, byte), VESK_OK);
      EXPECT_EQ(flag.get(h, &read), VESK_OK);
      EXPECT_EQ(read, byte) << flag.name;
    }
  }
}

// Reads settings from a network on which nothing has been set or trained. A host that never calls
// the setters depends on these values, so a changed default shows up here.
TEST(Exports, LearningDefaultsAreThoseOfTheDesign) {
  Network network(VESK_KIND_LEARNING);
  VeskHandle h = network.handle;
  VeskBool b = 0x5A;
  double d = 0;
  getSaveBestWeightsEnabled(h, &b);
  EXPECT_EQ(b, 0);
  getSaveBestWeightsForTraining(h, &b);
  EXPECT_EQ(b, 1);
  getCrossValidationEnabled(h, &b);
  EXPECT_EQ(b, 0);
  getAutoComputeInputNormCoeff(h, &b);
  EXPECT_EQ(b, 1);
  getNormalizeOutputByChannel(h, &b);
  EXPECT_EQ(b, 1);
  getInputNormMin(h, &d);
  // Compared for exact equality, which holds only while the default is the same double as the
  // literal; a value computed with rounding could miss it.
  EXPECT_EQ(d, -0.9);
  getOutputNormMax(h, &d);
  EXPECT_EQ(d, 0.9);
  int32_t epochs = -1;
  EXPECT_EQ(getNumberOfEpochsTrained(h, &epochs), VESK_OK);
  EXPECT_EQ(epochs, 0);
  // The 42.0 is there to be kept. With no epoch trained there is no cost history, so both getters
  // must answer 2 and leave the array alone, and one element is enough.
  double costs[1] = {42.0};
  EXPECT_EQ(getCostData(h, costs), 2);
  EXPECT_EQ(getCrossValidationCostData(h, costs), 2);
  EXPECT_EQ(costs[0], 42.0);
}

// The reported length counts characters without the terminator, so a host needs a buffer of length
// + 1 bytes. The three calls cover a pure length query, an exact fit and a buffer one byte short.
TEST(Exports, BestWeightsPathBufferRules) {
  Network network(VESK_KIND_LEARNING);
  VeskHandle h = network.handle;
  ASSERT_EQ(setBestWeightsPathName(h, "best.wts"), VESK_OK);  // 8 characters
  int32_t length = -1;
  // A null buffer of size 0 is a valid way to ask for the length before allocating, and it
  // succeeds.
  EXPECT_EQ(getBestWeightsPathName(h, nullptr, 0, &length), VESK_OK);
  EXPECT_EQ(length, 8);

  // Eight characters plus the terminator: the smallest buffer that is accepted.
  char exact[9];
  length = -1;
  EXPECT_EQ(getBestWeightsPathName(h, exact, 9, &length), VESK_OK);
  EXPECT_STREQ(exact, "best.wts");
  EXPECT_EQ(length, 8);

  // Room for the eight characters but not for the terminator. The call answers 2 and copies no
  // part of the path, yet still reports 8, so the host can retry with 9 bytes.
  char shortBuffer[8] = "unset";
  // Reset before each call, so the 8 has to come from this call and not from the one before.
  length = -1;
  EXPECT_EQ(getBestWeightsPathName(h, shortBuffer, 8, &length), 2);
  EXPECT_STREQ(shortBuffer, "unset");
  EXPECT_EQ(length, 8);
}

// An overlong path is neither cut to fit nor allowed to clear the stored one, and the refusal does
// not stop a later valid path from being accepted.
TEST(Exports, OverlongBestWeightsPathIsRefusedWhole) {
  Network network(VESK_KIND_LEARNING);
  VeskHandle h = network.handle;
  ASSERT_EQ(setBestWeightsPathName(h, "keep.wts"), VESK_OK);
  // These two strings sit on either side of the limit, which counts characters without the
  // terminator: exactly VESK_MAX_PATH_LENGTH is accepted, one more is refused. The different
  // letters keep the two apart in the final comparison.
  const std::string longest(VESK_MAX_PATH_LENGTH, 'a');
  const std::string tooLong(VESK_MAX_PATH_LENGTH + 1, 'b');
  EXPECT_EQ(setBestWeightsPathName(h, tooLong.c_str()), VESK_PATH_TOO_LONG);
  int32_t length = 0;
  getBestWeightsPathName(h, nullptr, 0, &length);
  // Still the length of keep.wts. A path cut to the limit would show up here as a different
  // length.
  EXPECT_EQ(length, 8);
  EXPECT_EQ(setBestWeightsPathName(h, longest.c_str()), VESK_OK);
  // One byte beyond the limit for the terminator, enough for any path the setter accepts.
  std::vector<char> buffer(VESK_MAX_PATH_LENGTH + 1);
  EXPECT_EQ(getBestWeightsPathName(h, buffer.data(), static_cast<int32_t>(buffer.size()), &length),
            VESK_OK);
  // Building the string from the pointer stops at the first terminator, so this checks the length
  // of the returned path as well as its characters.
  EXPECT_EQ(std::string(buffer.data()), longest);
}

}  // namespace
