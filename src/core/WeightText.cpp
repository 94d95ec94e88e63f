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

}  // namespace

void WeightWriter::putInt(int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text_.append(buffer, result.ptr);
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

// An optional sign and a run of decimal digits at the current position (after whitespace). The
// magnitude saturates far beyond 32 bits; the low 16 bits are kept exactly as well.
bool WeightReader::scanInteger(bool& negative, int64_t& magnitude, uint32_t& low16) {
  skipWhitespace();
  std::size_t p = position_;
  negative = false;
  if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
    negative = text_[p] == '-';
    ++p;
  }
  if (p >= text_.size() || !isDigit(text_[p])) return false;
  constexpr int64_t kLimit = int64_t{1} << 40;
  magnitude = 0;
  low16 = 0;
  while (p < text_.size() && isDigit(text_[p])) {
    const int digit = text_[p] - '0';
    if (magnitude < kLimit) magnitude = magnitude * 10 + digit;
    low16 = (low16 * 10u + static_cast<uint32_t>(digit)) & 0xFFFFu;
    ++p;
  }
  position_ = p;
  return true;
}

bool WeightReader::readInt(int32_t& value) {
  bool negative;
  int64_t magnitude;
  uint32_t low16;
  if (!scanInteger(negative, magnitude, low16)) return false;
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<int32_t>::max()) {
    value = std::numeric_limits<int32_t>::max();
  } else if (signedValue < std::numeric_limits<int32_t>::min()) {
    value = std::numeric_limits<int32_t>::min();
  } else {
    value = static_cast<int32_t>(signedValue);
  }
  return true;
}

bool WeightReader::readUnsigned16(uint16_t& value) {
  bool negative;
  int64_t magnitude;
  uint32_t low16;
  if (!scanInteger(negative, magnitude, low16)) return false;
  value = static_cast<uint16_t>(negative ? (0x10000u - low16) & 0xFFFFu : low16);
  return true;
}

bool WeightReader::readReal(double& value) {
  skipWhitespace();
  std::size_t p = position_;
  bool negative = false;
  if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
    negative = text_[p] == '-';
    ++p;
  }
  if (p >= text_.size()) return false;
  // from_chars takes no leading '+', so the sign is handled here.
  const char* first = text_.data() + p;
  const char* last = text_.data() + text_.size();
  double parsed = 0.0;
  auto result = std::from_chars(first, last, parsed, std::chars_format::general);
  if (result.ptr == first) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as the C library's conversion does.
    const bool tiny = [&] {
      for (const char* c = first; c < result.ptr; ++c) {
        if (*c == 'e' || *c == 'E') return c + 1 < result.ptr && c[1] == '-';
      }
      return false;
    }();
    parsed = tiny ? 0.0 : std::numeric_limits<double>::infinity();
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
