/*
 * Turns CSV text into a table of finite numbers, or throws a CliError that names the file and, for
 * a bad line, its number. The text is first cut into numbered lines of trimmed, unquoted fields;
 * parseCsv then decides whether the first of them is a header and checks the rows one by one. What
 * the header settles (a time column, a base column, the width) steers how later rows are taken
 * apart, so lines must be handled in file order. Beside this stand two writers that turn a double
 * back into text.
 */
#include "Csv.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CliError.h"
#include "Files.h"

namespace vesk::tools {

namespace {

std::string trim(const std::string& text) {
  // '\r' is among the blanks, so the lines of a file with CRLF endings lose it here.
  const char* const blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string unquote(const std::string& field) {
  // The size test keeps a lone quote from serving as both ends. Blanks inside the quotes stay,
  // since trimming came before.
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
    return field.substr(1, field.size() - 2);
  }
  return field;
}

std::vector<std::string> splitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(separator, start);
    // For the last field end is npos, and npos - start still covers the rest of the line, so
    // substr takes what is left. "1,2," gives "1", "2" and "": at least one field always comes
    // back.
    fields.push_back(unquote(trim(line.substr(start, end - start))));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

// strtod in the "C" locale, accepting only a field that is a number as a whole.
bool parseNumber(const std::string& field, double* value) {
  if (field.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(field.c_str(), &end);
  // strtod stops at the first character it cannot use, so "1.5x" leaves end before the field's end
  // and is refused. "nan" and "inf" pass here; callers that need a finite value test for it.
  if (end != field.c_str() + field.size()) return false;
  // Overflow to infinity is refused below; underflow to a tiny value or zero is a number.
  *value = parsed;
  return true;
}

std::string describeShapes(const std::vector<RowShape>& shapes) {
  std::string text;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    // Two shapes read "44 (...) or 45 (...)", three read "a, b or c".
    if (i > 0) text += i + 1 == shapes.size() ? " or " : ", ";
    text += std::to_string(shapes[i].width) + " (" + shapes[i].meaning + ")";
  }
  return text;
}

const RowShape* findShape(const std::vector<RowShape>& shapes, std::size_t width) {
  for (const RowShape& shape : shapes) {
    if (shape.width == width) return &shape;
  }
  return nullptr;
}

bool isTimeName(std::string name) {
  // tolower is undefined for a negative char, hence the cast to unsigned char first.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "time";
}

std::string plural(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

std::string CsvTable::columnName(std::size_t column) const {
  return column < header.size() ? header[column] : "";
}

std::string formatNumber(double value) {
  char text[32];
  // 17 significant digits identify any finite double; the longest text, such as
  // "-2.2250738585072014e-308", has 24 characters and fits.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string formatShortest(double value) {
  char text[64];
  // Without a precision argument to_chars writes the fewest digits that read back as the same
  // value; the code below only moves the point.
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const std::string scientific(text, written.ptr);
  // "-d.ddde+XX": the sign, the digits without the point and the decimal exponent.
  const std::size_t mark = scientific.find('e');
  const bool negative = scientific.front() == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < mark; ++i) {
    if (scientific[i] != '.') digits += scientific[i];
  }
  const int exponent = std::atoi(scientific.c_str() + mark + 1);
  std::string out = negative ? "-" : "";
  // Exponents from -4 to 15 are written without a power: 1e-05 and 1e+16 keep theirs.
  if (exponent < -4 || exponent >= 16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char power[16];
    std::snprintf(power, sizeof power, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + power;
  }
  // 0.00012 arrives as digits "12" and exponent -4: three zeros after "0." and then the digits.
  if (exponent < 0)
    return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  // 300 arrives as digit "3" and exponent 2, so whole is 3 and two zeros are filled in: "300.0".
  // 123.5 has four digits and is cut after the third.
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0') + ".0";
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

bool parseFiniteNumber(const std::string& field, double* value) {
  // *value is written even when the result is false because the number is infinite or NaN.
  return parseNumber(field, value) && std::isfinite(*value);
}

std::vector<CsvLine> splitCsvLines(const std::string& text) {
  std::vector<CsvLine> lines;
  char separator = ',';
  std::size_t lineNumber = 0;
  // A UTF-8 byte order mark is not part of the first field.
  std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    // Counted before the skip below, so blank and comment lines keep the numbers in messages equal
    // to those of the file.
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    // The first meaningful line chooses the separator for the whole file.
    if (lines.empty()) {
      // Tried in this order: a line with both commas and semicolons is split at commas. With none
      // of the three the comma stays and the line is one field.
      for (const char candidate : {',', ';', '\t'}) {
        if (line.find(candidate) != std::string::npos) {
          separator = candidate;
          break;
        }
      }
    }
    lines.push_back({lineNumber, splitFields(line, separator)});
  }
  return lines;
}

std::vector<CsvLine> readCsvLines(const std::string& path) {
  return splitCsvLines(readTextFile(path));
}

CsvTable readCsv(const std::string& path, const std::vector<RowShape>& shapes) {
  return parseCsv(path, readTextFile(path), shapes);
}

CsvTable parseCsv(const std::string& path, const std::string& text,
                  const std::vector<RowShape>& shapes) {
  CsvTable table;
  table.path = path;
  bool firstLine = true;
  bool timed = false;
  bool based = false;
  for (const CsvLine& line : splitCsvLines(text)) {
    const std::size_t lineNumber = line.number;
    const std::vector<std::string>& lineFields = line.fields;
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";

    // A header is a first line whose fields are mostly not numbers; a data line with one bad
    // value is reported as such below.
    if (firstLine) {
      firstLine = false;
      std::size_t words = 0;
      for (const std::string& field : lineFields) {
        double ignored = 0.0;
        if (!parseNumber(field, &ignored)) ++words;
      }
      // More than half must be words: of four fields, three make a header and two do not. "nan"
      // counts as a number here.
      if (2 * words > lineFields.size()) {
        std::vector<std::string> names = lineFields;
        if (isTimeName(names.front())) {
          timed = true;
          names.erase(names.begin());
        }
        // Needs another column beside it, so a file whose only value column is named "base" keeps
        // it as values. Unlike "time", the name must match in case.
        if (names.size() > 1 && names.back() == kBaseColumn) {
          based = true;
          names.pop_back();
        }
        if (findShape(shapes, names.size()) == nullptr) {
          throw CliError(where + "the header names " + plural(names.size(), "column") +
                         (timed ? " after the time" : "") + "; expected " + describeShapes(shapes));
        }
        table.header = names;
        continue;
      }
    }
    std::vector<std::string> fields = lineFields;
    if (timed && !fields.empty()) {
      table.times.push_back(fields.front());
      fields.erase(fields.begin());
    }
    if (based) {
      double base = 0.0;
      // The count is compared first, with the time already removed and the base still included.
      if (fields.size() != table.header.size() + 1 || !parseFiniteNumber(fields.back(), &base)) {
        throw CliError(where + "found " + plural(fields.size(), "value") + "; expected " +
                       std::to_string(table.header.size() + 1) +
                       " like the header, the last (the base) a finite number");
      }
      table.bases.push_back(base);
      fields.pop_back();
    }

    // The header, or else the first row, fixes the width of every row.
    const std::size_t expected = !table.header.empty() ? table.header.size() : table.columns;
    if (expected != 0 && fields.size() != expected) {
      // findShape cannot return null here: expected comes from a header or an earlier row that
      // already matched a shape.
      throw CliError(where + "found " + plural(fields.size(), "value") + "; expected " +
                     std::to_string(expected) + " (" + findShape(shapes, expected)->meaning + ")" +
                     (table.header.empty() ? " like the rows above" : " like the header"));
    }
    if (findShape(shapes, fields.size()) == nullptr) {
      throw CliError(where + "found " + plural(fields.size(), "value") + "; expected " +
                     describeShapes(shapes));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Counts the file's columns from 1, so a removed time column shifts the first value to 2.
      const std::string column = "value " + std::to_string(i + (timed ? 2 : 1));
      if (fields[i].empty()) throw CliError(where + column + " is empty");
      double value = 0.0;
      if (!parseNumber(fields[i], &value)) {
        throw CliError(where + column + " ('" + fields[i] + "') is not a number");
      }
      if (!std::isfinite(value)) {
        throw CliError(where + column + " ('" + fields[i] + "') is not a finite number");
      }
      table.values.push_back(value);
    }
    table.columns = fields.size();
    table.lineNumbers.push_back(lineNumber);
  }
  if (table.lineNumbers.empty()) throw CliError(path + ": holds no data rows");
  return table;
}

}  // namespace vesk::tools
