// The library's messages on the standard error stream. A weight file the library refuses for a
// count or a value it cannot hold names that count or value here. Each message is one line ended
// by a line feed, written in one call, so consecutive messages, and whatever the host prints after
// them, stay apart.
#pragma once

namespace vesk {

// printf-style: the formatted text (at most 511 bytes of it) and a line feed.
void writeMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace vesk
