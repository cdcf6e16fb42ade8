# Third-party libraries, all from the distribution's packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(OGRE REQUIRED IMPORTED_TARGET OGRE OGRE-Overlay)
pkg_get_variable(OGRE_PLUGIN_DIR OGRE plugindir)

find_package(Boost 1.74 REQUIRED)
find_package(pugixml REQUIRED)
find_package(SQLite3 REQUIRED)

# X11 and GL for the platform layer (windows, monitors, DPMS, idle time, GLX).
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xrandr xext xscrnsaver gl)
# XCB under Xlib: the window events are read through it an event at a time.
pkg_check_modules(XCBLIBS REQUIRED IMPORTED_TARGET x11-xcb xcb)

# OIS: only its key-event type and key codes.
pkg_check_modules(OIS REQUIRED IMPORTED_TARGET OIS)

# protobuf (lite runtime and protoc) for the scene files.
find_package(Protobuf REQUIRED)

# SDL2 audio (platform layer) and Ogg Vorbis decoding (the sound library).
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
# GStreamer for the user's music files (platform layer).
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0)
# GTK 3 for the platform layer's dialogs.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
# The StatusNotifierItem tray of desktops that show no X tray icons.
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
# libcurl (OpenSSL flavour) for the platform layer's HTTP(S) requests.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
