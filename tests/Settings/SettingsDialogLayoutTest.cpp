// The settings and playlist dialogs as GTK lays them out on a private X
// server, in each of the four languages: every text shows whole, and every
// control stays inside its group's frame and the dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Settings/PlaylistDlg.h"
#include "Settings/SettingsDlg.h"
#include "Settings/SettingsDlgTemplate.h"
#include "desktop/Node.h"
#include "desktop/RegistryUtils.h"
#include "platform/Dialog.h"
#include "tests/Settings/FakeDisplayProbe.h"
#include "tests/Settings/FakeLiveChannel.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// What GTK and the libraries under it keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libpango\nleak:libharfbuzz\n";
}
#endif

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

// The settings dialog that, once started (translated, every control filled
// from the settings), reports its layout and closes.
class LayoutProbeDialog : public CSettingsDlg {
public:
    platform::LRESULT OnInitDialog() override {
        const platform::LRESULT result = CSettingsDlg::OnInitDialog();
        faults = platform::DialogLayoutFaults(*m_pControls);
        m_pControls->EndDialog(0);
        return result;
    }
    std::vector<std::string> faults;
};

// The playlist dialog, likewise.
class PlaylistLayoutProbe : public CPlaylistDlg {
public:
    using CPlaylistDlg::CPlaylistDlg;
    bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                              platform::LRESULT& result) override {
        const bool handled = CPlaylistDlg::ProcessWindowMessage(message, wParam, lParam, result);
        if (message == platform::WM_INITDIALOG) {
            faults = platform::DialogLayoutFaults(*m_pView);
            m_pView->EndDialog(0);
        }
        return handled;
    }
    platform::DialogControls* m_pView = nullptr;
    std::vector<std::string> faults;
};

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

TEST(DialogLayout, EveryTextShowsWholeAndEveryControlStaysInItsGroupInEachLanguage) {
    for (const wchar_t* language : {L"", L"3: de", L"3: fr", L"3: ru"}) {
        SCOPED_TRACE(testing::Message() << "language " << std::string(language, language + wcslen(language)));
        testing_support::ScopedRegistry registry;
        settings_tests::FakeDisplayProbe probe;
        probe.monitors = {settings_tests::FakeDisplayProbe::Monitor("Left", 0)};
        if (*language)
            ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, L"Language", language, true), S_OK);
        // The longest numbers the labels show.
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, L"MusicVolumePercentage", L"2: 100", true),
                  S_OK);
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune", L"DisableAnalytics", L"1", true),
                  S_OK);

        auto view = platform::CreateGtkDialog(SettingsDialogTemplate());
        ASSERT_NE(view, nullptr);
        settings_tests::FakeLiveChannel live;
        LayoutProbeDialog dialog;
        dialog.SetLiveUpdateChannel(live);
        dialog.DoModal(*view, 0);
        EXPECT_TRUE(dialog.faults.empty()) << "settings dialog:\n" << Lines(dialog.faults);

        // The playlist dialog, translated by the table the settings dialog made current.
        auto playlistView = platform::CreateGtkDialog(PlaylistDialogTemplate());
        ASSERT_NE(playlistView, nullptr);
        Node settings;
        PlaylistLayoutProbe playlist(settings, L"Orbisle 3D Screensaver");
        playlist.m_pView = playlistView.get();
        playlist.DoModal(*playlistView, 0);
        EXPECT_TRUE(playlist.faults.empty()) << "playlist dialog:\n" << Lines(playlist.faults);
    }
}

}  // namespace
