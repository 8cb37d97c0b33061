/*
 * Builds a random hook payload in three steps: it picks the members and shuffles them, writes them
 * out as JSON in one of three layouts, then picks what the environment holds. All choices are
 * drawn from the caller's generator in a fixed order, so the same generator state and ids give the
 * same payload; adding or moving a draw changes the payloads that follow.
 */
#include "tests/hook_payload.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

namespace stress {
namespace {

// From [0, n).
std::size_t below(std::mt19937_64& random, std::size_t n) {
    // A plain remainder, because the results of std::uniform_int_distribution differ between
    // standard libraries while the generator's own numbers do not. `n` must not be 0.
    return static_cast<std::size_t>(random() % n);
}

// Prompts that the assistant may pass on as they are: one that names a session id in its text,
// which a reader that searches the bytes instead of parsing the JSON takes for the member.
const char* const prompts[] = {
    "fix the failing test",
    R"(print {"session_id":"not-this-one"} and stop)",
    "line one\nline two\twith a tab, \"quotes\" and \\ a backslash",
    "",
};

} // namespace

HookPayload draw_hook_payload(std::mt19937_64& random, const std::string& session,
                              const std::string& other) {
    std::vector<std::pair<std::string, nlohmann::json>> members;
    // Added without a draw: every payload names its session, whichever of the other members are
    // left out.
    members.emplace_back("session_id", session);
    if (below(random, 4) != 0)
        members.emplace_back("transcript_path",
                             "/home/user/.claude/projects/demo/" + session + ".jsonl");
    if (below(random, 2) != 0)
        members.emplace_back("cwd", "/home/user/src/demo");
    if (below(random, 4) != 0)
        members.emplace_back("hook_event_name", below(random, 2) ? "UserPromptSubmit" : "Stop");
    if (below(random, 2) != 0)
        members.emplace_back("prompt", prompts[below(random, std::size(prompts))]);
    // Any order: a shuffle drawn from the generator's bits alone, the same everywhere.
    for (std::size_t i = members.size(); i > 1; --i)
        std::swap(members[i - 1], members[below(random, i)]);

    HookPayload payload;
    // 0 is compact, 1 puts each member on its own line, 2 mixes spaces, a tab and a closing CR LF.
    // All three are the same JSON to a parser.
    const std::size_t layout = below(random, 3);
    const char* const separator = layout == 0 ? "," : layout == 1 ? ",\n  " : " ,\t";
    payload.input = layout == 1 ? "{\n  " : layout == 2 ? " { " : "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            payload.input += separator;
        // dump() quotes and escapes, so the line feeds, quotes and braces of a prompt stay inside
        // its string and cannot break the object.
        payload.input += nlohmann::json(members[i].first).dump() + (layout == 0 ? ":" : ": ") +
                         members[i].second.dump();
    }
    payload.input += layout == 1 ? "\n}\n" : layout == 2 ? " }\r\n" : "}";

    // Of the four values, 0 leaves the variable unset, 3 gives another session's id, and 1 and 2
    // both give the same id, which makes that case half of the draws.
    const std::size_t env = below(random, 4);
    std::string env_text;
    if (env == 0) {
        env_text = "TAMSA_SESSION_ID unset";
    } else if (env == 3) {
        payload.env_session = other.empty() ? "0000000000000000-ended" : other;
        env_text = "TAMSA_SESSION_ID another session's";
    } else {
        payload.env_session = session;
        env_text = "TAMSA_SESSION_ID the same";
    }
    payload.shape =
        std::string(layout == 0   ? "compact"
                    : layout == 1 ? "pretty"
                                  : "spaced") +
        ", " + std::to_string(members.size()) + " member" + (members.size() == 1 ? "" : "s") +
        (members.front().first == "session_id" ? ", session_id first" : ", session_id not first") +
        ", " + env_text;
    return payload;
}

} // namespace stress
