// Extended precision for the few sums that are formed in long double. On x86 a long double is the
// x87 unit's 80-bit format, but its significand is only as wide as the x87 precision control says,
// and that belongs to the host process: 32-bit Windows programs commonly run with it at 53 bits,
// which would round every long double result like a double. ExtendedPrecisionScope sets the
// precision control to the full 64 bits for its lifetime and restores the caller's control word
// afterwards, so those sums come out the same in every host and on every platform. Where long
// double is not the x87 format it does nothing. Learning rules open one around their update loop.
#pragma once

#include <cstdint>

namespace vesk {

class ExtendedPrecisionScope {
 public:
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
  ExtendedPrecisionScope() {
    __asm__ volatile("fnstcw %0" : "=m"(saved_) : : "memory");
    // Bits 8 and 9 of the control word: 11 selects the 64-bit significand.
    const uint16_t extended = static_cast<uint16_t>(saved_ | 0x0300u);
    if (extended != saved_) __asm__ volatile("fldcw %0" : : "m"(extended) : "memory");
  }
  ~ExtendedPrecisionScope() {
    uint16_t current;
    __asm__ volatile("fnstcw %0" : "=m"(current) : : "memory");
    if (current != saved_) __asm__ volatile("fldcw %0" : : "m"(saved_) : "memory");
  }

 private:
  uint16_t saved_;
#endif

 public:
  ExtendedPrecisionScope(const ExtendedPrecisionScope&) = delete;
  ExtendedPrecisionScope& operator=(const ExtendedPrecisionScope&) = delete;
};

}  // namespace vesk
