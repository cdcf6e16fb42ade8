cmake_minimum_required(VERSION 3.25)
# cmake -DBUILD_DIR=<build tree of the Makefile generator> -P CheckBuildRules.cmake
# Fails when a file has a rule in the build.make of more than one target. Make
# runs each target's build.make on its own, so two targets that both have a
# rule for a file can run it at the same time under -j, and the two runs
# overwrite or delete each other's files. Each generated file needs one target
# that makes it, and the targets that use it depend on that target.

if(NOT DEFINED BUILD_DIR OR NOT EXISTS ${BUILD_DIR}/CMakeFiles/Makefile2)
  message(FATAL_ERROR "CheckBuildRules: BUILD_DIR must be a build tree of the Makefile generator")
endif()

# Every target's folder, one a line; the built-in ones (edit_cache, test ...)
# have no build.make.
file(STRINGS ${BUILD_DIR}/CMakeFiles/TargetDirectories.txt target_dirs)
set(makefiles "")
foreach(dir ${target_dirs})
  if(EXISTS ${dir}/build.make)
    list(APPEND makefiles ${dir}/build.make)
  endif()
endforeach()
set(problems "")
set(files "")
foreach(makefile ${makefiles})
  string(REGEX REPLACE "^.*/CMakeFiles/([^/]+)\\.dir/build\\.make$" "\\1" target "${makefile}")
  # Rule lines: the file made, a colon, then the prerequisites if any.
  # Comments, recipe lines (a tab), special targets (a dot) and pattern rules
  # are not.
  file(STRINGS ${makefile} rules REGEX "^[^#\t.%][^:]*:( |$)")
  set(made "")
  foreach(rule ${rules})
    string(REGEX REPLACE ":( .*)?$" "" output "${rule}")
    string(STRIP "${output}" output)
    # The target's own files (its objects and its folder below CMakeFiles),
    # its name and the rules every build.make has.
    if(output MATCHES "/CMakeFiles/" OR output MATCHES "^CMakeFiles/" OR output STREQUAL target
       OR output STREQUAL "cmake_force" OR output MATCHES "^\\$\\(")
      continue()
    endif()
    list(APPEND made "${output}")
  endforeach()
  list(REMOVE_DUPLICATES made)
  foreach(output ${made})
    string(MD5 key "${output}")
    if(DEFINED owner_${key})
      list(APPEND problems "${output}: made by ${owner_${key}} and by ${target}")
    else()
      set(owner_${key} ${target})
      list(APPEND files "${output}")
    endif()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  foreach(problem ${problems})
    message(STATUS "${problem}")
  endforeach()
  message(FATAL_ERROR "${count} file(s) with a rule in more than one target")
endif()
list(LENGTH makefiles target_count)
list(LENGTH files count)
message(STATUS "Every file of the build has its rule in one target (${count} files of ${target_count} targets)")
