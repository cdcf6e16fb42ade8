/*
 * Puts modal GTK error dialogs before the user and turns the button pressed into an answer. Each
 * request starts GTK, builds its dialog and hands it to RunDialog, which centres it, blocks until
 * it is answered and destroys it. GetPrompt picks the prompt on each call from one atomic pointer,
 * the only state shared here.
 */
#include "platform/Prompt.h"

#include <gtk/gtk.h>

#include <atomic>

#include "platform/GtkSession.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

// The answers of the error-report dialog: its two buttons.
constexpr int kSendResponse = 202;
constexpr int kDontSendResponse = 200;

// Places the window in the middle of the primary monitor.
void CentreOnPrimaryMonitor(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor, so its first one stands in.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // The window is not shown yet, so its size has to be asked of its layout.
    GtkRequisition size{};
    gtk_widget_get_preferred_size(window, nullptr, &size);
    // Monitors share one coordinate space, hence the added origin: a 400 wide dialog on a 1920
    // wide monitor starting at x = 1920 goes to 1920 + 960 - 200 = 2680.
    gtk_window_move(GTK_WINDOW(window), area.x + area.width / 2 - size.width / 2,
                    area.y + area.height / 2 - size.height / 2);
}

// Runs a dialog to its answer and takes it off the screen.
int RunDialog(GtkWidget* dialog) {
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    CentreOnPrimaryMonitor(dialog);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // No main loop runs after the answer, so the events still pending are handled here to let the
    // window vanish before the caller goes on.
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    return response;
}

class GtkPrompt final : public Prompt {
public:
    bool AskToSendErrorReport(const ErrorReportTexts& texts) override {
        if (!StartGtk()) return false;
        // The text is passed through "%s" so that a percent sign in it is not read as a format.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                                   "%s", EncodeUtf8(texts.problem).c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", EncodeUtf8(texts.offer).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), EncodeUtf8(texts.title).c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), EncodeUtf8(texts.dontSendLabel).c_str(), kDontSendResponse);
        GtkWidget* send = gtk_dialog_add_button(GTK_DIALOG(dialog), EncodeUtf8(texts.sendLabel).c_str(), kSendResponse);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), kSendResponse);
        gtk_widget_grab_focus(send);
        // The close box answers GTK_RESPONSE_DELETE_EVENT: "don't send".
        return RunDialog(dialog) == kSendResponse;
    }

    void ShowMessage(const std::wstring& text, const std::wstring& caption) override {
        if (!StartGtk()) return;
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                                   EncodeUtf8(text).c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), EncodeUtf8(caption).c_str());
        RunDialog(dialog);
    }
};

// Not owned: an installed prompt must outlive every use of the reference GetPrompt gave out.
std::atomic<Prompt*> g_Installed{nullptr};

}  // namespace

Prompt& GetPrompt() {
    if (Prompt* installed = g_Installed.load()) return *installed;
    static GtkPrompt gtkPrompt;
    return gtkPrompt;
}

void SetPrompt(Prompt* prompt) { g_Installed.store(prompt); }

}  // namespace platform
