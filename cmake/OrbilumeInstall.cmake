# `cmake --install <build> --prefix <prefix>` lays the bundle out as <prefix>/lib/orbilume/{bin,Resources,
# SharedSupport,PlugIns} (the program finds its bundle from its own path), links <prefix>/bin/orbilume to
# its program, and adds the desktop entry, the icon and the MIME types of shows and LED layouts under
# <prefix>/share. A build with shared libraries puts them in <prefix>/lib/orbilume/lib.
set(ORBILUME_INSTALL_BUNDLE lib/orbilume)

install(TARGETS orbilume RUNTIME DESTINATION ${ORBILUME_INSTALL_BUNDLE}/bin)
set_target_properties(orbilume PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
if(ORBILUME_SHARED_LIBS)
  get_property(areas GLOBAL PROPERTY ORBILUME_AREA_TARGETS)
  set(libraries orbilume-platform orbilume-framework orbilume-gl orbilume-app ${areas})
  install(TARGETS ${libraries} LIBRARY DESTINATION ${ORBILUME_INSTALL_BUNDLE}/lib)
  set_target_properties(${libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
get_property(modules GLOBAL PROPERTY ORBILUME_PLUGIN_MODULES)
install(TARGETS ${modules} LIBRARY DESTINATION ${ORBILUME_INSTALL_BUNDLE}/PlugIns/privatepatch)
install(DIRECTORY ${ORBILUME_BUNDLE_DIR}/Resources ${ORBILUME_BUNDLE_DIR}/SharedSupport
        DESTINATION ${ORBILUME_INSTALL_BUNDLE})
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${ORBILUME_INSTALL_BUNDLE}/bin/orbilume
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/orbilume\" SYMBOLIC)")

set(desktop ${PROJECT_SOURCE_DIR}/packaging/desktop)
install(FILES ${desktop}/orbilume.desktop DESTINATION share/applications)
install(FILES ${desktop}/orbilume-mime.xml DESTINATION share/mime/packages RENAME orbilume.xml)
install(FILES ${PROJECT_SOURCE_DIR}/Resources/Images/APP.png
        DESTINATION share/icons/hicolor/64x64/apps RENAME orbilume.png)

# The program with everything it loads (resources, shared support, plug-ins) and nothing else: what
# `scripts/run` builds, so a first start waits for no test program or benchmark.
add_custom_target(orbilume-bundle)
add_dependencies(orbilume-bundle orbilume orbilume-resources orbilume-shared-support ${modules})
