// The reason a library gives for a file it cannot read, as the reader's messages use it.
#pragma once

#include <string>

namespace vesquin {

// Given a library's message and the path it may quote. Returns the message without the path
// (the reader's message names it once, in front), without a leading ": " or trailing blanks
// and full stops left by the cut; `fallback` text when nothing remains.
std::string reader_reason(const std::string& message, const std::string& path,
                          const std::string& fallback = "cannot read the file");

}  // namespace vesquin
