# What `make package` installs and packs: the program, its desktop entry and icon, as a .deb whose
# version and architecture come from the project and whose dependencies dpkg-shlibdeps reads from
# the libraries the program links (the Debian packages the build used).
include(GNUInstallDirs)
string(TOLOWER "${KESTROVA_PRODUCT_NAME}" KESTROVA_PACKAGE_NAME)
set(KESTROVA_PACKAGE_MAINTAINER "${KESTROVA_AUTHORS}" CACHE STRING "Maintainer field of the .deb")

get_target_property(KESTROVA_EXECUTABLE_NAME kestrova OUTPUT_NAME)
if(NOT KESTROVA_EXECUTABLE_NAME)
  set(KESTROVA_EXECUTABLE_NAME kestrova)
endif()
install(TARGETS kestrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrova.desktop.in
               ${CMAKE_BINARY_DIR}/package/${KESTROVA_IDENTIFIER}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/${KESTROVA_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/ui/public/icon-shield-sm.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps
        RENAME ${KESTROVA_IDENTIFIER}.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KESTROVA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KESTROVA_AUTHORS}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KESTROVA_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${KESTROVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTROVA_BACKEND_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The updater installs newer packages through pkexec; Windows game clients start through Wine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
include(CPack)
