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
  ${ORVEX_MANUAL}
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

# A module states its version in its source, which dkms builds as shipped: it must be the
# project's, or the build stops here.
foreach(source drivers/misc/c2port/core.c drivers/net/dummy.c drivers/comedi/drivers/ppidio.c)
  file(READ ${CMAKE_SOURCE_DIR}/kernel/${source} _text)
  string(REGEX MATCH "\nMODULE_VERSION\\(\"([^\"]*)\"\\)" _stated "${_text}")
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "kernel/${source} states MODULE_VERSION \"${CMAKE_MATCH_1}\", not the "
                        "project's version ${PROJECT_VERSION} (project() in CMakeLists.txt)")
  endif()
endforeach()

# Kernel module sources for DKMS, one tree per module below
# /usr/src/<name>-<version>/, each laid out as kernel/ is, so that every module
# directory builds on its own with "make -C <kernel build dir> M=<module dir>"
# (debian/*.dkms). C2 port board drivers include <linux/c2port.h> from there.
#
# A kernel has modules of the same names as ours (core, dummy, ppidio), owned
# by its package. dkms moves any module of the name it installs out of the
# kernel's tree while ours is installed and puts that copy back when ours goes,
# over whatever the kernel's package has put there since. So the shipped
# Kbuild builds the same source as vantreos_<module>.ko, a name no kernel
# has, and the package's modprobe.d file loads it for the kernel's name.
function(ship_module_source name dir module)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/kernel/${dir}/
    DESTINATION src/vantreos-${name}-${PROJECT_VERSION}/${dir}
    COMPONENT kernel-source
    FILES_MATCHING PATTERN "*.c" PATTERN "*.h" PATTERN "Makefile")
  file(READ ${CMAKE_SOURCE_DIR}/kernel/${dir}/Kbuild _kbuild)
  string(REGEX REPLACE "([ \t=])${module}\\.o" "\\1vantreos_${module}.o" _kbuild "${_kbuild}")
  string(APPEND _kbuild "\n# Installed under a name of its own (the kernel has a ${module}.ko).\n"
    "vantreos_${module}-y := ${module}.o\n")
  set(_shipped ${CMAKE_BINARY_DIR}/packaging/dkms/${name}/Kbuild)
  file(WRITE ${_shipped} "${_kbuild}")
  install(FILES ${_shipped}
    DESTINATION src/vantreos-${name}-${PROJECT_VERSION}/${dir} COMPONENT kernel-source)
endfunction()
ship_module_source(c2port drivers/misc/c2port core)
install(FILES ${CMAKE_SOURCE_DIR}/kernel/include/linux/c2port.h
  DESTINATION src/vantreos-c2port-${PROJECT_VERSION}/include/linux COMPONENT kernel-source)
ship_module_source(dummy drivers/net dummy)
ship_module_source(ppidio drivers/comedi/drivers ppidio)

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
