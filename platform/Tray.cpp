/*
 * Shows a tray icon and its menu in one of two ways: as an app indicator when a status notifier
 * watcher is on the session bus, else as a GTK 3 status icon. In both, GTK's callbacks only note
 * in the object what happened; Pump runs the main context and afterwards calls the caller's
 * functions. So the caller has to call Pump regularly after Add, and supplies the menu by calling
 * ShowMenu when onRightClick runs. Balloons do not pass through the icon: they go to the desktop's
 * notification service over the bus.
 */
#include "platform/Tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/GtkSession.h"
#include "platform/Paths.h"
#include "platform/PrivatePath.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

// The status icon is GTK 3's own tray icon; it is marked deprecated, but it is
// what speaks the tray protocol of X desktops.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GdkPixbuf* DecodePng(const std::vector<unsigned char>& png) {
    // The caller owns the reference returned. Null stands for empty or undecodable data, for which
    // GtkTrayIcon::Add takes a named icon instead.
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* picture = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        picture = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the picture, so a reference of our own must be taken before the loader
        // is released.
        if (picture) g_object_ref(picture);
    } else {
        // A loader has to be closed before its last reference goes, also when the write failed.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return picture;
}

// The session bus where one runs; null otherwise. Looked for once: a
// notification is never worth starting a bus for.
GDBusConnection* SessionBus() {
    // The first call's result is kept for the life of the process, null included.
    static GDBusConnection* const bus = []() -> GDBusConnection* {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::error_code ec;
        // With the error code, a folder that cannot be looked into counts as having no bus instead
        // of throwing.
        const bool userBus = std::filesystem::exists(RuntimeDir() / "bus", ec);
        if ((!address || !*address) && !userBus) return nullptr;
        return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }();
    return bus;
}

// A desktop notification; not waited for, and a desktop without the service
// simply shows nothing.
void Notify(const std::wstring& appName, const std::wstring& title, const std::wstring& text, unsigned milliseconds) {
    GDBusConnection* bus = SessionBus();
    if (!bus) return;
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    const std::string app = EncodeUtf8(appName), summary = EncodeUtf8(title), body = EncodeUtf8(text);
    // g_variant_new consumes both builders, so they are not cleared here. Without a callback the
    // reply and any error are dropped, and NO_AUTO_START keeps the bus from launching a service
    // for this call.
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, "", summary.c_str(), body.c_str(),
                                         &actions, &hints, static_cast<gint32>(milliseconds)),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr, nullptr);
}

// One entry of either icon's menu; activating it calls onActivate with the
// command and the data.
GtkWidget* MakeMenuItem(const TrayMenuItem& item, void (*onActivate)(unsigned command, void* data), void* data) {
    GtkWidget* widget = nullptr;
    if (item.separator) {
        widget = gtk_separator_menu_item_new();
    } else if (item.checked) {
        widget = gtk_check_menu_item_new_with_label(EncodeUtf8(item.text).c_str());
        // Must come before the handler is connected below: changing the check state emits
        // "activate" itself, which would be taken for a choice by the user.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    } else {
        widget = gtk_menu_item_new_with_label(EncodeUtf8(item.text).c_str());
    }
    if (!item.separator) {
        gtk_widget_set_sensitive(widget, item.grayed ? FALSE : TRUE);
        struct Activation {
            void (*onActivate)(unsigned, void*);
            void* data;
            unsigned command;
        };
        // Belongs to the signal connection, whose destroy notification deletes it when the item
        // goes. The data pointer inside is not owned and must outlive the item.
        auto* activation = new Activation{onActivate, data, item.command};
        g_signal_connect_data(
            widget, "activate",
            G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                const auto* a = static_cast<Activation*>(p);
                a->onActivate(a->command, a->data);
            }),
            activation, [](gpointer p, GClosure*) { delete static_cast<Activation*>(p); }, GConnectFlags(0));
    }
    return widget;
}

// Makes a new menu for each ShowMenu call; it lives until Pump finds it closed, another menu
// replaces it or the icon is removed.
class GtkTrayIcon final : public TrayIcon {
public:
    ~GtkTrayIcon() override { Remove(); }

    bool Add(const std::wstring& tooltip, const std::vector<unsigned char>& png,
             std::function<void()> onRightClick) override {
        // A second Add replaces the icon rather than leaving the first one behind.
        Remove();
        if (!StartGtk()) return false;
        GdkPixbuf* picture = DecodePng(png);
        m_Icon = picture ? gtk_status_icon_new_from_pixbuf(picture)
                         : gtk_status_icon_new_from_icon_name("image-x-generic");
        // The status icon holds its own reference to the picture.
        if (picture) g_object_unref(picture);
        if (!m_Icon) return false;
        m_OnRightClick = std::move(onRightClick);
        gtk_status_icon_set_tooltip_text(m_Icon, EncodeUtf8(tooltip).c_str());
        gtk_status_icon_set_title(m_Icon, EncodeUtf8(tooltip).c_str());
        g_signal_connect(m_Icon, "popup-menu", G_CALLBACK(&GtkTrayIcon::OnPopupMenu), this);
        gtk_status_icon_set_visible(m_Icon, TRUE);
        m_Title = tooltip;
        return true;
    }

    void Remove() override {
        CloseMenu();
        if (!m_Icon) return;
        gtk_status_icon_set_visible(m_Icon, FALSE);
        // The handlers carry a bare pointer to this object, so they are cut off before the icon is
        // let go.
        g_signal_handlers_disconnect_by_data(m_Icon, this);
        g_object_unref(m_Icon);
        m_Icon = nullptr;
        // Lets GTK process the removal now: with m_Icon null, Pump no longer runs the main
        // context.
        PumpMainContext();
    }

    void ShowMenu(const std::vector<TrayMenuItem>& items, std::function<void(unsigned)> onChosen) override {
        if (!m_Icon) return;
        CloseMenu();
        m_Menu = gtk_menu_new();
        // Takes over the floating reference, so the pointer stays valid through gtk_widget_destroy
        // until CloseMenu releases it.
        g_object_ref_sink(m_Menu);
        for (const TrayMenuItem& item : items) AppendItem(item);
        // Stored only after CloseMenu above, which clears the callback of the previous menu.
        m_OnChosen = std::move(onChosen);
        // 0 is what onChosen gets when the menu closes without a choice, so a command of 0 could
        // not be told from that.
        m_nChosen = 0;
        m_bMenuClosed = false;
        g_signal_connect(m_Menu, "deactivate", G_CALLBACK(&GtkTrayIcon::OnMenuDeactivate), this);
        gtk_widget_show_all(m_Menu);
        // Button and time are those of the click that OnPopupMenu noted; GTK uses them to grab the
        // pointer for the menu.
        gtk_menu_popup(GTK_MENU(m_Menu), nullptr, nullptr, gtk_status_icon_position_menu, m_Icon, m_nButton,
                       m_nActivateTime);
    }

    void ShowBalloon(const std::wstring& title, const std::wstring& text, unsigned milliseconds) override {
        Notify(m_Title, title, text, milliseconds);
    }

    void Pump() override {
        if (!m_Icon) return;
        PumpMainContext();
        if (m_Menu && m_bMenuClosed) {
            // The item (if any) has been activated by now: GTK activates it in
            // the same dispatch that closes the menu.
            const unsigned chosen = m_nChosen;
            // Taken out first, because CloseMenu clears m_OnChosen, and the callback may itself
            // open a new menu. Choosing command 7 sets m_nChosen to 7 and then runs onChosen(7)
            // here; dismissing the menu runs onChosen(0).
            auto onChosen = std::move(m_OnChosen);
            CloseMenu();
            if (onChosen) onChosen(chosen);
        }
        if (m_bRightClicked) {
            // Cleared before the call, so that one click asks for one menu.
            m_bRightClicked = false;
            if (m_OnRightClick) m_OnRightClick();
        }
    }

private:
    void AppendItem(const TrayMenuItem& item) {
        gtk_menu_shell_append(GTK_MENU_SHELL(m_Menu), MakeMenuItem(item, &GtkTrayIcon::OnItemActivate, this));
    }

    void CloseMenu() {
        if (!m_Menu) return;
        // Disconnected first, so that destroying the menu cannot set m_bMenuClosed for a menu that
        // is already gone.
        g_signal_handlers_disconnect_by_data(m_Menu, this);
        gtk_widget_destroy(m_Menu);
        g_object_unref(m_Menu);
        m_Menu = nullptr;
        m_OnChosen = nullptr;
    }

    static void OnPopupMenu(GtkStatusIcon*, guint button, guint activateTime, gpointer self) {
        auto* tray = static_cast<GtkTrayIcon*>(self);
        tray->m_nButton = button;
        tray->m_nActivateTime = activateTime;
        // Handled after the dispatch, so the caller's menu is made outside GTK's handler.
        tray->m_bRightClicked = true;
    }

    static void OnItemActivate(unsigned command, void* self) { static_cast<GtkTrayIcon*>(self)->m_nChosen = command; }

    static void OnMenuDeactivate(GtkMenuShell*, gpointer self) { static_cast<GtkTrayIcon*>(self)->m_bMenuClosed = true; }

    GtkStatusIcon* m_Icon = nullptr;
    GtkWidget* m_Menu = nullptr;
    std::wstring m_Title;
    std::function<void()> m_OnRightClick;
    std::function<void(unsigned)> m_OnChosen;
    bool m_bRightClicked = false;
    bool m_bMenuClosed = false;
    unsigned m_nChosen = 0;
    guint m_nButton = 3;
    guint m_nActivateTime = 0;
};

G_GNUC_END_IGNORE_DEPRECATIONS

// The StatusNotifierItem: the desktop draws the icon and pops its menu up, so
// the menu is kept ready: asked of the caller when the icon is made, after
// every choice and once a second, and handed on only when it changed.
class IndicatorTrayIcon final : public TrayIcon {
public:
    ~IndicatorTrayIcon() override { Remove(); }

    bool Add(const std::wstring& tooltip, const std::vector<unsigned char>& png,
             std::function<void()> onRightClick) override {
        Remove();
        if (!StartGtk()) return false;
        // The desktop reads the picture from a file of this user.
        std::string picture = "image-x-generic";
        // When there is no picture, no private folder or the write fails, the named icon above
        // stays in use.
        const std::filesystem::path folder = png.empty() ? std::filesystem::path() : PrivateFolder(StateDir(), "State", true);
        if (!folder.empty()) {
            const std::filesystem::path file = folder / "TrayIcon.png";
            // An empty result is taken as success; only then is the icon named by the file's path.
            if (WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                                    0600)
                    .empty())
                picture = file.string();
        }
        m_Indicator = app_indicator_new("orbisle3d", picture.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!m_Indicator) return false;
        m_Title = tooltip;
        app_indicator_set_title(m_Indicator, EncodeUtf8(tooltip).c_str());
        m_OnRightClick = std::move(onRightClick);
        // The new menu starts empty. If the old entries were kept, ShowMenu would find an equal
        // list unchanged and leave the menu without entries.
        m_Items.clear();
        // A menu must be there before the desktop shows the item.
        m_Menu = gtk_menu_new();
        g_object_ref_sink(m_Menu);
        app_indicator_set_menu(m_Indicator, GTK_MENU(m_Menu));
        app_indicator_set_status(m_Indicator, APP_INDICATOR_STATUS_ACTIVE);
        // Makes the next Pump ask the caller for the entries at once.
        m_bMenuWanted = true;
        return true;
    }

    void Remove() override {
        if (!m_Indicator) return;
        app_indicator_set_status(m_Indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(m_Indicator);
        m_Indicator = nullptr;
        if (m_Menu) {
            gtk_widget_destroy(m_Menu);
            g_object_unref(m_Menu);
            m_Menu = nullptr;
        }
        m_OnChosen = nullptr;
        PumpMainContext();
    }

    void ShowMenu(const std::vector<TrayMenuItem>& items, std::function<void(unsigned)> onChosen) override {
        if (!m_Indicator) return;
        // Replaced even when the entries are the same, so a choice reaches the callback given
        // last.
        m_OnChosen = std::move(onChosen);
        // Pump asks for the menu about once a second; an equal list leaves the exported menu
        // untouched.
        if (items == m_Items) return;
        m_Items = items;
        // The entries are replaced in the one menu the indicator exports.
        GList* children = gtk_container_get_children(GTK_CONTAINER(m_Menu));
        // The list is a copy of the container's own, so children can be destroyed while it is
        // walked; g_list_free then frees only the list.
        for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
        g_list_free(children);
        for (const TrayMenuItem& item : items)
            gtk_menu_shell_append(GTK_MENU_SHELL(m_Menu), MakeMenuItem(item, &IndicatorTrayIcon::OnItemActivate, this));
        gtk_widget_show_all(m_Menu);
    }

    void ShowBalloon(const std::wstring& title, const std::wstring& text, unsigned milliseconds) override {
        Notify(m_Title, title, text, milliseconds);
    }

    void Pump() override {
        if (!m_Indicator) return;
        PumpMainContext();
        // A flag of its own, so command 0 is a choice here too. Closing the menu without choosing
        // calls nothing, unlike in GtkTrayIcon.
        if (m_bChosen) {
            m_bChosen = false;
            m_bMenuWanted = true;  // the choice changes what the menu shows
            if (m_OnChosen) {
                // Copied, not moved: the menu stays and the next choice needs the callback again.
                // The copy also keeps the running function alive if it calls ShowMenu or Remove,
                // which overwrite m_OnChosen.
                auto onChosen = m_OnChosen;
                onChosen(m_nChosen);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // After a choice the menu is asked for in this same Pump. Otherwise, if it was last asked
        // for at 10.0 s, a Pump at 10.9 s does nothing and one at 11.1 s asks again.
        if (m_bMenuWanted || now - m_LastMenu > std::chrono::seconds(1)) {
            m_bMenuWanted = false;
            m_LastMenu = now;
            if (m_OnRightClick) m_OnRightClick();
        }
    }

private:
    static void OnItemActivate(unsigned command, void* self) {
        auto* tray = static_cast<IndicatorTrayIcon*>(self);
        tray->m_nChosen = command;
        tray->m_bChosen = true;
    }

    AppIndicator* m_Indicator = nullptr;
    GtkWidget* m_Menu = nullptr;
    std::wstring m_Title;
    std::vector<TrayMenuItem> m_Items;
    std::function<void()> m_OnRightClick;
    std::function<void(unsigned)> m_OnChosen;
    bool m_bMenuWanted = false;
    bool m_bChosen = false;
    unsigned m_nChosen = 0;
    std::chrono::steady_clock::time_point m_LastMenu{};
};

}  // namespace

bool StatusNotifierWatcherPresent() {
    GDBusConnection* bus = SessionBus();
    if (!bus) return false;
    // Asks the bus itself whether the watcher's name has an owner. The call blocks for up to 2
    // seconds, and an error or timeout counts as no watcher.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

std::unique_ptr<TrayIcon> CreateTrayIcon() {
    // Looked up only at this call: the icon returned keeps its kind even if a watcher comes or
    // goes later.
    if (StatusNotifierWatcherPresent()) return std::make_unique<IndicatorTrayIcon>();
    return std::make_unique<GtkTrayIcon>();
}

}  // namespace platform
