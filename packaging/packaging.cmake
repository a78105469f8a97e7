# Installing (cmake --install) and the Debian package (cpack -G DEB; scripts/build-package builds
# it from a Release build).
include(GNUInstallDirs)

# The package's Maintainer field and the contact in its copyright file.
set(QUELVANE_MAINTAINER "Quelvane maintainers <maintainers@quelvane.org>" CACHE STRING
    "Maintainer of the Debian package: name <address>")

set(QUELVANE_DATA_SUBDIR "${CMAKE_INSTALL_DATADIR}/quelvane")
# Debian's place, whatever the project's name: /usr/share/doc/<package>.
set(QUELVANE_DOC_SUBDIR "${CMAKE_INSTALL_DATADIR}/doc/quelvane")
set(QUELVANE_PACKAGING_OUT "${CMAKE_CURRENT_BINARY_DIR}/packaging")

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
# The AS range index is made afresh from the installed range files by quelvane-ip-index (an
# index the building machine's programs left in the folder is not copied), so the package carries
# one that matches its own files and the programs map it from the first start.
if(EXISTS "${QUELVANE_IP_DATA_DIR}/VERSION")
    install(DIRECTORY "${QUELVANE_IP_DATA_DIR}/" DESTINATION ${QUELVANE_DATA_SUBDIR}/ip-data
            PATTERN "asn-ranges*.idx*" EXCLUDE)
    install(CODE "
        set(ip_data \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUELVANE_DATA_SUBDIR}/ip-data\")
        execute_process(COMMAND \"$<TARGET_FILE:quelvane-ip-index>\" \"\${ip_data}\"
                        RESULT_VARIABLE failed OUTPUT_QUIET)
        if(failed)
            message(FATAL_ERROR \"quelvane-ip-index \${ip_data} failed\")
        endif()")
else()
    message(WARNING "no address data in ${QUELVANE_IP_DATA_DIR}: the package goes without it "
                    "(run scripts/install-deps)")
endif()

# Writes SOURCE gzipped as DEST the way Debian wants it: best compression, and no name or time
# stamp in the header, so that the same input always gives the same bytes.
function(quelvane_gzip source dest)
    execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${dest}"
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${source} failed")
    endif()
endfunction()

foreach(page quelvane quelvane-cli)
    set(VERSION ${PROJECT_VERSION})
    set(DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/quelvane)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${page}.1 ${QUELVANE_PACKAGING_OUT}/${page}.1 @ONLY)
    quelvane_gzip(${QUELVANE_PACKAGING_OUT}/${page}.1 ${QUELVANE_PACKAGING_OUT}/${page}.1.gz)
    install(FILES ${QUELVANE_PACKAGING_OUT}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The Debian revision counts packagings of one project version; it goes back to 1 when the
# project's version moves. The changelog's latest entry names the version the package is built
# as, so a new version needs its entry first (scripts/check-package holds the package to it).
set(QUELVANE_DEB_REVISION 1)
set(QUELVANE_DEB_VERSION ${PROJECT_VERSION}-${QUELVANE_DEB_REVISION})
set(QUELVANE_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELVANE_CHANGELOG})
file(STRINGS ${QUELVANE_CHANGELOG} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^quelvane \\(([^)]+)\\)" OR
   NOT CMAKE_MATCH_1 STREQUAL QUELVANE_DEB_VERSION)
    message(WARNING "packaging/changelog starts with \"${changelog_head}\": add an entry for "
                    "quelvane (${QUELVANE_DEB_VERSION})")
endif()
quelvane_gzip(${QUELVANE_CHANGELOG} ${QUELVANE_PACKAGING_OUT}/changelog.Debian.gz)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${QUELVANE_PACKAGING_OUT}/copyright @ONLY)
install(FILES ${QUELVANE_PACKAGING_OUT}/changelog.Debian.gz ${QUELVANE_PACKAGING_OUT}/copyright
        DESTINATION ${QUELVANE_DOC_SUBDIR})

set(CPACK_PACKAGE_NAME quelvane)
set(CPACK_PACKAGE_VENDOR "Quelvane")
set(CPACK_PACKAGE_CONTACT "${QUELVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Investigate a breached mailbox: audit logs to the exact emails viewed")
# One paragraph a list entry; cpack indents the lines and marks the empty ones.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Quelvane takes an analyst from the news that someone read a mailbox to the"
    "exact emails they viewed."
    ""
    "Its audit log analysis reads Microsoft Purview audit-log exports (CSV),"
    "shows each operation as a column of times, filters by client address and"
    "time window, splits the log per address and writes an interactive HTML"
    "report. It lists every mail item that MailItemsAccessed records name, says"
    "what the log cannot tell (throttled windows, missing records), and where"
    "each client address comes from: country and network owner, looked up"
    "offline."
    ""
    "Its email extraction unpacks a PST mailbox with readpst, keeps the messages"
    "that were accessed, scans their bodies and attachments (text, PDF, Word,"
    "Excel, RTF, images by OCR) for keywords, saves evidence copies with a"
    "SHA-256 manifest, and writes CSV, JSON and HTML reports, among them an"
    "exposure report of which messages were read, when and from where."
    ""
    "The package holds the desktop program (quelvane), the command line for"
    "scripts and servers (quelvane-cli) and the offline address data.")
# The package's version is the project's with the Debian revision of its packaging.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUELVANE_DEB_REVISION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The programs go in stripped; the package carries no debug information (see README).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# xz, as dpkg-deb itself uses: the address data packs into 9 MB instead of 15 MB with gzip.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The shared libraries come from dpkg-shlibdeps; the programs and data the code starts or reads
# at run time are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pst-utils, tesseract-ocr-eng, tzdata, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter")
include(CPack)
