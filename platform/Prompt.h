// Modal questions and messages for the user: the error-report question and
// the error message box. The real prompt is a GTK dialog on the primary
// monitor; tests install a scripted one.
#pragma once

#include <string>

namespace platform {

// The texts of the error-report question.
struct ErrorReportTexts {
    std::wstring title;
    std::wstring problem;      // what happened
    std::wstring offer;        // what the report is and who gets it
    std::wstring sendLabel;    // the default button
    std::wstring dontSendLabel;
};

class Prompt {
public:
    virtual ~Prompt() = default;
    // True when the user chose to send; closing the dialog counts as "don't send".
    virtual bool AskToSendErrorReport(const ErrorReportTexts& texts) = 0;
    // A message with one button; returns when the user has closed it.
    virtual void ShowMessage(const std::wstring& text, const std::wstring& caption) = 0;
};

// The installed prompt, else the GTK one (which answers "don't send" and shows
// nothing when there is no display).
Prompt& GetPrompt();
// Installs a prompt (nullptr restores the GTK one). The caller keeps ownership.
void SetPrompt(Prompt* prompt);

}  // namespace platform
