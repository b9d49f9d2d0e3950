#include "app/message_log.h"

#include <cstdarg>
#include <cstdio>

namespace vesquin {

namespace {

// Every message fits in 512 bytes (511 characters and the terminator). A longer text is
// cut, but a message that ended with a line feed keeps it, so the next message still
// starts on its own line and the .ini error line stays the last message.
constexpr std::size_t kMessageLimit = 511;

std::string cut_message(std::string text) {
    if (text.size() <= kMessageLimit) return text;
    const bool ended_line = text.back() == '\n';
    text.resize(kMessageLimit);
    if (ended_line) text.back() = '\n';
    return text;
}

}  // namespace

void MessageLog::message(const char* format, ...) {
    char buffer[kMessageLimit + 1];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string text;
    if (needed < 0) {
        text = buffer;
    } else if (static_cast<std::size_t>(needed) <= kMessageLimit) {
        text.assign(buffer, static_cast<std::size_t>(needed));
    } else {
        // Format the whole text once more only to learn whether it ended with a line feed.
        text.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(needed));
    }
    va_end(again);
    message_text(text);
}

void MessageLog::message_text(const std::string& line) {
    const std::string text = cut_message(line);
    this->text += text;
    if (echo) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace vesquin
