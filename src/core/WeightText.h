// Text of a weight file. WeightWriter builds the file in memory with the file's number formats;
// WeightReader scans a file held in memory the way formatted stream reads would, but without
// depending on the host's locale. Components write and read their section bodies through these;
// the network's save and load routines move the whole text to and from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

class WeightWriter {
 public:
  // Appends text as is.
  void put(std::string_view text) { text_.append(text); }
  // Appends an integer as "%d".
  void putInt(int64_t value);
  // Appends a real as "%22.16e": 16 digits after the point, right-aligned in 22 characters.
  void putReal(double value) { putScientific(value, 22, 16); }
  // Appends a normalization coefficient as "%21.15e", or as putReal where those 16 significant
  // digits would read back as another double (beyond the largest double, for one), so that every
  // coefficient reads back as the one written.
  void putCoefficient(double value);
  // Appends a real in scientific notation with the given width and digits after the point.
  void putScientific(double value, int width, int precision);
  // The "count, then values" body of a section: the count, then each value as putReal, each
  // followed by a space, then a line feed.
  void putValueBlock(const double* values, int32_t count);

  const std::string& text() const { return text_; }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Reads words and numbers from a whitespace-separated text. A number that cannot be read leaves
// its target unchanged and consumes nothing but the whitespace before it, so every later read of
// the same kind fails at the same place too: a loop of such reads may stop at its first failure.
// A component that refuses what it reads marks the reader failed; the load then reports it.
class WeightReader {
 public:
  // Longest word that a lookup keeps; longer runs are consumed but cannot match a name.
  static constexpr std::size_t kWordCapacity = 127;

  explicit WeightReader(std::string_view text) : text_(text) {}
  explicit WeightReader(const char* text) : text_(text) {}
  // The reader only views its text: a temporary would leave it dangling.
  explicit WeightReader(std::string&&) = delete;

  // Each number read takes what the C library's conversion takes in the "C" locale, the longest
  // prefix that is a number, and leaves the rest for the next read: "1.0x" reads 1.0 and stops
  // before the 'x'. A text that has no such prefix fails the read.

  // Like strtol in base 10 ("%d"): optional sign and decimal digits. Values beyond 32 bits
  // saturate.
  bool readInt(int32_t& value);
  // Like strtod ("%lf"): one optional sign, then a decimal number with an optional exponent, a
  // hexadecimal one ("0x", an optional binary exponent after 'p'), or an "inf", "infinity" or
  // "nan" form in any case. Overflow reads as infinity, underflow as zero.
  bool readReal(double& value);
  // Like strtoul in base 10 ("%u") into a 16-bit store: the low 16 bits of its value.
  bool readUnsigned16(uint16_t& value);
  // Skips characters up to and including the next c; false when the text ends first.
  bool skipPast(char c);
  // Reads the next run of non-whitespace characters (at most kWordCapacity kept).
  bool readWord(std::string& word);

  // The reads of a section body. Like readInt and readReal, but the number must be the whole
  // token: followed by whitespace, not by other characters ("1.0x") and not by the end of the
  // text (a file that ends inside a number was cut there). A value that is missing or not wholly
  // a number leaves its target unchanged, marks the reader failed and answers false.
  bool requireInt(int32_t& value);
  bool requireReal(double& value);
  // The "count, then values" body of a section, read strictly into values: the count must be
  // expected (else the reader is marked failed before any value is taken), then every value is
  // read as requireReal. False at the first failure; the values read before it stay.
  bool requireValueBlock(double* values, int32_t expected);

  void rewind() { position_ = 0; }
  bool atEnd() const { return position_ >= text_.size(); }
  std::size_t position() const { return position_; }
  // Bytes not yet read: an upper bound for what a count read from the file can describe.
  std::size_t remaining() const { return atEnd() ? 0 : text_.size() - position_; }
  // Bytes of the whole text.
  std::size_t size() const { return text_.size(); }

  void markFailed() { failed_ = true; }
  bool failed() const { return failed_; }

 private:
  void skipWhitespace();
  bool scanInteger(bool& negative, unsigned long& magnitude, bool& overflow);
  // Whether the character at the current position is whitespace: a number read ended its token.
  bool atTokenEnd() const;

  std::string_view text_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace vesk
