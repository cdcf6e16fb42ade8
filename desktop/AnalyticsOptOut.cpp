/*
 * Judges by the success of the registry read alone and ignores the text.
 */
#include "desktop/AnalyticsOptOut.h"

#include <string>

#include "desktop/RegistryUtils.h"

bool IsAnalyticsDisabled() {
    std::wstring value;
    return ReadRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune", L"DisableAnalytics", value, true) == S_OK;
}
