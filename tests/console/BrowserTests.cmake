# The console's pages driven in a headless Chromium (python3-selenium and chromium-driver) against
# the built tool's `localconfig serve`, one CTest case per case of browser_console.py, so that they
# run in parallel, each with a console and a browser of its own. A case skips (status 77) where the
# browser, its driver or Selenium is missing, and fails then where LC_REQUIRE_BROWSER=1.
#
# Debian's python3 is the one that has python3-selenium, whatever python3 comes first on the path.
find_program(LC_BROWSER_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(LC_BROWSER_PYTHON NAMES python3)
set(LC_BROWSER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/browser_console.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LC_BROWSER_SCRIPT})
if(NOT LC_BROWSER_PYTHON)
  message(STATUS "no python3: the console's browser tests are left out")
  return()
endif()
# The cases are the script's own list.
execute_process(COMMAND ${LC_BROWSER_PYTHON} ${LC_BROWSER_SCRIPT} --list
  OUTPUT_VARIABLE LC_BROWSER_CASES RESULT_VARIABLE LC_BROWSER_LISTED)
if(NOT LC_BROWSER_LISTED EQUAL 0)
  message(FATAL_ERROR "${LC_BROWSER_SCRIPT} --list failed")
endif()
string(REGEX MATCHALL "[a-z_]+" LC_BROWSER_CASES "${LC_BROWSER_CASES}")
foreach(case IN LISTS LC_BROWSER_CASES)
  add_test(NAME browser_${case}
    COMMAND ${LC_BROWSER_PYTHON} ${LC_BROWSER_SCRIPT} --tool $<TARGET_FILE:localconfig> ${case})
  # A browser takes more than one core while it starts: ctest counts two.
  set_tests_properties(browser_${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS browser
    PROCESSORS 2)
endforeach()
