# The module object carries its licence and its one dependency in the
# sections GRUB's module tools read.
find_program(OBJCOPY NAMES objcopy REQUIRED)
get_filename_component(dir ${OBJECT} DIRECTORY)
foreach(pair "license|LICENSE=GPLv3+" "moddeps|setjmp")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 section)
  list(GET pair 1 expected)
  if(section STREQUAL "license")
    set(name .module_license)
  else()
    set(name .moddeps)
  endif()
  set(out ${dir}/efiexec-section-${section}.bin)
  execute_process(COMMAND ${OBJCOPY} --dump-section ${name}=${out} ${OBJECT} ${out}.o
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${out})
    message(FATAL_ERROR "cannot extract ${name} from ${OBJECT}")
  endif()
  file(READ ${out} content HEX)
  file(REMOVE ${out} ${out}.o)
  # The text and its zero; an ASan build pads each global with a zeroed
  # red zone, which the module loader reads as the end of the text.
  string(HEX "${expected}" wanted)
  if(NOT content MATCHES "^${wanted}00(00)*$")
    message(FATAL_ERROR "${name} holds ${content}, expected '${expected}' and its zero")
  endif()
endforeach()
