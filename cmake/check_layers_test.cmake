# Test of the include check (check_layers.cmake) against the real layer list:
# on a copy of src/ it passes as the tree is, and each include below, added to
# the copy alone, must fail it (an upward include, one across layers of the
# same rank, the base layer reaching into the window) or pass it (a lower
# layer, the parent folder). Run with -DSRC_DIR=... -DRANKS=... -DWORK_DIR=...
set(cases
  "fail|db/upward_probe.cpp|app/dispatch.h"
  "fail|catalogue/upward_probe.cpp|auth/auth.h"
  "fail|platform/upward_probe.h|platform/window/page_assets.h"
  "fail|core/upward_probe.cpp|backup/backup.h"
  "pass|app/upward_probe.cpp|db/database.h"
  "pass|platform/window/upward_probe.cpp|platform/result.h")

set(checker ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
function(run_check tree out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC_DIR=${tree} -DRANKS=${RANKS} -P ${checker}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(copy ${WORK_DIR}/src)
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SRC_DIR}/ DESTINATION ${copy})
run_check(${copy} result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the tree as it is fails the check:\n${output}")
endif()

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 expected)
  list(GET fields 1 file)
  list(GET fields 2 header)
  file(WRITE ${copy}/${file} "#include \"${header}\"\n")
  run_check(${copy} result output)
  file(REMOVE ${copy}/${file})
  if(expected STREQUAL "fail")
    # It fails, and names the file and the include.
    string(FIND "${output}" "src/${file}: #include \"${header}\"" named)
    if(result EQUAL 0 OR named EQUAL -1)
      string(APPEND failures "  ${file} including ${header} should fail the check:\n${output}\n")
    endif()
  elseif(NOT result EQUAL 0)
    string(APPEND failures "  ${file} including ${header} should pass the check:\n${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "The include check is wrong:\n${failures}")
endif()
