#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "desktop/SaverDefaults.h"
#include "desktop/SaverSettings.h"

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Each name stands for one setting: the store's names, the command's names
// (read in any case) and the dialog's controls.
TEST(SaverSettings, NamesAndControlsBelongToOneSettingEach) {
    std::set<std::wstring> stored;
    std::set<std::string> live;
    std::set<int> controls;
    for (const SettingRow& row : kSettings) {
        if (row.stored) EXPECT_TRUE(stored.insert(row.stored).second) << row.live;
        if (row.live) EXPECT_TRUE(live.insert(Lower(row.live)).second) << row.live;
        // The monitor list holds two settings (the monitor and the multi-monitor mode).
        if (row.controlId != 0 && row.control != SettingControl::MonitorList)
            EXPECT_TRUE(controls.insert(row.controlId).second) << row.controlId;
        EXPECT_TRUE(row.stored || row.live) << "a setting nobody reads";
        EXPECT_EQ(row.live != nullptr, row.liveId != kNoLiveId);
    }
    EXPECT_EQ(live.size(), static_cast<size_t>(kLiveLastSetting) + 1);
}

// A stored value outside a ranged setting's values gives way to the default
// at start, so every default must be a value the setting takes.
TEST(SaverSettings, DefaultsLieInTheirRanges) {
    SaverMachineDefaults machine;
    machine.highQualityTextures = machine.highQualityGraphics = machine.antialiasing = 1;
    for (const SaverDefaultsFor program : {SaverDefaultsFor::EngineProgram, SaverDefaultsFor::SettingsDialog}) {
        Node settings;
        SetSaverDefaults(settings, machine, program);
        for (const SettingRow& row : kSettings) {
            if (!row.stored) continue;
            const bool written = row.defaultFrom != SettingDefault::None &&
                                 (row.defaultFrom != SettingDefault::EngineOnly ||
                                  program == SaverDefaultsFor::EngineProgram);
            ASSERT_EQ(settings.HasValue(row.stored, Node::TypeInt), written)
                << (row.live ? row.live : "") << " " << static_cast<int>(program);
            if (!written || row.values != SettingValues::Range) continue;
            const int value = settings.GetValue(row.stored).GetInt();
            EXPECT_TRUE(IsLiveSettingValueAccepted(row.liveId, value)) << row.live << " " << value;
        }
    }
}

TEST(SaverSettings, TheLiveMessageRefusesOnlyRangedValuesOutsideTheirRange) {
    const struct {
        unsigned id;
        int value;
        bool accepted;
    } cases[] = {
        {kLiveClouds, 7, true},            // a switch: anything not 0 is on
        {kLiveClouds, -1, true},
        {kLiveFontScaling, 100, true},     {kLiveFontScaling, 101, false},
        {kLiveAntialiasing, 16, true},     {kLiveAntialiasing, 17, false},
        {kLiveMapType, 0, true},           {kLiveMapType, -1, false},
        {kLiveThemeByIndex, 99, true},     // the engine asks its themes
        {kLiveLastSetting + 1, 12345, true},  // no setting: only refreshes the toggles
    };
    for (const auto& c : cases) EXPECT_EQ(IsLiveSettingValueAccepted(c.id, c.value), c.accepted) << c.id << " " << c.value;
}
