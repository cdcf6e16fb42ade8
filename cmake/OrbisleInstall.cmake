# Installation (cmake --install): both programs and the engine module with
# their data in one folder (the programs find their data and the engine
# beside themselves), links to the programs in bin, the screen-saver hosts'
# files (xscreensaver's configuration of the program, the screensavers
# desktop entry that mate-screensaver and similar hosts read) and the
# settings program's desktop entry and icon.
include(GNUInstallDirs)

set(ORBISLE_INSTALL_FOLDER ${CMAKE_INSTALL_LIBEXECDIR}/orbisle3d)

install(TARGETS orbisle3d orbisle3d-scr RUNTIME DESTINATION ${ORBISLE_INSTALL_FOLDER})
install(TARGETS orbisle3d-engine LIBRARY DESTINATION ${ORBISLE_INSTALL_FOLDER})
get_property(shared_libraries GLOBAL PROPERTY ORBISLE_SHARED_LIBRARY_TARGETS)
if(shared_libraries)
  install(TARGETS ${shared_libraries} LIBRARY DESTINATION ${ORBISLE_INSTALL_FOLDER})
endif()
set(ORBISLE_INSTALL_DATA
  ${CMAKE_BINARY_DIR}/Project/app/Resources.dat
  ${CMAKE_BINARY_DIR}/Project/app/StartupResources.dat
  ${CMAKE_BINARY_DIR}/Project/app/CREDITS
  "${CMAKE_BINARY_DIR}/Project/app/Orbisle 3D Screensaver.html")
install(FILES ${ORBISLE_INSTALL_DATA} DESTINATION ${ORBISLE_INSTALL_FOLDER})
install(FILES ${ORBISLE_MODULE_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME orbisle3d.png)

# The links and the files that name the installed programs: made at install
# time, so they name the prefix given to cmake --install.
set(templates ${PROJECT_SOURCE_DIR}/cmake/install)
install(CODE "
  set(folder \"\${CMAKE_INSTALL_PREFIX}/${ORBISLE_INSTALL_FOLDER}\")
  set(ORBISLE_ENGINE \"\${folder}/orbisle3d\")
  set(ORBISLE_MODULE \"\${folder}/orbisle3d-scr\")
  set(ORBISLE_SETTINGS_COMMAND \"orbisle3d-scr /c\")
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
  foreach(program orbisle3d orbisle3d-scr)
    file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" \"\${folder}/\${program}\")
    message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_BINDIR}/\${program} -> \${target}\")
    file(CREATE_LINK \"\${target}\" \"\${root}/${CMAKE_INSTALL_BINDIR}/\${program}\" SYMBOLIC)
  endforeach()
  foreach(pair
      \"orbisle3d.xml.in|${CMAKE_INSTALL_DATADIR}/xscreensaver/config/orbisle3d.xml\"
      \"orbisle3d-screensaver.desktop.in|${CMAKE_INSTALL_DATADIR}/applications/screensavers/orbisle3d.desktop\"
      \"orbisle3d-settings.desktop.in|${CMAKE_INSTALL_DATADIR}/applications/orbisle3d-settings.desktop\")
    string(REPLACE \"|\" \";\" pair \"\${pair}\")
    list(GET pair 0 template)
    list(GET pair 1 destination)
    message(STATUS \"Installing: \${root}/\${destination}\")
    configure_file(\"${templates}/\${template}\" \"\${root}/\${destination}\" @ONLY)
  endforeach()
")
