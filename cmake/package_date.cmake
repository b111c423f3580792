# Read by CPack (CPACK_PROJECT_CONFIG_FILE) as it makes the package: the times
# of the package's files and members are the time of the last commit
# (SOURCE_DATE_EPOCH, unless the one who packages sets it), so that the same
# sources make the same package wherever, whenever and by whomever they are
# packaged. Outside a git clone the package has the time it was made.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_KOOPWIND_GIT)
  execute_process(COMMAND ${CPACK_KOOPWIND_GIT} log -1 --format=%ct
                  WORKING_DIRECTORY ${CPACK_KOOPWIND_SOURCE_DIR}
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()
