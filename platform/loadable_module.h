// A shared module loaded while the program runs, for code whose libraries only some runs
// need: loading them at start-up would make every run pay for them.
#pragma once

#include <string>

namespace vesquin {

class LoadableModule {
public:
    // Given the module's path (never a bare name: no search path is consulted). Returns the
    // loaded module, its symbols bound at once. Once loaded, a module stays in the process
    // until it ends, whatever becomes of the handle: objects it made may outlive any handle,
    // and loading it again costs only a lookup. Throws std::runtime_error with the system's
    // reason when the file is missing or cannot be loaded.
    static LoadableModule open(const std::string& path);

    LoadableModule() = default;
    LoadableModule(LoadableModule&& other) noexcept;
    LoadableModule& operator=(LoadableModule&& other) noexcept;
    LoadableModule(const LoadableModule&) = delete;
    LoadableModule& operator=(const LoadableModule&) = delete;
    ~LoadableModule();

    // Given a symbol name. Returns its address, or null when the module has no such symbol.
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
};

}  // namespace vesquin
