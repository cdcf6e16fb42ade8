// The application object running on the sample content in a test: a fixed
// wall-clock time (the Sun stands where it puts it, however long frames
// take), a private settings store and data folder, fake monitors on the
// private X server, and a frame clock that the test moves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/FrameClock.h"
#include "ObjectsDB/ObjectsDB.h"
#include "platform/SystemTime.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

namespace app_tests {

// Where the build puts the sample content's archives.
inline const std::filesystem::path kContent = ORBISLE_BINARY_DIR "/Project/app";

template <typename App>
class RunningApp : public ::testing::Test {
protected:
    explicit RunningApp(std::vector<testing_support::FakeMonitor> monitors = {{"*A", "640x480+0+0", "screen"}})
        : m_Monitors(std::move(monitors)) {}

    void SetUp() override {
        platform::SetSystemTimeSource(&m_SystemTime);
        for (const char* file : {"Resources.dat", "StartupResources.dat"})
            std::filesystem::copy_file(kContent / file, m_Data.Path() / file);
        testing_support::SetFakeMonitors(m_Monitors);
    }
    void TearDown() override {
        m_App.reset();
        delete CObjectsDB::getSingletonPtr();
        testing_support::SetFakeMonitors({});
        platform::SetSystemTimeSource(nullptr);
    }

    // Builds the application with these settings written first, creates its
    // windows (which starts the scene) on the test's frame clock.
    App& Start(const std::map<std::wstring, unsigned>& settings, const std::string& commandLine = "") {
        m_App = std::make_unique<App>(commandLine);
        for (const auto& [name, value] : settings) m_App->WriteBackSetting(name, value);
        CreateFrameClock([this] { return m_Milliseconds; });
        EXPECT_GE(m_App->Create(), 0);
        EXPECT_TRUE(m_App->SceneReady());
        return *m_App;
    }

    // One frame of the program at this frame-clock time.
    void FrameAt(std::uint32_t milliseconds) {
        m_Milliseconds = milliseconds;
        m_App->RenderFrame();
    }

    std::vector<testing_support::FakeMonitor> m_Monitors;
    // 2026-06-21 12:00 UTC.
    platform::FixedSystemTime m_SystemTime{platform::kFileTimeUnixEpoch + 1782043200ull * 10000000ull};
    testing_support::ScopedRegistry m_Registry;
    testing_support::TempDir m_Data;
    testing_support::ScopedEnv m_DataEnv{"ORBISLE_DATA_DIR", m_Data.Path().string()};
    std::uint32_t m_Milliseconds = 1000;
    std::unique_ptr<App> m_App;
};

}  // namespace app_tests
