# Installing (cmake --install) and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(QUELVANE_DATA_SUBDIR "${CMAKE_INSTALL_DATADIR}/quelvane")
install(TARGETS quelvane quelvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/sample_keywords.csv
              ${PROJECT_SOURCE_DIR}/resources/favicon_512.png
        DESTINATION ${QUELVANE_DATA_SUBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/favicon_512.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps RENAME quelvane.png)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quelvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The offline address data (country database, AS ranges, their licences and SOURCES.txt) goes
# into the package when scripts/install-deps has put it on the building machine; the programs
# find it at <prefix>/share/quelvane/ip-data beside <prefix>/bin.
if(EXISTS "${QUELVANE_IP_DATA_DIR}/VERSION")
    install(DIRECTORY "${QUELVANE_IP_DATA_DIR}/" DESTINATION ${QUELVANE_DATA_SUBDIR}/ip-data)
else()
    message(WARNING "no address data in ${QUELVANE_IP_DATA_DIR}: the package goes without it "
                    "(run scripts/install-deps)")
endif()
foreach(page quelvane quelvane-cli)
    set(VERSION ${PROJECT_VERSION})
    set(DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/quelvane)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${page}.1 ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1
                   @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(CPACK_PACKAGE_NAME quelvane)
set(CPACK_PACKAGE_VENDOR "Quelvane")
set(CPACK_PACKAGE_CONTACT "Quelvane developers <quelvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Investigate a breached mailbox: audit logs to the exact emails viewed")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries come from dpkg-shlibdeps; the programs and data the code starts or reads
# at run time are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmaxminddb0, pst-utils, tesseract-ocr-eng, tzdata, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter")
include(CPack)
