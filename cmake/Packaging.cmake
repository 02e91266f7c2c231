# What `cmake --install` puts on a machine and the Debian packages CPack makes of it
# (`cpack -G DEB` in the build folder; ./test.sh --package builds and checks them): varno-tools, the
# programs without a window (varno-cli, varno-lasersim, varno-station and the bridge's service), which
# a headless host takes without any Qt library, and varno-control, the window, which depends on it.
# Each file goes into one of the two by its install component, tools or control.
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
set(VARNO_TOOLS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/varno-tools)
# Where systemd looks for a package's units: /lib/systemd/system on Debian 12, below the prefix
# elsewhere (/usr/local/lib/systemd/system).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(varno_unit_dir_default /lib/systemd/system)
else()
    set(varno_unit_dir_default ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(VARNO_SYSTEMD_UNIT_DIR ${varno_unit_dir_default} CACHE PATH "Where the bridge's service unit is installed")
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
    if(program STREQUAL "varno-control")
        set(component control)
    else()
        set(component tools)
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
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
        install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    endif()
endforeach()

# The trend window's module, which varno-control loads from its library folder. Debian wants shared
# objects not executable.
if(TARGET varno-trend)
    install(TARGETS varno-trend LIBRARY DESTINATION ${VARNO_MODULE_INSTALL_DIR} COMPONENT control
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

if(varno_man_pages)
    add_custom_target(varno_man_pages ALL DEPENDS ${varno_man_pages})
endif()

# Desktop entry, icons and the AppStream metadata that software centres read.
if(TARGET varno-control)
    set(resources ${CMAKE_SOURCE_DIR}/src/resources)
    install(FILES ${resources}/varno-control.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT control)
    install(FILES ${resources}/images/icon-128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
            RENAME varno-control.png COMPONENT control)
    install(FILES ${resources}/images/icon-16.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps
            RENAME varno-control.png COMPONENT control)

    # The metadata is the window's package's: it names the one program that package holds.
    set(VARNO_METAINFO_BINARIES "\n    <binary>varno-control</binary>")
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
    install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT control)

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
# LICENSE; Debian wants it and a changelog in each package's folder. The user's guide, the protocol
# and the examples go with the tools, which every installation has.
if(VARNO_PACKAGE)
    set(changelog ${CMAKE_BINARY_DIR}/debian/changelog)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${changelog} @ONLY)
    add_custom_command(
        OUTPUT ${changelog}.gz
        COMMAND ${VARNO_GZIP} -9nkf ${changelog}
        DEPENDS ${changelog}
        VERBATIM)
    add_custom_target(varno_changelog ALL DEPENDS ${changelog}.gz)
    install(FILES ${changelog}.gz DESTINATION ${VARNO_TOOLS_DOC_DIR} COMPONENT tools)
    if(TARGET varno-control)
        install(FILES ${changelog}.gz DESTINATION ${VARNO_DOC_DIR} COMPONENT control)
    endif()
endif()
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${VARNO_TOOLS_DOC_DIR} COMPONENT tools)
if(TARGET varno-control)
    install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${VARNO_DOC_DIR} COMPONENT control)
endif()
# The user's guide is the installed README; the developers' README.md stays with the sources.
install(FILES ${CMAKE_SOURCE_DIR}/docs/user-guide.md DESTINATION ${VARNO_TOOLS_DOC_DIR} RENAME README.md
        COMPONENT tools)
install(FILES ${CMAKE_SOURCE_DIR}/docs/protocol.md DESTINATION ${VARNO_TOOLS_DOC_DIR} COMPONENT tools)
install(FILES ${CMAKE_SOURCE_DIR}/tools/udev/60-varno.rules.example DESTINATION ${VARNO_TOOLS_DOC_DIR}/examples
        COMPONENT tools)
# The bridge's service template, installed where systemd finds it and enabled by nobody (one instance
# per laser, enabled by the administrator). It names the installed varno-cli.
if(TARGET varno-cli)
    file(READ ${CMAKE_SOURCE_DIR}/tools/systemd/varno-agent@.service unit)
    string(REPLACE "/usr/bin/varno-cli" "${CMAKE_INSTALL_FULL_BINDIR}/varno-cli" unit "${unit}")
    file(WRITE ${CMAKE_BINARY_DIR}/systemd/varno-agent@.service "${unit}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/systemd/varno-agent@.service)
    install(FILES ${CMAKE_BINARY_DIR}/systemd/varno-agent@.service DESTINATION ${VARNO_SYSTEMD_UNIT_DIR}
            COMPONENT tools)
endif()

# The Debian packages: varno-tools_<version>_<arch>.deb and varno-control_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varno-control)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools)
if(TARGET varno-control)
    list(APPEND CPACK_COMPONENTS_ALL control)
endif()
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME varno-tools)
set(CPACK_DEBIAN_CONTROL_PACKAGE_NAME varno-control)
set(CPACK_DEBIAN_CONTROL_PACKAGE_DEPENDS "varno-tools (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_CONTROL_PACKAGE_SECTION electronics)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VARNO Control developers")
# The first line of each is the package's synopsis (no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack
# would put before both). Debian wants the lines at most 80 characters long.
set(CPACK_DEBIAN_CONTROL_DESCRIPTION
    "control panel for a laser light source on a serial line
VARNO Control connects to a VARNO laser light source on a serial port (or
through a remote station over TCP), switches it into remote mode, polls it
and shows its state, readings and errors; the operator sets its mode, level
and clock. A trend window shows the last 24 hours of readings, which can
also be recorded into a CSV file.
.
This package holds the window; the shell tool, the simulator and the remote
station come with varno-tools.")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "shell tool, MQTT bridge, simulator and remote station for VARNO lasers
The programs of VARNO Control that need no window (and no Qt), for test
stands and headless hosts:
 - varno-cli reads and sets a VARNO laser light source from the shell or a
   script, and serves it to an MQTT broker (the service varno-agent@LASER,
   installed, enabled by nobody);
 - varno-lasersim, a simulated laser on a pseudo-terminal;
 - varno-station, a remote station that bridges remote calls to a serial
   port.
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
