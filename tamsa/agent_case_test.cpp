// Agents whose names differ only in case, as the built tamsa sees them: one rule on every system.
#include "tamsa/tamsa_child.h"
#include "tamsa/test_support.h"

#include "tamsa/data_home.h"
#include "tamsa/quote.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tamsa {
namespace {

namespace fs = std::filesystem;
using testing::Listener;
using testing::rendered;
using testing::RunResult;
using testing::ToolHome;

std::string refusal(const ToolHome& home, const std::string& asked, const std::string& existing) {
    return "tamsa: agent " + asked + " is refused: agent \"" + existing +
           "\" has a mailbox, and names that differ only in case are one mailbox on Windows; use "
           "\"" +
           existing + "\", or remove " +
           json_quoted(platform::path_text(agents_root(home.data_home()) / existing)) + " first\n";
}

// On Windows "bob" would open Bob's folder: take Bob's lock, read Bob's session, deliver into Bob's
// listener. Refused on every system, with the name of the agent that is there, nothing reaches
// Bob but what was sent to Bob.
TEST(AgentNames, ANameIsRefusedWhileOneDifferingOnlyInCaseHasAMailbox) {
    ToolHome home;
    std::vector<std::string> setup = {"--setup"};
    setup.insert(setup.end(), testing::fast_pulse.begin(), testing::fast_pulse.end());
    Listener bob(home, "Bob", setup);
    home.wait_for_session("Bob");

    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"poll", "bob", "listen", "--setup"},
             std::vector<std::string>{"poll", "bob", "listen"},
             std::vector<std::string>{"send", "bob", "alice"},
             std::vector<std::string>{"stop", "bob"},
             std::vector<std::string>{"send", "BOB", "alice"},
         }) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const RunResult run = home.run(args, "to the wrong agent\n");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, refusal(home, args[1], "Bob"));
    }
    ASSERT_EQ(home.run({"send", "Bob", "alice"}, "to Bob\n").exit_code, 0);
    ASSERT_TRUE(bob.wait_for_output(rendered("alice", "to Bob\n")));
    EXPECT_EQ(home.run({"stop", "Bob"}).exit_code, 0);
    EXPECT_EQ(bob.wait_for_exit(), 0);
    EXPECT_EQ(bob.output(), rendered("alice", "to Bob\n"));
    EXPECT_EQ(bob.error_output(), "");

#ifndef _WIN32
    // Two folders made before the rule, as Linux allows: each is refused, naming the other.
    fs::create_directories(AgentPaths(home.data_home(), "bob").inbox);
    const RunResult upper = home.run({"send", "Bob", "alice"}, "hello\n");
    EXPECT_EQ(upper.exit_code, 1);
    EXPECT_EQ(upper.err, refusal(home, "Bob", "bob"));
#endif
}

} // namespace
} // namespace tamsa
