// Small system queries shared by both programs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The processor clock in MHz: the highest clock the system states (cpufreq's
// maximum, else the highest "cpu MHz" of /proc/cpuinfo), so it does not
// change with the machine's load; timed on the time-stamp counter (busy-waits
// about 100 ms in all) only where the system states none.
int GetCpuClockMHz();
// The clock the system states under the given root ("/" for the machine's
// own); 0 when it states none.
int ReadStatedCpuClockMHz(const std::string& root);
// Spins on the high-resolution counter for that many milliseconds.
void BusyWaitMs(unsigned milliseconds);
// Same set-up as BusyWaitMs, but normally returns after one counter read:
// measures the fixed cost of a wait.
void BusyWaitMsWhileEqual(int milliseconds);
// Time-stamp counter difference around one call of wait(milliseconds).
std::int64_t MeasureTscDelta(const std::function<void(int)>& wait, int milliseconds);

// True when something exists at the path (file or folder).
bool FileExists(const wchar_t* path);
// Size of the file; 0 and *opened = false when it cannot be opened.
long GetFileSize(const char* path, bool* opened);
// True when the program runs with administrator rights (effective uid 0).
bool IsUserAdmin();
// False when the user's territory is Belize or the United States (geographic
// ids 24 and 244), true otherwise and when it cannot be told.
bool CheckUserGeoId();
// low + r % (high - low + 1), r from the project generator (0..32767).
int RandomInRange(int low, int high);
