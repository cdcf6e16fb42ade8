// The saver's setting defaults (the table of desktop/SaverSettings.h), written by the engine
// program before it reads the stored settings and by the settings dialog
// (start-up and "Restore defaults").
#pragma once

#include <map>
#include <string>

#include "desktop/Node.h"

// The defaults that each program works out for the machine: 1 or 0 each.
struct SaverMachineDefaults {
    int highQualityTextures = 0;
    int highQualityGraphics = 0;
    int antialiasing = 0;
};

// Which settings a program writes: the dialog has no control for the
// camera lock and leaves it as stored.
enum class SaverDefaultsFor { EngineProgram, SettingsDialog };

// Writes the defaults into the tree, in the table's order.
void SetSaverDefaults(Node& settings, const SaverMachineDefaults& machine, SaverDefaultsFor program);

// What LoadSaverSettings read.
struct StoredSaverSettings {
    bool read = false;  // the key was there and could be read
    // The settings whose stored value could not be used, each with the value
    // used in its place.
    std::map<std::wstring, int> refused;
};

// Reads the stored settings over the tree's defaults (SetSaverDefaults
// first), the same way in both programs: a stored value that its setting
// cannot use (not a whole number, or outside the setting's range) gives way
// to the value the tree held before, with one log line. Nothing is written.
StoredSaverSettings LoadSaverSettings(Node& settings, HKEY root, const std::wstring& key);
