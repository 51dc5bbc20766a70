# Every test gets a temporary folder of its own, <build>/test-scratch/<test name>, as TMPDIR and
# TMUX_TMPDIR: what a test, or a program it runs, makes "in /tmp" lands there and never in the
# machine's /tmp. ctest makes the folders when it reads the test lists (test_scratch.ctest.cmake):
# the gtest cases, found only when their program is built, from their own folder's list; every
# other test from the list of cmake/test-scratch/, which ctest reads after all the others.

set(VANTRE_TEST_SCRATCH ${CMAKE_BINARY_DIR}/test-scratch)

# _vantre_scratch_folder(DIR VAR): adds the tests defined in DIR and below it to VAR, and has
# ctest give the gtest cases of DIR's programs their folders.
function(_vantre_scratch_folder dir var)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  set(found ${${var}} ${tests})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(programs)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND programs ${target})
    endif()
  endforeach()
  if(programs)
    get_property(binary_dir DIRECTORY ${dir} PROPERTY BINARY_DIR)
    set(script ${binary_dir}/test_scratch.ctest.cmake)
    file(WRITE ${script}
      "set(_scratch_root [==[${VANTRE_TEST_SCRATCH}]==])\n"
      "set(_scratch_tests)\n"
      "foreach(_program IN ITEMS ${programs})\n"
      "  list(APPEND _scratch_tests \${\${_program}_TESTS})\n"
      "endforeach()\n"
      "include([==[${PROJECT_SOURCE_DIR}/cmake/test_scratch.ctest.cmake]==])\n")
    set_property(DIRECTORY ${dir} APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _vantre_scratch_folder(${subdir} found)
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# vantre_test_scratch(): gives every test defined so far its folder; called once, last.
function(vantre_test_scratch)
  set(tests)
  _vantre_scratch_folder(${PROJECT_SOURCE_DIR} tests)
  list(JOIN tests "\n" listed)
  set(list_file ${CMAKE_BINARY_DIR}/test-scratch-tests.txt)
  file(WRITE ${list_file} "${listed}\n")
  add_subdirectory(${PROJECT_SOURCE_DIR}/cmake/test-scratch ${CMAKE_BINARY_DIR}/test-scratch-list)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR}/cmake/test-scratch APPEND PROPERTY
    TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/test-scratch-list/test_scratch.ctest.cmake)
  file(WRITE ${CMAKE_BINARY_DIR}/test-scratch-list/test_scratch.ctest.cmake
    "set(_scratch_root [==[${VANTRE_TEST_SCRATCH}]==])\n"
    "file(STRINGS [==[${list_file}]==] _scratch_tests)\n"
    "include([==[${PROJECT_SOURCE_DIR}/cmake/test_scratch.ctest.cmake]==])\n")
endfunction()
