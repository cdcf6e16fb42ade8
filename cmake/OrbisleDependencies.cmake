# Third-party libraries, all from the distribution's packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(OGRE REQUIRED IMPORTED_TARGET OGRE OGRE-Overlay)
pkg_get_variable(OGRE_PLUGIN_DIR OGRE plugindir)

find_package(Boost 1.74 REQUIRED)
find_package(pugixml REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Protobuf REQUIRED)
