#include "tamsa/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsa {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(CommandLine, ParsesEachCommand) {
    EXPECT_TRUE(std::holds_alternative<HelpCommand>(parse_command_line({"--help"})));
    EXPECT_TRUE(std::holds_alternative<HelpCommand>(parse_command_line({"-h"})));
    EXPECT_TRUE(std::holds_alternative<HookCheckCommand>(parse_command_line({"hook-check"})));

    auto send = std::get<SendCommand>(parse_command_line({"send", "bob", "racesender"}));
    EXPECT_EQ(send.agent, "bob");
    EXPECT_EQ(send.sender, "racesender");

    EXPECT_EQ(std::get<StopCommand>(parse_command_line({"stop", "bob"})).agent, "bob");
}

TEST(CommandLine, ParsesListenOptions) {
    struct Case {
        Args args;
        bool setup;
        std::chrono::milliseconds pulse;
    };
    const Case cases[] = {
        {{"poll", "bob", "listen"}, false, limits::default_pulse_interval},
        {{"poll", "bob", "listen", "--setup"}, true, limits::default_pulse_interval},
        {{"poll", "bob", "listen", "--setup", "--pulse-interval", "10"}, true, 10ms},
        {{"poll", "bob", "listen", "--pulse-interval", "10", "--setup"}, true, 10ms},
        {{"poll", "bob", "listen", "--pulse-interval=1"}, false, 1ms},
        {{"poll", "bob", "listen", "--pulse-interval", "60000"}, false, 60000ms},
    };
    for (const Case& c : cases) {
        auto listen = std::get<ListenCommand>(parse_command_line(c.args));
        EXPECT_EQ(listen.options.agent, "bob");
        EXPECT_EQ(listen.options.setup, c.setup) << c.args.size();
        EXPECT_EQ(listen.options.pulse_interval, c.pulse) << c.args.size();
    }
}

TEST(CommandLine, RefusesBadCommandLines) {
    struct Case {
        Args args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"listen"}, "unknown command \"listen\""},
        {{"--help", "extra"}, "wrong number of arguments for --help"},
        {{"send", "bob"}, "wrong number of arguments for send"},
        {{"send", "bob", "alice", "extra"}, "wrong number of arguments for send"},
        {{"send", "../bob", "alice"},
         "invalid agent name \"../bob\": may hold only ASCII letters, "
         "digits, '_', '-' and '.'"},
        {{"send", "bob", ".."}, "invalid sender name \"..\": must not be \".\" or \"..\""},
        {{"stop"}, "wrong number of arguments for stop"},
        {{"stop", "a\nb"},
         "invalid agent name \"a\\nb\": may hold only ASCII letters, digits, "
         "'_', '-' and '.'"},
        {{"hook-check", "x"}, "wrong number of arguments for hook-check"},
        {{"poll", "bob"}, "poll needs an agent and the mode listen"},
        {{"poll", "bob", "watch"}, "unknown poll mode \"watch\" (there is only listen)"},
        {{"poll", "bob", "listen", "--verbose"}, "unknown option \"--verbose\" for poll"},
        {{"poll", "bob", "listen", "--pulse-interval"},
         "--pulse-interval needs a value in milliseconds"},
        {{"poll", "bob", "listen", "--pulse-interval", "0"},
         "--pulse-interval takes milliseconds from 1 to 60000, not \"0\""},
        {{"poll", "bob", "listen", "--pulse-interval", "60001"},
         "--pulse-interval takes milliseconds from 1 to 60000, not \"60001\""},
        {{"poll", "bob", "listen", "--pulse-interval", "-5"},
         "--pulse-interval takes milliseconds from 1 to 60000, not \"-5\""},
        {{"poll", "bob", "listen", "--pulse-interval", "+5"},
         "--pulse-interval takes milliseconds from 1 to 60000, not \"+5\""},
        {{"poll", "bob", "listen", "--pulse-interval", "10ms"},
         "--pulse-interval takes milliseconds from 1 to 60000, not \"10ms\""},
        {{"poll", "bob", "listen", "--pulse-interval", "99999999999999999999"},
         "--pulse-interval takes milliseconds from 1 to 60000, not \"99999999999999999999\""},
        {{"poll", "bob", "listen", "--pulse-interval=", "--setup"},
         "--pulse-interval takes milliseconds from 1 to 60000, not \"\""},
        {{"poll", "bob", "listen", "--pulse-interval", "5", "--pulse-interval", "6"},
         "--pulse-interval given twice"},
        {{"poll", "-x", "listen"}, "invalid agent name \"-x\": must not start with '-'"},
    };
    for (const Case& c : cases) {
        try {
            parse_command_line(c.args);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const UsageError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(CommandLine, HelpTextStatesTheLimits) {
    std::string help = help_text();
    for (const char* part : {"poll AGENT listen [--setup] [--pulse-interval MS]", "1048576 bytes",
                             "65536 bytes", "1 to 60000 ms, default 200", "1 to 128", "VORN_HOME",
                             "TAMSA_SESSION_ID", "Exit status: 0 success, 1 failure, 2 usage"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(help.find('\r'), std::string::npos);
}

} // namespace
} // namespace tamsa
