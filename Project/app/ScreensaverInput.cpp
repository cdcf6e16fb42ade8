// Keyboard, mouse and monitor-power handling of the application, and the
// virtual-key to OIS key-code table.
#include <map>

#include "Engine/Log.h"
#include "Project/app/ScreensaverApp.h"
#include "desktop/SaverSettings.h"

using namespace platform;

// Looks the code up in a table that is built once, on the first call. A code that has no entry
// gives KC_UNASSIGNED.
OIS::KeyCode VirtualKeyToKeyCode(unsigned virtualKey) {
    static const std::map<std::uint16_t, OIS::KeyCode> s_Table = [] {
        std::map<std::uint16_t, OIS::KeyCode> table;
        const auto add = [&](std::uint16_t code, int key) { table.emplace(code, static_cast<OIS::KeyCode>(key)); };
        add(27, 1);
        for (int i = 0; i < 9; ++i) add(static_cast<std::uint16_t>(49 + i), 2 + i);  // 1 to 9
        add(48, 11);
        const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        // Key codes run on along a keyboard row, so a letter's place in its row gives its code: W
        // is second in the first row, 16 + 1 = 17.
        const int firstCodes[] = {16, 30, 44};
        for (int row = 0; row < 3; ++row)
            for (int i = 0; rows[row][i]; ++i) add(static_cast<std::uint16_t>(rows[row][i]), firstCodes[row] + i);
        for (int i = 0; i < 10; ++i) add(static_cast<std::uint16_t>(112 + i), 59 + i);  // F1 to F10
        // F11 and F12 do not follow on from F10, which ends the loop above at 59 + 9 = 68, so they
        // are entered one by one.
        add(122, 87);
        add(123, 88);
        add(124, 100);
        add(125, 101);
        add(126, 102);
        add(8, 14);
        add(9, 15);
        add(13, 28);
        add(162, 29);
        add(160, 42);
        add(161, 54);
        add(32, 57);
        // The codes that name no side count as the left-hand keys: 16 gives 42 like 160, and 17
        // gives 29 like 162.
        add(16, 42);
        add(17, 29);
        const int navigation[][2] = {{36, 199}, {38, 200}, {33, 201}, {37, 203}, {39, 205},
                                     {35, 207}, {40, 208}, {34, 209}, {45, 210}, {46, 211}};
        for (const auto& key : navigation) add(static_cast<std::uint16_t>(key[0]), key[1]);
        return table;
    }();
    // Must come before the cast to 16 bits: 0x10041 would be cut to 0x41 and found as the letter
    // A.
    if (virtualKey > 0xFFFF) return OIS::KC_UNASSIGNED;
    const auto found = s_Table.find(static_cast<std::uint16_t>(virtualKey));
    return found == s_Table.end() ? OIS::KC_UNASSIGNED : found->second;
}

// The order of the calls matters: OnKeyDown tries the bindings in this order, and ShowHelp lists
// them in it. A binding with an empty label or description still works but gets no help line.
void CScreensaverApp::AddKeyBinding(int code, int /*unused*/, int message, const std::wstring& label,
                                    const std::wstring& description, const std::function<bool(int)>& action,
                                    int value) {
    m_KeyBindings.push_back(KeyBinding{code, message, action, label, description, value});
}

bool CScreensaverApp::OnBoundKey(int value) {
    switch (value) {
    case 0x4D:
        // The key counts as handled even without a music player, so it does not go on to close the
        // program.
        if (HasMusicPlayer()) ToggleMusicPause();
        return true;
    // Returning false lets OnKeyDown carry on to its close request, so one key press both sets the
    // flag and asks to close.
    case 0x53: m_bOpenSettingsOnExit = true; return false;
    default: return false;
    }
}

bool CScreensaverApp::IsCtrlKeyDown() {
    return (GetKeyState(VK_LCONTROL) & 0x8000) != 0 || (GetKeyState(VK_RCONTROL) & 0x8000) != 0;
}

// Bindings come first, then F1, then closing. An action that returns false does not end the
// search: later bindings and the steps below still get the key. Mouse buttons arrive here too,
// which is why a binding must match the message as well as the code.
bool CScreensaverApp::OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    if (!IsCtrlKeyDown()) {
        for (const KeyBinding& binding : m_KeyBindings)
            if (static_cast<WPARAM>(binding.code) == wParam && static_cast<UINT>(binding.message) == message &&
                binding.action(binding.value))
                return true;
    }
    if (wParam == VK_F1) {
        ShowHelp();
        return true;
    }
    if (!m_bFirstFrameDrawn) return true;
    if (wParam == VK_SNAPSHOT) return false;
    if (!IsWallpaperPlaced()) RequestClose(hWnd);
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND hWnd, UINT /*message*/, WPARAM /*wParam*/, LPARAM lParam) {
    if (!m_bFirstFrameDrawn) return true;
    if (GetSettingInt(SettingName(SettingId::DisableOnMouseActivate)) != 0 || IsWallpaperPlaced()) return false;
    const int x = LowWordSigned(lParam), y = HighWordSigned(lParam);
    // -1 means no position yet. The first move after the first frame only sets the starting point:
    // after 400, 300 a move to 401, 300 asks to close.
    if (m_nFirstMouseX == -1) m_nFirstMouseX = x;
    if (m_nFirstMouseY == -1) m_nFirstMouseY = y;
    if (x != m_nFirstMouseX || y != m_nFirstMouseY) RequestClose(hWnd);
    return false;
}

// Sets the volume instead of toggling the pause, so m_bMusicPausedByStop stays true to the
// player's state. The level is read from the settings again when the monitor returns.
bool CScreensaverApp::OnMonitorPower(HWND /*hWnd*/, UINT /*message*/, WPARAM wParam, LPARAM /*lParam*/) {
    // 1: the monitor went off, 0: it is on again; other values (the message
    // can be posted from outside) mean nothing.
    if (HasMusicPlayer() && wParam <= 1) SetMusicVolume(wParam == 1 ? 0 : GetSettingInt(SettingName(SettingId::MusicVolumePercentage)));
    return false;
}

LRESULT CScreensaverApp::HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window of the program destroyed by anything but the close path: the
    // host destroyed its window, or another program destroyed one of ours.
    // Nothing is left to draw into, and a close posted to it would never
    // come.
    if (message == WM_DESTROY && !IsClosing()) {
        if (!IsHosted() || hWnd != GetWindow()) LogMessage("A window of the program was destroyed by another program: closing");
        RequestLoopClose();
        return 0;
    }
    // The placed wallpaper's own rows: the tray icon and desktop changes.
    if (IsWallpaperPlaced()) {
        LRESULT result = 0;
        // False means the message goes on to the handling below, as a composition change does even
        // after it has stopped the wallpaper.
        if (HandleWallpaperMessage(hWnd, message, wParam, lParam, &result)) return result;
    }
    if (!UsesComposition()) {
        switch (message) {
        // Reached only while closing, since the check at the top returns for any other destroy.
        case WM_DESTROY: PostClose(hWnd); break;
        case WM_ACTIVATEAPP:
            // Another program's window title is none of the log's business.
            if (wParam == 0 && !IsWallpaperPlaced()) {
                LogMessage("WM_ACTIVATE received. Focus lost to another window");
                RequestClose(hWnd);
            }
            break;
        case WM_SETCURSOR:
            if (!IsWallpaperMode() && !ShowsCursor() && !IsWindowed()) {
                // Returning here keeps the base class from handling the message after the cursor
                // is hidden.
                SetCursorHidden(hWnd, true);
                return 1;
            }
            break;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            // The result is dropped, so the base class gets the message whether or not a binding
            // took it.
            if (!IsWallpaperMode()) OnKeyDown(hWnd, message, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE) return 0;
            break;
        case WM_MOUSEMOVE:
            if (!IsWallpaperMode()) OnMouseMove(hWnd, message, wParam, lParam);
            break;
        case WM_USER: OnMonitorPower(hWnd, message, wParam, lParam); break;
        default: break;
        }
    } else if (message == WM_DESTROY) {
        PostClose(hWnd);
    }
    return CD3DApplication::HandleMessage(hWnd, message, wParam, lParam);
}
