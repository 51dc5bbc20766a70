# Tests of the install layout, the Debian packages, the manual pages and the
# bash completion; included by cmake/packaging.cmake. Label "ship"; those that
# build the packages also "packages" (ctest -L packages).
set(_ship_tests ${CMAKE_SOURCE_DIR}/packaging/tests)
set(_ship_debs ${CMAKE_BINARY_DIR}/ship-packages)

add_test(NAME ship.manual_pages
  COMMAND bash ${_ship_tests}/check-manual-pages.sh
          ${ORVEX_MANUAL} ${CMAKE_SOURCE_DIR}/test/man/test.1
          ${VANTRE_MAN_DIR}/orvex.1.gz ${VANTRE_MAN_DIR}/test.1.gz)

# debian/ and the program against the project: one version, run-time
# dependencies listed for the set-up script, a reason for every lintian override.
add_test(NAME ship.debian_sources
  COMMAND bash ${_ship_tests}/check-debian-sources.sh ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION}
          $<TARGET_FILE:orvex> ${VANTRE_MAN_DIR}/orvex.1.gz)

# dpkg-buildpackage once; the checks below share its packages.
add_test(NAME ship.packages.build
  COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/build-packages.sh ${_ship_debs}/first)
set_tests_properties(ship.packages.build PROPERTIES FIXTURES_SETUP ship_packages TIMEOUT 900)

add_test(NAME ship.packages.contents
  COMMAND bash ${_ship_tests}/check-packages.sh ${CMAKE_SOURCE_DIR} ${_ship_debs}/first ${PROJECT_VERSION})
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

# The source package (.dsc) built from scratch, as the build daemons build it,
# in a fresh buildd chroot of each release, side by side (needs root and the
# Debian archive; skipped without them).
set(_ship_buildd_tests)
foreach(suite bookworm trixie)
  add_test(NAME ship.packages.buildd.${suite}
    COMMAND bash ${_ship_tests}/check-buildd.sh ${suite} ${_ship_debs}/first
            ${_ship_debs}/buildd-${suite})
  set_tests_properties(ship.packages.buildd.${suite} PROPERTIES
    SKIP_RETURN_CODE 77 FIXTURES_SETUP ship_buildd_${suite})
  list(APPEND _ship_buildd_tests ship.packages.buildd.${suite})
endforeach()
# The install test once more in a trixie chroot, with trixie's dpkg, apt and
# dkms, on the packages built for trixie above.
add_test(NAME ship.packages.install.trixie
  COMMAND bash ${_ship_tests}/check-lifecycle-chroot.sh trixie ${_ship_debs}/buildd-trixie
          ${ORVEX_COMMAND_WORDS} ${KERNEL_SIM_SYMVERS})
set_tests_properties(ship.packages.install.trixie PROPERTIES SKIP_RETURN_CODE 77)
list(APPEND _ship_buildd_tests ship.packages.install.trixie)

# The smoke tests of debian/tests, run by autopkgtest in a throwaway chroot.
add_test(NAME ship.packages.autopkgtest
  COMMAND bash ${_ship_tests}/check-autopkgtest.sh ${_ship_debs}/first ${_ship_debs}/autopkgtest)
set_tests_properties(ship.packages.autopkgtest PROPERTIES SKIP_RETURN_CODE 77)
list(APPEND _ship_buildd_tests ship.packages.autopkgtest)

set(_ship_package_tests ${_ship_buildd_tests} ship.packages.contents ship.packages.lintian ship.packages.hardening
  ship.packages.reproducible ship.packages.install ship.packages.minimal_install)
set_tests_properties(${_ship_package_tests} PROPERTIES
  FIXTURES_REQUIRED ship_packages TIMEOUT 900)
set_tests_properties(ship.packages.build ${_ship_package_tests} PROPERTIES LABELS "ship;packages")
set_tests_properties(ship.manual_pages ship.debian_sources PROPERTIES LABELS ship)
# Root only: "ctest -LE sandbox" is the run an ordinary user can make. The
# minimal install also needs the Debian archive ("ctest -LE network").
set_tests_properties(ship.packages.install PROPERTIES LABELS "ship;packages;sandbox")
set_tests_properties(ship.packages.minimal_install PROPERTIES LABELS "ship;packages;sandbox;network")
# The chroots: root and the Debian archive, like the minimal install.
set_tests_properties(${_ship_buildd_tests} PROPERTIES LABELS "ship;packages;sandbox;network")
set_tests_properties(ship.packages.install.trixie PROPERTIES
  FIXTURES_REQUIRED "ship_packages;ship_buildd_trixie")
