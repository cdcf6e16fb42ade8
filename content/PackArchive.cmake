# Zips FILES flat into OUTPUT so that the same files give the same bytes:
# they are copied to STAGE with one fixed time stamp and zipped in name order
# without extra attributes. Run with cmake -P.
cmake_minimum_required(VERSION 3.25)

foreach(var OUTPUT STAGE ZIP TOUCH FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PackArchive: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
set(names)
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  if(name IN_LIST names)
    message(FATAL_ERROR "PackArchive: two files named ${name}")
  endif()
  list(APPEND names ${name})
  file(COPY_FILE ${file} ${STAGE}/${name})
endforeach()
list(SORT names)
execute_process(COMMAND ${TOUCH} -d @315532800 ${names} WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUTPUT}.tmp)
# Block-compressed textures are stored as they are: inflating them would cost
# more of the start-up than reading the larger file.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -q -X -D -n .dds ${OUTPUT}.tmp ${names}
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE_RECURSE ${STAGE})
