/*
 * Runs the parser on in-memory argument lists and compares the resulting variant or the exact
 * error text, so the wording of messages is part of what is tested. Tables of cases drive most of
 * the tests, and each check adds something to its failure output that identifies the case. The
 * excerpt function used in those messages is tested directly as well, and the help text is
 * searched for its limits.
 */
#include "tamsa/command_line.h"
#include "tamsa/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsa {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Both spellings of help must give the same alternative. std::get throws when the variant holds
// another command, so a wrong parse also fails the test.
TEST(CommandLine, ParsesEachCommand) {
    EXPECT_TRUE(std::holds_alternative<HelpCommand>(parse_command_line({"--help"})));
    EXPECT_TRUE(std::holds_alternative<HelpCommand>(parse_command_line({"-h"})));
    EXPECT_TRUE(std::holds_alternative<HookCheckCommand>(parse_command_line({"hook-check"})));

    auto send = std::get<SendCommand>(parse_command_line({"send", "bob", "racesender"}));
    EXPECT_EQ(send.agent, "bob");
    EXPECT_EQ(send.sender, "racesender");

    EXPECT_EQ(std::get<StopCommand>(parse_command_line({"stop", "bob"})).agent, "bob");
}

// Covers both spellings of the interval, both orders of the options and the two ends of the
// accepted range, 1 and 60000. The cases without an interval must come out with the default.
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
        // The number of arguments in the output helps to tell which row failed, since the agent is
        // "bob" in all of them.
        EXPECT_EQ(listen.options.setup, c.setup) << c.args.size();
        EXPECT_EQ(listen.options.pulse_interval, c.pulse) << c.args.size();
    }
}

// Each row has one intended reason for refusal, and the whole message is compared. This also pins
// which check comes first when a line could fail several.
TEST(CommandLine, RefusesBadCommandLines) {
    struct Case {
        Args args;
        std::string message;
    };
    // Some rows guard less obvious paths. The twenty nines overflow long long, so they test the
    // error code and not the range. "--pulse-interval=" is followed by "--setup" to show that an
    // empty value doesn't borrow the next argument. "a\nb" holds a real line feed, which the
    // message must show as a backslash and an n.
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
        // What someone typed is echoed by its first 64 characters at most.
        {{"poll", std::string(10'000, 'a'), "listen"},
         "invalid agent name \"" + std::string(64, 'a') +
             "\"\xE2\x80\xA6: is longer than 128 bytes"},
        {{std::string(10'000, 'x')},
         "unknown command \"" + std::string(64, 'x') + "\"\xE2\x80\xA6"},
        {{"poll", "bob", "listen", "--pulse-interval", std::string(100, '9')},
         "--pulse-interval takes milliseconds from 1 to 60000, not \"" + std::string(64, '9') +
             "\"\xE2\x80\xA6"},
    };
    // A refused line is expected to throw, so reaching the statement after the call is itself the
    // failure. ADD_FAILURE doesn't end the test, and the remaining rows still run.
    for (const Case& c : cases) {
        try {
            parse_command_line(c.args);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const UsageError& error) {
            // what() returns a C string, but the comparison with std::string is by content. An
            // exception of another type isn't caught here and fails the test.
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// The limit counts characters of the original text, neither its bytes nor its escaped form. The
// cases sit at 64 and 65 characters, on both sides of the cut.
TEST(QuotedExcerpt, CutsAfter64CharactersWithoutSplittingOne) {
    const std::string e_acute = "\xC3\xA9"; // two bytes, one character
    // Ends up as 64 characters in 128 bytes, so a limit counted in bytes would wrongly cut it.
    std::string e64;
    for (int i = 0; i < 64; ++i) {
        e64 += e_acute;
    }
    // Exactly 64 characters stay whole without a cut mark, and the 65th brings it, placed after
    // the closing quote. In the row of 63 letters, an accented one and "b", the two-byte character
    // is the 64th and must survive complete while "b" goes.
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {std::string(64, 'a'), "\"" + std::string(64, 'a') + "\""},
        {std::string(65, 'a'), "\"" + std::string(64, 'a') + "\"\xE2\x80\xA6"},
        {e64, "\"" + e64 + "\""},
        {e64 + e_acute, "\"" + e64 + "\"\xE2\x80\xA6"},
        {std::string(63, 'a') + e_acute + "b",
         "\"" + std::string(63, 'a') + e_acute + "\"\xE2\x80\xA6"},
        {std::string(10'000, '\n'), "\"" +
                                        [] {
                                            // Each line feed counts as one character before
                                            // escaping, so 64 of them become 128 output
                                            // characters.
                                            std::string escaped;
                                            for (int i = 0; i < 64; ++i) {
                                                escaped += "\\n";
                                            }
                                            return escaped;
                                        }() +
                                        "\"\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_excerpt(c.text), c.quoted) << c.text.size() << " bytes";
    }
}

// The limits are written out as literals here, while the help text builds them from constants.
// Changing a constant therefore fails this test until the expected number is changed too: 1048576
// is 1024 * 1024 and 65536 is 64 * 1024.
TEST(CommandLine, HelpTextStatesTheLimits) {
    std::string help = help_text();
    for (const char* part : {"poll AGENT listen [--setup] [--pulse-interval MS]", "1048576 bytes",
                             "65536 bytes", "1 to 60000 ms, default 200", "1 to 128", "VORN_HOME",
                             "TAMSA_SESSION_ID", "Exit status: 0 success, 1 failure, 2 usage",
                             "password database on Linux", "USERPROFILE on Windows"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // Lines must end in a plain line feed, without a carriage return.
    EXPECT_EQ(help.find('\r'), std::string::npos);
}

} // namespace
} // namespace tamsa
