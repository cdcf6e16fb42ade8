#include "platform/Tray.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

#include "platform/GtkSession.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

// The status icon is GTK 3's own tray icon; it is marked deprecated, but it is
// what speaks the tray protocol of X desktops.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GdkPixbuf* DecodePng(const std::vector<unsigned char>& png) {
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* picture = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        picture = gdk_pixbuf_loader_get_pixbuf(loader);
        if (picture) g_object_ref(picture);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return picture;
}

// The session bus where one runs; null otherwise. Looked for once: a
// notification is never worth starting a bus for.
GDBusConnection* SessionBus() {
    static GDBusConnection* const bus = []() -> GDBusConnection* {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        std::error_code ec;
        const bool userBus = std::filesystem::exists(RuntimeDir() / "bus", ec);
        if ((!address || !*address) && !userBus) return nullptr;
        return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }();
    return bus;
}

class GtkTrayIcon final : public TrayIcon {
public:
    ~GtkTrayIcon() override { Remove(); }

    bool Add(const std::wstring& tooltip, const std::vector<unsigned char>& png,
             std::function<void()> onRightClick) override {
        Remove();
        if (!StartGtk()) return false;
        GdkPixbuf* picture = DecodePng(png);
        m_Icon = picture ? gtk_status_icon_new_from_pixbuf(picture)
                         : gtk_status_icon_new_from_icon_name("image-x-generic");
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
        g_signal_handlers_disconnect_by_data(m_Icon, this);
        g_object_unref(m_Icon);
        m_Icon = nullptr;
        PumpMainContext();
    }

    void ShowMenu(const std::vector<TrayMenuItem>& items, std::function<void(unsigned)> onChosen) override {
        if (!m_Icon) return;
        CloseMenu();
        m_Menu = gtk_menu_new();
        g_object_ref_sink(m_Menu);
        for (const TrayMenuItem& item : items) AppendItem(item);
        m_OnChosen = std::move(onChosen);
        m_nChosen = 0;
        m_bMenuClosed = false;
        g_signal_connect(m_Menu, "deactivate", G_CALLBACK(&GtkTrayIcon::OnMenuDeactivate), this);
        gtk_widget_show_all(m_Menu);
        gtk_menu_popup(GTK_MENU(m_Menu), nullptr, nullptr, gtk_status_icon_position_menu, m_Icon, m_nButton,
                       m_nActivateTime);
    }

    void ShowBalloon(const std::wstring& title, const std::wstring& text, unsigned milliseconds) override {
        GDBusConnection* bus = SessionBus();
        if (!bus) return;
        GVariantBuilder actions, hints;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        const std::string appName = EncodeUtf8(m_Title), summary = EncodeUtf8(title), body = EncodeUtf8(text);
        // Not waited for; a desktop without the service simply shows nothing.
        g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify",
                               g_variant_new("(susssasa{sv}i)", appName.c_str(), 0u, "", summary.c_str(),
                                             body.c_str(), &actions, &hints, static_cast<gint32>(milliseconds)),
                               nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr, nullptr);
    }

    void Pump() override {
        if (!m_Icon) return;
        PumpMainContext();
        if (m_Menu && m_bMenuClosed) {
            // The item (if any) has been activated by now: GTK activates it in
            // the same dispatch that closes the menu.
            const unsigned chosen = m_nChosen;
            auto onChosen = std::move(m_OnChosen);
            CloseMenu();
            if (onChosen) onChosen(chosen);
        }
        if (m_bRightClicked) {
            m_bRightClicked = false;
            if (m_OnRightClick) m_OnRightClick();
        }
    }

private:
    struct ItemData {
        GtkTrayIcon* tray;
        unsigned command;
    };

    void AppendItem(const TrayMenuItem& item) {
        GtkWidget* widget = nullptr;
        if (item.separator) {
            widget = gtk_separator_menu_item_new();
        } else if (item.checked) {
            widget = gtk_check_menu_item_new_with_label(EncodeUtf8(item.text).c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
        } else {
            widget = gtk_menu_item_new_with_label(EncodeUtf8(item.text).c_str());
        }
        if (!item.separator) {
            gtk_widget_set_sensitive(widget, item.grayed ? FALSE : TRUE);
            auto* data = new ItemData{this, item.command};
            g_signal_connect_data(widget, "activate", G_CALLBACK(&GtkTrayIcon::OnItemActivate), data,
                                  [](gpointer p, GClosure*) { delete static_cast<ItemData*>(p); }, GConnectFlags(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(m_Menu), widget);
    }

    void CloseMenu() {
        if (!m_Menu) return;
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

    static void OnItemActivate(GtkMenuItem*, gpointer data) {
        const auto* item = static_cast<ItemData*>(data);
        item->tray->m_nChosen = item->command;
    }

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

}  // namespace

std::unique_ptr<TrayIcon> CreateTrayIcon() { return std::make_unique<GtkTrayIcon>(); }

}  // namespace platform
