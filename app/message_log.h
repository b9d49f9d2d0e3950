// The message sink of a run: collects every message; shows them only in a legacy run.
#pragma once

#include <string>

namespace vesquin {

struct MessageLog {
    std::string text;   // every message of the run, in order
    bool echo = false;  // legacy run: also write each message to standard output

    // printf-style; the formatted text is cut to 511 characters (keeping a final line
    // feed), appended to `text` and echoed when `echo` is set.
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends a ready text the same way (cut to 511 characters).
    void message_text(const std::string& line);
};

}  // namespace vesquin
