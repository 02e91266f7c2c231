# What `cmake --install` puts on a machine and the Debian package CPack makes of it
# (`cpack -G DEB` in the build folder; ./test.sh --package builds and checks it).
# Included at the end of the top CMakeLists.txt, once every program's target exists.

include(GNUInstallDirs)

option(VARNO_PACKAGE "Also make the package's generated files: man pages (help2man) and screenshots" OFF)
set(VARNO_PACKAGE_MAINTAINER "VARNO Control maintainers <support@kandrel.example>"
    CACHE STRING "Maintainer field of the Debian package and its changelog")
# No web page until one is set: the AppStream metadata then names none and no screenshots, since a
# distribution's validator fetches each address it names and fails on one that does not answer.
set(VARNO_HOMEPAGE_URL ""
    CACHE STRING "Project web page, for example https://example.org/varno-control; the AppStream screenshots are published under <URL>/screenshots/")
# A build folder configured before keeps the placeholder that was the default then.
if(VARNO_HOMEPAGE_URL STREQUAL "https://kandrel.example/varno-control")
    set_property(CACHE VARNO_HOMEPAGE_URL PROPERTY VALUE "")
endif()

# Directories made on the way get these whatever the umask, as Debian wants them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(VARNO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/varno-control)
set(VARNO_APPSTREAM_ID example.kandrel.VarnoControl)

# One date for the changelog and the man pages, the last commit's, so that building the same sources
# again gives the same files.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(VARNO_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE VARNO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT VARNO_SOURCE_DATE_EPOCH)
        string(TIMESTAMP VARNO_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
    # string(TIMESTAMP) below reads it from the environment.
    set(ENV{SOURCE_DATE_EPOCH} ${VARNO_SOURCE_DATE_EPOCH})
endif()
string(TIMESTAMP VARNO_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VARNO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The programs, each with the line that names it in its man page. varno-cli comes with its own
# folder; whichever targets this configuration builds are installed.
set(varno_programs
    "varno-control=control panel for a VARNO laser light source"
    "varno-cli=read and set a VARNO laser from the shell"
    "varno-lasersim=a simulated VARNO laser on a pseudo-terminal"
    "varno-station=remote station for VARNO Control, bridging remote calls to a laser")

find_program(VARNO_HELP2MAN help2man)
find_program(VARNO_GZIP gzip)
if(VARNO_PACKAGE AND NOT (VARNO_HELP2MAN AND VARNO_GZIP))
    message(FATAL_ERROR "VARNO_PACKAGE needs help2man and gzip (tools/install-packages.sh --package)")
endif()

set(varno_installed_programs)
set(varno_man_pages)
foreach(entry IN LISTS varno_programs)
    string(REGEX REPLACE "=.*" "" program "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" summary "${entry}")
    if(NOT TARGET ${program})
        continue()
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND varno_installed_programs ${program})
    if(VARNO_PACKAGE)
        # The page is the program's own --help and --version, so it never tells another story.
        set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
        add_custom_command(
            OUTPUT ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
            COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${VARNO_SOURCE_DATE_EPOCH} QT_QPA_PLATFORM=offscreen
                    ${VARNO_HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${summary}
                    --output=${page} $<TARGET_FILE:${program}>
            # -n: no name or time stamp inside, so the package is the same on every build.
            COMMAND ${VARNO_GZIP} -9nf ${page}
            DEPENDS ${program}
            COMMENT "Man page of ${program}"
            VERBATIM)
        list(APPEND varno_man_pages ${page}.gz)
    endif()
endforeach()

# The trend window's module, which varno-control loads from its library folder. Debian wants shared
# objects not executable.
if(TARGET varno-trend)
    install(TARGETS varno-trend LIBRARY DESTINATION ${VARNO_MODULE_INSTALL_DIR}
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

if(varno_man_pages)
    add_custom_target(varno_man_pages ALL DEPENDS ${varno_man_pages})
    install(FILES ${varno_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Desktop entry, icons and the AppStream metadata that software centres read.
if(TARGET varno-control)
    set(resources ${CMAKE_SOURCE_DIR}/src/resources)
    install(FILES ${resources}/varno-control.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${resources}/images/icon-128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
            RENAME varno-control.png)
    install(FILES ${resources}/images/icon-16.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps
            RENAME varno-control.png)

    set(VARNO_METAINFO_BINARIES "")
    foreach(program IN LISTS varno_installed_programs)
        string(APPEND VARNO_METAINFO_BINARIES "\n    <binary>${program}</binary>")
    endforeach()
    # The web page and the screenshots published under it, once there is a web page.
    set(VARNO_METAINFO_WEB "")
    if(VARNO_HOMEPAGE_URL)
        string(REGEX REPLACE "/+$" "" url "${VARNO_HOMEPAGE_URL}")
        string(APPEND VARNO_METAINFO_WEB "\n  <url type=\"homepage\">${url}</url>\n  <screenshots>")
        foreach(shot IN ITEMS
                "main-window-status-page=The status page of a connected laser"
                "message-log=The message log with the traffic on the line"
                "date-time-dialog=Setting the laser's date and time")
            string(REGEX REPLACE "=.*" "" picture "${shot}")
            string(REGEX REPLACE "^[^=]*=" "" caption "${shot}")
            if(picture STREQUAL "main-window-status-page")
                string(APPEND VARNO_METAINFO_WEB "\n    <screenshot type=\"default\">")
            else()
                string(APPEND VARNO_METAINFO_WEB "\n    <screenshot>")
            endif()
            string(APPEND VARNO_METAINFO_WEB "\n      <caption>${caption}</caption>"
                   "\n      <image>${url}/screenshots/${picture}.png</image>\n    </screenshot>")
        endforeach()
        string(APPEND VARNO_METAINFO_WEB "\n  </screenshots>")
    endif()
    set(metainfo ${CMAKE_BINARY_DIR}/${VARNO_APPSTREAM_ID}.metainfo.xml)
    configure_file(${resources}/${VARNO_APPSTREAM_ID}.metainfo.xml.in ${metainfo} @ONLY)
    install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    if(VARNO_PACKAGE)
        # The pictures the metadata names, to publish under VARNO_HOMEPAGE_URL/screenshots/.
        add_custom_command(
            OUTPUT ${CMAKE_BINARY_DIR}/screenshots/main-window-status-page.png
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:varno-render>
                    ${CMAKE_BINARY_DIR}/screenshots > ${CMAKE_BINARY_DIR}/screenshots.log
            DEPENDS varno-render
            COMMENT "Screenshots for the AppStream metadata"
            VERBATIM)
        add_custom_target(varno_screenshots ALL DEPENDS ${CMAKE_BINARY_DIR}/screenshots/main-window-status-page.png)
    endif()
endif()

# Documentation and examples. The copyright file points at Debian's own copy of the GPL, in place of
# LICENSE; Debian wants a changelog beside it.
if(VARNO_PACKAGE)
    set(changelog ${CMAKE_BINARY_DIR}/debian/changelog)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${changelog} @ONLY)
    add_custom_command(
        OUTPUT ${changelog}.gz
        COMMAND ${VARNO_GZIP} -9nkf ${changelog}
        DEPENDS ${changelog}
        VERBATIM)
    add_custom_target(varno_changelog ALL DEPENDS ${changelog}.gz)
    install(FILES ${changelog}.gz DESTINATION ${VARNO_DOC_DIR})
endif()
# The user's guide is the installed README; the developers' README.md stays with the sources.
install(FILES ${CMAKE_SOURCE_DIR}/docs/user-guide.md DESTINATION ${VARNO_DOC_DIR} RENAME README.md)
install(FILES ${CMAKE_SOURCE_DIR}/docs/protocol.md ${CMAKE_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION ${VARNO_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/tools/udev/60-varno.rules.example DESTINATION ${VARNO_DOC_DIR}/examples)
# The service template belongs to varno-cli's bridge and arrives with it.
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/systemd/varno-agent@.service)
    install(FILES ${CMAKE_SOURCE_DIR}/tools/systemd/varno-agent@.service DESTINATION ${VARNO_DOC_DIR}/examples)
endif()

# The Debian package: varno-control_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varno-control)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VARNO Control developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for a laser light source on a serial line")
# Debian wants the lines of the description at most 80 characters long.
set(CPACK_PACKAGE_DESCRIPTION
    "VARNO Control connects to a VARNO laser light source on a serial port (or
through a remote station over TCP), switches it into remote mode, polls it
and shows its state, readings and errors; the operator sets its mode, level
and clock. A trend window shows the last 24 hours of readings, which can
also be recorded into a CSV file.

Beside it: varno-lasersim, a simulated laser on a pseudo-terminal, and
varno-station, a remote station that bridges remote calls to a serial port.")
if(TARGET varno-cli)
    string(APPEND CPACK_PACKAGE_DESCRIPTION "
varno-cli reads and sets the laser from the shell or a script.")
endif()
string(APPEND CPACK_PACKAGE_DESCRIPTION "
An example udev rule gives the laser's USB adapter a stable name.")
set(CPACK_PACKAGE_CONTACT "${VARNO_PACKAGE_MAINTAINER}")
if(VARNO_HOMEPAGE_URL)
    set(CPACK_PACKAGE_HOMEPAGE_URL "${VARNO_HOMEPAGE_URL}")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies as dpkg-shlibdeps reads them from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
