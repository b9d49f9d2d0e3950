/*
 * A uniquely named folder is made by mkdtemp under the system temporary folder and deleted with
 * all its contents on destruction.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>


namespace vesquin::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesquin-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp fills in XXXXXX in place, hence the writable copy. A failure aborts the process.
    if (::mkdtemp(buffer.data()) == nullptr) std::abort();
    path = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace vesquin::test
