// An application that records what the screen-saver application asks of the
// system instead of doing it.
#pragma once

#include <OgreLogManager.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Project/app/ScreensaverApp.h"

// Overrides the calls that would reach the system, so a test can drive the base class's own logic.
// Counters and vectors keep what was asked, in call order, while ctrlDown, musicPlayer and
// startWorks are answers the test sets beforehand.
class RecordingApp : public CScreensaverApp {
public:
    explicit RecordingApp(const std::string& commandLine = "") : CScreensaverApp(commandLine) {}

    void InitScene() override { ++scenes; }
    void ReleaseScene() override {}
    void OnFrame() override {}
    void ShowHelp() override { ++helps; }

    // Clearing m_bRenderActive changes the base class's state too, so a test sees more than the
    // count.
    void RequestClose(HWND) override { ++closes; m_bRenderActive = 0; }
    bool IsCtrlKeyDown() override { return ctrlDown; }
    void OpenLogFile() override {}
    // The arguments are recorded even when startWorks is false, so a failed start still shows up
    // in started.
    bool StartSelf(const std::vector<std::string>& arguments) override {
        started.push_back(arguments);
        return startWorks;
    }
    // Returns to its caller, so code after the call still runs and several exit codes can pile up.
    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    void ShowErrorMessage(const std::wstring& text, const std::wstring&) override { messages.push_back(text); }
    bool HasMusicPlayer() const override { return musicPlayer; }
    void ToggleMusicPause() override { ++musicToggles; }
    void SetMusicVolume(int volume) override { volumes.push_back(volume); }

    using CScreensaverApp::CheckInstanceEvents;
    using CScreensaverApp::InitApplication;
    using CScreensaverApp::InitDeviceObjects;
    using CScreensaverApp::RenderFrame;

    int scenes = 0, helps = 0, closes = 0, musicToggles = 0;
    bool ctrlDown = false, musicPlayer = false, startWorks = true;
    std::vector<int> volumes, exitCodes;
    std::vector<std::wstring> messages;
    std::vector<std::vector<std::string>> started;
};

// Collects the lines of the default log of a log manager made for the test.
class LogLines : public Ogre::LogListener {
public:
    LogLines() : m_Manager(std::make_unique<Ogre::LogManager>()) {
        // Made the default log, with no debugger output and no file written. The listener is added
        // in the body, when m_Mutex and m_Lines already exist.
        m_Manager->createLog("test.log", true, false, true)->addListener(this);
    }
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&, bool&) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.push_back(message);
    }
    // Matches whole lines exactly: "abc" does not count a logged "abc def".
    int Count(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return static_cast<int>(std::count(m_Lines.begin(), m_Lines.end(), line));
    }

private:
    std::unique_ptr<Ogre::LogManager> m_Manager;
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};
