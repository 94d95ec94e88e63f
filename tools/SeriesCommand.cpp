// vesk exemplars: turns a CSV file of time series into exemplar files for the network: lags of
// chosen columns spread over the 44 inputs, the desired value a column some steps ahead, split in
// time into training, cross-validation and test parts. The Python package's vesk.exemplars
// writes the same files.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "CliError.h"
#include "Commands.h"
#include "Files.h"
#include "UnusedInputs.h"

namespace vesk::tools {

namespace {

// Lower case, because the header's first name is lowered before the comparison. The whole name
// must match: "Date" does, "date_id" does not.
const char* const kTimeNames[] = {"time", "date",    "year", "month",
                                  "day",  "quarter", "week", "period"};

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes beyond ASCII can have where char is signed.
std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isNumber(const std::string& field) {
  double ignored = 0.0;
  return parseFiniteNumber(field, &ignored);
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? ", " : "") + names[i];
  return text;
}

// A name wins over a position, and the first of two equal names is taken. Only a name of digits
// that is not in the header counts as a position from 1: with the header A,B,7 the name "7" gives
// index 2 and "2" gives index 1. A number too large for strtoul comes back as its maximum and
// fails the range test.
std::size_t columnIndex(const std::vector<std::string>& header, const std::string& name,
                        const std::string& path) {
  const auto found = std::find(header.begin(), header.end(), name);
  if (found != header.end()) return static_cast<std::size_t>(found - header.begin());
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    const unsigned long number = std::strtoul(name.c_str(), nullptr, 10);
    if (number >= 1 && number <= header.size()) return number - 1;
  }
  throw CliError(path + ": no column '" + name + "'; the header names " + joinNames(header),
                 kExitUsage);
}

// A part's size: a row count, or a fraction of the exemplars below 1.
std::size_t partSize(const std::string& value, std::size_t total, const char* option) {
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  // The number must use up the whole text, so "10%" is refused. Writing the test as !(number >=
  // 0.0) refuses NaN as well as negative values.
  if (value.empty() || end != value.c_str() + value.size() || !(number >= 0.0)) {
    throw CliError(std::string(option) + " must be a row count or a fraction between 0 and 1",
                   kExitUsage);
  }
  // Fractions round to the nearest row: 0.2 of 93 exemplars is 18.6, so 19. A value of exactly 1
  // is not a fraction but one row.
  if (number > 0.0 && number < 1.0) {
    return static_cast<std::size_t>(number * static_cast<double>(total) + 0.5);
  }
  if (number != std::floor(number)) {
    throw CliError(std::string(option) + " must be a row count or a fraction between 0 and 1",
                   kExitUsage);
  }
  return static_cast<std::size_t>(number);
}

std::string partPath(const std::string& directory, const char* part) {
  return directory + "/" + part + ".csv";
}

// How far the targets after the training part leave its range: the range of the first
// trainingRows targets, and the share of the others outside it (0 without others).
struct TrendCheck {
  double low = 0.0;
  double high = 0.0;
  double outsideShare = 0.0;
};

TrendCheck checkTrend(const std::vector<double>& targets, std::size_t trainingRows) {
  TrendCheck check;
  // With no training targets there is no range, and with no later ones the share would divide by
  // 0. The zeros returned make the automatic choice keep levels.
  if (trainingRows == 0 || trainingRows >= targets.size()) return check;
  const auto [low, high] =
      std::minmax_element(targets.begin(), targets.begin() + static_cast<long>(trainingRows));
  check.low = *low;
  check.high = *high;
  // A later value equal to either end counts as inside. Training targets 10, 12, 11 followed by
  // 12, 13, 14, 15 give 3 of 4 outside, a share of 0.75.
  const auto outside =
      std::count_if(targets.begin() + static_cast<long>(trainingRows), targets.end(),
                    [&check](double later) { return later < check.low || later > check.high; });
  check.outsideShare =
      static_cast<double>(outside) / static_cast<double>(targets.size() - trainingRows);
  return check;
}

}  // namespace

// The first columns take the remainder, one lag more apiece: 44 inputs over 3 columns give 15, 15
// and 14. The counts add up to inputCount, and the first is the largest.
std::vector<int> lagCounts(int columns, int inputCount) {
  std::vector<int> counts;
  for (int c = 0; c < columns; ++c) {
    counts.push_back(inputCount / columns + (c < inputCount % columns ? 1 : 0));
  }
  return counts;
}

// Works in three stages: check the options and the whole series, choose between levels and
// changes, then write the parts. Exemplar number row has its target on data row row + reach, and
// the split, the rows written and the time spans all use that numbering.
int runExemplars(const SeriesOptions& options) {
  if (options.ahead < 1) throw CliError("--ahead must be at least 1", kExitUsage);
  const int inputCount = librarySize().inputs;
  const std::string& path = options.series;
  std::vector<CsvLine> lines = readCsvLines(path);
  if (lines.empty()) throw CliError(path + ": holds no rows");
  const std::vector<std::string> header = lines.front().fields;
  // One name that is not a number is enough for a header. A first line of numbers only is taken
  // for data, which would otherwise be lost as names.
  if (std::all_of(header.begin(), header.end(), isNumber)) {
    throw CliError(path + ":" + std::to_string(lines.front().number) +
                   ": the series needs a header line naming its columns");
  }
  // From here lines[i] is data row i, while its number member still gives the place in the file
  // for messages.
  lines.erase(lines.begin());
  if (lines.empty()) throw CliError(path + ": holds no data rows");
  // Later code indexes fields by header position without a further check, so all rows must have
  // the header's width.
  for (const CsvLine& line : lines) {
    if (line.fields.size() != header.size()) {
      throw CliError(path + ":" + std::to_string(line.number) + ": found " +
                     std::to_string(line.fields.size()) + " values; expected " +
                     std::to_string(header.size()) + " like the header");
    }
  }

  // The time column: named, "none", or by default a first column named like a time or holding
  // text.
  std::optional<std::size_t> timeColumn;
  if (options.time.empty()) {
    const std::string first = lowered(header.front());
    bool text = false;
    // A single text field anywhere in the first column is enough to make it the time column.
    for (const CsvLine& line : lines) text = text || !isNumber(line.fields.front());
    if (text ||
        std::find(std::begin(kTimeNames), std::end(kTimeNames), first) != std::end(kTimeNames)) {
      timeColumn = 0;
    }
  } else if (options.time != "none") {
    timeColumn = columnIndex(header, options.time, path);
  }
  std::vector<std::size_t> chosen;
  if (options.columns.empty()) {
    for (std::size_t c = 0; c < header.size(); ++c) {
      if (!timeColumn || c != *timeColumn) chosen.push_back(c);
    }
  } else {
    // A column given twice is kept twice, and both entries get lags of their own.
    for (const std::string& name : options.columns)
      chosen.push_back(columnIndex(header, name, path));
  }
  if (chosen.empty() || chosen.size() > static_cast<std::size_t>(inputCount)) {
    throw CliError(
        path + ": choose between 1 and " + std::to_string(inputCount) + " columns for the inputs",
        kExitUsage);
  }
  // The target need not be one of the input columns.
  const std::size_t target =
      options.target.empty() ? chosen.front() : columnIndex(header, options.target, path);

  // The set holds the target once even when it is also an input. The time column is checked only
  // if it is in use here too, so dates pass.
  std::set<std::size_t> numeric(chosen.begin(), chosen.end());
  numeric.insert(target);
  for (const std::size_t c : numeric) {
    for (const CsvLine& line : lines) {
      if (!isNumber(line.fields[c])) {
        throw CliError(path + ":" + std::to_string(line.number) + ": column '" + header[c] +
                       "' ('" + line.fields[c] + "') is not a finite number");
      }
    }
  }
  // At least one lag per column keeps the counts below above 0.
  const int lagInputs = options.lags == 0 ? inputCount : options.lags;
  if (lagInputs < static_cast<int>(chosen.size()) || lagInputs > inputCount) {
    throw CliError("--lags must lie between the number of columns (" +
                       std::to_string(chosen.size()) + ") and " + std::to_string(inputCount),
                   kExitUsage);
  }
  const std::vector<int> counts = lagCounts(static_cast<int>(chosen.size()), lagInputs);
  const int unused = inputCount - lagInputs;
  const int ahead = options.ahead;
  if (options.changes != "auto" && options.changes != "yes" && options.changes != "no") {
    throw CliError("--changes must be auto, yes or no", kExitUsage);
  }
  // The rows of history an exemplar needs before its target's row: its lags, and with changes the
  // row before the oldest lag.
  const std::size_t levelReach =
      static_cast<std::size_t>(*std::max_element(counts.begin(), counts.end()) + ahead - 1);
  // Returns the number of exemplars, and throws when there would be none. For 100 rows, 44 lags
  // and 1 step ahead the reach is 44, which leaves 56; as changes it is 45, which leaves 55.
  const auto tooFew = [&](std::size_t reach) {
    if (lines.size() <= reach) {
      throw CliError(path + ": " + std::to_string(lines.size()) + " rows are too few for " +
                     std::to_string(counts.front()) + " lags " + std::to_string(ahead) +
                     (ahead == 1 ? " step" : " steps") + " ahead" +
                     (reach > levelReach ? " as changes" : ""));
    }
    return lines.size() - reach;
  };
  // Returns the training and cross-validation sizes; the test part is what remains. With 100
  // exemplars and 0.15 for both options that is 70 and 15. The test below leaves at least one
  // training row and keeps the unsigned subtraction from wrapping.
  const auto splitOf = [&](std::size_t rows) {
    const std::size_t cvRows = partSize(options.crossValidation, rows, "--cv");
    const std::size_t testRows = partSize(options.test, rows, "--test");
    if (cvRows + testRows >= rows) {
      throw CliError(path + ": " + std::to_string(rows) + " exemplars cannot be split into " +
                         std::to_string(cvRows) + " cross-validation and " +
                         std::to_string(testRows) + " test rows and a training part",
                     kExitUsage);
    }
    return std::make_pair(rows - cvRows - testRows, cvRows);
  };
  // The parse result can be ignored because the input and target columns were checked above. Use
  // it for those columns only.
  const auto value = [&](std::size_t line, std::size_t column) {
    double number = 0.0;
    parseFiniteNumber(lines[line].fields[column], &number);
    return number;
  };
  // A level the training part never reaches cannot be learnt: when most of the later targets lie
  // outside the training targets' range (a trend), the exemplars are the changes from one row to
  // the next, which a trend does not carry out of range.
  const std::size_t levelRows = tooFew(levelReach);
  // These are the targets the exemplars would have as levels, gathered before the choice because
  // the choice depends on them.
  std::vector<double> targets;
  for (std::size_t row = 0; row < levelRows; ++row) {
    targets.push_back(value(row + levelReach, target));
  }
  const TrendCheck trend = checkTrend(targets, splitOf(targets.size()).first);
  // yes and no settle it; auto needs more than half outside, so a share of exactly 0.5 keeps the
  // levels.
  const bool changes =
      options.changes == "yes" || (options.changes == "auto" && trend.outsideShare > 0.5);
  // The oldest lag's change needs the row before it, so changes cost one exemplar. The count is
  // taken again because the series may now be too short.
  const std::size_t reach = levelReach + (changes ? 1 : 0);
  const std::size_t rows = tooFew(reach);

  // A lag is named by its step back from the target's row: A(t-3), or as a change A(t-3)-A(t-4).
  const auto at = [](const std::string& name, int back) {
    return name + (back == 0 ? "(t)" : "(t-" + std::to_string(back) + ")");
  };
  // The order here must match the order in which the rows are written below: time, lags by column
  // from oldest to newest, unused inputs, desired value, base.
  std::vector<std::string> names;
  if (timeColumn) names.push_back("time");
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    // With 3 lags and 2 steps ahead, back runs 4, 3, 2, naming A(t-4), A(t-3) and A(t-2).
    for (int lag = counts[i]; lag >= 1; --lag) {
      const int back = lag + ahead - 1;
      names.push_back(at(header[chosen[i]], back) +
                      (changes ? "-" + at(header[chosen[i]], back + 1) : ""));
    }
  }
  for (int k = 1; k <= unused; ++k) names.push_back(unusedInputName(k));
  // The desired change spans the whole distance ahead, such as A(t)-A(t-2) for 2 steps, while a
  // lag's change spans one row.
  names.push_back(at(header[target], 0) + (changes ? "-" + at(header[target], ahead) : ""));
  if (changes) names.push_back(kBaseColumn);

  // Split anew, since rows can be one fewer than the count used for the trend.
  const auto [trainRows, cvRows] = splitOf(rows);

  // A run of exemplar numbers from begin up to but not including end; equal values mean an empty
  // part. The parts follow each other in time, so the test part holds the newest targets.
  struct Part {
    const char* name;
    const char* what;
    std::size_t begin;
    std::size_t end;
  };
  const Part parts[] = {{"train", "the training part", 0, trainRows},
                        {"cv", "the cross-validation part", trainRows, trainRows + cvRows},
                        {"test", "the test part", trainRows + cvRows, rows}};
  // No part that is written may land on the series or on another part (through links, a
  // symbolic link to the directory, hard links), checked before anything is made.
  std::vector<CommandFile> outputs;
  // Empty parts are left out, as no file is written for them.
  for (const Part& part : parts) {
    if (part.begin != part.end) outputs.push_back({partPath(options.outDir, part.name), part.what});
  }
  checkDistinctFiles({{path, "the series"}}, outputs);

  // The directory and any missing parents, as mkdir -p makes them.
  for (std::size_t slash = options.outDir.find('/', 1);;
       slash = options.outDir.find('/', slash + 1)) {
    // For out/a/b this makes out, out/a and out/a/b. The search starts at 1 to skip the slash of
    // an absolute path, and at npos substr gives the full path, after which the loop ends.
    const std::string directory = options.outDir.substr(0, slash);
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
      throw CliError(directory + ": cannot create the directory: " + systemErrorText());
    }
    if (slash == std::string::npos) break;
  }
  std::string summary;
  for (const Part& part : parts) {
    const std::string file = partPath(options.outDir, part.name);
    if (part.begin == part.end) continue;
    AtomicFile out(file);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? "," : "") + names[i];
    std::fprintf(out.stream(), "%s\n", text.c_str());
    for (std::size_t row = part.begin; row < part.end; ++row) {
      // t is the target's data row. It is at least reach, so the subtractions below, down to k - 1
      // for changes, do not go under row 0.
      const std::size_t t = row + reach;
      std::string line;
      if (timeColumn) line += lines[t].fields[*timeColumn] + ",";
      const std::size_t newest = t - static_cast<std::size_t>(ahead);
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        // With t = 10, 2 steps ahead and 3 lags, newest is 8 and k runs over 6, 7, 8, the rows t-4
        // to t-2 that the header names.
        for (std::size_t k = newest - static_cast<std::size_t>(counts[i]) + 1; k <= newest; ++k) {
          // Levels are copied as the series' own text, so no digit changes; only differences are
          // formatted anew.
          line += (changes ? formatShortest(value(k, chosen[i]) - value(k - 1, chosen[i]))
                           : lines[k].fields[chosen[i]]) +
                  ",";
        }
      }
      for (int k = 0; k < unused; ++k) line += "0,";
      // A change is followed by the level it starts from: 100 on the newest lag's row and 103 on
      // the target's row give 3,100. Adding the two restores the level.
      line += changes ? formatShortest(value(t, target) - value(newest, target)) + "," +
                            lines[newest].fields[target]
                      : lines[t].fields[target];
      std::fprintf(out.stream(), "%s\n", line.c_str());
    }
    out.commit();
    // The span gives the times of the first and last targets; the lags of the first exemplar reach
    // further back.
    const std::string span = timeColumn
                                 ? " (" + lines[part.begin + reach].fields[*timeColumn] + " to " +
                                       lines[part.end - 1 + reach].fields[*timeColumn] + ")"
                                 : "";
    std::printf("%s: %zu rows%s\n", file.c_str(), part.end - part.begin, span.c_str());
  }
  std::string layout;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    layout += (i > 0 ? ", " : "") + std::to_string(counts[i]) + " lags of " + header[chosen[i]];
  }
  if (unused > 0) layout += ", " + std::to_string(unused) + " unused (held at 0)";
  std::printf("%zu exemplars of %s: inputs %s%s; desired %s %d step%s after the newest lag%s\n",
              rows, path.c_str(), changes ? "the changes of " : "", layout.c_str(),
              header[target].c_str(), ahead, ahead == 1 ? "" : "s",
              changes ? ", as its change from the newest lag's value (column base)" : "");
  // Printed only when the choice was automatic. The share and range describe the targets as
  // levels, not the changes written.
  if (changes && options.changes == "auto") {
    std::printf(
        "changes, not levels: %.0f %% of the later values of %s lie outside the training part's "
        "%.6g .. %.6g (a trend), which a network cannot learn; predict adds each row's base back "
        "(--changes no keeps the levels)\n",
        100.0 * trend.outsideShare, header[target].c_str(), trend.low, trend.high);
  }
  return 0;
}

}  // namespace vesk::tools
