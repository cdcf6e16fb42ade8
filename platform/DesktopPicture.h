// The desktop's own background picture and its changes, which the animated
// wallpaper watches: a new picture set by the user stops it.
//
// The real watch reads the desktop's background setting through GSettings
// (schema "org.gnome.desktop.background", key "picture-uri") where that
// schema is installed; where it is not, the desktop has no picture to watch.
#pragma once

#include <memory>
#include <string>

namespace platform {

class DesktopPictureWatch {
public:
    virtual ~DesktopPictureWatch() = default;
    // The picture now set (its URI); empty when none is.
    virtual std::wstring Picture() = 0;
    // True when the setting was written since the last call (or since the
    // watch was opened); the call consumes the notice. Never blocks.
    virtual bool TakeChangeNotice() = 0;
};

// The watch on the desktop's setting; nullptr where there is none to watch.
std::unique_ptr<DesktopPictureWatch> OpenDesktopPictureWatch();

}  // namespace platform
