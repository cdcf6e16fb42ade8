#include "Project/app/CrashReport.h"

#include <unistd.h>

#include "Project/app/MapiMail.h"
#include "Project/app/ScreensaverApp.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"
#include "platform/CrashHandler.h"
#include "platform/Process.h"
#include "platform/Prompt.h"

ReportConfirmedHook g_pfnReportConfirmed = nullptr;

namespace {

constexpr const wchar_t* kLastErrorReportValue = L"LastErrorReportTime";

std::wstring AppSettingsKey() { return L"Software\\Kestrune\\" + Utf8ToWide(g_strAppTitle); }

}  // namespace

void RestartAfterCrash() {
    // Showing the report here, inside the signal handler of a broken
    // process, is not safe: the log says why there is none.
    if (platform::RestartAfterCrashNow() == platform::CrashRestartResult::Failed)
        platform::WriteCrashLogLine("The error report could not be offered: the program could not be started again.");
    _exit(1);
}

void WriteLastErrorReportTime() {
    const std::string today = platform::TodayReportDate();
    WriteRegistryString(HKEY_LOCAL_MACHINE, AppSettingsKey().c_str(), kLastErrorReportValue, Utf8ToWide(today));
    platform::SetCrashReportDate(today);
}

void CScreensaverApp::InstallCrashHandler() {
    // Everything the restart needs is read now: the handler may only make system calls.
    std::wstring lastReport;
    ReadRegistryString(HKEY_LOCAL_MACHINE, AppSettingsKey().c_str(), kLastErrorReportValue, lastReport,
                       Is64BitWindows());
    const std::filesystem::path program = platform::ExecutablePath();
    if (!program.empty()) platform::PrepareCrashRestart(program, {"/SHOWEXCEPTION"}, WideToUtf8(lastReport));
    platform::InstallCrashHandler(LogFilePath(), RestartAfterCrash);
}

void CScreensaverApp::ShowErrorReport(const std::string& logText) {
    platform::ErrorReportTexts texts;
    texts.title = Translate(L"Error");
    texts.problem = Translate(L"This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience.");
    texts.offer = Translate(
        L"We have created an error report that you can send to us.\nWe will treat this report as confidencial and "
        L"anonymous.\nPlease tell Kestrune about this problem.");
    texts.sendLabel = Translate(L"Send Error Report");
    texts.dontSendLabel = Translate(L"Don't send");
    if (platform::GetPrompt().AskToSendErrorReport(texts)) {
        // The date first: a crash while the mail is composed ends without a second report.
        if (g_pfnReportConfirmed) g_pfnReportConfirmed();
        MapiMail mail;
        mail.AddRecipient(WideToUtf8(GetSupportAddress()));
        mail.SetSubject("Error report");
        mail.SetBody(logText);
        mail.Send();
    }
    EndProcess(1);
}
