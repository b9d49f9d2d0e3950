// Temporary bodies until the driver lands.
#include <cstdarg>
#include <cstdio>

#include "app/message_log.h"

namespace vesquin {

void MessageLog::message(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // At most 511 characters plus the terminating null fit in the buffer; anything longer is cut
    // there.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    message_text(buffer);
}
// The log keeps every message whether or not echo is set; echo only adds the copy on standard
// output.
void MessageLog::message_text(const std::string& line) {
    text += line;
    if (echo) std::fputs(line.c_str(), stdout);
}

}  // namespace vesquin
