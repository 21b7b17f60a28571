# gunmo_add_browser_test(NAME TIMEOUT SCRIPT ARGUMENTS...): a test that
# drives headless Chromium from a Node.js script. The script exits 77 when
# it cannot run (no Chromium); that is a skip, unless
# GUNMO_WEB_TESTS_REQUIRED makes it a failure. Without GUNMO_WEB there is no
# page to drive (nor, maybe, a node): the test only says so and exits 77.
if(GUNMO_WEB AND GUNMO_TESTS)
  find_program(GUNMO_NODE node REQUIRED)
endif()

function(gunmo_add_browser_test name timeout)
  if(GUNMO_WEB)
    add_test(NAME ${name} COMMAND ${GUNMO_NODE} ${ARGN})
  else()
    add_test(NAME ${name}
             COMMAND sh -c "echo 'SKIPPED: built without the web terminal (-DGUNMO_WEB=OFF)'; exit 77")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(NOT GUNMO_WEB_TESTS_REQUIRED)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
