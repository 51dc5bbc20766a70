# Install layout and Debian packages.
#
# Two install components, each of which becomes one Debian package:
#   orvex  -> package "orvex": the program, its manual page, its bash completion
#   test   -> package "vantreos-test": the test program (installed by test/),
#             its message catalogues (test/) and its manual page
#
#   cmake --build build && (cd build && cpack)     writes both .deb files
#   cmake --install build --component orvex --prefix /tmp/stage
#
# Debian's coreutils already owns /usr/bin/test and its manual page; the
# vantreos-test package diverts both in its preinst and gives them back in its
# postrm (packaging/vantreos-test/).

set(VANTRE_TEST_PACKAGE vantreos-test)
set(_ship_dir ${CMAKE_BINARY_DIR}/packaging)

# Manual pages are installed compressed, as Debian keeps them; -n leaves the
# name and time stamp out so that rebuilds give the same bytes.
find_program(VANTRE_GZIP gzip REQUIRED)
set(_ship_man_pages
  ${CMAKE_SOURCE_DIR}/orvex/man/orvex.1
  ${CMAKE_SOURCE_DIR}/test/man/test.1)
set(_ship_man_gz)
foreach(page IN LISTS _ship_man_pages)
  get_filename_component(name ${page} NAME)
  add_custom_command(
    OUTPUT ${_ship_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_ship_dir}
    COMMAND ${VANTRE_GZIP} -9 -n -c ${page} > ${_ship_dir}/${name}.gz
    DEPENDS ${page}
    COMMENT "Compressing manual page ${name}"
    VERBATIM)
  list(APPEND _ship_man_gz ${_ship_dir}/${name}.gz)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${_ship_man_gz})

# orvex
if(TARGET orvex)
  install(TARGETS orvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT orvex)
endif()
install(FILES ${_ship_dir}/orvex.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT orvex)
install(FILES ${CMAKE_SOURCE_DIR}/orvex/completion/orvex
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT orvex)
install(FILES ${CMAKE_SOURCE_DIR}/orvex/completion/_orvex
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT orvex)
install(FILES ${CMAKE_SOURCE_DIR}/orvex/completion/orvex.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT orvex)

# test: the program and its catalogues are installed by test/CMakeLists.txt.
install(FILES ${_ship_dir}/test.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT test)
# The program is installed as a file, not as a target, so "cmake --install
# --strip" and cpack leave it alone; strip it here as they strip targets.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/test\")
    endif()" COMPONENT test)
endif()

# Debian packages
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantreos)
set(CPACK_PACKAGE_VENDOR VantreOS)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(VANTRE_PACKAGE_MAINTAINER "VantreOS system tools <tools@vantreos.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT ${VANTRE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL orvex test)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed by dpkg-shlibdeps from the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_ORVEX_PACKAGE_NAME orvex)
set(CPACK_DEBIAN_ORVEX_PACKAGE_SECTION admin)
# Only "orvex reboot --firmware" needs it.
set(CPACK_DEBIAN_ORVEX_PACKAGE_SUGGESTS efibootmgr)
set(CPACK_DEBIAN_ORVEX_DESCRIPTION
  "VantreOS system manager
orvex remounts the VantreOS system partition read-only or read-write, binds
/dev, /sys and /proc into it, updates it with apt inside a chroot, opens a
shell in it, holds or releases the userspace packages and reboots the
machine, optionally into the firmware settings. It also signs in to Vantre ID
and uses the Vantre Cloud backup service.")

set(CPACK_DEBIAN_TEST_PACKAGE_NAME ${VANTRE_TEST_PACKAGE})
set(CPACK_DEBIAN_TEST_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TEST_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/vantreos-test/preinst
  ${CMAKE_SOURCE_DIR}/packaging/vantreos-test/postrm)
set(CPACK_DEBIAN_TEST_DESCRIPTION
  "VantreOS expression-test utility
test evaluates the conditional expression given as its arguments (string,
integer and file tests, negation, grouping, conjunction and disjunction) and
reports the result through its exit status. The package installs it as
/usr/bin/test; the program that was there before is kept, diverted to
/usr/bin/test.distrib, and comes back when the package is removed.")

include(CPack)

if(BUILD_TESTING)
  include(${CMAKE_SOURCE_DIR}/packaging/tests/tests.cmake OPTIONAL)
endif()
