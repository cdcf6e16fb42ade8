/*
 * Turns command lines into a mode and a window number, picks out the switches meant for the
 * engine, and builds such lines from separate arguments. The functions are called directly on
 * texts, so no window or process is needed. Building and parsing are also checked together: a line
 * made by BuildCommandLine goes back through ParseCommandLine, which must skip the program path
 * whatever dashes it holds.
 */
#include "Settings/ScreenSaver.h"

#include <gtest/gtest.h>

namespace {

struct CommandCase {
    const wchar_t* line;
    ScreenSaverMode mode;
    std::int32_t window;
};

TEST(ScreenSaverCommand, SwitchesAndWindowNumbers) {
    // The program, quoted or not, is skipped first; an unclosed quote takes the rest of the line
    // with it. The character after the first dash or slash then chooses the mode in either case,
    // even inside a word as in abc-p, and an unknown or absent one means Run. Without a switch the
    // mode is Settings and a number is ignored. Run and Test ignore it too.
    const CommandCase cases[] = {
        {L"", ScreenSaverMode::Settings, 0},
        {L"\"/opt/o/orbisle3d-scr\"", ScreenSaverMode::Settings, 0},
        {L"\"/opt/o/orbisle3d-scr\" ", ScreenSaverMode::Settings, 0},
        {L"scr.exe", ScreenSaverMode::Settings, 0},
        {L"scr.exe no switch here 123", ScreenSaverMode::Settings, 0},
        {L"scr /c:12345", ScreenSaverMode::Settings, 12345},
        {L"scr /c", ScreenSaverMode::Settings, 0},
        {L"scr -C 77", ScreenSaverMode::Settings, 77},
        {L"scr /s", ScreenSaverMode::Run, 0},
        {L"scr /S 55", ScreenSaverMode::Run, 0},
        {L"scr -x", ScreenSaverMode::Run, 0},
        {L"scr /9", ScreenSaverMode::Run, 0},
        {L"scr /", ScreenSaverMode::Run, 0},
        {L"scr abc-p 5", ScreenSaverMode::Preview, 5},
        {L"scr /p 1234", ScreenSaverMode::Preview, 1234},
        {L"scr /p:1234", ScreenSaverMode::Preview, 1234},
        {L"scr /p1234", ScreenSaverMode::Preview, 1234},
        {L"scr /P", ScreenSaverMode::Preview, 0},
        // Hexadecimal reads its leading 0 only.
        {L"scr /p 0x1A2B", ScreenSaverMode::Preview, 0},
        {L"\"/a b/-p -x/orbisle3d-scr\" /t", ScreenSaverMode::Test, 0},
        {L"\"/a b/-p -x/orbisle3d-scr\" /c:9", ScreenSaverMode::Settings, 9},
        {L"\"/a b/-p /s unterminated", ScreenSaverMode::Settings, 0},
        {L"scr /a123", ScreenSaverMode::ChangePassword, 123},
        {L"scr /T 99", ScreenSaverMode::Test, 0},
        // Past 2^31 the number stays at the largest 32-bit signed value.
        {L"scr /p 2147483647", ScreenSaverMode::Preview, 2147483647},
        {L"scr /p 2147483648", ScreenSaverMode::Preview, 2147483647},
        {L"scr /p 99999999999999999999999", ScreenSaverMode::Preview, 2147483647},
    };
    for (const CommandCase& c : cases) {
        const ScreenSaverCommand command = ParseCommandLine(c.line);
        EXPECT_EQ(command.mode, c.mode) << testing::PrintToString(std::wstring(c.line));
        EXPECT_EQ(command.window, c.window) << testing::PrintToString(std::wstring(c.line));
    }
}

TEST(ScreenSaverCommand, TheHostsSwitchesRunTheEngineAndAreHandedOn) {
    struct HostCase {
        const wchar_t* line;
        std::vector<std::string> switches;
    } cases[] = {
        {L"\"/o/orbisle3d-scr\" -root", {"-root"}},
        {L"\"/o/-window-id 5/orbisle3d-scr\" -window-id 0x400007", {"-window-id", "0x400007"}},
        {L"scr --window-id 77 -root", {"--window-id", "77", "-root"}},
        {L"scr -window-id=0x2a", {"-window-id=0x2a"}},
        {L"scr -window-id", {}},
        {L"scr /s", {}},
        {L"scr -rooted", {}},
    };
    // A window switch counts only with its value, which stays text: 0x400007 is handed on as
    // written. The form with = is a single argument. Names must match in full, so -rooted gives
    // nothing, yet the mode is still Run.
    for (const HostCase& c : cases) {
        EXPECT_EQ(HostSwitches(c.line), c.switches) << testing::PrintToString(std::wstring(c.line));
        EXPECT_EQ(ParseCommandLine(c.line).mode, ScreenSaverMode::Run) << testing::PrintToString(std::wstring(c.line));
    }
}

TEST(ScreenSaverCommand, ProgramPathWithBlanksAndDashesIsQuoted) {
    // Without the quotes the blank would end the program path, and -x would be read as the switch,
    // giving Run instead of Preview.
    const std::wstring line = BuildCommandLine({"/opt/my-saver -x/orbisle3d-scr", "/p", "42"});
    EXPECT_EQ(line, L"\"/opt/my-saver -x/orbisle3d-scr\" /p 42");
    const ScreenSaverCommand command = ParseCommandLine(line);
    EXPECT_EQ(command.mode, ScreenSaverMode::Preview);
    EXPECT_EQ(command.window, 42);
    EXPECT_EQ(ParseCommandLine(BuildCommandLine({"/opt/a-s/scr"})).mode, ScreenSaverMode::Settings);
}

TEST(ScreenSaverCommand, ParentFolder) {
    // The folder keeps its closing slash, so a file name can be appended directly; a bare name
    // gives an empty folder.
    EXPECT_EQ(GetParentFolder(L"/opt/orbisle/orbisle3d"), L"/opt/orbisle/");
    EXPECT_EQ(GetParentFolder(L"/orbisle3d"), L"/");
    EXPECT_EQ(GetParentFolder(L"orbisle3d"), L"");
}

}  // namespace
