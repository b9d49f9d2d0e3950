// Windows test build: the POSIX calls that the shared test fixtures make and MinGW lacks.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Replaces the trailing XXXXXX of the pattern and makes that folder. Returns the pattern, its
// backslashes turned into forward slashes (the shared tests join names with "/" and compare
// the messages), or a null pointer when no folder could be made.
char* mkdtemp(char* pattern);

#ifdef __cplusplus
}
#endif
