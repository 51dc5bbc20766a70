# Tests of the install layout, the Debian packages, the manual pages and the
# bash completion; included by cmake/packaging.cmake. Label "ship"; those that
# build the packages also "packages" (ctest -L packages).
set(_ship_tests ${CMAKE_SOURCE_DIR}/packaging/tests)
set(_ship_debs ${CMAKE_BINARY_DIR}/ship-packages)

add_test(NAME ship.manual_pages
  COMMAND bash ${_ship_tests}/check-manual-pages.sh
          ${CMAKE_SOURCE_DIR}/orvex/man/orvex.1 ${CMAKE_SOURCE_DIR}/test/man/test.1
          ${VANTRE_MAN_DIR}/orvex.1.gz ${VANTRE_MAN_DIR}/test.1.gz)

# debian/ against the project: version, build and run-time dependencies listed
# for the set-up script, a reason for every lintian override.
add_test(NAME ship.debian_sources
  COMMAND bash ${_ship_tests}/check-debian-sources.sh ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})

# dpkg-buildpackage once; the checks below share its packages.
add_test(NAME ship.packages.build
  COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/build-packages.sh ${_ship_debs}/first)
set_tests_properties(ship.packages.build PROPERTIES FIXTURES_SETUP ship_packages TIMEOUT 900)

add_test(NAME ship.packages.contents
  COMMAND bash ${_ship_tests}/check-packages.sh ${_ship_debs}/first ${PROJECT_VERSION})
add_test(NAME ship.packages.lintian
  COMMAND bash ${_ship_tests}/check-lintian.sh ${_ship_debs}/first)
add_test(NAME ship.packages.hardening
  COMMAND bash ${_ship_tests}/check-hardening.sh ${_ship_debs}/first)
# A second build elsewhere, later, must give the same bytes.
add_test(NAME ship.packages.reproducible
  COMMAND bash ${_ship_tests}/check-reproducible.sh ${CMAKE_SOURCE_DIR} ${_ship_debs}/first
          ${_ship_debs}/second)
# Installs, uses, upgrades and removes them inside the sandbox (needs root).
add_test(NAME ship.packages.install
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/sandbox --
          bash ${_ship_tests}/install-lifecycle.sh ${_ship_debs}/first ${ORVEX_COMMAND_WORDS})

# orvex and test in a fresh minimal Debian made with mmdebstrap, as a new user
# installs them (needs root and the Debian archive; skipped without them).
add_test(NAME ship.packages.minimal_install
  COMMAND bash ${_ship_tests}/check-minimal-install.sh ${_ship_debs}/first
          ${CMAKE_SOURCE_DIR}/orvex/tests/network)
set_tests_properties(ship.packages.minimal_install PROPERTIES SKIP_RETURN_CODE 77)

set(_ship_package_tests ship.packages.contents ship.packages.lintian ship.packages.hardening
  ship.packages.reproducible ship.packages.install ship.packages.minimal_install)
set_tests_properties(${_ship_package_tests} PROPERTIES
  FIXTURES_REQUIRED ship_packages TIMEOUT 900)
set_tests_properties(ship.packages.build ${_ship_package_tests} PROPERTIES LABELS "ship;packages")
set_tests_properties(ship.manual_pages ship.debian_sources PROPERTIES LABELS ship)
# Root only: "ctest -LE sandbox" is the run an ordinary user can make. The
# minimal install also needs the Debian archive ("ctest -LE network").
set_tests_properties(ship.packages.install PROPERTIES LABELS "ship;packages;sandbox")
set_tests_properties(ship.packages.minimal_install PROPERTIES LABELS "ship;packages;sandbox;network")
