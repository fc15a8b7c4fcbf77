# The Debian packages: `cpack -G DEB` in the build folder makes sigbar_<version>_<arch>.deb (the
# editor, sigbar-render), sigbar-server_<version>_<arch>.deb (sigbar-serve, its units and nginx
# site) and sigbar-data_<version>_all.deb (the pictures and sets both draw with), so that a server
# install brings no desktop library.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sigbar)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${SIGBAR_COMPONENTS})
foreach(component package IN ZIP_LISTS SIGBAR_COMPONENTS SIGBAR_PACKAGES)
  string(TOUPPER ${component} component)
  set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
endforeach()
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "sigbar-data (= ${PROJECT_VERSION})")
# The server draws with the files of these font packages, found by path: DejaVu always, the
# fallbacks for the characters DejaVu lacks where they are installed.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "sigbar-data (= ${PROJECT_VERSION}), fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "fonts-droid-fallback, fonts-lohit-deva, fonts-noto-color-emoji")
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
# Pictures have no libraries to find.
set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
  "signature banner render service
sigbar-serve answers HTTP requests for signature banners with the image
sigbar-render makes for the same settings, so that a banner can be a link in a
forum signature; it serves the editor as a web page too. A systemd unit for
one server a port, and an nginx site for a cache in front, come with it.")
set(CPACK_COMPONENT_DATA_DESCRIPTION
  "signature banner pictures and picture sets
The caps, middle pieces, icons and picture sets that the sigbar editor,
sigbar-render and sigbar-serve compose signature banners from.")
set(CPACK_PACKAGE_VENDOR "sigbar developers")
set(CPACK_PACKAGE_CONTACT "${SIGBAR_PACKAGE_MAINTAINER}")
# Each package's first line is its own summary: no summary common to all.
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
  "signature banner editor
Composes a one-line signature banner: a bar 18 pixels high and 25 to 500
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
# Without Verdana, fontconfig picks the editor's font; DejaVu Sans is Debian's pick and the tests'.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS fonts-dejavu-core)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
