# Writes the build hash (the source tree's git commit, else a fixed text) to
# OUTPUT, touching the file only when the text changes.
# Run as: cmake -DSOURCE_DIR=<dir> -DOUTPUT=<file> -P BuildHash.cmake

set(hash "no-git-hash")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-parse HEAD
                  OUTPUT_VARIABLE git_hash OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(git_result EQUAL 0 AND git_hash MATCHES "^[0-9a-f]+$")
    set(hash ${git_hash})
  endif()
endif()
file(WRITE ${OUTPUT}.tmp "${hash}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
