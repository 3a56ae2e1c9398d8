# Install rules and Debian packages: `cpack -G DEB` (scripts/package) makes groviq (the client) and kvz-server
# (the server with kvzctl, its unit and configuration). Installing never builds: the package script builds the
# three programs first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(GROVIQ_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS groviq RUNTIME DESTINATION bin COMPONENT groviq)
# The defaults an installed client copies into the user's own folder on its first start.
install(FILES ${PROJECT_SOURCE_DIR}/client/defaults/Groviq.ini ${PROJECT_SOURCE_DIR}/client/defaults/HALLOCATIES.TXT
    DESTINATION share/groviq COMPONENT groviq)
install(FILES ${GROVIQ_PACKAGING_DIR}/groviq.desktop DESTINATION share/applications COMPONENT groviq)
install(FILES ${GROVIQ_PACKAGING_DIR}/groviq.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT groviq)

install(TARGETS kvz-server kvzctl RUNTIME DESTINATION bin COMPONENT kvz-server)
install(FILES ${GROVIQ_PACKAGING_DIR}/kvz-server.service DESTINATION lib/systemd/system COMPONENT kvz-server)
install(FILES ${GROVIQ_PACKAGING_DIR}/kvz-server.conf DESTINATION /etc/kvz-server COMPONENT kvz-server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME groviq)
set(CPACK_PACKAGE_VENDOR "Mirvel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_WARN_ON_ABSOLUTE_INSTALL_DESTINATION OFF)
set(CPACK_COMPONENTS_ALL groviq kvz-server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Mirvel IT <it@mirvel.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries' packages come from dpkg-shlibdeps; what is loaded at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_GROVIQ_PACKAGE_NAME groviq)
set(CPACK_COMPONENT_GROVIQ_DESCRIPTION
    "Growers' desktop client of the Mirvel flower-bulb auction\n"
    "GROVIQ registers lots, prints tickets and delivery notes, sends supply to the auction and follows bids and sales.")
# Qt's X11 and Wayland plugins, the desktop's mail and opener, Arial's metric twin.
set(CPACK_DEBIAN_GROVIQ_PACKAGE_DEPENDS "qt6-qpa-plugins, xdg-utils, fonts-liberation")
set(CPACK_DEBIAN_GROVIQ_PACKAGE_RECOMMENDS "gnome-keyring, cups-client")
set(CPACK_DEBIAN_GROVIQ_PACKAGE_SECTION x11)

set(CPACK_DEBIAN_KVZ-SERVER_PACKAGE_NAME kvz-server)
set(CPACK_COMPONENT_KVZ-SERVER_DESCRIPTION
    "KVZ auction server of the Mirvel flower-bulb auction, with kvzctl\n"
    "The server GROVIQ talks to, run by systemd as its own user, with the demo auction built in.")
set(CPACK_DEBIAN_KVZ-SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_KVZ-SERVER_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_KVZ-SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_KVZ-SERVER_PACKAGE_CONTROL_EXTRA
    ${GROVIQ_PACKAGING_DIR}/kvz-server/postinst ${GROVIQ_PACKAGING_DIR}/kvz-server/prerm
    ${GROVIQ_PACKAGING_DIR}/kvz-server/postrm ${GROVIQ_PACKAGING_DIR}/kvz-server/conffiles)
set(CPACK_DEBIAN_KVZ-SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
