// "orbisle3d-scr /live name=value ...": posts live settings to every running
// engine window, as the settings dialog does, for users and scripts. It also
// reaches the ids the dialog never sends (theme, planes, object types,
// weather).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Settings/LiveSettings.h"
#include "desktop/SaverSettings.h"

// One setting of the command line, ready to post.
struct LiveSettingPair {
    LiveSettingId id;
    int value;
};

// A name the command takes: the live id and the row of the table of
// settings (desktop/SaverSettings.h) that gives its values.
struct LiveSettingName {
    const char* name;
    LiveSettingId id;
    const SettingRow* row;
};

// Every name the command takes, one per id, in id order.
const std::vector<LiveSettingName>& LiveSettingNames();

// True for the command's switch: "/live" or "-live", in any case.
bool IsLiveSwitch(const std::string& argument);

// Reads "name=value" words (names in any case). On the first word that is not
// a known name with a value in its range, returns nullopt with the reason in
// error; an empty list is an error too.
std::optional<std::vector<LiveSettingPair>> ParseLiveSettings(const std::vector<std::string>& words,
                                                              std::string& error);

// Every engine window of the display's windows (screen savers, wallpapers
// inside other windows, one per monitor), in the order met; an engine
// window's descendants are not searched.
std::vector<platform::HWND> FindEngineWindows(const std::vector<platform::DesktopWindow>& windows);

// Posts every pair, in order, to every engine window over the channel, with
// the registered message number. Returns the number of engine windows
// reached; messages go out only when there is at least one.
int PostLiveSettings(LiveUpdateChannel& channel, platform::UINT message, const std::vector<LiveSettingPair>& pairs);

// The command: the words after the switch. Writes what went wrong to the
// error output; the exit code is 0 when every pair went to at least one
// engine, else 1 (also with nothing to post, no display or no engine).
int LiveSettingsMain(const std::vector<std::string>& words);
