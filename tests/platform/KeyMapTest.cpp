/*
 * Checks how X key symbols turn into virtual-key codes, and that the key state reads as up for
 * codes outside the range and for a key that was not pressed.
 */
#include <gtest/gtest.h>

#include "platform/Window.h"

namespace {

TEST(KeyMap, KeySymbolsBecomeTheVirtualKeyCodesTheHandlersCompare) {
    struct Case {
        unsigned long keySym;
        // Letters give their capital's code in either case, 0x0061 and 0x004d becoming 'A' and
        // 'M'. Left and right Control share 0x11, and a symbol without a counterpart gives 0.
        int virtualKey;
        const char* name;
    } cases[] = {
        {0x0061, 'A', "a"},           {0x004d, 'M', "M (shifted)"},  {0x0073, 'S', "s"},
        {0x0030, '0', "0"},           {0x0036, '6', "6"},            {0xffbe, 0x70, "F1"},
        {0xffc7, 0x79, "F10"},        {0xffc8, 0x7A, "F11"},         {0xff0d, 0x0D, "Return"},
        {0xff8d, 0x0D, "KP_Enter"},   {0xff1b, 0x1B, "Escape"},      {0x0020, 0x20, "space"},
        {0xff61, 0x2C, "Print"},      {0xffe3, 0x11, "Control_L"},   {0xffe4, 0x11, "Control_R"},
        {0xffe1, 0x10, "Shift_L"},    {0xffe9, 0x12, "Alt_L"},       {0xff51, 0x25, "Left"},
        {0xff52, 0x26, "Up"},         {0xff55, 0x21, "Prior"},       {0xff50, 0x24, "Home"},
        {0xffff, 0x2E, "Delete"},     {0xffb5, 0x65, "KP_5"},        {0x005b, 0xDB, "bracketleft"},
        {0xfe50, 0, "dead_grave"},    {0x1008ff11, 0, "AudioLowerVolume"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::VirtualKeyFromKeySym(c.keySym), c.virtualKey) << c.name;
}

TEST(KeyMap, KeyStateOfUnknownCodesIsUp) {
    // One code below the range and one far above it: both must give an answer.
    EXPECT_EQ(platform::GetKeyState(-1), 0);
    EXPECT_EQ(platform::GetKeyState(4096), 0);
    EXPECT_EQ(platform::GetKeyState(platform::VK_LCONTROL), 0);
}

}  // namespace
