/*
 * Removes a file path from a library's error text and trims the separators, so the caller can put
 * the path in front exactly once.
 */
#include "formats/reader_text.h"

namespace vesquin {

std::string reader_reason(const std::string& message, const std::string& path, const std::string& fallback) {
    std::string text = message;
    if (!path.empty()) {
        // Quoted forms first ("PATH": , 'PATH'), then the bare path.
        for (const std::string& form : {"\"" + path + "\"", "'" + path + "'", "(" + path + ")", path}) {
            // Every occurrence is erased. The search resumes at the cut, so text joined across the
            // cut is checked again.
            for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at))
                text.erase(at, form.size());
        }
    }
    const auto junk = [](char c) { return c == ' ' || c == ':' || c == '\n' || c == '\t'; };
    std::size_t first = 0;
    while (first < text.size() && junk(text[first])) ++first;
    std::size_t last = text.size();
    while (last > first && (junk(text[last - 1]) || text[last - 1] == '.')) --last;
    text = text.substr(first, last - first);
    return text.empty() ? fallback : text;
}

}  // namespace vesquin
