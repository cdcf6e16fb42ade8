// The two hooks of the crash handler: the restart after a crash (run at the
// end of the handler) and the date of the last sent error report (run when
// the user chooses to send one).
#pragma once

// Restarts the program with "/SHOWEXCEPTION" unless an error report was sent
// today; ends the process with exit code 1. Safe in a signal handler.
[[noreturn]] void RestartAfterCrash();
// Writes today's date ("ddMMyy") as "LastErrorReportTime" of the settings key.
void WriteLastErrorReportTime();

// The report-confirmed hook that ShowErrorReport runs; null when none is set.
using ReportConfirmedHook = void (*)();
extern ReportConfirmedHook g_pfnReportConfirmed;
