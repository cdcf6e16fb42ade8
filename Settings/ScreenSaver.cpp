#include "Settings/ScreenSaver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "Settings/PreviewWnd.h"
#include "Settings/SettingsDlg.h"
#include "desktop/Localization.h"
#include "desktop/Text.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Prompt.h"
#include "platform/ScreenSaverHost.h"
#include "platform/Window.h"

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The decimal number at the first digit from position on, 0 when there is
// none; it saturates at the 32-bit signed maximum.
std::int32_t ReadWindowNumber(const std::wstring& line, size_t position) {
    while (position < line.size() && !IsDigit(line[position])) ++position;
    std::int64_t value = 0;
    for (; position < line.size() && IsDigit(line[position]); ++position) {
        value = value * 10 + (line[position] - L'0');
        if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

// Where the arguments begin: past the program name, quoted or not.
size_t SkipProgramName(const std::wstring& line) {
    if (!line.empty() && line[0] == L'"') {
        const size_t close = line.find(L'"', 1);
        return close == std::wstring::npos ? line.size() : close + 1;
    }
    const size_t blank = line.find(L' ');
    return blank == std::wstring::npos ? line.size() : blank + 1;
}

std::wstring TranslateText(const std::wstring& text) {
    const CLocalization* localization = CLocalization::GetInstance();
    return localization ? localization->Translate(text) : text;
}

// An error for the user: a message box where there is a display; the text
// always goes to the error output too, so a run without one still tells why.
void ShowError(const std::wstring& text) {
    const std::wstring caption = TranslateText(L"Error!");
    const std::wstring message = TranslateText(text);
    std::fprintf(stderr, "%s %s\n", WideToUtf8(caption).c_str(), WideToUtf8(message).c_str());
    if (platform::DisplayAvailable()) platform::GetPrompt().ShowMessage(message, caption);
}

// The settings and the preview are windows: without a display there is
// nothing to show them on. The reason goes to the error output and the log,
// in the engine's words, and the module ends with the engine's status for a
// start that cannot be.
int NoDisplay() {
    const char* name = std::getenv("DISPLAY");
    std::string shown = name ? std::string(name).substr(0, 64) : std::string();
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const std::string reason =
        shown.empty() ? std::string("No display: DISPLAY is not set, so there is no X display to draw on.")
                      : "No display: the X display \"" + shown + "\" cannot be opened.";
    std::fprintf(stderr, "orbisle3d-scr: %s\n", reason.c_str());
    platform::LogMessage(reason);
    return kNoDisplayExitCode;
}

}  // namespace

ScreenSaverCommand ParseCommandLine(const std::wstring& commandLine) {
    ScreenSaverCommand command;
    const size_t start = SkipProgramName(commandLine);
    if (start >= commandLine.size()) return command;
    const size_t switchAt = commandLine.find_first_of(L"/-", start);
    if (switchAt == std::wstring::npos) return command;

    const size_t letterAt = switchAt + 1;
    const wchar_t letter = letterAt < commandLine.size() ? commandLine[letterAt] : L'\0';
    switch (letter) {
    case L'A': case L'a': command.mode = ScreenSaverMode::ChangePassword; break;
    case L'C': case L'c': command.mode = ScreenSaverMode::Settings; break;
    case L'P': case L'p': command.mode = ScreenSaverMode::Preview; break;
    case L'T': case L't': command.mode = ScreenSaverMode::Test; return command;
    default: command.mode = ScreenSaverMode::Run; return command;
    }
    command.window = ReadWindowNumber(commandLine, letterAt + 1);
    return command;
}

std::wstring BuildCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return std::wstring();
    std::wstring line = L"\"" + Utf8ToWide(arguments[0]) + L"\"";
    for (size_t i = 1; i < arguments.size(); ++i) line += L" " + Utf8ToWide(arguments[i]);
    return line;
}

std::wstring FindEngineExecutable() {
    // Only the module's own folder: a program planted in the current folder
    // or anywhere else is never started.
    const std::filesystem::path candidate = platform::ExecutableDir() / "orbisle3d";
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) return std::wstring();
    return Utf8ToWide(candidate.string());
}

std::wstring GetParentFolder(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::vector<std::string> HostSwitches(const std::wstring& commandLine) {
    // Window ids hold no blanks: the words of the line are the arguments.
    std::vector<std::string> words;
    std::wstring rest = commandLine.substr(std::min(SkipProgramName(commandLine), commandLine.size()));
    size_t start = 0;
    while (start < rest.size()) {
        const size_t blank = rest.find(L' ', start);
        const size_t end = blank == std::wstring::npos ? rest.size() : blank;
        if (end > start) words.push_back(WideToUtf8(rest.substr(start, end - start)));
        start = end + 1;
    }
    std::vector<std::string> switches;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "-root" || word == "--root" || word.rfind("-window-id=", 0) == 0 ||
            word.rfind("--window-id=", 0) == 0) {
            switches.push_back(word);
        } else if ((word == "-window-id" || word == "--window-id") && i + 1 < words.size()) {
            switches.push_back(word);
            switches.push_back(words[++i]);
        }
    }
    return switches;
}

void RunEngine(const std::vector<std::string>& hostSwitches) {
    const std::wstring path = FindEngineExecutable();
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(std::filesystem::path(WideToUtf8(path)), error)) {
        ShowError(L"Can't find the main file! Please reinstall screensaver.");
        return;
    }
    // The engine runs in the folder it was found in, without a switch: that
    // makes it the screen saver.
    platform::ProcessOptions options;
    options.workingDir = WideToUtf8(GetParentFolder(path));
    const int pid = platform::StartProcess(WideToUtf8(path), hostSwitches, options);
    if (pid < 0) {
        ShowError(L"Can't start the screensaver! Please try to restart your computer.");
        return;
    }
    // A screen-saver host ends the module, which it started, with a signal:
    // the engine is told too, so nothing of the screen saver stays behind.
    if (!hostSwitches.empty())
        platform::WaitForChildPassingTermination(pid);
    else
        platform::WaitForProcess(pid);
}

int ScreenSaverMain(const std::wstring& commandLine) {
    const ScreenSaverCommand command = ParseCommandLine(commandLine);
    switch (command.mode) {
    case ScreenSaverMode::Test:
        return 0;
    case ScreenSaverMode::ChangePassword:
        // There is no system password change to call here.
        return 0;
    case ScreenSaverMode::Run:
        RunEngine(HostSwitches(commandLine));
        return 0;
    case ScreenSaverMode::Preview:
        if (!platform::DisplayAvailable()) return NoDisplay();
        RunPreview(static_cast<platform::HWND>(command.window));
        return 0;
    case ScreenSaverMode::Settings:
        if (!platform::DisplayAvailable()) return NoDisplay();
        RunSettingsDialog(static_cast<platform::HWND>(command.window));
        return 0;
    }
    return 0;
}
