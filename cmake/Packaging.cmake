# Installation and Debian packages.
#
#   cmake --install build [--prefix P] [--component client|service]
#   cd build && cpack              tavrel_<v>_<arch>.deb and tavrel-service_<v>_<arch>.deb
#                                  (scripts/package does this in a build of its own)
#
# Component "client" (package tavrel): the program, its desktop entry, the icon in
# the hicolor theme, the AppStream metainfo, the manual page. Component "service"
# (package tavrel-service): the catalogue service, the page of its web version, its
# systemd unit and defaults file. Files that name installed paths (desktop entry,
# unit) are written when installing, so they follow --prefix; the rest is made here.

include(GNUInstallDirs)

set(TAVREL_WEBSITE "https://tavrel.org/" CACHE STRING "The product's web site")
set(TAVREL_MAINTAINER "Tavrel maintainers <packages@tavrel.org>" CACHE STRING
    "Maintainer of the Debian packages")
# The metainfo's screenshot: packaging/screenshots/main-window.png as the web site
# publishes it (AppStream takes pictures from the web only).
set(TAVREL_SCREENSHOT_URL "${TAVREL_WEBSITE}screenshots/main-window.png" CACHE STRING
    "Address of the main window's screenshot")
set(TAVREL_RELEASE_DATE "2026-12-13")
set(TAVREL_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 12:00:00 +0000")

set(pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)

# ---- made at configure and build time ----

configure_file(${pkg_src}/tavrel.metainfo.xml.in ${pkg_out}/${TAVREL_APP_ID}.metainfo.xml @ONLY)
configure_file(${pkg_src}/debian/changelog.in ${pkg_out}/changelog @ONLY)

# The copyright file carries jQuery's licence as npm installed it.
file(READ ${CMAKE_SOURCE_DIR}/node_modules/jquery/package.json jquery_package)
string(JSON JQUERY_VERSION GET "${jquery_package}" version)
file(STRINGS ${CMAKE_SOURCE_DIR}/node_modules/jquery/LICENSE.txt mit_lines)
set(JQUERY_LICENSE "")
foreach(line IN LISTS mit_lines)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND JQUERY_LICENSE " ${line}\n")
endforeach()
configure_file(${pkg_src}/debian/copyright.in ${pkg_out}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/node_modules/jquery/LICENSE.txt)

# Manual pages and the changelog, compressed as Debian keeps them (no time stamp).
set(gz_files "")
foreach(pair "${pkg_src}/AppTavrel.1;AppTavrel.1.gz" "${pkg_src}/tavrel-service.8;tavrel-service.8.gz"
             "${pkg_out}/changelog;changelog.gz")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${pkg_out}/${to}
    COMMAND gzip -9nc ${from} > ${pkg_out}/${to}
    DEPENDS ${from}
    VERBATIM)
  list(APPEND gz_files ${pkg_out}/${to})
endforeach()
add_custom_target(tavrel_packaging_files ALL DEPENDS ${gz_files})

# ---- client ----

install(TARGETS AppTavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${TAVREL_SKIN_DIR}/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${TAVREL_APP_ID}.png COMPONENT client)
endforeach()
install(FILES ${TAVREL_SKIN_DIR}/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TAVREL_APP_ID}.svg COMPONENT client)
install(FILES ${pkg_out}/${TAVREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
install(FILES ${pkg_out}/AppTavrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
install(FILES ${pkg_out}/copyright ${pkg_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrel COMPONENT client)

# ---- service ----

install(TARGETS tavrel-service RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT service)
install(DIRECTORY ${TAVREL_PAGE_STAGE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrel-service/page
        COMPONENT service)
install(FILES ${pkg_out}/tavrel-service.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8
        COMPONENT service)
install(FILES ${pkg_out}/copyright ${pkg_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrel-service COMPONENT service)
install(FILES ${pkg_src}/debian/tavrel-service/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tavrel-service
        COMPONENT service)

# ---- written when installing: they name the install location ----

foreach(component client service)
  install(CODE "
    set(TAVREL_INSTALL_COMPONENT ${component})
    set(TAVREL_APP_ID \"${TAVREL_APP_ID}\")
    set(TAVREL_PACKAGING_DIR \"${pkg_src}\")
    set(TAVREL_PACKAGING_OUT \"${pkg_out}\")
    set(TAVREL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(TAVREL_SBINDIR \"${CMAKE_INSTALL_SBINDIR}\")
    set(TAVREL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/PackagingInstall.cmake\")"
    COMPONENT ${component})
endforeach()

# ---- Debian packages ----

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VENDOR Tavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAVREL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed with DESTDIR, so files written when installing see the real prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL client service)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVREL_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVREL_MAINTAINER}")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME tavrel)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION x11)
# Its window and its page are in Chinese.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "xdg-utils, hicolor-icon-theme")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "tavrel-service")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "browse and download document templates
Tavrel finds templates for everyday office documents, such as letters,
forms, reports and contracts, in the catalogue of a Tavrel catalogue
service: browse by category, search by title or author, look at a
template's pictures and download it. The program stays in the tray when
its window is closed and can start when the user logs in.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME tavrel-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${pkg_src}/debian/tavrel-service/postinst ${pkg_src}/debian/tavrel-service/prerm
    ${pkg_src}/debian/tavrel-service/postrm ${pkg_out}/tavrel-service/conffiles)
file(WRITE ${pkg_out}/tavrel-service/conffiles "/etc/default/tavrel-service\n")
set(CPACK_COMPONENT_SERVICE_DESCRIPTION "catalogue service for the Tavrel client
The service answers the Tavrel client and its catalogue page over HTTP:
template lists and searches, template pictures and files, the update
description and the statistics reports, and a web version of the
catalogue. It runs as a systemd unit under a user of its own, keeps its
data in /var/lib/tavrel-service and listens on the address set in
/etc/default/tavrel-service (127.0.0.1:8470 at first).")

include(CPack)

# The packages as a user installs them, and the installed programs at work
# (tests/package/run.sh): about a minute.
find_program(TAVREL_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME package
         COMMAND ${TAVREL_XVFB_RUN} -a -s "-screen 0 1280x800x24 -noreset"
                 ${CMAKE_SOURCE_DIR}/tests/package/run.sh ${CMAKE_BINARY_DIR})
set_tests_properties(package PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
