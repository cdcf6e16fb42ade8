#include "platform/GtkSession.h"

#include <gtk/gtk.h>

namespace platform {

bool StartGtk() {
    static const bool started = [] {
        gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return started;
}

void PumpMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace platform
