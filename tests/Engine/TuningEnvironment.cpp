/*
 * Writes in-memory texts to a temporary folder and serves them through OGRE as a resource group of
 * their own, which is destroyed with the object. The one headless root they rely on is registered
 * during static initialisation.
 */
#include "tests/Engine/TuningEnvironment.h"

#include <gtest/gtest.h>

#include <OgreResourceGroupManager.h>

#include "tests/support/OgreFixture.h"

namespace {

// The program's OGRE root is the shared headless harness, made before the first test.
[[maybe_unused]] testing::Environment* const g_Environment =
    testing::AddGlobalTestEnvironment(new testing_support::HeadlessRootEnvironment);

}  // namespace

ResourceFiles::ResourceFiles(std::initializer_list<std::pair<const std::string, std::string>> files) {
    static int counter = 0;
    // A new number per object keeps two instances alive in one test from sharing a group.
    m_Group = "TuningTest" + std::to_string(++counter);
    for (const auto& [name, content] : files) testing_support::WriteFile(m_Dir.Path() / name, content);
    auto& resources = Ogre::ResourceGroupManager::getSingleton();
    resources.createResourceGroup(m_Group);
    resources.addResourceLocation(m_Dir.Path().string(), "FileSystem", m_Group);
}

ResourceFiles::~ResourceFiles() { Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(m_Group); }
