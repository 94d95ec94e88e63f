#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/ExtendedPrecision.h"
#include "core/FpuControl.h"

namespace vesk {
namespace {

#if VESK_TEST_HAS_X87

TEST(ExtendedPrecisionScope, LongDoubleIsTheX87FormatOnEveryX86Build) {
  // 32-bit Windows, 32-bit Linux and x86-64 Linux all give long double a 64-bit significand.
  EXPECT_EQ(std::numeric_limits<long double>::digits, 64);
}

TEST(ExtendedPrecisionScope, RaisesADoublePrecisionFpuToExtendedAndRestoresIt) {
  const fpu::HostSetting host(fpu::kX87DoublePrecision);
  {
    const ExtendedPrecisionScope extended;
    EXPECT_EQ(fpu::x87ControlWord() & 0x0300u, 0x0300u);
    // 1 + 2^-60 needs 61 significant bits: it survives only at extended precision.
    volatile long double one = 1.0L;
    volatile long double tiny = std::ldexp(1.0L, -60);
    EXPECT_NE(one + tiny, one);
  }
  EXPECT_EQ(fpu::x87ControlWord(), host.hostWord());
}

TEST(ExtendedPrecisionScope, LeavesAnExtendedFpuAsItIs) {
  const fpu::HostSetting host(fpu::kX87ExtendedPrecision);
  { const ExtendedPrecisionScope extended; }
  EXPECT_EQ(fpu::x87ControlWord(), host.hostWord());
}

#else

TEST(ExtendedPrecisionScope, LongDoubleIsTheX87FormatOnEveryX86Build) {
  GTEST_SKIP() << "no x87 unit on this processor";
}

#endif

}  // namespace
}  // namespace vesk
