#include "platform/GtkSession.h"

#include <gtk/gtk.h>

#include "platform/Display.h"
#include "platform/XConnection.h"

namespace platform {

bool StartGtk() {
    static const bool started = [] {
        gtk_disable_setlocale();
        // GDK opens the GL driver for its display as it starts.
        FinishVideoMemoryQuery();
        const bool started = gtk_init_check(nullptr, nullptr) != FALSE;
        // GDK's handler would end the program without a word when the
        // display goes.
        x11::InstallConnectionEndHandler();
        return started;
    }();
    return started;
}

void PumpMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace platform
