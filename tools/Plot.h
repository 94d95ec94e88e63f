// Plots drawn by gnuplot, driven through a pipe, as SVG files. Each plot is a gnuplot script body
// with its data inline; renderSvg adds the terminal, sends gnuplot's output into a temporary file
// and replaces the target only when gnuplot succeeded. Scripts are fixed text and numbers: text
// from the user's files and arguments reaches gnuplot only inside data blocks (gnuplotDataLabel,
// gnuplotTextBlock). Without gnuplot
// the plot is skipped with a message and nothing else changes.
#ifndef VESK_TOOLS_PLOT_H
#define VESK_TOOLS_PLOT_H

#include <string>
#include <vector>

namespace vesk::tools {

// A text label as one field of an inline data block: double-quoted, with quotes and control
// characters replaced, so that the text can neither end the field nor the line.
std::string gnuplotDataLabel(const std::string& text);

// A named inline data block of one line of text, which the script reads back as the string
// $name[1] (set title $name[1] noenhanced): the text never becomes script. Control characters
// become blanks, and a line that would end the block gets a leading blank.
std::string gnuplotTextBlock(const std::string& name, const std::string& text);

// A named inline data block ("$name << EOD" ... "EOD") of rows of numbers.
std::string gnuplotDataBlock(const std::string& name, const std::vector<std::vector<double>>& rows);

enum class PlotResult { written, skipped };

// Runs gnuplot (the program named by VESK_GNUPLOT, else "gnuplot" on the PATH) on the script and
// writes the SVG to path. Returns skipped, after a message on standard error, when gnuplot cannot
// be found; throws CliError when gnuplot fails.
PlotResult renderSvg(const std::string& path, const std::string& script, int width = 900,
                     int height = 540);

}  // namespace vesk::tools

#endif
