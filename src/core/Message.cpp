/*
 * Formats each message in a stack buffer, then prints it.
 */
#include "core/Message.h"

#include <cstdarg>
#include <cstdio>

namespace vesk {

void writeMessage(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // Negative means formatting failed; a cut message returns 512 or more and still prints.
  if (length < 0) return;
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace vesk
