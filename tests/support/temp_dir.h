// Test fixture: a private temporary folder.
#pragma once

#include <string>

namespace vesquin::test {

// A fresh empty folder under the system's temporary folder; removed by the destructor.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace vesquin::test
