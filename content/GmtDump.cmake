# Runs GMT's coast module with ARGS (a ;-list) and writes what it prints to
# OUTPUT, whole or not at all. Run with cmake -P.
# GMT keeps its history file in the folder it runs in, so each dump runs in an
# empty folder of its own, <OUTPUT>.gmt, removed after: dumps that run at the
# same time share nothing but the data they read.
cmake_minimum_required(VERSION 3.25)
foreach(var GMT OUTPUT ARGS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "GmtDump: ${var} is not set")
  endif()
endforeach()
set(work ${OUTPUT}.gmt)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
file(REMOVE ${OUTPUT}.tmp)
execute_process(COMMAND ${GMT} coast ${ARGS} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE result
                WORKING_DIRECTORY ${work})
file(REMOVE_RECURSE ${work})
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "gmt coast ${ARGS} failed: ${result}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
