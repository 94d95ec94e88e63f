#include "core/WeightText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vesk {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether a number that from_chars found out of range is too small rather than too large. Such a
// number lies beyond 2^1023 or below 2^-1074, so its order of magnitude against 1 decides: the
// significand's digits before the point (after leading zeros), or minus the zeros after the point
// when it has none before, plus the exponent; a hexadecimal digit counts 4 binary orders.
bool underflows(const char* first, const char* last, bool hex) {
  const int64_t digitOrder = hex ? 4 : 1;
  int64_t order = 0;
  bool significant = false;
  const char* c = first;
  for (; c < last && (hex ? isHexDigit(*c) : isDigit(*c)); ++c) {
    if (*c != '0') significant = true;
    if (significant) order += digitOrder;
  }
  if (c < last && *c == '.') {
    for (++c; c < last && (hex ? isHexDigit(*c) : isDigit(*c)); ++c) {
      if (*c != '0') significant = true;
      if (!significant) order -= digitOrder;
    }
  }
  // What is left is the exponent: its marker, an optional sign and at least one digit.
  int64_t exponent = 0;
  bool negativeExponent = false;
  if (c < last) {
    ++c;
    if (c < last && (*c == '+' || *c == '-')) negativeExponent = *c++ == '-';
    for (; c < last; ++c) exponent = std::min(exponent * 10 + (*c - '0'), int64_t{1} << 40);
  }
  return order + (negativeExponent ? -exponent : exponent) <= 0;
}

}  // namespace

void WeightWriter::putInt(int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text_.append(buffer, result.ptr);
}

void WeightWriter::putValueBlock(const double* values, int32_t count) {
  putInt(count);
  put(" ");
  for (int32_t i = 0; i < count; ++i) {
    putReal(values[i]);
    put(" ");
  }
  put("\n");
}

void WeightWriter::putCoefficient(double value) {
  if (std::isfinite(value)) {
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 15);
    double readBack = 0.0;
    const auto read = std::from_chars(buffer, written.ptr, readBack);
    // Coefficients the library computes are kept at 16 digits; only others need the 17th.
    if (read.ec != std::errc() || readBack != value ||
        std::signbit(readBack) != std::signbit(value)) {
      putReal(value);
      return;
    }
  }
  putScientific(value, 21, 15);
}

void WeightWriter::putScientific(double value, int width, int precision) {
  char buffer[64];
  char* end;
  if (std::isnan(value)) {
    end = std::signbit(value) ? std::strcpy(buffer, "-nan") + 4 : std::strcpy(buffer, "nan") + 3;
  } else if (std::isinf(value)) {
    end = value < 0 ? std::strcpy(buffer, "-inf") + 4 : std::strcpy(buffer, "inf") + 3;
  } else {
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                        precision)
              .ptr;
  }
  const int length = static_cast<int>(end - buffer);
  if (length < width) text_.append(static_cast<std::size_t>(width - length), ' ');
  text_.append(buffer, end);
}

void WeightReader::skipWhitespace() {
  while (position_ < text_.size() && isSpace(text_[position_])) ++position_;
}

// An optional sign and a run of decimal digits at the current position (after whitespace), with
// the magnitude in an unsigned long as strtoul keeps it; beyond its range it saturates and
// overflow is set.
bool WeightReader::scanInteger(bool& negative, unsigned long& magnitude, bool& overflow) {
  skipWhitespace();
  std::size_t p = position_;
  negative = false;
  if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
    negative = text_[p] == '-';
    ++p;
  }
  if (p >= text_.size() || !isDigit(text_[p])) return false;
  constexpr unsigned long kMaximum = std::numeric_limits<unsigned long>::max();
  magnitude = 0;
  overflow = false;
  while (p < text_.size() && isDigit(text_[p])) {
    const unsigned long digit = static_cast<unsigned long>(text_[p] - '0');
    if (overflow || magnitude > (kMaximum - digit) / 10) {
      overflow = true;
      magnitude = kMaximum;
    } else {
      magnitude = magnitude * 10 + digit;
    }
    ++p;
  }
  position_ = p;
  return true;
}

bool WeightReader::readInt(int32_t& value) {
  bool negative;
  unsigned long magnitude;
  bool overflow;
  if (!scanInteger(negative, magnitude, overflow)) return false;
  constexpr unsigned long kLargest = std::numeric_limits<int32_t>::max();
  if (negative) {
    value = overflow || magnitude > kLargest + 1
                ? std::numeric_limits<int32_t>::min()
                : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
  } else {
    value = overflow || magnitude > kLargest ? std::numeric_limits<int32_t>::max()
                                             : static_cast<int32_t>(magnitude);
  }
  return true;
}

bool WeightReader::readUnsigned16(uint16_t& value) {
  bool negative;
  unsigned long magnitude;
  bool overflow;
  if (!scanInteger(negative, magnitude, overflow)) return false;
  // strtoul negates in unsigned arithmetic, and answers its maximum for any overflow.
  const unsigned long wide = negative && !overflow ? 0ul - magnitude : magnitude;
  value = static_cast<uint16_t>(wide & 0xFFFFu);
  return true;
}

bool WeightReader::readReal(double& value) {
  skipWhitespace();
  const char* p = text_.data() + position_;
  const char* const end = text_.data() + text_.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // from_chars takes no leading '+' and no "0x", but a '-' of its own, which cannot follow a sign.
  if (p == end || *p == '-') return false;
  // "0x" makes a hexadecimal number only when a hexadecimal digit follows, after a point or not;
  // otherwise the number is the "0" before the 'x'.
  const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                   (isHexDigit(p[2]) || (p[2] == '.' && end - p > 3 && isHexDigit(p[3])));
  const char* const digits = hex ? p + 2 : p;
  double parsed = 0.0;
  const auto result = std::from_chars(digits, end, parsed,
                                      hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ptr == digits) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as the C library's conversion does.
    parsed = underflows(digits, result.ptr, hex) ? 0.0 : std::numeric_limits<double>::infinity();
  }
  value = negative ? -parsed : parsed;
  position_ = static_cast<std::size_t>(result.ptr - text_.data());
  return true;
}

bool WeightReader::atTokenEnd() const {
  return position_ < text_.size() && isSpace(text_[position_]);
}

bool WeightReader::requireInt(int32_t& value) {
  int32_t read = 0;
  if (readInt(read) && atTokenEnd()) {
    value = read;
    return true;
  }
  markFailed();
  return false;
}

bool WeightReader::requireReal(double& value) {
  double read = 0.0;
  if (readReal(read) && atTokenEnd()) {
    value = read;
    return true;
  }
  markFailed();
  return false;
}

bool WeightReader::requireValueBlock(double* values, int32_t expected) {
  int32_t count = 0;
  if (!requireInt(count)) return false;
  if (count != expected) {
    markFailed();
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!requireReal(values[i])) return false;
  }
  return true;
}

bool WeightReader::skipPast(char c) {
  // Section lookups scan the whole text for '#' again and again: let the C library do it.
  if (position_ >= text_.size()) return false;
  const void* found = std::memchr(text_.data() + position_, c, text_.size() - position_);
  if (found == nullptr) {
    position_ = text_.size();
    return false;
  }
  position_ = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) + 1;
  return true;
}

bool WeightReader::readWord(std::string& word) {
  skipWhitespace();
  word.clear();
  if (atEnd()) return false;
  const std::size_t start = position_;
  while (position_ < text_.size() && !isSpace(text_[position_])) ++position_;
  word.assign(text_.data() + start, std::min(position_ - start, kWordCapacity));
  return true;
}

}  // namespace vesk
