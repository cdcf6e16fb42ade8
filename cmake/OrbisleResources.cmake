# Data built into a program: orbisle_embed_resource(<target> ID <number> FILE <file>)
# generates, at build time, a source holding the file's bytes that registers
# them under the number (platform/Resources.h) when the program starts.

set(ORBISLE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResource.cmake)

function(orbisle_embed_resource target)
  cmake_parse_arguments(ARG "" "ID;FILE" "" ${ARGN})
  if(NOT ARG_ID MATCHES "^[0-9]+$" OR NOT ARG_FILE)
    message(FATAL_ERROR "orbisle_embed_resource(${target}): needs ID <number> and FILE <file>")
  endif()
  get_filename_component(name ${ARG_FILE} NAME_WE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}_${ARG_ID}_${name}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_FILE} -DOUTPUT=${output} -DID=${ARG_ID}
            -P ${ORBISLE_EMBED_SCRIPT}
    DEPENDS ${ARG_FILE} ${ORBISLE_EMBED_SCRIPT}
    COMMENT "Embedding ${name} as resource ${ARG_ID} of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_link_libraries(${target} PRIVATE platform)
endfunction()
