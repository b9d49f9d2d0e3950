#include "platform/loadable_module.h"

#include <dlfcn.h>

#include <stdexcept>
#include <utility>

namespace vesquin {

LoadableModule LoadableModule::open(const std::string& path) {
    if (path.find('/') == std::string::npos) throw std::runtime_error("not a path: " + path);
    // RTLD_NODELETE: closing the handle never unloads the code that objects and exceptions
    // made by the module still refer to. RTLD_LOCAL: its symbols serve only itself.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        throw std::runtime_error(reason != nullptr ? reason : "cannot load " + path);
    }
    LoadableModule module;
    module.handle_ = handle;
    return module;
}

LoadableModule::LoadableModule(LoadableModule&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

LoadableModule& LoadableModule::operator=(LoadableModule&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) ::dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

LoadableModule::~LoadableModule() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* LoadableModule::symbol(const char* name) const { return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr; }

}  // namespace vesquin
