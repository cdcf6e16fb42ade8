// A stand-in for the desktop's StatusNotifierWatcher, for the tray test: it
// takes the watcher's name on the session bus, prints "ready", waits for an
// item to register, reads the item's menu through its dbusmenu interface and
// prints its entries, one a line ("item|<label>|<enabled>|<checked>" or
// "separator"), then "end", and exits. Exit code 1 when nothing registered
// with a menu within 20 s.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks incoming calls against this description, so a registration reaches the handler only
// with its single string argument.
const char* kIntrospection =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// Shared by the callbacks without locks, since they all run on the main loop's thread. An empty
// item name means that nothing has registered yet, and the result stays 1 until a menu has been
// printed.
GMainLoop* g_Loop = nullptr;
GDBusConnection* g_Bus = nullptr;
std::string g_ItemName, g_ItemPath;
int g_Result = 1;

// The menu's entries, printed; false while the menu has none yet.
bool PrintMenu() {
    // The first of two blocking calls: the item names the object path of its menu, then that
    // object is asked for its layout. An error or a 2 s timeout gives null, and the caller simply
    // tries again later.
    GVariant* menuProperty = g_dbus_connection_call_sync(
        g_Bus, g_ItemName.c_str(), g_ItemPath.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    if (!menuProperty) return false;
    GVariant* boxed = nullptr;
    g_variant_get(menuProperty, "(v)", &boxed);
    // Copied into a string, because the text belongs to the variant released just below.
    const std::string menuPath = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(menuProperty);

    const char* properties[] = {"type", "label", "enabled", "toggle-state", nullptr};
    // Asks for the tree from the root item 0 at unlimited depth (-1). The reply holds a revision
    // and the root, itself an id, properties and children, hence the child indexes 1 and 2 below.
    // Submenus arrive too, but only the top level is printed.
    GVariant* layout = g_dbus_connection_call_sync(
        g_Bus, g_ItemName.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii^as)", 0, -1, properties), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!layout) return false;
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    const gsize count = g_variant_n_children(children);
    std::string lines;
    for (gsize i = 0; i < count; ++i) {
        GVariant* wrapped = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(wrapped);
        GVariant* props = g_variant_get_child_value(child, 1);
        // A dbusmenu item may leave out properties that have their default value, and a failed
        // lookup leaves its variable alone, so these are the protocol's defaults. An entry with
        // only the label "Quit" prints as "item|Quit|1|0".
        const char* type = nullptr;
        const char* label = "";
        gboolean enabled = TRUE;
        gint32 toggle = 0;
        g_variant_lookup(props, "type", "&s", &type);
        g_variant_lookup(props, "label", "&s", &label);
        g_variant_lookup(props, "enabled", "b", &enabled);
        g_variant_lookup(props, "toggle-state", "i", &toggle);
        if (type && std::string(type) == "separator")
            lines += "separator\n";
        else
            lines += std::string("item|") + label + "|" + (enabled ? "1" : "0") + "|" + (toggle == 1 ? "1" : "0") + "\n";
        // Released only after the line is built: type and label point into this dictionary.
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(wrapped);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    // An empty menu may still be filling up. Nothing has been printed so far, so a retry leaves no
    // partial output.
    if (count == 0) return false;
    std::printf("%send\n", lines.c_str());
    // Output to a pipe is buffered in blocks, so without the flush the reader would not see it
    // yet.
    std::fflush(stdout);
    return true;
}

// Runs every 100 ms until the menu has entries, then records success and stops both the timer and
// the loop.
gboolean PollMenu(gpointer) {
    if (!PrintMenu()) return G_SOURCE_CONTINUE;
    g_Result = 0;
    g_main_loop_quit(g_Loop);
    return G_SOURCE_REMOVE;
}

void OnMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    // Only the first item counts; later registrations, like those of hosts, are answered and
    // otherwise ignored.
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0 && g_ItemName.empty()) {
        const char* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // An object path on the caller's connection, or a bus name.
        if (service[0] == '/') {
            g_ItemName = sender;
            g_ItemPath = service;
        } else {
            g_ItemName = service;
            g_ItemPath = "/StatusNotifierItem";
        }
        // The menu is read from a timer and not here, so the reply goes out first and a caller
        // waiting for it is free to answer.
        g_timeout_add(100, PollMenu, nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                        gpointer) {
    // Reports a host as present, since an item may otherwise conclude that there is no tray to
    // show it.
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    const gchar* none[] = {nullptr};
    return g_variant_new_strv(none, 0);
}

}  // namespace

int main() {
    g_Bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!g_Bus) return 2;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {OnMethodCall, OnGetProperty, nullptr, {}};
    // The object is in place before the name is requested, so whoever sees the name appear can
    // call it at once.
    g_dbus_connection_register_object(g_Bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                      nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        g_Bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return 2;
    g_variant_unref(reply);
    std::printf("ready\n");
    std::fflush(stdout);
    g_Loop = g_main_loop_new(nullptr, FALSE);
    // The overall limit: it ends the loop with the result still 1. A blocking call in progress can
    // delay it by a few seconds.
    g_timeout_add_seconds(20, [](gpointer) -> gboolean {
        g_main_loop_quit(g_Loop);
        return G_SOURCE_REMOVE;
    }, nullptr);
    g_main_loop_run(g_Loop);
    g_dbus_node_info_unref(node);
    return g_Result;
}
