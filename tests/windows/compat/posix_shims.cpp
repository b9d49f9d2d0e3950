/*
 * Provides mkdtemp for the Windows test build: it fills the pattern's last six characters with
 * letters and digits, makes that folder through the wide-character API, and tries another name
 * when the folder already exists.
 */
#include "posix_shims.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/win32_text.h"

extern "C" char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    // A pattern shorter than six characters, or not ending in XXXXXX, returns null and leaves the
    // pattern untouched.
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) return nullptr;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Mixing the process id into the seed keeps test processes started in the same tick from
    // drawing the same names.
    unsigned long long seed = ::GetTickCount64() ^ (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            pattern[i] = letters[(seed >> 33) % (sizeof letters - 1)];
        }
        if (::CreateDirectoryW(vesquin::wide_path(pattern).c_str(), nullptr)) {
            // Named with forward slashes, as the shared tests join names to it.
            for (char* c = pattern; *c != '\0'; ++c)
                if (*c == '\\') *c = '/';
            return pattern;
        }
        // Only a name clash leads to another try; any other failure, or 100 clashes, gives null.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
}
