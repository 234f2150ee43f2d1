# The date the manual page bears, LC_MANUAL_DATE (YYYY-MM-DD, UTC), fixed at
# configure time so that two builds of one source give the same page:
# SOURCE_DATE_EPOCH when the build sets it (as Debian's package builds do),
# else the date of the source's last commit, else a fixed date for a source
# tree without its history.
set(LC_MANUAL_DATE "2025-01-01")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP LC_MANUAL_DATE "%Y-%m-%d" UTC)
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
      OUTPUT_VARIABLE lc_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE lc_git_result ERROR_QUIET)
    if(lc_git_result EQUAL 0 AND lc_commit_time MATCHES "^[0-9]+$")
      # string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set: the
      # commit's time, in UTC whatever the committer's zone.
      set(ENV{SOURCE_DATE_EPOCH} "${lc_commit_time}")
      string(TIMESTAMP LC_MANUAL_DATE "%Y-%m-%d" UTC)
      unset(ENV{SOURCE_DATE_EPOCH})
    endif()
  endif()
endif()
