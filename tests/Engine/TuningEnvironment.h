// Shared set-up of the tuning tests: one OGRE root for the program, a log
// listener, and tuning files served as engine resources.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>


#include "tests/support/OgreLogCapture.h"
#include "tests/support/TestSupport.h"

// Collects the engine log lines written while it lives.
using LogCapture = testing_support::ScopedLogCapture;

// Files written to a fresh folder that is a resource location of its own group.
class ResourceFiles {
public:
    explicit ResourceFiles(std::initializer_list<std::pair<const std::string, std::string>> files);
    ~ResourceFiles();
    const std::filesystem::path& Dir() const { return m_Dir.Path(); }

private:
    testing_support::TempDir m_Dir;
    std::string m_Group;
};
