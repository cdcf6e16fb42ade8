// The notification-area (tray) icon of the wallpaper, its popup menu and its
// balloon messages.
//
// Where the session bus has a StatusNotifierWatcher (KDE Plasma, XFCE, GNOME
// with its AppIndicator extension), the icon is a StatusNotifierItem: the
// desktop shows the icon and the menu itself, so the menu is asked of the
// caller (through onRightClick) as soon as the icon is up, again after every
// choice and once a second, and handed to the desktop whenever it changed.
// Elsewhere it is a GTK status icon; the desktop's tray host embeds it, and
// embeds it again when the host restarts. Without a tray host there is no
// icon. Both show the same menu. The menu is built from a plain list of items and lives on the thread
// that pumps the icon (the main loop's idle pass): the choice is handed back
// through a callback from Pump. Balloons are desktop notifications
// (org.freedesktop.Notifications on the session bus); without that service
// none is shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One entry of the tray menu.
struct TrayMenuItem {
    std::wstring text;
    unsigned command = 0;  // handed back when the entry is chosen
    bool separator = false;
    bool grayed = false;   // shown but cannot be chosen
    bool checked = false;  // with a check mark
    bool operator==(const TrayMenuItem&) const = default;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    // Puts the icon up with the tooltip and the picture (PNG bytes; empty:
    // a stock picture). onRightClick runs from Pump when the user asks for
    // the menu. False when the icon cannot be made.
    virtual bool Add(const std::wstring& tooltip, const std::vector<unsigned char>& png,
                     std::function<void()> onRightClick) = 0;
    // Takes the icon (and any open menu) down.
    virtual void Remove() = 0;
    // Pops the menu up at the pointer. onChosen runs from Pump once the menu
    // has closed, with the chosen command, or 0 when it was dismissed.
    virtual void ShowMenu(const std::vector<TrayMenuItem>& items, std::function<void(unsigned)> onChosen) = 0;
    // A short message beside the icon for about that many milliseconds.
    virtual void ShowBalloon(const std::wstring& title, const std::wstring& text, unsigned milliseconds) = 0;
    // Handles what waits for the icon and its menu; never blocks.
    virtual void Pump() = 0;
};

// The StatusNotifierItem where the session has a watcher, else the GTK icon.
// Without a display it is still made; Add then fails.
std::unique_ptr<TrayIcon> CreateTrayIcon();
// Whether the session bus has a StatusNotifierWatcher now.
bool StatusNotifierWatcherPresent();

}  // namespace platform
