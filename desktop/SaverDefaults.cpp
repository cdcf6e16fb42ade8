#include "desktop/SaverDefaults.h"

#include <string>

#include "desktop/SaverSettings.h"

void SetSaverDefaults(Node& settings, const SaverMachineDefaults& machine, SaverDefaultsFor program) {
    const bool engine = program == SaverDefaultsFor::EngineProgram;
    for (const SettingRow& row : kSettings) {
        int value = row.byDefault;
        switch (row.defaultFrom) {
            case SettingDefault::Fixed: break;
            case SettingDefault::EngineOnly:
                if (!engine) continue;
                break;
            case SettingDefault::MachineTextures: value = machine.highQualityTextures; break;
            case SettingDefault::MachineGraphics: value = machine.highQualityGraphics; break;
            case SettingDefault::MachineAntialiasing: value = machine.antialiasing; break;
            case SettingDefault::None: continue;
        }
        settings.GetValue(std::wstring(row.stored)) = Node::Value(value);
    }
}
