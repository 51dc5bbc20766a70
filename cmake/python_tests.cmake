# The Python suites are found by the build, not listed by hand: every test class of a suite
# file is a test of its own, and a class added to a file runs without anyone registering it.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# vantre_python_tests(PREFIX <prefix> SCRIPT <file> COMMAND <word>...
#                     [EXCLUDE <class>...] [WITH_LABELS <label>...]
#                     [PROPERTIES <test property> <value>...])
# Registers <prefix>.<Class> for each class of SCRIPT (relative to the current source folder)
# that defines a test method, found when configuring; a change of SCRIPT configures again. In
# COMMAND, @CLASS@ stands for the class's name. The classes named after EXCLUDE are left out;
# every test registered gets the labels after WITH_LABELS.
# PROPERTIES are set on every test registered.
function(vantre_python_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "PREFIX;SCRIPT" "COMMAND;PROPERTIES;EXCLUDE;WITH_LABELS")
  if(NOT arg_PREFIX OR NOT arg_SCRIPT OR NOT arg_COMMAND)
    message(FATAL_ERROR "vantre_python_tests: PREFIX, SCRIPT and COMMAND are needed")
  endif()
  get_filename_component(script ${arg_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/python_test_classes.py ${script}
    OUTPUT_VARIABLE classes ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${arg_SCRIPT}: its test classes cannot be read:\n${error}")
  endif()
  string(REGEX MATCHALL "[^\n]+" classes "${classes}")
  if(NOT classes)
    message(FATAL_ERROR "${arg_SCRIPT}: no test class (a class with a test_... method) in it")
  endif()
  foreach(class IN LISTS classes)
    if(class IN_LIST arg_EXCLUDE)
      continue()
    endif()
    string(REPLACE "@CLASS@" "${class}" command "${arg_COMMAND}")
    add_test(NAME ${arg_PREFIX}.${class} COMMAND ${command})
    if(arg_WITH_LABELS)
      set_property(TEST ${arg_PREFIX}.${class} PROPERTY LABELS ${arg_WITH_LABELS})
    endif()
    if(arg_PROPERTIES)
      set_tests_properties(${arg_PREFIX}.${class} PROPERTIES ${arg_PROPERTIES})
    endif()
  endforeach()
endfunction()
