// An application that records what the screen-saver application asks of the
// system instead of doing it.
#pragma once

#include <cerrno>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Project/app/ScreensaverApp.h"
#include "tests/support/OgreLogCapture.h"

// A tray icon that records what it is asked to show; the test plays the user.
class RecordingTray : public platform::TrayIcon {
public:
    struct Balloon {
        std::wstring title, text;
        unsigned milliseconds = 0;
    };

    bool Add(const std::wstring& tooltip, const std::vector<unsigned char>& png,
             std::function<void()> onRightClick) override {
        // The request is recorded before the answer is given, so shown, tip and picture are filled
        // even when addWorks is false and the caller hears that the icon failed.
        shown = true;
        tip = tooltip;
        picture = png;
        // The handler is kept, not called; a test plays a right click by calling rightClick
        // itself.
        rightClick = std::move(onRightClick);
        return addWorks;
    }
    void Remove() override { shown = false; }
    void ShowMenu(const std::vector<platform::TrayMenuItem>& items, std::function<void(unsigned)> onChosen) override {
        // Just the latest menu and its handler are kept. The counter tells a menu opened again
        // with the same items from one that was not opened again.
        menu = items;
        choose = std::move(onChosen);
        ++menus;
    }
    void ShowBalloon(const std::wstring& title, const std::wstring& text, unsigned milliseconds) override {
        balloons.push_back({title, text, milliseconds});
    }
    void Pump() override { ++pumps; }

    bool addWorks = true, shown = false;
    std::wstring tip;
    std::vector<unsigned char> picture;
    std::function<void()> rightClick;
    std::vector<platform::TrayMenuItem> menu;
    std::function<void(unsigned)> choose;
    std::vector<Balloon> balloons;
    int menus = 0, pumps = 0;
};

// A desktop picture the test sets; every write gives a change notice.
class FakePictureWatch : public platform::DesktopPictureWatch {
public:
    std::wstring Picture() override { return picture; }
    // Taking the notice clears it, so several writes between two calls count as one: after Write
    // of "a" and then "b" the first call answers true, the second false, and Picture gives "b".
    bool TakeChangeNotice() override {
        const bool notice = written;
        written = false;
        return notice;
    }
    void Write(const std::wstring& value) {
        picture = value;
        written = true;
    }

    std::wstring picture;
    bool written = false;
};

class RecordingApp : public CScreensaverApp {
public:
    explicit RecordingApp(const std::string& commandLine = "") : CScreensaverApp(commandLine) {}

    void InitScene() override { ++scenes; }
    void ReleaseScene() override {}
    void OnFrame() override {}
    void ShowHelp() override { ++helps; }

    // The window handle is ignored. Closing is counted and rendering switched off, so a test can
    // see both the request and its effect on the frame loop.
    void RequestClose(HWND) override { ++closes; SetRenderActive(false); }
    bool IsCtrlKeyDown() override { return ctrlDown; }
    void OpenLogFile() override {}
    bool StartSelf(const std::vector<std::string>& arguments) override {
        // Recorded before the answer, so a start that startWorks makes fail is listed as well.
        started.push_back(arguments);
        return startWorks;
    }
    // Unlike a real process end this returns, so the calling code runs on under test and exitCodes
    // can gather more than one entry.
    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    void ShowErrorMessage(const std::wstring& text, const std::wstring&) override { messages.push_back(text); }
    bool HasMusicPlayer() const override { return musicPlayer; }
    void ToggleMusicPause() override { ++musicToggles; }
    void SetMusicVolume(int volume) override { volumes.push_back(volume); }

    std::unique_ptr<platform::TrayIcon> CreateTrayIcon() override {
        auto icon = std::make_unique<RecordingTray>();
        // The plain pointer is taken before ownership leaves with the return. It is usable only
        // while the application keeps the icon, and a later call replaces it. trayWorks is copied
        // here, so it must be set before the icon is made; afterwards tray->addWorks decides.
        tray = icon.get();
        icon->addWorks = trayWorks;
        return icon;
    }
    std::unique_ptr<platform::DesktopPictureWatch> OpenDesktopPictureWatch() override {
        // An unset value means no watch, while a set but empty string still makes one whose
        // picture is empty.
        if (!desktopPicture) return nullptr;
        auto fake = std::make_unique<FakePictureWatch>();
        // The picture is set directly and not through Write, so a newly opened watch has no notice
        // waiting.
        fake->picture = *desktopPicture;
        watch = fake.get();
        return fake;
    }
    // Records {program, arguments...}; answers startPid, or -1 with startErrno.
    int StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     bool searchPath) override {
        // The program becomes element 0 and its arguments follow from 1. searchedPath grows in
        // step, so both lists share one index per start.
        std::vector<std::string> line{program.string()};
        line.insert(line.end(), arguments.begin(), arguments.end());
        programs.push_back(line);
        searchedPath.push_back(searchPath);
        // A startPid of zero or less selects the failing answer. errno is set last, just before
        // the return, so that the recording above cannot overwrite it.
        if (startPid > 0) return startPid;
        errno = startErrno;
        return -1;
    }

    using CScreensaverApp::CheckInstanceEvents;
    using CScreensaverApp::OpenSettingsAfterClose;
    using CScreensaverApp::ReleaseDeviceObjects;
    using CScreensaverApp::InitApplication;
    using CScreensaverApp::InitDeviceObjects;
    using CScreensaverApp::RenderFrame;

    // The tray and the picture watch the application made (owned by it).
    RecordingTray* tray = nullptr;
    bool trayWorks = true;
    FakePictureWatch* watch = nullptr;
    std::optional<std::wstring> desktopPicture;  // none: no watch
    std::vector<std::vector<std::string>> programs;
    std::vector<bool> searchedPath;
    int startPid = 4242, startErrno = ENOENT;

    int scenes = 0, helps = 0, closes = 0, musicToggles = 0;
    bool ctrlDown = false, musicPlayer = false, startWorks = true;
    std::vector<int> volumes, exitCodes;
    std::vector<std::wstring> messages;
    std::vector<std::vector<std::string>> started;
};

// Collects the lines of the default log of a log manager made for the test.
class LogLines : public testing_support::ScopedLogCapture {
public:
    LogLines() : ScopedLogCapture(LogSource::OwnManager) {}
};
