# What `cmake --install <build> [--prefix P]` puts under P (by default /usr/local; DESTDIR
# is honoured): the programs, the desktop entry, the icons in the hicolor theme, the
# AppStream metadata, the manual page, the licence and the README. The files themselves
# are in data/ (the manual page and the metadata as templates, see cmake/blurb.cmake);
# the icons are drawn by tools/make_icon.py, as icon 101 is.
include(GNUInstallDirs)

# Directories made by the install get these rights whatever the umask is.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(KAVLON_APP_ID org.kavlon.Kavlon)
set(KAVLON_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(KAVLON_ICON_SIZES 16 32 48 64 128 256)

set(KAVLON_INSTALLED_PROGRAMS)
foreach(program kavlon kavlon-term)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND KAVLON_INSTALLED_PROGRAMS ${program})
  endif()
endforeach()

install(FILES ${KAVLON_DATA_DIR}/${KAVLON_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Made from data/*.in with the product's description (cmake/blurb.cmake).
install(FILES ${CMAKE_BINARY_DIR}/data/${KAVLON_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${KAVLON_ICON_SIZES})
  install(FILES ${KAVLON_DATA_DIR}/icons/hicolor/${size}x${size}/apps/${KAVLON_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${KAVLON_DATA_DIR}/icons/hicolor/scalable/apps/${KAVLON_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# One manual page tells of both programs; kavlon-term's name is a link to it.
install(FILES ${CMAKE_BINARY_DIR}/man/kavlon.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET kavlon-term)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man)
  file(CREATE_LINK kavlon.1 ${CMAKE_CURRENT_BINARY_DIR}/man/kavlon-term.1 SYMBOLIC)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/kavlon-term.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kavlon)

# The install test: installs this build into a scratch DESTDIR (at the configured prefix
# and at another one), compares the file list and runs the desktop, AppStream and manual
# page checkers on what was installed.
if(NOT DEFINED KAVLON_TESTS OR KAVLON_TESTS)
  add_test(NAME install_tree
    COMMAND ${PROJECT_SOURCE_DIR}/tests/install_check.sh ${CMAKE_BINARY_DIR} ${KAVLON_INSTALLED_PROGRAMS})
  set_tests_properties(install_tree PROPERTIES TIMEOUT 120)
  add_test(NAME readme_blurb
    COMMAND ${CMAKE_COMMAND} -DBLURB=${KAVLON_BLURB_FILE} -DREADME=${PROJECT_SOURCE_DIR}/README.md
      -P ${PROJECT_SOURCE_DIR}/cmake/check_blurb.cmake)
endif()
