/*
 * Builds the layout of the settings dialog in code, as a list of control records, and hands out
 * one shared constant object. The caption and size are set first, then a small helper appends one
 * record per control in a fixed order, group by group from top to bottom, with the buttons of the
 * bottom row last. Nothing here shows a window or reads a setting: the texts with numbers in them
 * are only the initial labels.
 */
#include "Settings/SettingsDlgTemplate.h"

using platform::ControlKind;
using platform::ControlTemplate;

const platform::DialogTemplate& SettingsDialogTemplate() {
    // The lambda runs once, on the first call, and C++ makes that initialisation thread-safe.
    // Later calls return the same object, so callers may keep the reference but cannot change the
    // layout through it.
    static const platform::DialogTemplate dialog = [] {
        platform::DialogTemplate t;
        t.caption = L"Orbisle 3D Screensaver Configuration";
        t.width = 389;
        t.height = 377;
        // Takes the position before the size, and appends to t, which it holds by reference. The
        // order of the calls is therefore the order of the controls in the list.
        const auto add = [&](int id, ControlKind kind, const wchar_t* text, int x, int y, int w, int h,
                             bool sorted = false) {
            t.controls.push_back(ControlTemplate{id, kind, text, x, y, w, h, sorted});
        };
        add(1015, ControlKind::GroupBox, L"Monitor selection", 7, 3, 374, 32);
        add(1002, ControlKind::DropDownList, L"", 10, 15, 199, 60);
        add(1013, ControlKind::CheckBox, L"Show a blank screen on all monitors", 218, 16, 154, 10);
        // The id -1 is shared by several group boxes and by the "Map type:" label, so it cannot
        // single out one control. Whatever code must address needs an id of its own.
        add(-1, ControlKind::GroupBox, L"Options", 7, 38, 374, 72);
        add(1030, ControlKind::CheckBox, L"High quality graphics", 10, 47, 134, 10);
        // Right-aligned text ends just short of its trackbar: 121 + 122 = 243, and the trackbar
        // starts at 245. A longer text grows to the left, towards the check box.
        add(1075, ControlKind::RightText, L"Rotation speed: 1.0", 121, 48, 122, 8);
        add(1064, ControlKind::Trackbar, L"", 245, 47, 132, 12);
        add(1031, ControlKind::CheckBox, L"High-resolution textures", 10, 63, 141, 10);
        add(1023, ControlKind::CheckBox, L"Exit on mouse move", 249, 63, 110, 10);
        add(1068, ControlKind::CheckBox, L"Antialiasing", 10, 79, 100, 10);
        add(1070, ControlKind::RightText, L"Antialiasing quality:", 154, 80, 89, 8);
        // The one control that passes true for sorted; the others take the default, false.
        add(1069, ControlKind::DropDownList, L"", 249, 78, 123, 30, true);
        add(1033, ControlKind::CheckBox, L"Water animation", 10, 95, 102, 10);
        add(-1, ControlKind::GroupBox, L"View options", 7, 113, 374, 104);
        add(1058, ControlKind::CheckBox, L"Day and night", 10, 122, 119, 10);
        add(-1, ControlKind::RightText, L"Map type:", 161, 122, 83, 8);
        add(1094, ControlKind::RadioButton, L"Physical map", 249, 122, 122, 10);
        add(1095, ControlKind::RadioButton, L"Language map", 249, 136, 122, 10);
        add(1073, ControlKind::CheckBox, L"Geographic grid", 10, 138, 138, 10);
        add(1071, ControlKind::CheckBox, L"Geographic names", 10, 154, 131, 10);
        add(1083, ControlKind::RightText, L"Font scale: 1.0", 154, 154, 89, 8);
        add(1062, ControlKind::Trackbar, L"", 245, 153, 132, 12);
        add(1085, ControlKind::CheckBox, L"Currents", 10, 170, 128, 10);
        add(1089, ControlKind::CheckBox, L"Lens flares", 10, 186, 160, 10);
        add(1087, ControlKind::RightText, L"Brightness: 1.0", 128, 187, 115, 8);
        add(1088, ControlKind::Trackbar, L"", 245, 186, 132, 12);
        add(1072, ControlKind::CheckBox, L"Clouds", 10, 202, 131, 10);
        add(-1, ControlKind::GroupBox, L"Animated wallpaper options", 7, 220, 374, 24);
        add(1079, ControlKind::CheckBox, L"Run at startup", 10, 230, 160, 10);
        add(-1, ControlKind::GroupBox, L"Sound options", 7, 247, 374, 43);
        add(1032, ControlKind::CheckBox, L"Enable music", 10, 260, 87, 10);
        add(1045, ControlKind::RightText, L"Music volume: 100%", 147, 262, 97, 8);
        add(1044, ControlKind::Trackbar, L"", 245, 260, 132, 12);
        add(1078, ControlKind::CheckBox, L"Play my music", 10, 275, 102, 10);
        add(4, ControlKind::PushButton, L"Edit Playlist...", 286, 273, 86, 14);
        add(-1, ControlKind::GroupBox, L"Products", 7, 294, 374, 22);
        add(1027, ControlKind::Text, L"Please take a look at our web site for more great 3D screensavers", 12, 303, 240, 8);
        add(6, ControlKind::PushButton, L"Visit...", 286, 300, 86, 14);
        add(3, ControlKind::PushButton, L"Restore Defaults", 7, 354, 84, 15);
        // The right edge of Cancel, 320 + 61 = 381, meets that of the group boxes, 7 + 374. OK
        // ends at 317, three units before Cancel.
        add(1, ControlKind::DefaultPushButton, L"OK", 256, 354, 61, 15);
        add(2, ControlKind::PushButton, L"Cancel", 320, 354, 61, 15);
        return t;
    }();
    return dialog;
}
