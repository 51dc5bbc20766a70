# Tests of the install layout, the Debian packages, the manual pages and the
# bash completion; included by cmake/packaging.cmake.
set(_ship_tests ${CMAKE_SOURCE_DIR}/packaging/tests)

add_test(NAME ship.manual_pages
  COMMAND bash ${_ship_tests}/check-manual-pages.sh
          ${CMAKE_SOURCE_DIR}/orvex/man/orvex.1 ${CMAKE_SOURCE_DIR}/test/man/test.1
          ${_ship_dir}/orvex.1.gz ${_ship_dir}/test.1.gz)

if(TARGET orvex)
  add_test(NAME ship.help_coverage
    COMMAND bash ${_ship_tests}/check-help-coverage.sh $<TARGET_FILE:orvex>
            ${CMAKE_SOURCE_DIR}/orvex/man/orvex.1 ${CMAKE_SOURCE_DIR}/orvex/completion/orvex)
endif()

# Builds the packages with cpack and installs them in the sandbox (needs root).
add_test(NAME ship.debian_packages
  COMMAND bash ${_ship_tests}/debian-packages.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(ship.debian_packages PROPERTIES TIMEOUT 900)

set_tests_properties(ship.manual_pages ship.debian_packages PROPERTIES LABELS ship)
if(TEST ship.help_coverage)
  set_tests_properties(ship.help_coverage PROPERTIES LABELS ship)
endif()
