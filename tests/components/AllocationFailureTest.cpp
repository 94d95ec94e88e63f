// A failed allocation must leave a component as it was: geometry, buffers and weights agreeing.
// The array allocation of this test program can be made to fail above a size
// (core/FailingAllocations.h).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "core/FailingAllocations.h"
#include "core/Random.h"
#include "learning/LearningGlobals.h"

namespace vesk::fixtures {
thread_local std::size_t failArraysAbove = std::numeric_limits<std::size_t>::max();
}  // namespace vesk::fixtures

void* operator new[](std::size_t size) {
  if (size > vesk::fixtures::failArraysAbove) throw std::bad_alloc();
  return ::operator new(size);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace vesk {
namespace {

using fixtures::FailingAllocations;

TEST(AllocationFailure, BiasAxonKeepsItsGeometryBufferAndBiases) {
  seedRandom(1);
  BiasAxon axon;
  axon.setRows(3);  // 2 frames of 3: 48 bytes; 3 biases: 24 bytes
  axon.weights[2] = 0.75;
  const double* buffer = axon.bufferStart;
  {
    FailingAllocations failing(64);  // rows 5 needs an 80-byte buffer
    EXPECT_THROW(axon.setRows(5), std::bad_alloc);
  }
  EXPECT_EQ(axon.rows, 3);
  EXPECT_EQ(axon.peCount, 3);
  EXPECT_EQ(axon.activityLength, 3);
  EXPECT_EQ(axon.weightCount, 3);
  EXPECT_EQ(axon.weights[2], 0.75);
  EXPECT_EQ(axon.bufferStart, buffer);
  EXPECT_EQ(axon.frameLength, 3);
  axon.setRows(5);  // and it recovers once memory is there
  EXPECT_EQ(axon.peCount, 5);
  EXPECT_EQ(axon.weightCount, 5);
}

TEST(AllocationFailure, MemoryAxonKeepsItsTaps) {
  LaguarreAxon axon;
  axon.setHistoryLength(2);
  axon.setRows(2);  // 3 frames of 2 values
  {
    FailingAllocations failing(64);  // 3 taps need 3 frames of 6 values: 144 bytes
    EXPECT_THROW(axon.setTaps(3), std::bad_alloc);
  }
  EXPECT_EQ(axon.taps, 1);
  EXPECT_EQ(axon.activityLength, 2);
  EXPECT_EQ(axon.frameLength, 2);
  EXPECT_EQ(axon.bufferEnd - axon.bufferStart, 6);
  EXPECT_EQ(axon.tapStore->bufferStart, axon.bufferStart);
}

TEST(AllocationFailure, ResizeWeightsKeepsTheOldArray) {
  Soma soma;
  soma.resizeWeights(2, false);
  soma.weights[1] = 3.0;
  {
    FailingAllocations failing(32);
    EXPECT_THROW(soma.resizeWeights(8, false), std::bad_alloc);
  }
  EXPECT_EQ(soma.weightCount, 2);
  EXPECT_EQ(soma.weights[1], 3.0);
}

TEST(AllocationFailure, SynapseWithoutAMatchingMatrixAddsNothing) {
  Axon in;
  Axon out;
  in.setRows(2);
  out.setRows(2);
  FullSynapse synapse;
  synapse.connectInput(&in);
  synapse.connectOutput(&out);
  ASSERT_EQ(synapse.weightCount, 4);
  in.setRows(6);  // the synapse is not attached to a control, so it re-links on request
  {
    FailingAllocations failing(64);  // a 2 x 6 matrix needs 96 bytes
    EXPECT_THROW(synapse.relinkInput(), std::bad_alloc);
  }
  EXPECT_EQ(synapse.weightCount, 4);
  for (int32_t i = 0; i < 6; ++i) in.currentFrame[i] = 1.0;
  synapse.forward();  // must neither read past the old matrix nor add a partial product
  EXPECT_EQ(out.currentFrame[0], 0.0);
  EXPECT_EQ(out.currentFrame[1], 0.0);
}

// A Levenberg-Marquardt block that the text can hold but memory cannot refuses the section; the
// control keeps the stored copy it had.
TEST(AllocationFailure, SecondOrderBlockThatCannotBeAllocatedRefusesTheSection) {
  // n = 300, m = 1: 300 × (4 × 300 + 3 + 4) values follow the scalars; each matrix needs 720000
  // bytes.
  std::string text = "0\n1e9\n2\n1\n0 1 0 0.01 0.01 9999.9 300 1 0 0 0\n";
  for (int k = 0; k < 300 * 1207; ++k) text += "0 ";
  text += "0\n";
  DynamicControl control;
  control.storedLMCopy = std::make_unique<LMGlobals>();
  const LMGlobals* earlier = control.storedLMCopy.get();
  WeightReader reader(text);
  {
    FailingAllocations failing(500000);
    control.readSection(reader, 243);
  }
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(control.storedLMCopy.get(), earlier);

  DynamicControl roomy;
  WeightReader again(text);
  roomy.readSection(again, 243);
  EXPECT_FALSE(again.failed());
  ASSERT_NE(roomy.storedLMCopy, nullptr);
  EXPECT_EQ(roomy.storedLMCopy->stateWeightCount, 300);
}

TEST(AllocationFailure, MemoryTapViewFollowsTheNewBufferWhenASynapseCannotResize) {
  DynamicControl control;
  LaguarreAxon in;
  TanhAxon out;
  FullSynapse synapse;
  in.setHistoryLength(2);
  in.setRows(2);
  out.setRows(10);
  in.connectOutput(&synapse);
  synapse.connectInput(&in);
  synapse.connectOutput(&out);
  out.connectInput(&synapse);
  for (Engine* component :
       {static_cast<Engine*>(&in), static_cast<Engine*>(&synapse), static_cast<Engine*>(&out)}) {
    component->setControl(&control);
    component->attachToControl();
  }
  ASSERT_EQ(synapse.weightCount, 20);
  {
    // 3 taps: 3 frames of 6 values (144 bytes) fit, the 10 x 6 matrix (480 bytes) does not.
    FailingAllocations failing(200);
    EXPECT_THROW(in.setTaps(3), std::bad_alloc);
  }
  // The axon has its new buffer, and its tap view looks into that one, not the freed one.
  EXPECT_EQ(in.taps, 3);
  EXPECT_EQ(in.bufferEnd - in.bufferStart, 18);
  EXPECT_EQ(in.tapStore->bufferStart, in.bufferStart);
  EXPECT_EQ(in.tapStore->bufferEnd, in.bufferEnd);
  EXPECT_EQ(synapse.bufferStart, in.bufferStart);
  EXPECT_EQ(synapse.weightCount, 20);
  synapse.relinkInput();  // with memory available the matrix follows
  EXPECT_EQ(synapse.weightCount, 60);
  control.clearLists();
}

}  // namespace
}  // namespace vesk
