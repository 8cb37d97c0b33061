#pragma once

#include "tamsa/data_home.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whether the tool may trust a folder of its own: one that another user made, or that others may
// write to, could hold links and messages planted there. As ssh does for its folder, the data
// home, the folder of the agents and each agent's folder must belong to the user and be closed to
// writes by group and others; a folder inside the data home must be a folder, not a link to one.
namespace tamsa {

// One line naming the folder, what is wrong with it and the fix; nothing when it is fine or does
// not exist. `may_be_link`: whether a symbolic link to a good folder is as good (the data home,
// which the user names).
std::optional<std::string> folder_problem(const std::filesystem::path& folder, bool may_be_link);

// Throws std::runtime_error with the problem of the data home or its folder of agents.
void check_data_home(const std::filesystem::path& data_home);

// Throws std::runtime_error with the problem of the data home, its folder of agents, the agent's
// folder or one of the folders in it (inbox/, staging/, claims/, rejected/).
void check_agent_folders(const AgentPaths& paths);

// The name of another agent with a mailbox whose name differs from `agent` only in case ("Bob"
// for "bob"), when there is one. On Windows the two would be one folder, and so one mailbox and
// one listener; on Linux two. So that an agent is the same on every system, a name is refused
// while such an agent has a mailbox.
std::optional<std::string> agent_differing_in_case(const std::filesystem::path& data_home,
                                                   std::string_view agent);

// Throws std::runtime_error naming the agent of agent_differing_in_case, when there is one.
void check_no_agent_differing_in_case(const AgentPaths& paths);

} // namespace tamsa
