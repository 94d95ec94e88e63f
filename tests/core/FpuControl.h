// Test helpers that set the x87 control word the way a host process may have set it, and put the
// previous word back when they go out of scope. Only on x86 with a GCC-compatible compiler.
#pragma once

#include <cstdint>

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define VESK_TEST_HAS_X87 1
#else
#define VESK_TEST_HAS_X87 0
#endif

#if VESK_TEST_HAS_X87
namespace vesk::fpu {

// Precision control, bits 8 and 9 of the control word: 10 is a 53-bit significand (the setting
// 32-bit Windows programs commonly run with), 11 the full 64 bits.
constexpr uint16_t kX87DoublePrecision = 0x0200;
constexpr uint16_t kX87ExtendedPrecision = 0x0300;

inline uint16_t x87ControlWord() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word) : : "memory");
  return word;
}

inline void setX87ControlWord(uint16_t word) {
  __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
}

class HostSetting {
 public:
  explicit HostSetting(uint16_t precision)
      : previous_(x87ControlWord()),
        host_(static_cast<uint16_t>((previous_ & ~0x0300u) | precision)) {
    setX87ControlWord(host_);
  }
  ~HostSetting() { setX87ControlWord(previous_); }
  HostSetting(const HostSetting&) = delete;
  HostSetting& operator=(const HostSetting&) = delete;
  uint16_t hostWord() const { return host_; }

 private:
  uint16_t previous_;
  uint16_t host_;
};

}  // namespace vesk::fpu
#endif
