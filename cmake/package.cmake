# The Debian packages: `cpack -G DEB` in the build folder makes sigbar_<version>_<arch>.deb (the
# editor, sigbar-render, the pictures) and sigbar-server_<version>_<arch>.deb (sigbar-serve, its
# unit and nginx site), which needs the first for the pictures.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sigbar)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop)
if(TARGET sigbar-serve)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME sigbar)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME sigbar-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "sigbar (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
  "signature banner render service
sigbar-serve answers HTTP requests for signature banners with the image
sigbar-render makes for the same settings, so that a banner can be a link in a
forum signature; it serves the editor as a web page too. A systemd unit and an
nginx site for a cache in front come with it.")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VENDOR "sigbar developers")
set(CPACK_PACKAGE_CONTACT "${SIGBAR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "signature banner editor")
set(CPACK_PACKAGE_DESCRIPTION
  "Composes a one-line signature banner: a bar 18 pixels high and 25 to 500
pixels wide, built from three pictures (left cap, stretched middle, right
cap), with one line of text on it and little icons set into the text
wherever it holds a tag such as <win>. The editor shows a live preview and
saves BMP or PNG files; sigbar-render makes the same banner without a
display.")
# The editor finds the installed pictures beside its own binary, so the package may use /usr
# whatever prefix the build folder was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
# Without Verdana, fontconfig picks the banner's font; DejaVu Sans is Debian's pick and the tests'.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-core)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
