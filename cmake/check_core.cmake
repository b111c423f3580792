# Run by the build before the core is compiled: the core (display/, device/,
# show/, pictures/) includes only its own headers and the parts of the C++
# standard library that make no system call, so that it builds for every host,
# the browser included. A core file that reaches for a platform header, a
# third-party library or a host's folder stops the build here, naming the line.
# The player's library (player/) is held to the same rule; it may include the
# core's headers and its own.
#
# Usage: cmake -DSOURCE_DIR=... -DSTAMP=... [-DCHECKED=player -DALLOWED=display,...,player
#              "-DWHAT=the player's library"] -P check_core.cmake
set(core_dirs display device show pictures)
if(NOT CHECKED)
  set(CHECKED ${core_dirs})
endif()
if(NOT ALLOWED)
  set(ALLOWED ${core_dirs})
endif()
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
if(NOT WHAT)
  set(WHAT "the core")
endif()
set(allowed_std algorithm array cassert cctype climits cmath cstddef cstdint cstdlib cstring deque
    functional initializer_list iterator limits memory new numeric optional stdexcept string
    string_view type_traits utility vector)
set(problems "")
foreach(dir IN LISTS CHECKED)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${dir}/*.h" "${SOURCE_DIR}/${dir}/*.cpp")
  foreach(source IN LISTS sources)
    if(source MATCHES "/tools/")
      continue()  # the picture tools run at build time, not in the core
    endif()
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "<([^>]+)>")
        list(FIND allowed_std "${CMAKE_MATCH_1}" found)
        if(found EQUAL -1)
          string(APPEND problems "\n  ${source}: ${line} (not a platform-free standard header)")
        endif()
      elseif(line MATCHES "\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        string(REGEX MATCH "^[^/]+" top "${header}")
        list(FIND ALLOWED "${top}" found)
        if(found EQUAL -1 OR header MATCHES "\\.\\.")
          string(APPEND problems "\n  ${source}: ${line} (not a header of ${WHAT})")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(problems)
  message(FATAL_ERROR "${WHAT} must stay platform-free:${problems}")
endif()
file(WRITE "${STAMP}" "ok\n")
