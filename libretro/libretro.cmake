# koopwind_libretro.so: the show as a libretro core (libretro/), its test
# frontend and the check with Debian's RetroArch, its benchmark and its install
# lines. Included at the end of CMakeLists.txt (with KOOPWIND_FUZZ, only the
# fuzz target of its savestates). The core needs libretro.h from Debian's
# retroarch-dev (scripts/ensure-packages installs it); without it the core is
# left out and the build says so.
find_package(Threads REQUIRED)
find_path(LIBRETRO_INCLUDE_DIR libretro.h PATH_SUFFIXES libretro-common)
if(NOT LIBRETRO_INCLUDE_DIR)
  message(STATUS "libretro.h not found (Debian's retroarch-dev): building without the libretro core")
  return()
endif()
set(libretro_sources libretro/core.cpp libretro/core_options.cpp libretro/savestate.cpp libretro/show_thread.cpp)

if(KOOPWIND_FUZZ)
  # The core's sources linked into the fuzz target itself, which calls
  # retro_unserialize as a frontend does.
  add_executable(savestate_fuzz tests/fuzz/savestate_fuzz.cpp ${libretro_sources})
  target_include_directories(savestate_fuzz PRIVATE ${LIBRETRO_INCLUDE_DIR})
  target_link_libraries(savestate_fuzz PRIVATE koopwind_player Threads::Threads)
  target_compile_definitions(savestate_fuzz PRIVATE KOOPWIND_VERSION="${PROJECT_VERSION}")
  target_link_options(savestate_fuzz PRIVATE -fsanitize=fuzzer)
  return()
endif()

# The core and the player's library once more, compiled position-independent for
# the shared object. Their running machine is thread-local: the initial-exec
# model keeps each access to it one load off the thread pointer, as in the
# program, where the shared object's general-dynamic default would call
# __tls_get_addr for every charge of device time; a core loaded with dlopen may
# take it, its static TLS being a few dozen bytes.
add_library(koopwind_core_pic STATIC ${core_sources} ${CMAKE_CURRENT_BINARY_DIR}/pictures.cpp)
add_dependencies(koopwind_core_pic core_platform_free)
target_include_directories(koopwind_core_pic PRIVATE ${core_include} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
add_library(koopwind_player_pic STATIC ${player_sources})
add_dependencies(koopwind_player_pic player_platform_free)
target_include_directories(koopwind_player_pic PRIVATE ${player_include})
target_link_libraries(koopwind_player_pic PUBLIC koopwind_core_pic)

add_library(koopwind_libretro MODULE ${libretro_sources})
target_include_directories(koopwind_libretro PRIVATE ${LIBRETRO_INCLUDE_DIR})
target_link_libraries(koopwind_libretro PRIVATE koopwind_player_pic Threads::Threads)
target_compile_definitions(koopwind_libretro PRIVATE KOOPWIND_VERSION="${PROJECT_VERSION}")
set_target_properties(koopwind_libretro PROPERTIES PREFIX "" OUTPUT_NAME koopwind_libretro)
foreach(target koopwind_core_pic koopwind_player_pic koopwind_libretro)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -ftls-model=initial-exec)
  if(NOT KOOPWIND_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
endforeach()
target_link_options(koopwind_libretro PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/libretro/exports.map
                    -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now)
set_property(TARGET koopwind_libretro APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/libretro/exports.map)
configure_file(libretro/koopwind_libretro.info.in ${CMAKE_CURRENT_BINARY_DIR}/koopwind_libretro.info @ONLY)

# Where Debian's RetroArch finds cores and their descriptions
# (libretro_directory and libretro_info_path in /etc/retroarch.cfg).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(libretro_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/libretro)
else()
  set(libretro_dir ${CMAKE_INSTALL_LIBDIR}/libretro)
endif()
install(TARGETS koopwind_libretro LIBRARY DESTINATION ${libretro_dir})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/koopwind_libretro.info DESTINATION ${CMAKE_INSTALL_DATADIR}/libretro/info)
install(FILES libretro/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME koopwind)

# The test frontend: loads the built core with dlopen and plays it against the
# native machine.
add_executable(koopwind_libretro_tests tests/libretro_test.cpp)
target_include_directories(koopwind_libretro_tests PRIVATE ${LIBRETRO_INCLUDE_DIR})
target_link_libraries(koopwind_libretro_tests PRIVATE koopwind_core GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(koopwind_libretro_tests PRIVATE KOOPWIND_LIBRETRO_CORE="$<TARGET_FILE:koopwind_libretro>")
add_dependencies(koopwind_libretro_tests koopwind_libretro)
gtest_discover_tests(koopwind_libretro_tests)

# Debian's RetroArch plays the core under Xvfb, and its screenshot after a known
# number of frames is compared with display memory (tests/retroarch_check.sh,
# which says so and passes over itself when RetroArch or Xvfb is not there). Not
# with the sanitizers: RetroArch is not built with them.
add_executable(libretro_shot_check tests/libretro_shot_check.cpp)
target_include_directories(libretro_shot_check PRIVATE ${LIBRETRO_INCLUDE_DIR})
target_link_libraries(libretro_shot_check PRIVATE koopwind_core PNG::PNG ${CMAKE_DL_LIBS})
if(NOT KOOPWIND_SANITIZE)
  add_test(NAME retroarch_plays_the_core
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/retroarch_check.sh $<TARGET_FILE:koopwind_libretro>
            ${CMAKE_CURRENT_BINARY_DIR}/koopwind_libretro.info $<TARGET_FILE:libretro_shot_check>)
  set_tests_properties(retroarch_plays_the_core PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()

# The core's CPU a frame, a savestate and a step of rewind (bench/README.md).
if(KOOPWIND_BENCH)
  add_executable(koopwind_libretro_bench bench/libretro_bench.cpp)
  target_include_directories(koopwind_libretro_bench PRIVATE ${LIBRETRO_INCLUDE_DIR})
  target_link_libraries(koopwind_libretro_bench PRIVATE koopwind_core benchmark::benchmark ${CMAKE_DL_LIBS})
  target_compile_definitions(koopwind_libretro_bench PRIVATE KOOPWIND_LIBRETRO_CORE="$<TARGET_FILE:koopwind_libretro>")
  add_dependencies(koopwind_libretro_bench koopwind_libretro)
endif()
