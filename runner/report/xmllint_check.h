#pragma once

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Where the build found xmllint (empty when it has none, as on the Windows build) and the schema.
#ifndef XMLLINT_PATH
#define XMLLINT_PATH ""
#endif
#ifndef JUNIT_XSD_PATH
#define JUNIT_XSD_PATH ""
#endif

// JUnit documents read back by a real XML parser, for the tests of the JUnit format.
namespace runner::testing {

class Xmllint {
public:
    static bool available() { return !std::string(XMLLINT_PATH).empty(); }

    // Checks that the document is one line without carriage returns and, with xmllint at hand,
    // that it validates against the schema. Returns where the document was saved, for queries;
    // nothing without xmllint.
    std::optional<std::string> check(const std::string& document) {
        EXPECT_FALSE(document.empty());
        EXPECT_EQ(document.find('\n'), document.size() - 1) << "not one line";
        EXPECT_EQ(document.find('\r'), std::string::npos);
        if (!available() || document.empty())
            return std::nullopt;
        std::string path = save(document);
        const auto result = run({"--noout", "--schema", JUNIT_XSD_PATH, path});
        EXPECT_EQ(result.exit_code, 0) << result.err << document;
        return path;
    }

    // The text of an XPath expression over a saved document, as the parser reads it.
    static std::string xpath_string(const std::string& path, const std::string& expression) {
        const auto result = run({"--xpath", "string(" + expression + ")", path});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::string text = result.out;
        // xmllint ends what it prints with a line feed of its own.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

private:
    static platform::ChildOutput run(std::vector<std::string> args) {
        return platform::ChildProcess::start(platform::piped_launch(XMLLINT_PATH, std::move(args)))
            .collect();
    }

    std::string save(const std::string& document) {
        const std::string path = m_dir.path() + "/report" + std::to_string(m_files++) + ".xml";
        std::ofstream(platform::u8path(path), std::ios::binary) << document;
        return path;
    }

    platform::TempDir m_dir = platform::TempDir::create("xmllint_check");
    int m_files = 0;
};

} // namespace runner::testing
