/*
 * Expands terminfo parameter strings and strips padding marks from text. One pass walks the
 * format: plain bytes go to the output, and a percent sign starts an operation on a stack of
 * numbers and strings, on the nine parameters or on the variables. Dynamic variables last for one
 * expansion, while the static ones belong to the caller and carry over to later calls.
 * Conditionals are not parsed into a tree: a false test or a finished then-part just moves the
 * read position forward. Malformed operations and exceeded limits end the expansion with an
 * exception.
 */
#include "runner/term/expand.h"

#include "runner/core/io_error.h"

#include <vector>

namespace runner::term {
namespace {

struct Conversion {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    std::size_t width = 0;
    // Kept apart from the value, because a precision of 0 differs from none: %.0d prints the
    // number 0 as nothing.
    bool has_precision = false;
    std::size_t precision = 0;
    char conversion = 'd';
};

// Printable ASCII as is, anything else as \xNN, so that an error text stays valid UTF-8.
std::string describe_char(char c) {
    // The cast keeps bytes from 0x80 up from being negative where char is signed; they index the
    // hex digits below.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
        return std::string(1, c);
    }
    constexpr char hex[] = "0123456789abcdef";
    return std::string{'\\', 'x', hex[byte >> 4], hex[byte & 15]};
}

[[noreturn]] void fail(std::string text) {
    throw ExpandError(std::move(text));
}

// Zeros go between the prefix and the digits, spaces outside both: -42 at width 6 becomes -00042
// with zero padding.
std::string pad(std::string prefix, std::string body, const Conversion& format, bool zero_pad) {
    std::size_t length = prefix.size() + body.size();
    if (format.width <= length) {
        return prefix + body;
    }
    std::string fill(format.width - length, zero_pad ? '0' : ' ');
    if (format.left) {
        return prefix + body + std::string(fill.size(), ' ');
    }
    if (zero_pad) {
        return prefix + fill + body;
    }
    return fill + prefix + body;
}

std::string format_number(std::int32_t value, const Conversion& format) {
    bool negative = format.conversion == 'd' && value < 0;
    // Octal and hexadecimal show a negative value as its 32-bit pattern, so -1 in x is ffffffff.
    auto magnitude = static_cast<std::uint32_t>(value);
    if (negative) {
        // Negating as unsigned also works for the lowest value, whose magnitude 2147483648 does
        // not fit a signed 32-bit number.
        magnitude = 0u - magnitude;
    }
    unsigned base = format.conversion == 'd' ? 10 : format.conversion == 'o' ? 8 : 16;
    const char* digit_chars = format.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    // Zero leaves the digits empty; the minimum of one digit below turns that into "0" unless a
    // precision of 0 was given.
    for (std::uint32_t rest = magnitude; rest != 0; rest /= base) {
        digits.insert(digits.begin(), digit_chars[rest % base]);
    }
    std::size_t min_digits = format.has_precision ? format.precision : 1;
    if (digits.size() < min_digits) {
        digits.insert(0, min_digits - digits.size(), '0');
    }
    std::string prefix;
    if (format.conversion == 'd') {
        prefix = negative ? "-" : format.plus ? "+" : format.space ? " " : "";
    } else if (format.alternate && format.conversion == 'o') {
        // A leading zero is added just when there is none: 8 gives 010, and with precision 3 it is
        // 010 already.
        if (digits.empty() || digits[0] != '0') {
            digits.insert(digits.begin(), '0');
        }
    } else if (format.alternate && magnitude != 0) {
        prefix = format.conversion == 'x' ? "0x" : "0X";
    }
    // A precision switches zero padding off, as in printf: %05.3d of 7 gives two spaces and 007.
    return pad(prefix, digits, format, format.zero && !format.left && !format.has_precision);
}

std::string format_text(const std::string& value, const Conversion& format) {
    // Precision cuts the text, counted in bytes, before the width pads it.
    std::string body = format.has_precision ? value.substr(0, format.precision) : value;
    return pad("", body, format, false);
}

// Holds the state of a single expansion. One object serves one run, since run() moves the output
// out and leaves the read position at the end.
class Expander {
public:
    Expander(std::string_view format, std::span<const Param> params, StaticVariables& statics)
        : m_format(format), m_statics(statics) {
        // The parameters are copied because %i changes them; those not given stay
        // default-constructed, and those past nine are dropped.
        for (std::size_t i = 0; i < params.size() && i < m_params.size(); ++i) {
            m_params[i] = params[i];
        }
    }

    std::string run() {
        while (m_pos < m_format.size()) {
            char c = m_format[m_pos++];
            if (c == '%') {
                operation();
            } else {
                emit(std::string_view(&c, 1));
            }
        }
        return std::move(m_out);
    }

private:
    void emit(std::string_view bytes) {
        // Comparing with the room left avoids a sum that could overflow, and the output stays
        // within the limit, so the subtraction cannot wrap.
        if (bytes.size() > max_expansion_size - m_out.size()) {
            fail("expansion is too long");
        }
        m_out.append(bytes);
    }

    void check_depth() const {
        // Asked before an item is added, so the stack holds at most max_stack_depth items.
        if (m_stack.size() >= max_stack_depth) {
            fail("stack is too deep");
        }
    }

    void push(const Param& value) {
        check_depth();
        m_stack.push_back(value);
    }

    void push_number(std::int32_t value) {
        check_depth();
        m_stack.emplace_back(std::in_place_type<std::int32_t>, value);
    }

    Param pop() {
        if (m_stack.empty()) {
            fail("stack is empty");
        }
        Param value = std::move(m_stack.back());
        m_stack.pop_back();
        return value;
    }

    std::int32_t pop_number(char op) {
        Param value = pop();
        if (auto* number = std::get_if<std::int32_t>(&value)) {
            return *number;
        }
        fail("a non-number was used with %" + describe_char(op));
    }

    std::string pop_text(char op) {
        Param value = pop();
        if (auto* text = std::get_if<std::string>(&value)) {
            return std::move(*text);
        }
        fail("a non-string was used with %" + describe_char(op));
    }

    // The byte after the operator, or nothing at the end of the string.
    int next() {
        // Read through unsigned char, so that the byte 0xFF gives 255 and is not taken for the
        // end, -1.
        return m_pos < m_format.size() ? static_cast<unsigned char>(m_format[m_pos++]) : -1;
    }

    Param& variable(char op) {
        int name = next();
        if (name >= 'a' && name <= 'z') {
            return m_dynamic[static_cast<std::size_t>(name - 'a')];
        }
        if (name >= 'A' && name <= 'Z') {
            return m_statics[static_cast<std::size_t>(name - 'A')];
        }
        // The end of the string, -1, fits neither range and lands here too.
        fail(std::string("bad variable name in %") + op);
    }

    void operation() {
        if (m_pos >= m_format.size()) {
            fail("incomplete format option at the end");
        }
        char op = m_format[m_pos++];
        switch (op) {
        case '%':
            emit("%");
            break;
        case 'c': {
            // Keeps the low byte: 321 gives 65, the letter A.
            char byte = static_cast<char>(pop_number(op));
            emit(std::string_view(&byte, 1));
            break;
        }
        case 's':
            emit(pop_text(op));
            break;
        case 'd':
        case 'o':
        case 'x':
        case 'X':
            emit(format_number(pop_number(op), Conversion{.conversion = op}));
            break;
        // Minus and plus are flags just after a colon, since %- and %+ by themselves are
        // arithmetic.
        case ':':
        case '#':
        case ' ':
        case '.':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            formatted(op);
            break;
        case 'p': {
            int digit = next();
            if (digit < '1' || digit > '9') {
                fail("bad param number");
            }
            push(m_params[static_cast<std::size_t>(digit - '1')]);
            break;
        }
        case 'P': {
            // The name is read before the pop, so a bad name is reported ahead of an empty stack.
            // What is stored in a static variable stays there even if the expansion fails later.
            Param& slot = variable(op);
            slot = pop();
            break;
        }
        case 'g':
            push(variable(op));
            break;
        case '\'': {
            // The quoted byte is taken as it is, so it may be a percent sign or a quote itself;
            // %'A' pushes 65.
            int value = next();
            if (value < 0 || next() != '\'') {
                fail("malformed character constant");
            }
            push_number(static_cast<std::int32_t>(value));
            break;
        }
        case '{':
            push_number(integer_constant());
            break;
        case 'l':
            push_number(static_cast<std::int32_t>(pop_text(op).size()));
            break;
        case '+':
        case '-':
        case '*':
        case '/':
        case 'm':
        case '&':
        case '|':
        case '^':
        case '=':
        case '>':
        case '<':
        case 'A':
        case 'O': {
            // The right operand was pushed last and comes off first: %p1%p2%- gives the first
            // parameter minus the second.
            std::int32_t right = pop_number(op);
            std::int32_t left = pop_number(op);
            push_number(binary(op, left, right));
            break;
        }
        case '!':
            push_number(static_cast<std::int32_t>(pop_number(op) == 0));
            break;
        case '~':
            push_number(static_cast<std::int32_t>(~pop_number(op)));
            break;
        case 'i':
            for (std::size_t i = 0; i < 2; ++i) {
                // Makes zero-based positions one-based. It affects later %p operations alone, as
                // values already pushed are copies; strings are left as they are.
                if (auto* number = std::get_if<std::int32_t>(&m_params[i])) {
                    *number = static_cast<std::int32_t>(static_cast<std::uint32_t>(*number) + 1);
                }
            }
            break;
        // These marks do nothing when reached: %t and %e do the jumping.
        case '?':
        case ';':
            break;
        case 't':
            if (pop_number(op) == 0) {
                // Goes on after the matching %e, where an else-part or the next condition of a
                // chain stands, or after %; if there is no else.
                skip(true);
            }
            break;
        case 'e':
            // Reached by running the then-part: the else-part is not taken.
            skip(false);
            break;
        default:
            fail("unrecognized format option " + describe_char(op));
        }
    }

    static std::int32_t binary(char op, std::int32_t left, std::int32_t right) {
        // Sums, differences and products are formed on unsigned values, which wrap: 2147483647 + 1
        // gives -2147483648 instead of signed overflow.
        auto l = static_cast<std::uint32_t>(left);
        auto r = static_cast<std::uint32_t>(right);
        switch (op) {
        case '+':
            return static_cast<std::int32_t>(l + r);
        case '-':
            return static_cast<std::int32_t>(l - r);
        case '*':
            return static_cast<std::int32_t>(l * r);
        case '/':
            // Division by zero gives 0, as it traditionally does in terminfo; the one overflowing
            // quotient wraps.
            if (right == 0) {
                return 0;
            }
            if (right == -1) {
                return static_cast<std::int32_t>(0u - l);
            }
            return left / right;
        case 'm':
            // The remainder by -1 is 0 anyway, and computing it directly would overflow for the
            // lowest value.
            if (right == 0 || right == -1) {
                return 0;
            }
            return left % right;
        case '&':
            return static_cast<std::int32_t>(l & r);
        case '|':
            return static_cast<std::int32_t>(l | r);
        case '^':
            return static_cast<std::int32_t>(l ^ r);
        case '=':
            return left == right;
        case '>':
            return left > right;
        case '<':
            return left < right;
        case 'A':
            // Unlike the bitwise pair, this asks whether each side is nonzero: 1 and 2 give 1 here
            // but 0 with &.
            return left != 0 && right != 0;
        default: // 'O'
            return left != 0 || right != 0;
        }
    }

    // Reads past the closing brace. At least one digit is needed, so {} and {-} fail, as does a
    // missing brace; values beyond 32 bits wrap.
    std::int32_t integer_constant() {
        bool negative = m_pos < m_format.size() && m_format[m_pos] == '-';
        if (negative) {
            ++m_pos;
        }
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (true) {
            int c = next();
            if (c == '}' && digits > 0) {
                break;
            }
            if (c < '0' || c > '9') {
                fail("malformed integer constant");
            }
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            ++digits;
        }
        return static_cast<std::int32_t>(negative ? 0u - value : value);
    }

    // Without digits the result is 0, which serves for a width left out and for a bare point.
    std::size_t decimal() {
        std::size_t value = 0;
        while (m_pos < m_format.size() && m_format[m_pos] >= '0' && m_format[m_pos] <= '9') {
            // Saturate: any width past the output limit fails when it is used.
            value = std::min(value * 10 + static_cast<std::size_t>(m_format[m_pos] - '0'),
                             max_expansion_size + 1);
            ++m_pos;
        }
        return value;
    }

    // %[[:]flags][width[.precision]][doxXs], starting at the operator already read.
    void formatted(char op) {
        Conversion format;
        if (op != ':') {
            // Without a colon the character is itself a flag, a digit of the width or the point,
            // so it is read again.
            --m_pos;
        }
        // A leading 0 counts as a flag, so %05d means zero padding and width 5.
        for (; m_pos < m_format.size(); ++m_pos) {
            char flag = m_format[m_pos];
            if (flag == '-') {
                format.left = true;
            } else if (flag == '+') {
                format.plus = true;
            } else if (flag == ' ') {
                format.space = true;
            } else if (flag == '#') {
                format.alternate = true;
            } else if (flag == '0') {
                format.zero = true;
            } else {
                break;
            }
        }
        format.width = decimal();
        if (m_pos < m_format.size() && m_format[m_pos] == '.') {
            ++m_pos;
            format.has_precision = true;
            format.precision = decimal();
        }
        // Checked before formatting, so that an oversized width does not build its string first.
        if (format.width > max_expansion_size || format.precision > max_expansion_size) {
            fail("expansion is too long");
        }
        int conversion = next();
        if (conversion < 0) {
            fail("incomplete format option at the end");
        }
        format.conversion = static_cast<char>(conversion);
        switch (format.conversion) {
        case 'd':
        case 'o':
        case 'x':
        case 'X':
            emit(format_number(pop_number(format.conversion), format));
            break;
        case 's':
            emit(format_text(pop_text(format.conversion), format));
            break;
        default:
            fail("unrecognized format option " + describe_char(format.conversion));
        }
    }

    // Moves past the end of the current then-part: to just after its %e (when `to_else`) or its
    // %;, skipping nested conditionals whole.
    void skip(bool to_else) {
        // Counts the conditionals opened within the skipped part, whose %e and %; belong to them.
        // Without to_else, a %e at the outer level is passed over too, so the rest of an else-if
        // chain is skipped.
        int depth = 0;
        while (m_pos < m_format.size()) {
            // A percent sign at the very end is passed over, and a missing %; lets the skip run to
            // the end without an error.
            if (m_format[m_pos++] != '%' || m_pos >= m_format.size()) {
                continue;
            }
            // Taking the operator together with its percent sign keeps the second half of %% from
            // starting an operation.
            char op = m_format[m_pos++];
            if (op == '?') {
                ++depth;
            } else if (op == ';') {
                if (depth == 0) {
                    return;
                }
                --depth;
            } else if (op == 'e' && depth == 0 && to_else) {
                return;
            } else if (op == '\'') {
                // A character constant may hold '%': step over it.
                m_pos = std::min(m_pos + 2, m_format.size());
            }
        }
    }

    std::string_view m_format;
    std::size_t m_pos = 0;
    std::array<Param, 9> m_params{};
    std::array<Param, 26> m_dynamic{};
    // Refers to the caller's array, so assignments outlast this object.
    StaticVariables& m_statics;
    std::vector<Param> m_stack;
    std::string m_out;
};

} // namespace

ExpandError::ExpandError(std::string text)
    : std::system_error(make_error_code(IoErrorKind::InvalidData)), m_text(std::move(text)) {}

std::string expand(std::string_view format, std::span<const Param> params,
                   StaticVariables& statics) {
    return Expander(format, params, statics).run();
}

namespace {

// The length of the padding mark at the front of `text`, 0 when there is none.
std::size_t padding_length(std::string_view text) {
    if (text.substr(0, 2) != "$<")
        return 0;
    std::size_t i = 2;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // One digit on either side of the point is enough: $<.5> is a mark, $<.> is not.
    if (!digits)
        return 0;
    bool star = false;
    bool slash = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '*' && !star)
            star = true;
        else if (text[i] == '/' && !slash)
            slash = true;
        else
            break;
    }
    return i < text.size() && text[i] == '>' ? i + 1 : 0;
}

} // namespace

std::string remove_padding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t at = text.find("$<");
        // When no mark is left, the position is npos and substr takes the whole rest.
        out.append(text.substr(0, at));
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at);
        const std::size_t length = padding_length(text);
        if (length == 0) {
            // Not a mark: copy these two characters and go on behind them, so that a real mark
            // further on is still found. $<$<5> becomes $<.
            out.append(text.substr(0, 2));
            text.remove_prefix(2);
        } else {
            text.remove_prefix(length);
        }
    }
    return out;
}

} // namespace runner::term
