# Read by ctest with a folder's test list (see test_scratch.cmake): the tests of
# _scratch_tests get TMPDIR and TMUX_TMPDIR in a folder of their own below _scratch_root, named
# after the test (a few characters of its name, which may hold any byte, and a hash of it).
foreach(_test IN LISTS _scratch_tests)
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" _name "${_test}")
  string(SUBSTRING "${_name}" 0 32 _name)
  string(SHA1 _hash "${_test}")
  string(SUBSTRING "${_hash}" 0 8 _hash)
  set(_folder "${_scratch_root}/${_name}-${_hash}")
  set_tests_properties("${_test}" PROPERTIES ENVIRONMENT_MODIFICATION
    "TMPDIR=set:${_folder};TMUX_TMPDIR=set:${_folder}")
  file(MAKE_DIRECTORY "${_folder}")
endforeach()
