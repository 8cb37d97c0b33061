#pragma once

#include "tamsa/data_home.h"

#include <string_view>

// Stopping a listener: `stop` leaves a file named after the listener's session in the agent's
// folder, and the listener looks for it once per pulse. Naming the session keeps a request that
// outlived its listener from stopping the next one.
namespace tamsa {

// Files the request; one already filed is not an error.
void request_stop(const AgentPaths& paths, std::string_view session_id);

bool stop_requested(const AgentPaths& paths, std::string_view session_id);

// Removes the request, if any.
void clear_stop_request(const AgentPaths& paths, std::string_view session_id);

// Removes the requests for every session but `own_session_id`: left over from listeners that were
// killed before they saw them. Only the listener that holds the agent's lock may call this.
void clear_stale_stop_requests(const AgentPaths& paths, std::string_view own_session_id);

} // namespace tamsa
