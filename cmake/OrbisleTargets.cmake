# Common compile settings and the one-library-per-folder helper.

add_library(orbisle_options INTERFACE)
target_compile_options(orbisle_options INTERFACE -Wall -Wextra)
# Position-independent code that still calls and inlines its own functions
# directly: nothing outside a module replaces them.
target_compile_options(orbisle_options INTERFACE -fno-semantic-interposition)
target_include_directories(orbisle_options INTERFACE ${PROJECT_SOURCE_DIR})
if(ORBISLE_SANITIZE)
  # The vptr check is off: OGRE's singleton base casts `this` to the derived
  # class while the derived part is still being built.
  target_compile_options(orbisle_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(orbisle_options INTERFACE -fsanitize=address,undefined)
endif()
if(ORBISLE_SANITIZE_THREADS)
  if(ORBISLE_SANITIZE)
    message(FATAL_ERROR "ORBISLE_SANITIZE_THREADS and ORBISLE_SANITIZE exclude each other")
  endif()
  target_compile_options(orbisle_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(orbisle_options INTERFACE -fsanitize=thread)
endif()
if(ORBISLE_FUZZ)
  # Coverage for libFuzzer in every library; the fuzz targets link its main.
  target_compile_options(orbisle_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# orbisle_library(<target> [DEPS <libs>...] [EXCLUDE <files>...])
# Builds every .cpp below the calling folder into one library; files named in
# EXCLUDE (relative to the folder) stay out of it. The libraries are static,
# or shared with ORBISLE_SHARED_LIBRARIES: the test build's hundred-odd test
# programs then share one copy of the project's code instead of carrying one
# each (with the sanitizers' data, some 300 MB a program).
function(orbisle_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(ORBISLE_SHARED_LIBRARIES)
    add_library(${target} SHARED ${sources})
    set_property(GLOBAL APPEND PROPERTY ORBISLE_SHARED_LIBRARY_TARGETS ${target})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_link_libraries(${target} PUBLIC orbisle_options ${ARG_DEPS})
endfunction()
