// Libraries loaded at run time (optional components that may be missing).
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class SharedLibrary {
public:
    // Loads the library from its absolute path, never by a search; a relative
    // path is refused. IsLoaded() tells whether it worked.
    explicit SharedLibrary(const std::filesystem::path& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return m_Handle != nullptr; }
    // The address of an exported symbol; null when it is not there.
    void* Symbol(const std::string& name) const;

private:
    void* m_Handle = nullptr;
};

}  // namespace platform
