# The Debian package (scripts/package.sh): install rules for the program, its launcher, menu entry, theme icons,
# AppStream data, manual page and user service, and CPack's DEB generator. A build run from its own folder is not
# affected by any of this.
include(GNUInstallDirs)

set(MORVELLO_PACKAGE_MAINTAINER "Morvello maintainers <maintainers@morvello.example>" CACHE STRING
    "Maintainer field of the Debian package")
set(MORVELLO_SCREENSHOT_BASE "file:///usr/share/morvello/screenshots" CACHE STRING
    "Where the AppStream data finds the screenshots (the package installs them under /usr/share/morvello)")

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
string(TIMESTAMP MORVELLO_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP release_time "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The program itself, with the launcher in front of it.
install(TARGETS morvello morvello-headless RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/morvello)
install(PROGRAMS ${packaging_dir}/morvello.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME morvello)

# Menu entry, theme icons rendered from the program's own icon, AppStream data with the screenshots.
install(FILES ${packaging_dir}/morvello.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(icon_sizes 48 128 256)
set(icon_dir ${packaging_out}/icons)
set(icon_files "")
foreach(size IN LISTS icon_sizes)
    list(APPEND icon_files ${icon_dir}/${size}x${size}/apps/morvello.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
    COMMAND morvello_rendericon ${icon_dir} ${icon_sizes}
    DEPENDS morvello_rendericon
    COMMENT "Rendering the theme icons"
    VERBATIM)
add_custom_target(morvello_icons ALL DEPENDS ${icon_files})
install(DIRECTORY ${icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
configure_file(${packaging_dir}/morvello.metainfo.xml.in ${packaging_out}/morvello.metainfo.xml @ONLY)
install(FILES ${packaging_out}/morvello.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/screenshots/ DESTINATION ${CMAKE_INSTALL_DATADIR}/morvello/screenshots
    FILES_MATCHING PATTERN "*.png")

# lintian's notes on this package that do not hold, each with its reason.
install(FILES ${packaging_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME morvello)

# The headless runner as a user service, installed but not enabled.
install(FILES ${packaging_dir}/morvello-headless.service DESTINATION lib/systemd/user)

# Manual page, copyright and change log in the compressed, timestamp-free form Debian expects.
configure_file(${packaging_dir}/morvello.1 ${packaging_out}/morvello.1 @ONLY)
configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${packaging_out}/morvello.1.gz ${packaging_out}/changelog.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${packaging_out}/morvello.1 ${packaging_out}/changelog
    DEPENDS ${packaging_out}/morvello.1 ${packaging_out}/changelog
    VERBATIM)
add_custom_target(morvello_packagedocs ALL DEPENDS ${packaging_out}/morvello.1.gz ${packaging_out}/changelog.gz)
install(FILES ${packaging_out}/morvello.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvello)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvello)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "push a website's URLs to Baidu's link-submission service")
# The summary is the synopsis line; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Morvello keeps an interface file with one submission endpoint per line and
the URL list to push there, pushes each list in batches on a timer, reads the
quota reply and logs every step. It makes URL lists from generation rules or a
site's links, writes interface files from the operator's verified sites, and
runs without a display as a user service.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVELLO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dependencies are what dpkg-shlibdeps finds (the browser's helper process comes with them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The push history's database drivers are Qt plug-ins, loaded by name, which dpkg-shlibdeps cannot see; the
# runner's status page serves Debian's Chart.js from where libjs-chart.js puts it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, libjs-chart.js")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
include(CPack)
