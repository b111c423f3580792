# Every test runs at home in the build folder: HOME and the XDG folders point
# into test-home/, so that nothing a test starts (a shell that keeps a history,
# a terminal, RetroArch, Mesa's shader cache, which follows XDG_CACHE_HOME and
# else the home of the password database) writes into the home of the user who
# runs the tests. A check that needs a home of its own still makes one.
#
# koopwind_tests_at_home() is called once every test of this folder is added.
# The tests that gtest_discover_tests finds exist only when ctest runs: a file
# that ctest reads after theirs gives them the same surroundings.
function(koopwind_tests_at_home)
  set(home ${CMAKE_CURRENT_BINARY_DIR}/test-home)
  set(env
    HOME=${home}
    XDG_CONFIG_HOME=${home}/.config
    XDG_CACHE_HOME=${home}/.cache
    XDG_DATA_HOME=${home}/.local/share
    XDG_STATE_HOME=${home}/.local/state
    MESA_SHADER_CACHE_DIR=${home}/.cache/mesa)
  file(MAKE_DIRECTORY ${home})
  get_property(named DIRECTORY PROPERTY TESTS)
  if(named)
    set_tests_properties(${named} PROPERTIES ENVIRONMENT "${env}")
  endif()
  set(found ${CMAKE_CURRENT_BINARY_DIR}/test-home.cmake)
  file(WRITE ${found}
    "# Written by cmake/test_home.cmake: the discovered tests at home in the build folder.\n"
    "file(MAKE_DIRECTORY [==[${home}]==])\n"
    "get_cmake_property(lists VARIABLES)\n"
    "foreach(list IN LISTS lists)\n"
    "  if(list MATCHES \"_TESTS$\")\n"
    "    foreach(test IN LISTS \${list})\n"
    "      set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${env}]==])\n"
    "    endforeach()\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${found})
endfunction()
