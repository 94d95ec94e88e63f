/*
 * Checks when a FunctionIO runs its callback over a window of doubles, and which class names the
 * spatial types report. The callback, recordAndFill, notes its arguments in the CallLog passed as
 * context and writes known values, so a test can check both the call and the data. The tests own
 * the window memory.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/SpatialAccess.h"

namespace vesk {
namespace {

struct CallLog {
  int calls = 0;
  double* window = nullptr;
  // No real window has -1 rows or columns, so a callback that never ran cannot pass for a match.
  int32_t rows = -1;
  int32_t columns = -1;
};

void recordAndFill(double* window, int32_t rows, int32_t columns, void* context) {
  auto* log = static_cast<CallLog*>(context);
  log->calls += 1;
  log->window = window;
  log->rows = rows;
  log->columns = columns;
  // The window must hold rows * columns values; a 2 by 3 window ends with 10 + 5 = 15 at index 5.
  for (int32_t k = 0; k < rows * columns; ++k) window[k] = 10.0 + k;
}

TEST(FunctionIO, RefreshCallsTheCallbackOnceWithTheWindowAndItsShape) {
  FunctionIO io;
  CallLog log;
  io.setCallback(&recordAndFill, &log);
  double window[1] = {0.0};
  io.setData(window, 1, 1);
  EXPECT_EQ(log.calls, 0);  // handing over the window fills nothing
  io.refresh();
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.window, window);
  EXPECT_EQ(log.rows, 1);
  EXPECT_EQ(log.columns, 1);
  EXPECT_EQ(window[0], 10.0);
  EXPECT_EQ(io.windowSize(), 1);
}

TEST(FunctionIO, SetPointerFillsTheNewWindowAtOnce) {
  FunctionIO io;
  CallLog log;
  io.setCallback(&recordAndFill, &log);
  std::vector<double> first(6, 0.0), second(6, 0.0);
  io.setData(first.data(), 2, 3);
  // No shape is passed here, so the 2 by 3 from setData still applies and the second buffer needs
  // six values too.
  io.setPointer(second.data());
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.window, second.data());
  EXPECT_EQ(second[5], 15.0);
  EXPECT_EQ(first[5], 0.0);
}

TEST(FunctionIO, WithoutCallbackTheWindowKeepsItsValues) {
  FunctionIO io;
  // Nonzero values, so a refresh that cleared the window would show up as well.
  double window[2] = {1.5, -2.5};
  io.setData(window, 1, 2);
  io.refresh();
  EXPECT_EQ(window[0], 1.5);
  EXPECT_EQ(window[1], -2.5);
}

TEST(SpatialData, EveryClassOfTheFamilyIsNamedSpatialData) {
  SpatialData data;
  InputSpatialData input;
  FunctionIO io;
  EXPECT_STREQ(data.className(), "SpatialData");
  EXPECT_STREQ(input.className(), "SpatialData");
  EXPECT_STREQ(io.className(), "SpatialData");
  EXPECT_TRUE(io.isKindOf("Engine"));
  EXPECT_FALSE(io.isKindOf("SpatialData"));  // identity tests stop at Engine
}

}  // namespace
}  // namespace vesk
