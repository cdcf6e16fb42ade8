// The machine-wide switch that turns usage reporting off.
#pragma once

// True when HKEY_LOCAL_MACHINE\Software\Kestrune holds a text value
// "DisableAnalytics" with any non-empty data, whatever it says.
bool IsAnalyticsDisabled();
