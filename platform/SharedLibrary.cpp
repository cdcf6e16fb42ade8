#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(const std::filesystem::path& path) {
    // dlopen searches the library path for a bare name: only a full path
    // says exactly which file is loaded.
    if (!path.is_absolute()) return;
    m_Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

SharedLibrary::~SharedLibrary() {
    if (m_Handle) dlclose(m_Handle);
}

void* SharedLibrary::Symbol(const std::string& name) const { return m_Handle ? dlsym(m_Handle, name.c_str()) : nullptr; }

}  // namespace platform
