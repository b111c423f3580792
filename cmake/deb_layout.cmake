# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the files installed for the Debian
# package, before it is made from them: what `cmake --install` puts in bin/
# goes to /usr/games, where Debian's policy puts games, so that what lies beside
# the program there stays beside it; and every program and library is stripped
# as Debian strips them, of its symbols, comments and notes.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB programs "${root}/bin/*")
if(programs)
  file(MAKE_DIRECTORY "${root}/games")
  foreach(program IN LISTS programs)
    get_filename_component(name "${program}" NAME)
    file(RENAME "${program}" "${root}/games/${name}")
  endforeach()
  file(REMOVE_RECURSE "${root}/bin")  # empty now
endif()

file(GLOB_RECURSE files "${root}/*")
foreach(f IN LISTS files)
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")  # an ELF file
    execute_process(COMMAND ${CPACK_KOOPWIND_STRIP} --remove-section=.comment --remove-section=.note
                            --strip-unneeded "${f}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "could not strip ${f}")
    endif()
  endif()
endforeach()
