# Installing Tozelka like any Debian program: the two programs, the desktop entry, the icon and
# the file types of sheets (*.mem) and tracks (*.trk). `cmake --install build` puts them under
# /usr/local; `cpack -G DEB` in the build folder makes tozelka_<version>_<arch>.deb for /usr.
#
# The 48 px icon is rendered from the SVG and kept in git; data/render_icon.sh renders it again:
#   rsvg-convert --width 48 --height 48 --format png --output tozelka-48.png tozelka.svg
# (rsvg-convert is in Debian's librsvg2-bin).
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_tozelka_data "${PROJECT_SOURCE_DIR}/data")
install(TARGETS tozelka tozelka-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${_tozelka_data}/tozelka.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${_tozelka_data}/tozelka.svg" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES "${_tozelka_data}/tozelka-48.png" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME tozelka.png)
install(FILES "${_tozelka_data}/tozelka-mime.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME tozelka.xml)

# A plain install onto this machine refreshes the MIME and desktop databases under the prefix, so
# that file managers offer Tozelka for *.mem and *.trk at once. A staged install (DESTDIR set) and
# a package build leave them alone: those databases belong to the system the files end up on, and
# there dpkg's triggers refresh them. CPack stages through DESTDIR too; the folder test covers a
# generator that stages through the prefix instead.
set(_tozelka_refresh [[
  if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
    find_program(_tozelka_update_mime update-mime-database)
    find_program(_tozelka_update_desktop update-desktop-database)
    if(_tozelka_update_mime)
      message(STATUS "Refreshing the MIME database: ${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/mime")
      execute_process(COMMAND "${_tozelka_update_mime}" "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/mime")
    endif()
    if(_tozelka_update_desktop)
      message(STATUS "Refreshing the desktop database: ${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/applications")
      execute_process(COMMAND "${_tozelka_update_desktop}" "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/applications")
    endif()
  endif()
]])
string(CONFIGURE "${_tozelka_refresh}" _tozelka_refresh @ONLY)
install(CODE "${_tozelka_refresh}")

# The Debian package: everything above, under /usr.
set(CPACK_PACKAGE_NAME tozelka)
set(CPACK_PACKAGE_VERSION "${TOZELKA_VERSION_TEXT}")
set(CPACK_PACKAGE_VENDOR "Tozelka developers")
set(CPACK_PACKAGE_CONTACT "Tozelka developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for Japanese 50 m grid elevation sheets and GPS tracks")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
Tozelka shows one sheet of the Japanese 50 m grid elevation model (*.mem)
as a colour-coded map with its legend, a latitude/longitude graticule, a
dot view of 10 m class changes and contour lines, and draws GPS track logs
(*.trk, *.gpx) over it with their elevation profile, listing the points
with local time. Listings are saved
as Shift-JIS text. The whole interface is in Japanese; tozelka-batch does
the same from the command line.
.
５０ｍメッシュ数値地図の段彩図・等高線とGPS軌跡を表示します。]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tozelka developers")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps, which reads the programs and the modules of lib/tozelka
# (PROJ's among them); what the program loads otherwise at run time, the Japanese fonts and
# qtbase_ja.qm, is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_GENERATOR DEB)
include(CPack)
