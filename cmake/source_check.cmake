# Stops configure on a C or C++ source file of the tree that nothing compiles: a unit added to
# a folder and forgotten in its CMakeLists would otherwise never be built, and nobody would know.
#
# A file counts as compiled when it is a source of a target of this configure, or when the
# function that compiles it outside a target (a kernel module through the Kbuild stand-in, an
# EFI application with clang) declares it with vantre_compiled_elsewhere(). The benchmarks'
# programs and the fuzzers are built only in their own configures (VANTRE_BENCH, VANTRE_FUZZ);
# without them their folders are left out. The check runs where the tests are built.

# vantre_compiled_elsewhere(FILE...): FILEs (relative to the current source folder) are
# compiled by a custom command of this configure.
function(vantre_compiled_elsewhere)
  foreach(file IN LISTS ARGN)
    get_filename_component(path ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY VANTRE_COMPILED_ELSEWHERE ${path})
  endforeach()
endfunction()

function(_vantre_target_sources dir var)
  set(found ${${var}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND found ${path})
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _vantre_target_sources(${subdir} found)
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# vantre_check_sources_compiled(): called once, last.
function(vantre_check_sources_compiled)
  file(GLOB_RECURSE tree CONFIGURE_DEPENDS LIST_DIRECTORIES false
    ${PROJECT_SOURCE_DIR}/*.c ${PROJECT_SOURCE_DIR}/*.cc ${PROJECT_SOURCE_DIR}/*.cpp
    ${PROJECT_SOURCE_DIR}/*.cxx)
  set(compiled)
  _vantre_target_sources(${PROJECT_SOURCE_DIR} compiled)
  get_property(elsewhere GLOBAL PROPERTY VANTRE_COMPILED_ELSEWHERE)
  list(APPEND compiled ${elsewhere})
  # Build trees inside the source tree, whatever their names (build*/, a package build's
  # obj-<triplet>/, an out/): a folder with a CMakeCache.txt. Their generated sources are theirs.
  file(GLOB_RECURSE caches LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/*/CMakeCache.txt)
  set(build_trees ${CMAKE_BINARY_DIR})
  foreach(cache IN LISTS caches)
    get_filename_component(build_tree ${cache} DIRECTORY)
    list(APPEND build_trees ${build_tree})
  endforeach()
  set(never)
  foreach(file IN LISTS tree)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
    # Files outside git's view of the tree.
    if(relative MATCHES "^(build[^/]*|\\.git)/")
      continue()
    endif()
    set(in_build_tree FALSE)
    foreach(build_tree IN LISTS build_trees)
      string(LENGTH "${build_tree}/" length)
      string(SUBSTRING "${file}" 0 ${length} start)
      if(start STREQUAL "${build_tree}/")
        set(in_build_tree TRUE)
        break()
      endif()
    endforeach()
    if(in_build_tree)
      continue()
    endif()
    if(NOT VANTRE_BENCH AND relative MATCHES "^bench/")
      continue()
    endif()
    if(NOT VANTRE_FUZZ AND relative MATCHES "(^|/)fuzz/")
      continue()
    endif()
    if(NOT file IN_LIST compiled)
      list(APPEND never ${relative})
    endif()
  endforeach()
  if(never)
    list(JOIN never "\n  " listed)
    message(FATAL_ERROR "C/C++ sources that no target compiles (add each to a target, or "
      "declare one compiled by a custom command with vantre_compiled_elsewhere()):\n  ${listed}")
  endif()
endfunction()
