// The desktop's double-click time, from GTK's settings.
#include <gtk/gtk.h>

#include <atomic>

#include "platform/GtkSession.h"
#include "platform/Window.h"

namespace platform {
namespace {

// GTK's own default.
constexpr unsigned kDefaultDoubleClickTime = 400;

// A negative value means no override; 0 is an override and is answered as it stands.
std::atomic<int> g_Override{-1};

}  // namespace

void OverrideDoubleClickTime(int milliseconds) { g_Override = milliseconds; }

unsigned GetDoubleClickTime() {
    // An override is answered before GTK is touched, so it needs no display.
    if (const int value = g_Override; value >= 0) return static_cast<unsigned>(value);
    if (!StartGtk()) return kDefaultDoubleClickTime;
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return kDefaultDoubleClickTime;
    gint value = 0;
    g_object_get(settings, "gtk-double-click-time", &value, nullptr);
    // A setting of 0 or less gives 400.
    return value > 0 ? static_cast<unsigned>(value) : kDefaultDoubleClickTime;
}

}  // namespace platform
