# koopwind as installed software: its version, the manual page, the icon, the
# desktop entry, the copyright file and changelog, `cmake --install` and the
# Debian package that CPack makes.
# Included from CMakeLists.txt once the program's targets are defined.

include(GNUInstallDirs)

# The version that `koopwind --version`, the manual page and the package carry is
# the one project() sets; only the host knows it, never the core.
target_compile_definitions(koopwind_host PUBLIC KOOPWIND_VERSION="${PROJECT_VERSION}")

# The manual page, written for scdoc and turned into roff (compressed, as man
# pages are installed) by the build.
find_program(SCDOC scdoc)
if(NOT SCDOC)
  message(FATAL_ERROR "scdoc not found: scripts/ensure-packages installs it")
endif()
find_program(GZIP gzip REQUIRED)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/koopwind.6.scd ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6.scd @ONLY)
# The page's date is the day it was last changed in git (or SOURCE_DATE_EPOCH when
# the one who builds sets it), so that the same sources make the same page.
set(manual_date "$ENV{SOURCE_DATE_EPOCH}")
if(NOT manual_date)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct -- packaging/koopwind.6.scd
                    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                    OUTPUT_VARIABLE manual_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
set(manual_env)
if(manual_date)
  set(manual_env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${manual_date})
endif()
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6 ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6.gz
  COMMAND ${manual_env} ${SCDOC} < ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6.scd > ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6
  # No hyphenation, and no line broken after a hyphen: the page is full of
  # option and file names (--record-scale, koopwind-DATE-TIME.png), which must
  # be read whole.
  COMMAND sed -i -e "/^\\.TH /a .nh\\n.cflags 0 -" ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6
  COMMAND ${GZIP} -9nf -k ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6.scd
  COMMENT "Writing the manual page"
  VERBATIM)
add_custom_target(koopwind_manual ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6.gz)

# The icon: the title screen as the show draws it, taken from display memory by
# a tool that plays the show's opening, at the sizes of the icon theme and as SVG.
set(KOOPWIND_ICON_SIZES 16 24 32 48 64 128 256)
add_executable(make_icon tools/make_icon.cpp)
target_link_libraries(make_icon PRIVATE koopwind_core PNG::PNG)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(icon_files ${icon_dir}/scalable/apps/koopwind.svg)
foreach(size IN LISTS KOOPWIND_ICON_SIZES)
  list(APPEND icon_files ${icon_dir}/${size}x${size}/apps/koopwind.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND make_icon ${icon_dir} ${KOOPWIND_ICON_SIZES}
  DEPENDS make_icon
  COMMENT "Drawing the icon from the show's title screen"
  VERBATIM)
add_custom_target(koopwind_icon ALL DEPENDS ${icon_files})
# The same pixels at the small sizes go into the program, for the window's icon
# (host/window/window_icon.h).
if(SDL2_FOUND)
  set(window_icon_source ${CMAKE_CURRENT_BINARY_DIR}/window_icon.cpp)
  add_custom_command(
    OUTPUT ${window_icon_source}
    COMMAND make_icon --source ${window_icon_source} 16 32 48 64
    DEPENDS make_icon
    COMMENT "Drawing the window's icon from the show's title screen"
    VERBATIM)
  target_sources(koopwind_host PRIVATE ${window_icon_source})
endif()

# The copyright file (machine-readable, as Debian's copyright format has it) and
# the changelog, which Debian's policy wants compressed. The changelog's first
# entry is the version that project() sets: a new version needs its entry.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^koopwind \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${changelog_top}'; "
                      "its first entry must be koopwind (${PROJECT_VERSION}), the version project() sets")
endif()
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND ${GZIP} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(koopwind_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

install(TARGETS koopwind RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The video module goes to lib/games/koopwind/ (where Debian keeps a game's own
# libraries, and no ldconfig looks), where the program looks for it from its own
# folder (../lib/games/koopwind/ from games/ or bin/). Not executable: it is opened.
if(TARGET koopwind_video)
  install(TARGETS koopwind_video LIBRARY DESTINATION lib/games/koopwind
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Hardened as the program is (below).
  if(NOT KOOPWIND_SANITIZE AND NOT KOOPWIND_FUZZ)
    target_compile_options(koopwind_video PRIVATE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    target_link_options(koopwind_video PRIVATE -Wl,-z,relro -Wl,-z,now)
  endif()
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/koopwind.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES packaging/koopwind.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The program hardened as Debian builds its packages: the C library's calls
# checked where their sizes are known, and relocations read-only once loaded
# (not with the sanitizers, which replace those calls themselves).
if(NOT KOOPWIND_SANITIZE AND NOT KOOPWIND_FUZZ)
  foreach(target koopwind_core koopwind_player koopwind_host koopwind)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endforeach()
  target_link_options(koopwind PRIVATE -Wl,-z,relro -Wl,-z,now)
endif()

# The check of all that, on an installation into a temporary prefix.
if(NOT KOOPWIND_FUZZ)
  add_test(NAME installs_and_runs_from_a_prefix
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/install_check.sh ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_VERSION}
            ${KOOPWIND_ICON_SIZES})
endif()

# The Debian package: `cpack` in the build folder writes koopwind_VERSION_ARCH.deb.
# Its dependencies are the shared libraries the program links, as dpkg-shlibdeps
# finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME koopwind)
set(CPACK_PACKAGE_VENDOR "Koopwind developers")
set(KOOPWIND_MAINTAINER "Koopwind developers <maintainers@koopwind.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${KOOPWIND_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "graphics show of a pocket device with a 128x64 LCD")
set(CPACK_PACKAGE_DESCRIPTION "Koopwind mobiledemo is a self-running graphics show made for a pocket device
of the graphing-calculator class. A stand-in for the device plays it in a
window that looks like the LCD, in the terminal, or headless while it records
the show as a GIF or a video (MP4, WebM). A libretro core plays it in RetroArch
and the other libretro frontends.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libretro core is for a frontend that the package does not need.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS retroarch)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Before the package is made from what is installed: the programs go to
# /usr/games, where Debian's policy puts games, and are stripped as Debian
# strips them (cmake/deb_layout.cmake).
set(CPACK_STRIP_FILES OFF)
set(CPACK_KOOPWIND_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb_layout.cmake)
# Made with the time of the last commit (cmake/package_date.cmake).
find_package(Git QUIET)
set(CPACK_KOOPWIND_GIT "${GIT_EXECUTABLE}")
set(CPACK_KOOPWIND_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_date.cmake)
include(CPack)
