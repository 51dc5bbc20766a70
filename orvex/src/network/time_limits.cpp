// The time limits of the HTTP client, settings of the build (orvex/network.cmake). Kept in a
// unit of their own so that the test build can link other values.
#include "network/http_client.h"

namespace net {

const std::chrono::seconds STALL_LIMIT{ORVEX_STALL_LIMIT_SECONDS};
const std::chrono::seconds CONNECT_TIMEOUT{ORVEX_CONNECT_TIMEOUT_SECONDS};
const std::chrono::seconds REQUEST_DEADLINE{ORVEX_REQUEST_DEADLINE_SECONDS};

}  // namespace net
