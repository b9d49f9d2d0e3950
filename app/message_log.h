// The message sink of a run: collects every message; shows them only in a legacy run.
#pragma once

#include <string>

// MinGW's g++ reads "printf" as Microsoft's formats; the Windows build prints C99 ones too.
#ifdef _WIN32
#define VESQUIN_PRINTF_CHECK(format_at, arguments_at) __attribute__((format(gnu_printf, format_at, arguments_at)))
#else
#define VESQUIN_PRINTF_CHECK(format_at, arguments_at) __attribute__((format(printf, format_at, arguments_at)))
#endif

namespace vesquin {

struct MessageLog {
    std::string text;   // every message of the run, in order
    bool echo = false;  // legacy run: also write each message to standard output

    // printf-style; the formatted text is cut to 511 characters (keeping a final line
    // feed), appended to `text` and echoed when `echo` is set.
    void message(const char* format, ...) VESQUIN_PRINTF_CHECK(2, 3);
    // Appends a ready text the same way (cut to 511 characters).
    void message_text(const std::string& line);
};

}  // namespace vesquin
