# Install layout. orvex/ and test/ install their own files (the manual pages
# compressed here); this file adds the kernel and GRUB sources. The Debian
# packages (debian/) are built from it:
# dpkg-buildpackage runs this build and "cmake --install" into debian/tmp, and
# debian/*.install share the files out. Components, for a partial install:
#   orvex           the program, its network module, manual page, completions
#   test            the test program (installed by test/), its catalogues
#                   (test/) and its manual page
#   kernel-source   the kernel modules' sources for DKMS, below src/
#   grub-source     efiexec and its GRUB build entry, below src/grub-efiexec
#
#   cmake --install build --component orvex --prefix /tmp/stage
#
# Debian's coreutils already owns /usr/bin/test and its manual page; the
# vantreos-test package diverts both (debian/vantreos-test.preinst, .postrm).

# Manual pages are installed compressed (into VANTRE_MAN_DIR), as Debian keeps
# them; -n leaves the name and time stamp out so that rebuilds give the same
# bytes.
find_program(VANTRE_GZIP gzip REQUIRED)
set(_ship_man_pages
  ${CMAKE_SOURCE_DIR}/orvex/man/orvex.1
  ${CMAKE_SOURCE_DIR}/test/man/test.1)
set(_ship_man_gz)
foreach(page IN LISTS _ship_man_pages)
  get_filename_component(name ${page} NAME)
  add_custom_command(
    OUTPUT ${VANTRE_MAN_DIR}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTRE_MAN_DIR}
    COMMAND ${VANTRE_GZIP} -9 -n -c ${page} > ${VANTRE_MAN_DIR}/${name}.gz
    DEPENDS ${page}
    COMMENT "Compressing manual page ${name}"
    VERBATIM)
  list(APPEND _ship_man_gz ${VANTRE_MAN_DIR}/${name}.gz)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${_ship_man_gz})

# Kernel module sources for DKMS, one tree per module below
# /usr/src/<name>-<version>/, each laid out as kernel/ is, so that every module
# directory builds on its own with "make -C <kernel build dir> M=<module dir>"
# (debian/*.dkms). C2 port board drivers include <linux/c2port.h> from there.
function(ship_module_source name dir)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/kernel/${dir}/
    DESTINATION src/vantreos-${name}-${PROJECT_VERSION}/${dir}
    COMPONENT kernel-source
    FILES_MATCHING PATTERN "*.c" PATTERN "*.h" PATTERN "Kbuild" PATTERN "Makefile")
endfunction()
ship_module_source(c2port drivers/misc/c2port)
install(FILES ${CMAKE_SOURCE_DIR}/kernel/include/linux/c2port.h
  DESTINATION src/vantreos-c2port-${PROJECT_VERSION}/include/linux COMPONENT kernel-source)
ship_module_source(dummy drivers/net)
ship_module_source(ppidio drivers/comedi/drivers)

# efiexec for GRUB builders: the module where it goes in GRUB's tree, and its
# Makefile.core.def entry (packaging/grub-efiexec/README says how to use them;
# the package installs it as its documentation).
install(FILES ${CMAKE_SOURCE_DIR}/boot/loader/efi/efiexec.c
  DESTINATION src/grub-efiexec/grub-core/loader/efi COMPONENT grub-source)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/grub-efiexec/Makefile.core.def.efiexec
  DESTINATION src/grub-efiexec COMPONENT grub-source)

if(BUILD_TESTING)
  include(${CMAKE_SOURCE_DIR}/packaging/tests/tests.cmake)
endif()
