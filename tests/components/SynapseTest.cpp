/*
 * Checks the synapses that carry activity between two axons, and the block kernels that do the
 * same sums for several exemplars at once. A synapse owns its weights but not its activity:
 * bufferStart and currentFrame look into the input axon's buffer, so they must follow when that
 * buffer moves. Weights exist only while both ends are connected; for a full synapse they form a
 * matrix with one row per output. Forward adds onto the output frame rather than replacing it, so
 * tests set that frame first. Sums are compared exactly, which makes the order of the additions
 * part of the contract.
 */
#include <gtest/gtest.h>

#include <vector>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "control/Control.h"
#include "core/Random.h"
#include "kernels/Kernels.h"
#include "kernels/LaneWidth.h"
#include "kernels/SynapseKernels.h"

namespace vesk {
namespace {

class SynapseTest : public ::testing::Test {
 protected:
  // Connecting a full synapse draws its weights from the random generator; the fixed seed makes
  // them the same in each run.
  void SetUp() override { seedRandom(5); }
};

// in (Axon) -> synapse -> out (Axon), wired the way the network wires its layers.
struct Chain {
  // Members are destroyed in reverse order, so the synapse goes before the input axon whose buffer
  // it looks into.
  Axon in;
  FullSynapse synapse;
  Axon out;
  Chain(int32_t inputs, int32_t outputs) {
    // Rows are set before the ends are connected, so the matrix is drawn once, at its final size.
    in.setRows(inputs);
    out.setRows(outputs);
    in.connectOutput(&synapse);
    synapse.connectInput(&in);
    synapse.connectOutput(&out);
    out.connectInput(&synapse);
  }
};

TEST_F(SynapseTest, ForwardAddsWeightedInputsOntoTheOutputFrame) {
  Chain chain(3, 2);
  ASSERT_EQ(chain.synapse.weightCount, 6);
  for (int32_t k = 0; k < 6; ++k) chain.synapse.weights[k] = k + 1.0;  // rows (1 2 3), (4 5 6)
  // The other two inputs are still zero, so only the first column of the matrix, 1 and 4,
  // contributes.
  chain.in.currentFrame[0] = 1.0;
  chain.out.currentFrame[0] = 10.0;
  chain.out.currentFrame[1] = 20.0;
  chain.synapse.forward();
  EXPECT_EQ(chain.out.currentFrame[0], 11.0);  // 10 + 1 * 1
  EXPECT_EQ(chain.out.currentFrame[1], 24.0);  // 20 + 4 * 1

  chain.in.currentFrame[0] = 0.5;
  chain.in.currentFrame[1] = -1.0;
  chain.in.currentFrame[2] = 2.0;
  // Cleared by hand because forward would otherwise add onto the 11 and 24 of the first pass.
  chain.out.currentFrame[0] = 0.0;
  chain.out.currentFrame[1] = 0.0;
  chain.synapse.forward();
  EXPECT_EQ(chain.out.currentFrame[0], 4.5);  // 1 * 0.5 - 2 + 3 * 2
  EXPECT_EQ(chain.out.currentFrame[1], 9.0);  // 4 * 0.5 - 5 + 6 * 2
}

TEST_F(SynapseTest, ForwardSumsEveryOutputInInputOrderWhateverTheWidth) {
  // Values of very different magnitudes, so that any other order of the additions rounds
  // differently; widths on both sides of the groups the sums are computed in.
  const int32_t inputs = 13;
  for (int32_t outputs = 1; outputs <= 11; ++outputs) {
    Chain chain(inputs, outputs);
    for (int32_t k = 0; k < chain.synapse.weightCount; ++k) {
      // Every third weight is near 1e15 in size, where neighbouring doubles lie 0.125 apart:
      // adding 0.3 to 1e15 gives 1e15 + 0.25. What is lost thus depends on which terms are already
      // in the sum. The alternating signs let large terms cancel, which brings such differences
      // out.
      chain.synapse.weights[k] = (k % 3 == 0 ? 1e15 : 0.3) * (k % 2 ? -1.0 : 1.0) + 0.01 * k;
    }
    for (int32_t i = 0; i < inputs; ++i) chain.in.currentFrame[i] = 1.0 + 0.37 * i;
    std::vector<double> expected(static_cast<size_t>(outputs));
    for (int32_t j = 0; j < outputs; ++j) {
      chain.out.currentFrame[j] = 0.125 * j;
      // out[j] = w[j * inputs + i] * x[i] + out[j], i increasing, every partial sum a double
      double sum = 0.125 * j;
      for (int32_t i = 0; i < inputs; ++i) {
        sum = chain.synapse.weights[j * inputs + i] * chain.in.currentFrame[i] + sum;
      }
      expected[static_cast<size_t>(j)] = sum;
    }
    // Runs only after every expected sum has been formed from the same starting values, 0.125 * j,
    // that it now overwrites.
    chain.synapse.forward();
    for (int32_t j = 0; j < outputs; ++j) {
      EXPECT_EQ(chain.out.currentFrame[j], expected[static_cast<size_t>(j)])
          << outputs << " outputs, output " << j;
    }
  }
}

using BlockKernel = void (*)(const double* w, int32_t outputs, int32_t inputs, const double* x,
                             int32_t inFrame, double* out, int32_t outFrame, int32_t count);

// The block kernel with the given form and width of lanes, weights spread (laneCopies per weight)
// or not, over blocks of 1 to 13 exemplars (whole tiles, pairs of tiles and blocks that end inside
// a tile), against the sums taken one exemplar at a time:
// out[e][j] = w[j * inputs + i] * x[e][i] + out[e][j], i increasing.
void checkBlockKernel(const char* form, BlockKernel kernel, int32_t laneCopies) {
  const int32_t inputs = 13;
  // The stride differs from the number of inputs, so a kernel that steps by inputs instead of
  // inFrame reads wrong values from the second exemplar on.
  const int32_t inFrame = inputs + 2;  // frames longer than the inputs the synapse reads
  const int32_t room = 16;             // exemplars' frames: whole tiles for every block below
  for (int32_t outputs = 1; outputs <= 11; ++outputs) {
    // One spare value per frame, which shows whether a kernel writes past its outputs.
    const int32_t outFrame = outputs + 1;
    std::vector<double> w(static_cast<size_t>(outputs * inputs));
    for (int32_t k = 0; k < outputs * inputs; ++k) {
      w[static_cast<size_t>(k)] = (k % 3 == 0 ? 1e15 : 0.3) * (k % 2 ? -1.0 : 1.0) + 0.01 * k;
    }
    // laneWeights[k * laneCopies + lane] = w[k]
    std::vector<double> laneWeights;
    // Two copies turn the weights (a, b) into (a, a, b, b), so a two-lane load finds the same
    // weight in both lanes. With one copy this is the plain matrix.
    for (double value : w) laneWeights.insert(laneWeights.end(), laneCopies, value);
    for (int32_t count = 1; count <= 13; ++count) {
      // x[e * inFrame + i], out[e * outFrame + j]: exemplar e of the block
      std::vector<double> x(static_cast<size_t>(room * inFrame));
      std::vector<double> out(static_cast<size_t>(room * outFrame));
      std::vector<double> expected(out.size());
      // All 16 frames get values, including those past count, since a kernel that finishes its
      // last tile may touch them.
      for (int32_t e = 0; e < room; ++e) {
        for (int32_t i = 0; i < inFrame; ++i) x[e * inFrame + i] = 1.0 + 0.37 * i - 0.61 * e;
        for (int32_t j = 0; j < outFrame; ++j) {
          out[e * outFrame + j] = 0.125 * j + e;
          double sum = out[e * outFrame + j];
          // For the spare value j == outputs no product is added, so its starting value is what
          // must still be there afterwards.
          if (j < outputs) {
            for (int32_t i = 0; i < inputs; ++i) sum = w[j * inputs + i] * x[e * inFrame + i] + sum;
          }
          expected[e * outFrame + j] = sum;
        }
      }
      kernel(laneWeights.data(), outputs, inputs, x.data(), inFrame, out.data(), outFrame, count);
      // Only the first count frames are compared, spare values included; what the kernel leaves in
      // the frames after them is not checked.
      for (int32_t k = 0; k < count * outFrame; ++k) {
        EXPECT_EQ(out[k], expected[k])
            << form << ", " << outputs << " outputs, " << count << " exemplars, value " << k;
      }
    }
  }
}

// Gives each choice of template arguments the plain signature of BlockKernel. L is the type of
// lanes, Spread says that the weights come already repeated per lane, and T is the number of tiles
// taken together.
template <typename L, bool Spread, int32_t T>
void blockKernel(const double* w, int32_t outputs, int32_t inputs, const double* x, int32_t inFrame,
                 double* out, int32_t outFrame, int32_t count) {
  forwardTiles<L, Spread, T>(w, outputs, inputs, x, inFrame, out, outFrame, count);
}

TEST_F(SynapseTest, BlockKernelSumsEveryExemplarInInputOrderInEveryFormOfLanes) {
  // The last argument must agree with the Spread parameter: 2 copies for two spread lanes, 1 when
  // the kernel broadcasts each weight itself. A mismatch would make it read the wrong weights.
  checkBlockKernel("portable lanes, two, spread", blockKernel<PortableLanes<2>, true, 1>, 2);
  checkBlockKernel("portable lanes, four, pairs of tiles", blockKernel<PortableLanes<4>, false, 2>,
                   1);
#if defined(VESK_HAS_VECTOR_LANES)
  checkBlockKernel("vector lanes, two, spread", blockKernel<VectorLanes<2>, true, 1>, 2);
  checkBlockKernel("vector lanes, two, broadcast", blockKernel<VectorLanes<2>, false, 1>, 1);
  checkBlockKernel("vector lanes, four, pairs of tiles", blockKernel<VectorLanes<4>, false, 2>, 1);
#endif
  // The tables' entry points: the two-lane one spreads the weights into its scratch room itself.
  checkBlockKernel(
      "two-lane table",
      [](const double* w, int32_t outputs, int32_t inputs, const double* x, int32_t inFrame,
         double* out, int32_t outFrame, int32_t count) {
        // Scratch room for kLaneCount copies of each weight. The caller provides it, and the
        // weights passed in stay unspread, hence the 1 below.
        std::vector<double> spread(static_cast<size_t>(outputs * inputs * kLaneCount));
        baselineKernelTable().synapseForward(w, spread.data(), outputs, inputs, x, inFrame, out,
                                             outFrame, count);
      },
      1);
  // The wide table may be absent from the build, or present on a machine that cannot run it. Both
  // conditions must hold before it is called; otherwise this form is left out.
  if (wideKernelTable() != nullptr && wideLanesAvailable()) {
    checkBlockKernel(
        "four-lane table, compiled for AVX2",
        [](const double* w, int32_t outputs, int32_t inputs, const double* x, int32_t inFrame,
           double* out, int32_t outFrame, int32_t count) {
          // This entry point gets a null scratch pointer, as the four-lane form takes the weights
          // unspread.
          wideKernelTable()->synapseForward(w, nullptr, outputs, inputs, x, inFrame, out, outFrame,
                                            count);
        },
        1);
  }
}

// A plain synapse has no matrix: input i goes to output i, up to min(3, 2) = 2 elements. The third
// input, 3.0, has no partner.
TEST_F(SynapseTest, PlainSynapseAddsElementToElementOverTheShorterLength) {
  Axon in;
  Axon out;
  in.setRows(3);
  out.setRows(2);
  Synapse synapse;
  synapse.connectInput(&in);
  synapse.connectOutput(&out);
  EXPECT_EQ(synapse.weights, nullptr);
  in.currentFrame[0] = 1.0;
  in.currentFrame[1] = 2.0;
  in.currentFrame[2] = 3.0;
  out.currentFrame[1] = 0.5;
  synapse.forward();
  EXPECT_EQ(out.currentFrame[0], 1.0);
  EXPECT_EQ(out.currentFrame[1], 2.5);
  // The first value of the second output frame; a loop over the input's length would have put 3.0
  // here.
  EXPECT_EQ(out.bufferStart[2], 0.0);  // the next frame is untouched
}

TEST_F(SynapseTest, WeightsAreDrawnOnceWhenTheSecondEndConnects) {
  for (bool outputFirst : {false, true}) {
    Axon in;
    Axon out;
    in.setRows(3);
    out.setRows(2);
    FullSynapse synapse;
    // Seeded after the axons are set up, so the generator's state shows exactly what the
    // connections draw.
    seedRandom(9);
    if (outputFirst) {
      synapse.connectOutput(&out);
    } else {
      synapse.connectInput(&in);
    }
    // An unchanged state proves that one end alone draws nothing, since the size of the matrix is
    // not yet known.
    EXPECT_EQ(randomState(), 9u) << outputFirst;  // nothing drawn yet
    EXPECT_EQ(synapse.weightCount, 0);
    if (outputFirst) {
      synapse.connectInput(&in);
    } else {
      synapse.connectOutput(&out);
    }
    ASSERT_EQ(synapse.weightCount, 6);
    // Replays the same sequence: weight k must be the k-th draw, scaled so that a draw of 0 gives
    // -0.5. Either order of connecting must use up the draws alike.
    seedRandom(9);
    for (int32_t k = 0; k < 6; ++k) {
      EXPECT_EQ(synapse.weights[k], drawRandom() * (1.0 / 32767.0) - 0.5) << k;
    }
  }
}

TEST_F(SynapseTest, RelinkWithUnchangedGeometryKeepsTheWeights) {
  Chain chain(3, 2);
  // A marker value: a relink that draws the weights again would replace it even if the array
  // stayed at the same address.
  chain.synapse.weights[4] = 42.0;
  const double* before = chain.synapse.weights;
  chain.synapse.relinkInput();
  EXPECT_EQ(chain.synapse.weights, before);
  EXPECT_EQ(chain.synapse.weights[4], 42.0);
}

TEST_F(SynapseTest, ReallocatedInputIsRelinkedThroughTheControl) {
  Chain chain(3, 2);
  // Declared after the chain, so the control is destroyed before the components attached to it.
  DynamicControl control;
  for (Engine* e : {static_cast<Engine*>(&chain.in), static_cast<Engine*>(&chain.synapse),
                    static_cast<Engine*>(&chain.out)}) {
    e->setControl(&control);
    e->attachToControl();
  }
  // The matrix grows from 2 × 3 to 2 × 4 = 8 weights. Without the re-link, bufferStart would still
  // point into the buffer the axon gave up.
  chain.in.setRows(4);  // reallocates and re-links every synapse of the control
  EXPECT_EQ(chain.synapse.bufferStart, chain.in.bufferStart);
  EXPECT_EQ(chain.synapse.activityLength, 4);
  EXPECT_EQ(chain.synapse.weightCount, 8);
}

TEST_F(SynapseTest, CursorMovesInStepWithTheInputAxon) {
  Chain chain(2, 1);
  // Three cycles over a buffer of two frames take both cursors past its end and back to the start,
  // so the wrap is covered too.
  for (int cycle = 0; cycle < 3; ++cycle) {
    chain.in.fire();
    EXPECT_EQ(chain.synapse.currentFrame, chain.in.currentFrame) << cycle;
  }
}

TEST_F(SynapseTest, FireCarriesTheActivityToTheOutputFrame) {
  Chain chain(2, 1);
  chain.synapse.weights[0] = 2.0;
  chain.synapse.weights[1] = -1.0;
  chain.in.currentFrame[0] = 3.0;
  chain.in.currentFrame[1] = 1.0;
  // One call runs the whole chain: the input axon notifies the synapse, which adds its products to
  // the output frame and passes the notice on to the output axon.
  chain.in.fire();
  chain.out.stepBack();  // firing leaves the output one frame past its newest values
  EXPECT_EQ(chain.out.currentFrame[0], 5.0);  // 2 * 3 - 1 * 1
}

TEST_F(SynapseTest, ASectionForAnotherGeometryIsRefusedAndLeavesTheWeights) {
  Chain chain(2, 1);
  const double first = chain.synapse.weights[0], second = chain.synapse.weights[1];
  // Six values for a 2-weight matrix. The count is compared before anything is stored, so the
  // weights must not become 1 and 2.
  WeightReader reader("6 1 2 3 4 5 6\n\n");
  chain.synapse.readSection(reader, 243);
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(chain.synapse.weights[0], first);
  EXPECT_EQ(chain.synapse.weights[1], second);
}

// Unlike an axon, a synapse writes neither geometry nor flag; its size follows from the axons it
// connects, and the count serves to check it on reading.
TEST_F(SynapseTest, SectionBodyIsTheWeightBlock) {
  Chain chain(2, 1);
  chain.synapse.weights[0] = 1.0;
  chain.synapse.weights[1] = -0.5;
  WeightWriter file;
  chain.synapse.writeSection(file, 1);
  EXPECT_EQ(file.text(), "2 1.0000000000000000e+00 -5.0000000000000000e-01 \n\n");
}

TEST_F(SynapseTest, DisconnectingAnEndFreesTheWeights) {
  Chain chain(2, 1);
  chain.synapse.disconnectOutput(&chain.out, 0);
  EXPECT_EQ(chain.synapse.weightCount, 0);
  EXPECT_EQ(chain.synapse.weights, nullptr);
  EXPECT_EQ(chain.synapse.peCount, 0);
  // The input end is still connected, so this completes the pair again and draws a new matrix; the
  // freed weights do not come back.
  chain.synapse.connectOutput(&chain.out);
  EXPECT_EQ(chain.synapse.weightCount, 2);
  // Losing the input also ends the view of its buffer, so the pointer and the length must go along
  // with the weights.
  chain.synapse.disconnectInput(&chain.in);
  EXPECT_EQ(chain.synapse.bufferStart, nullptr);
  EXPECT_EQ(chain.synapse.activityLength, 0);
  EXPECT_EQ(chain.synapse.weightCount, 0);
}

TEST_F(SynapseTest, ReleaseLeavesTheInputBufferAlone) {
  Chain chain(2, 1);
  // Release frees the synapse's own weights but only drops its pointer to the activity. Deleting
  // that buffer here would leave the axon with freed memory, and the axon would free it a second
  // time.
  chain.synapse.release();
  EXPECT_EQ(chain.synapse.bufferStart, nullptr);
  EXPECT_EQ(chain.synapse.weights, nullptr);
  ASSERT_NE(chain.in.bufferStart, nullptr);
  chain.in.bufferStart[0] = 1.0;  // still the axon's own memory
}

// The numbering follows the connections from the source and counts axons and synapses alike, so a
// chain of three axons and two synapses gets the levels 1 to 5.
TEST_F(SynapseTest, LevelsAreNumberedFromTheSource) {
  Chain first(2, 3);
  FullSynapse second;
  BiasAxon output;
  output.setRows(1);
  // Links the two halves in both directions, as Chain does.
  first.out.connectOutput(&second);
  second.connectInput(&first.out);
  second.connectOutput(&output);
  output.connectInput(&second);
  DynamicControl control;
  control.addSource(&first.in, false);
  control.numberChains();
  EXPECT_EQ(first.in.level, 1);
  EXPECT_EQ(first.synapse.level, 2);
  EXPECT_EQ(first.out.level, 3);
  EXPECT_EQ(second.level, 4);
  EXPECT_EQ(output.level, 5);
}

// As with the axons, isKindOf answers for the shared names only: a FullSynapse says yes to
// "Synapse" and no to "FullSynapse", which className alone reports.
TEST_F(SynapseTest, ClassIdentity) {
  Synapse plain;
  FullSynapse full;
  EXPECT_STREQ(plain.className(), "Synapse");
  EXPECT_STREQ(full.className(), "FullSynapse");
  for (const Synapse* s :
       {static_cast<const Synapse*>(&plain), static_cast<const Synapse*>(&full)}) {
    EXPECT_EQ(s->isSynapse(), 1);
    EXPECT_EQ(s->isAxon(), 0);
    for (const char* yes : {"Synapse", "Engine", "CoreObject"}) EXPECT_TRUE(s->isKindOf(yes));
    for (const char* no : {"Soma", "FullSynapse", "Axon", ""}) EXPECT_FALSE(s->isKindOf(no));
  }
}

}  // namespace
}  // namespace vesk
