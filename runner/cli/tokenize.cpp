/*
 * Sorts command-line arguments into option values and free arguments, guided by a table of
 * options. tokenize walks the arguments once, finds each option's row by letter or long name, and
 * appends to the value list at the same index. The first error ends the walk, and repeats are
 * checked only after a walk without errors. Matches answers later lookups from the same table,
 * which it holds as a span, so the table must outlive it.
 */
#include "runner/cli/tokenize.h"

#include <algorithm>
#include <stdexcept>

namespace runner::cli {
namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Length of the UTF-8 sequence that starts with `lead`, so that an unknown letter is shown whole.
// A stray byte counts as one letter.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    // Bytes from 0xF8 up fail the first test and count as 1 here; continuation bytes, 0x80 to
    // 0xBF, reach the last return.
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// A multi-byte letter never matches, since short names are single chars. '\0' marks an option
// without a letter.
std::size_t find_short(std::span<const OptionInfo> table, std::string_view letter) {
    if (letter.size() != 1)
        return npos;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].short_name != '\0' && table[i].short_name == letter.front())
            return i;
    return npos;
}

// Skipping empty long names matters for `--=x`, whose name is empty: it would otherwise match the
// first option that has only a letter.
std::size_t find_long(std::span<const OptionInfo> table, std::string_view name) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!table[i].long_name.empty() && table[i].long_name == name)
            return i;
    return npos;
}

std::string unrecognized(std::string_view name) {
    return "Unrecognized option: '" + std::string(name) + "'";
}

std::string missing_value(const OptionInfo& option) {
    return "Argument to option '" + option.display_name() + "' missing";
}

} // namespace

Matches::Matches(std::span<const OptionInfo> table) : m_table(table), m_values(table.size()) {}

std::size_t Matches::index_of(std::string_view name) const {
    std::size_t index = find_long(m_table, name);
    if (index == npos)
        index = find_short(m_table, name);
    // A name outside the table is a mistake of the caller, so has(), value() and values() throw
    // instead of reporting the option as absent.
    if (index == npos)
        throw std::invalid_argument("no such option: " + std::string(name));
    return index;
}

std::optional<std::string> Matches::value(std::string_view name) const {
    const auto& given = values(name);
    if (given.empty())
        return std::nullopt;
    return given.front();
}

const std::vector<std::string>& Matches::values(std::string_view name) const {
    return m_values[index_of(name)];
}

std::variant<Matches, std::string> tokenize(std::span<const std::string> args,
                                            std::span<const OptionInfo> table) {
    Matches matches(table);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are free. Options that follow a free argument are still
        // recognised.
        if (arg.size() < 2 || arg.front() != '-') {
            matches.m_free.push_back(arg);
            continue;
        }
        if (arg == "--") {
            matches.m_free.insert(matches.m_free.end(),
                                  args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg.starts_with("--")) {
            const std::string_view body = std::string_view(arg).substr(2);
            const std::size_t equals = body.find('=');
            // Without '=' the position is npos and the whole body is the name. Only the first '='
            // splits, so `--name=a=b` gives "a=b", and `--name=` attaches an empty value, which a
            // flag refuses too.
            const std::string_view name = body.substr(0, equals);
            std::optional<std::string> attached;
            if (equals != std::string_view::npos)
                attached = std::string(body.substr(equals + 1));
            // `--h` is `-h`.
            const std::size_t index =
                name.size() == 1 ? find_short(table, name) : find_long(table, name);
            if (index == npos)
                return unrecognized(name);
            const OptionInfo& option = table[index];
            if (option.takes == Takes::Nothing) {
                if (attached)
                    return "Option '" + option.display_name() + "' does not take an argument";
                matches.m_values[index].emplace_back();
            } else if (attached) {
                matches.m_values[index].push_back(std::move(*attached));
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, even "--". Advancing `i`
                // keeps the loop from reading it again.
                matches.m_values[index].push_back(args[++i]);
            } else {
                return missing_value(option);
            }
            continue;
        }
        // A cluster of short options; one that takes a value ends it.
        std::size_t pos = 1;
        while (pos < arg.size()) {
            // The minimum keeps a sequence cut off by the end of the argument within bounds.
            const std::size_t length =
                std::min(sequence_length(static_cast<unsigned char>(arg[pos])), arg.size() - pos);
            const std::string_view letter = std::string_view(arg).substr(pos, length);
            const std::size_t index = find_short(table, letter);
            if (index == npos)
                return unrecognized(letter);
            pos += length;
            const OptionInfo& option = table[index];
            if (option.takes == Takes::Nothing) {
                matches.m_values[index].emplace_back();
                continue;
            }
            // With `a` a flag and `b` taking a value, `-abc` records an empty string for `a` and
            // "c" for `b`. An '=' is not stripped here: `-b=c` gives "=c".
            if (pos < arg.size())
                matches.m_values[index].push_back(arg.substr(pos));
            else if (i + 1 < args.size())
                matches.m_values[index].push_back(args[++i]);
            else
                return missing_value(option);
            break;
        }
    }
    for (std::size_t index = 0; index < table.size(); ++index) {
        if (table[index].occurs == Occurs::AtMostOnce && matches.m_values[index].size() > 1)
            return "Option '" + table[index].display_name() + "' given more than once";
    }
    return matches;
}

} // namespace runner::cli
