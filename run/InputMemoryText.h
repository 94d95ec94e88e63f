// The input memory's taps and memory parameters, and comments, as edits of a weight file's text.
// The library has no setter for either (its tap setters are reserved), but its weight file carries
// both: a run gives a network its taps by loading a text written for them (the weights are then
// drawn by the library's own randomization), and its memory parameters by loading its own text
// with them replaced. Everything stays in memory.
#ifndef VESK_RUN_INPUTMEMORYTEXT_H
#define VESK_RUN_INPUTMEMORYTEXT_H

#include <optional>
#include <string>
#include <vector>

namespace vesk::run {

// Memory taps a run accepts (the library reads 1 to 1000000; this keeps to a size that trains in
// reasonable time).
constexpr int kMaxTaps = 1000;

// The text with the body of one section replaced (the body runs from the end of the header line
// "#instance Class" to the next '#'); nullopt when the section is missing.
std::optional<std::string> withSectionBody(const std::string& text, const std::string& instanceName,
                                           const std::string& className, const std::string& body);

// The text of a saved weight file with comment lines where training writes its comment: after
// the version line and its empty line. The comment must not hold '#', which would start a section.
std::string withComment(const std::string& text, const std::string& comment);

// The text of a learning network's weight file rewritten for taps taps per input: the input
// section and the first weight layer with its duals take the new size, all zero (the caller draws
// the weights). nullopt when the text lacks a section these need.
std::optional<std::string> withInputTaps(const std::string& text, int taps);

// The text with the 44 memory parameters replaced; nullopt when the input section is unreadable
// or holds another count.
std::optional<std::string> withMemoryParameters(const std::string& text,
                                                const std::vector<double>& memory);

}  // namespace vesk::run

#endif
