// The saver's setting defaults (the table of desktop/SaverSettings.h), written by the engine
// program before it reads the stored settings and by the settings dialog
// (start-up and "Restore defaults").
#pragma once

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
