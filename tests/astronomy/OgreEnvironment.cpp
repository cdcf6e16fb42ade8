// One OGRE root for the program, without render system or plug-ins, with
// software hardware buffers so that meshes can be built in memory.
#include <gtest/gtest.h>

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreRoot.h>

namespace {

class OgreEnvironment : public testing::Environment {
public:
    void SetUp() override {
        m_Log = new Ogre::LogManager();
        m_Log->createLog("astronomy-ogre-tests.log", true, false, true);
        m_Root = new Ogre::Root("", "", "");
        m_Buffers = new Ogre::DefaultHardwareBufferManager();
    }
    void TearDown() override {
        delete m_Buffers;
        delete m_Root;
        delete m_Log;
    }

private:
    Ogre::LogManager* m_Log = nullptr;
    Ogre::Root* m_Root = nullptr;
    Ogre::DefaultHardwareBufferManager* m_Buffers = nullptr;
};

[[maybe_unused]] testing::Environment* const g_Environment = testing::AddGlobalTestEnvironment(new OgreEnvironment);

}  // namespace
