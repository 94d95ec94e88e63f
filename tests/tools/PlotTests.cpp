/*
 * Tests the drawing of SVG files by gnuplot and the helpers that put foreign text into its
 * scripts. Most tests build a script from those helpers, pass it to renderSvg and then look at the
 * result, the SVG's text and the files left in a directory of their own. Tests that need the real
 * program skip themselves where it is not installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "CliError.h"
#include "Plot.h"

namespace vesk::tools {
namespace {

namespace fs = std::filesystem;

class Plot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's directory.
    directory_ = fs::temp_directory_path() / ("vesk-plot-test-" + std::to_string(getpid()));
    fs::create_directories(directory_);
  }
  void TearDown() override {
    // One test points this variable at a program that does not exist. Left set, it would make
    // later tests in the process find no gnuplot, although gnuplotInstalled, which searches the
    // PATH, still says yes.
    unsetenv("VESK_GNUPLOT");
    fs::remove_all(directory_);
  }
  // The order of a directory listing is unspecified, so compare the result only with an empty list
  // or a single name, or sort it first.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  fs::path directory_;
};

bool gnuplotInstalled() { return std::system("command -v gnuplot >/dev/null 2>&1") == 0; }

TEST_F(Plot, WritesAnSvgThroughGnuplot) {
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  const std::string path = (directory_ / "line.svg").string();
  const std::string script = gnuplotDataBlock("points", {{1, 2}, {2, 3}, {3, 5}}) +
                             "plot $points using 1:2 with lines title 'rising'\n";
  EXPECT_EQ(renderSvg(path, script), PlotResult::written);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("<svg"), std::string::npos);
  EXPECT_NE(text.str().find("rising"), std::string::npos);
  EXPECT_EQ(files(), std::vector<std::string>{"line.svg"});  // no temporary file left
}

TEST_F(Plot, AFailingScriptThrowsAndLeavesNoFile) {
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  const std::string path = (directory_ / "bad.svg").string();
  try {
    // The script plots a data block that was never defined, which makes gnuplot fail.
    renderSvg(path, "plot $nothing using 1:2\n");
    FAIL() << "no error";
  } catch (const CliError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(path + ": gnuplot failed", 0), 0u) << error.what();
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(Plot, WithoutGnuplotThePlotIsSkipped) {
  setenv("VESK_GNUPLOT", (directory_ / "no-such-gnuplot").c_str(), 1);
  testing::internal::CaptureStderr();
  const PlotResult result = renderSvg((directory_ / "skipped.svg").string(), "plot x\n");
  // Ends the capture as well, so that later messages reach the real error stream again.
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, PlotResult::skipped);
  EXPECT_EQ(message, "vesk: gnuplot not found (install gnuplot-nox); skipping the plot " +
                         (directory_ / "skipped.svg").string() + "\n");
  EXPECT_TRUE(files().empty());
}

TEST_F(Plot, AFileNameIsNeverReadAsCommands) {
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  // Were the name part of the script, its second line would create "pwned" in gnuplot's working
  // directory, which is this one.
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process. It is set back before TearDown removes
  // this one, and the check in between is an EXPECT so that a failure does not skip that step.
  fs::current_path(directory_);
  const std::string name = "x\nsystem(\"touch pwned\")\n'.svg";
  EXPECT_EQ(renderSvg(name, gnuplotDataBlock("p", {{1, 2}, {2, 3}}) + "plot $p with lines\n"),
            PlotResult::written);
  fs::current_path(before);
  EXPECT_EQ(files(), std::vector<std::string>{name});
}

TEST_F(Plot, ALabelStaysOneDataField) {
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  // A label that tries to end its field, its line and the data block, then run a command.
  const fs::path pwned = directory_ / "pwned";
  // The carriage return and the delete character at the end test control characters other than the
  // newline.
  const std::string label = "a\"b\nEOD\nsystem(\"touch " + pwned.string() + "\")\r\x7f";
  // Column 2 is the label and column 3 the bar's height, so the label has to stay a single quoted
  // field for the numbers to line up.
  const std::string script = "$bars << EOD\n1 " + gnuplotDataLabel(label) +
                             " 2\nEOD\nplot $bars using 1:3:xtic(2) with boxes notitle\n";
  EXPECT_EQ(renderSvg((directory_ / "bars.svg").string(), script), PlotResult::written);
  EXPECT_FALSE(fs::exists(pwned));
}

TEST_F(Plot, ATitleFromATextBlockIsShownAndNeverRun) {
  if (!gnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  // Titles that try to end the block, quote their way out, or expand a shell command or a macro,
  // each with a part that must appear as it stands.
  const fs::path pwned = directory_ / "pwned";
  const std::string touch = "system(\"touch " + pwned.string() + "\")";
  // Each title is paired with the piece to look for in the SVG. In the first, the line break has
  // become a space. The pieces stop short of the double quote, which XML may write as an entity.
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"EOD\n" + touch, " EOD system("},
      {"q' ; " + touch + " ; '", " ; system("},
      {"`touch " + pwned.string() + "` @x a_b^c", "` @x a_b^c"},
  };
  for (const auto& [title, shown] : titles) {
    const std::string path = (directory_ / "title.svg").string();
    // The title is read from the block's first line as data and never stands in the script as a
    // quoted string. With noenhanced, a_b^c keeps its underscore and caret instead of turning into
    // subscript and superscript.
    const std::string script =
        gnuplotTextBlock("title", title) + "set title $title[1] noenhanced\nplot x notitle\n";
    ASSERT_EQ(renderSvg(path, script), PlotResult::written) << title;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(fs::exists(pwned)) << title;
    EXPECT_NE(text.str().find(shown), std::string::npos) << title;
  }
}

TEST(GnuplotText, LabelsAndDataBlocks) {
  EXPECT_EQ(gnuplotTextBlock("t", "SUNACTIVITY(t) in a\nb.csv"),
            "$t << EOD\nSUNACTIVITY(t) in a b.csv\nEOD\n");
  // A leading space keeps the line from starting with the block's end mark, even where more
  // letters follow it.
  EXPECT_EQ(gnuplotTextBlock("t", "EODx"), "$t << EOD\n EODx\nEOD\n");
  EXPECT_EQ(gnuplotDataLabel("y(t-1)"), "\"y(t-1)\"");
  // Double quotes become single ones, and the newline, the tab and the carriage return each become
  // one space, hence two spaces before "now" and one after it.
  EXPECT_EQ(gnuplotDataLabel("say \"hi\"\n\tnow\r"), "\"say 'hi'  now \"");
  EXPECT_EQ(gnuplotDataBlock("d", {{1, 0.5}, {2, -3}}), "$d << EOD\n1 0.5\n2 -3\nEOD\n");
}

}  // namespace
}  // namespace vesk::tools
