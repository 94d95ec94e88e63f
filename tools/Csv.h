// Reading exemplar tables from CSV files: one exemplar per line, values separated by commas
// (semicolons or tabs are recognised from the first line), an optional header line, blank lines
// and lines starting with '#' ignored. Every problem is reported as one CliError line naming the
// file, the line and what is wrong.
#ifndef VESK_TOOLS_CSV_H
#define VESK_TOOLS_CSV_H

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::tools {

// The values of a file, row-major: value c of row r at r * columns + c.
struct CsvTable {
  std::string path;
  std::vector<std::string> header;  // empty when the file has no header line
  std::size_t columns = 0;
  std::vector<double> values;
  std::vector<std::size_t> lineNumbers;  // the file line of each row, counted from 1
  // The first column of a file whose header names it "time": the text of each row, not counted
  // in columns or values (empty without one).
  std::vector<std::string> times;
  // The last column of a file whose header names it "base": the level each row's values are
  // changes from (vesk exemplars --changes), not counted in columns or values (empty without).
  std::vector<double> bases;

  std::size_t rows() const { return lineNumbers.size(); }
  double at(std::size_t row, std::size_t column) const { return values[row * columns + column]; }
  // The header's name of a column, or "" without a header.
  std::string columnName(std::size_t column) const;
};

// What a file must hold: the accepted row widths, each with its meaning for error messages, for
// example {44, "44 inputs"} and {45, "44 inputs and the desired value"}.
struct RowShape {
  std::size_t width;
  const char* meaning;
};

// Reads a whole file. The first meaningful line is a header when any of its fields is not a
// number. Every row must have one of the accepted widths, the same for all rows, and every value
// must be a finite number; at least one row must exist.
CsvTable readCsv(const std::string& path, const std::vector<RowShape>& shapes);

// The same, from text already in memory (path is used for messages only).
CsvTable parseCsv(const std::string& path, const std::string& text,
                  const std::vector<RowShape>& shapes);

// The meaningful lines of a CSV file (blank lines and lines starting with '#' skipped) as trimmed,
// unquoted fields, for readers that take text as well as numbers.
struct CsvLine {
  std::size_t number = 0;  // counted from 1
  std::vector<std::string> fields;
};
std::vector<CsvLine> readCsvLines(const std::string& path);
// The same, from text already in memory.
std::vector<CsvLine> splitCsvLines(const std::string& text);

// strtod in the "C" locale of a whole field, finite.
bool parseFiniteNumber(const std::string& field, double* value);

// Writes a double so that it reads back as the same value.
std::string formatNumber(double value);

// The shortest text that reads back as value, laid out as Python's repr of a float lays it out
// ("0.1", "-1.0999999999999659", "1e-05", "1e+16", "3.0"), so that a value computed here and in
// the Python package is written the same way.
std::string formatShortest(double value);

// The name of the column that holds the base of a file of changes.
constexpr const char* kBaseColumn = "base";

}  // namespace vesk::tools

#endif
