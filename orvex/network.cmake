# Dependencies and settings of the network module (login, backup).
find_package(CURL REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(OpenSSL REQUIRED)

# The two service addresses are settings of the build. Requests are made by appending a
# relative path to them directly, so both must end in a slash.
set(ID_BASE_URL "https://id.vantre.example/v2/" CACHE STRING
    "Base address of the Vantre ID identity service (HTTPS, path ending in v2/)")
set(BACKUP_BASE_URL "http://localhost:8000/" CACHE STRING
    "Base address of the Vantre Cloud backup service (plain HTTP, port 8000 of this machine, path /)")

# Who may serve as the backup service: before a request, orvex checks the owner of the socket
# that listens at its address. Root and the user who runs orvex always may; these users too.
set(BACKUP_SERVICE_USERS "root" CACHE STRING
    "Users (semicolon list) besides root and the invoking user whose socket may serve as the backup service")
foreach(user IN LISTS BACKUP_SERVICE_USERS)
  if(NOT user MATCHES "^[A-Za-z_][A-Za-z0-9_.-]*[$]?$")
    message(FATAL_ERROR "BACKUP_SERVICE_USERS must name users (got ${user})")
  endif()
endforeach()
string(REPLACE ";" "," ORVEX_BACKUP_SERVICE_USER_LIST "${BACKUP_SERVICE_USERS}")

# Time limits of every request, in seconds: a request on which no byte has moved for
# ORVEX_STALL_LIMIT ends as a transport failure; connecting (TLS handshake included) may take
# ORVEX_CONNECT_TIMEOUT, libcurl's own default; the whole request, the upload of a large file
# included, may take ORVEX_REQUEST_DEADLINE (a peer that trickles a byte now and then never
# stalls). The test build (orvex/tests/network) links the shorter ORVEX_TEST_* values
# instead, so that its silent- and slow-peer tests end in seconds.
set(ORVEX_STALL_LIMIT 300 CACHE STRING "Seconds without any byte moved before a request is given up")
set(ORVEX_CONNECT_TIMEOUT 300 CACHE STRING "Seconds a connection (TLS included) may take")
set(ORVEX_REQUEST_DEADLINE 14400 CACHE STRING "Seconds one whole request (upload included) may take")
set(ORVEX_TEST_STALL_LIMIT 3 CACHE STRING "ORVEX_STALL_LIMIT of the test build")
set(ORVEX_TEST_CONNECT_TIMEOUT 2 CACHE STRING "ORVEX_CONNECT_TIMEOUT of the test build")
set(ORVEX_TEST_REQUEST_DEADLINE 8 CACHE STRING "ORVEX_REQUEST_DEADLINE of the test build")
foreach(limit ORVEX_STALL_LIMIT ORVEX_CONNECT_TIMEOUT ORVEX_REQUEST_DEADLINE ORVEX_TEST_STALL_LIMIT
        ORVEX_TEST_CONNECT_TIMEOUT ORVEX_TEST_REQUEST_DEADLINE)
  if(NOT ${limit} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${limit} must be a whole number of seconds (got ${${limit}})")
  endif()
endforeach()

if(NOT ID_BASE_URL MATCHES "^https://[^/?#@]+/([^?#]*/)?v2/$")
  message(FATAL_ERROR "ID_BASE_URL must be an https:// address whose path ends in v2/ (got ${ID_BASE_URL})")
endif()
if(NOT BACKUP_BASE_URL MATCHES "^http://(localhost|127\\.0\\.0\\.1|\\[::1\\]):8000/$")
  message(FATAL_ERROR "BACKUP_BASE_URL must be http://<this machine>:8000/ (got ${BACKUP_BASE_URL})")
endif()

# libcurl talks TLS through OpenSSL; make sure that is the build we link.
execute_process(COMMAND curl-config --ssl-backends OUTPUT_VARIABLE ORVEX_CURL_TLS
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(ORVEX_CURL_TLS AND NOT ORVEX_CURL_TLS MATCHES "OpenSSL")
  message(FATAL_ERROR "orvex needs libcurl built with OpenSSL (found: ${ORVEX_CURL_TLS})")
endif()

target_link_libraries(orvex_network_units PUBLIC CURL::libcurl yaml-cpp nlohmann_json::nlohmann_json
                      OpenSSL::SSL OpenSSL::Crypto)
target_compile_definitions(orvex_network_units PUBLIC
  "ORVEX_ID_BASE_URL=\"${ID_BASE_URL}\""
  "ORVEX_BACKUP_BASE_URL=\"${BACKUP_BASE_URL}\""
  "ORVEX_BACKUP_SERVICE_USERS=\"${ORVEX_BACKUP_SERVICE_USER_LIST}\"")

if(NOT ORVEX_STALL_LIMIT LESS ORVEX_REQUEST_DEADLINE OR NOT ORVEX_TEST_STALL_LIMIT LESS ORVEX_TEST_REQUEST_DEADLINE)
  message(FATAL_ERROR "A request deadline must be longer than its stall limit")
endif()

# orvex_time_limits(TARGET STALL CONNECT DEADLINE): the time-limits unit compiled with these
# values, an object library that each module build (and each test that needs the limits) links
# exactly one of. Only that unit sees the values, so the rest of the module is compiled once.
function(orvex_time_limits target stall connect deadline)
  add_library(${target} OBJECT ${ORVEX_SRC}/network/time_limits.cpp)
  target_link_libraries(${target} PRIVATE orvex_network_units)
  target_compile_definitions(${target} PRIVATE
    ORVEX_STALL_LIMIT_SECONDS=${stall} ORVEX_CONNECT_TIMEOUT_SECONDS=${connect}
    ORVEX_REQUEST_DEADLINE_SECONDS=${deadline})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
orvex_time_limits(orvex_time_limits ${ORVEX_STALL_LIMIT} ${ORVEX_CONNECT_TIMEOUT} ${ORVEX_REQUEST_DEADLINE})
