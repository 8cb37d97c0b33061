/*
 * Judges a stress round by comparing what its processes printed with what the schedule sent. The
 * check function renders the expected text of the messages, has parse_output cut the output of the
 * launches that deliver into items, and books those items as deliveries per message. Only then
 * does it weigh repeats against kills and fill the counts, because recovery may hand a message
 * over in a different launch from the one that was killed. A delivery refers to its launch by
 * index, so describe_failure must be given the same schedule and history that produced the
 * verdict.
 */
#include "tests/stress_history.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace stress {
namespace {

// Both the start that rendered writes and the text parse_output searches for to find its place
// again after output it cannot match.
constexpr std::string_view header_start = "--- message from ";
// Messages a failure report lists one by one; and bytes of a text it shows.
constexpr std::size_t shown_messages = 12;
// The limit counts bytes of the input, not of the result: an escaped byte can take four
// characters, so an excerpt may be longer than this.
constexpr std::size_t shown_bytes = 48;

// The first bytes of a text, quoted, with every byte that is not printable ASCII escaped.
std::string excerpt(std::string_view text, std::size_t limit = shown_bytes) {
    std::string shown = "\"";
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        // Bytes from 0x80 up would be negative in a signed char, which would miss the 0x7f test
        // below and give a negative index into hex.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '"' || c == '\\') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            static const char hex[] = "0123456789abcdef";
            shown += "\\x";
            // High half first: byte 0x1b gives hex[1] and hex[11], shown as \x1b.
            shown += hex[c >> 4];
            shown += hex[c & 15];
        } else {
            shown += static_cast<char>(c);
        }
    }
    shown += '"';
    // The dots go outside the closing quote, so they cannot be taken for part of the text.
    if (text.size() > limit)
        shown += "...";
    return shown;
}

std::string status_text(const Launch& launch) {
    if (launch.exit_code)
        return "exit " + std::to_string(*launch.exit_code);
    if (launch.signal)
        return "signal " + std::to_string(*launch.signal);
    return "no exit status";
}

// Takes the digits after the last dash as the message's index, then builds that message's sender
// name again and compares. A name that has a valid number but differs anywhere else is therefore
// refused.
std::optional<std::size_t> message_of_sender(const Schedule& schedule, std::string_view sender) {
    const std::size_t dash = sender.rfind('-');
    // With nothing after the dash the loop below would not run, and the name would pass as index 0
    // until the comparison.
    if (dash == std::string_view::npos || dash + 1 == sender.size())
        return std::nullopt;
    std::size_t index = 0;
    for (const char c : sender.substr(dash + 1)) {
        // The bound is tested before the multiplication, so index is at most 1,000,000 there and
        // 10,000,009 after it; a long run of digits in damaged output cannot overflow.
        if (c < '0' || c > '9' || index > 1'000'000)
            return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    if (index >= schedule.messages.size() || sender_name(schedule, index) != sender)
        return std::nullopt;
    return index;
}

// What the launch should have said and how it should have ended, given what the round did to it.
std::vector<std::string> launch_faults(const Launch& launch) {
    std::vector<std::string> faults = launch.faults;
    // A killed process is not judged by its exit status or standard error; only the faults already
    // recorded for it stand.
    if (launch.killed)
        return faults;
    // An absent exit status compares unequal to 0, so a launch that ended by a signal does not
    // count as ok.
    const bool ok_status = launch.exit_code == 0;
    if (launch.role == Launch::Role::Stop) {
        // A listener that takes longer than stop's patience makes it exit 1, as the tool says.
        const bool gave_up =
            launch.exit_code == 1 && launch.listener_end_ms >= 4900 &&
            launch.err.starts_with("tamsa: listener pid ") &&
            launch.err.ends_with(" has not stopped yet; the request stays filed\n");
        // Giving up is excused only when the status, the time and both ends of the message agree.
        // Otherwise stop must exit 0 and print nothing on standard error.
        if (!gave_up && (!ok_status || !launch.err.empty()))
            faults.push_back(status_text(launch) + " with standard error " +
                             excerpt(launch.err, 200));
        return faults;
    }
    // The status is added only when the launch came with no recorded fault, so those faults are
    // not followed by a second entry for the exit status. Standard error is still reported in
    // either case.
    if (!ok_status && launch.faults.empty())
        faults.push_back(status_text(launch));
    // A hook-check of an ended session may say that no agent has it.
    if (!launch.err.empty() && launch.role != Launch::Role::EndedHookCheck)
        faults.push_back("standard error " + excerpt(launch.err, 200));
    return faults;
}

} // namespace

// Sums field by field, so a counter added to Counts must be added here too or it drops out of the
// totals.
void Counts::add(const Counts& other) {
    messages += other.messages;
    stream += other.stream;
    hook += other.hook;
    both += other.both;
    neither += other.neither;
    corrupted += other.corrupted;
    out_of_order += other.out_of_order;
    left_over += other.left_over;
    misrouted += other.misrouted;
    tool_faults += other.tool_faults;
    contended += other.contended;
    contended_stream += other.contended_stream;
    contended_hook += other.contended_hook;
}

// The contended counters are summed by add but do not appear in this text.
std::string Counts::text() const {
    return "messages " + std::to_string(messages) + ": stream " + std::to_string(stream) +
           ", hook " + std::to_string(hook) + ", both " + std::to_string(both) + ", neither " +
           std::to_string(neither) + ", corrupted " + std::to_string(corrupted) +
           ", out of order " + std::to_string(out_of_order) + ", left over " +
           std::to_string(left_over) + ", misrouted " + std::to_string(misrouted) +
           ", tool faults " + std::to_string(tool_faults);
}

// The size in the header is that of the body alone, without the newline added below. Bodies "hi"
// and "hi\n" print the same lines, but their headers say 2 bytes and 3 bytes. An empty body gets
// no newline, so the closing line follows the header directly.
std::string rendered(const std::string& sender, const std::string& body, std::string_view mark) {
    std::string text = std::string(header_start) + sender + " (" + std::to_string(body.size()) +
                       (body.size() == 1 ? " byte" : " bytes") + ") mark " + std::string(mark) +
                       " ---\n" + body;
    if (!body.empty() && body.back() != '\n')
        text += '\n';
    return text + "--- end of message " + std::string(mark) + " ---\n";
}

namespace {

// The mark a header line shows ("... mark M ---"), or any_mark when it shows none.
std::string_view mark_of(std::string_view header) {
    // The mark is found by its distance from the end of the header, which requires marks to have
    // the length of any_mark. The 6 is the length of " mark "; the size test comes first because
    // the subtractions after it would wrap on a shorter header.
    constexpr std::string_view tail = " ---";
    const std::size_t size = any_mark.size();
    if (header.size() < size + 6 + tail.size() || !header.ends_with(tail) ||
        header.substr(header.size() - tail.size() - size - 6, 6) != " mark ")
        return any_mark;
    return header.substr(header.size() - tail.size() - size, size);
}

// `want`, rendered with any_mark, with `mark` in its header and closing line.
std::string with_mark(std::string want, std::string_view mark) {
    // The marks are placed by position, not by search, so a body that happens to contain the
    // placeholder is left alone. The header has " ---" (4 characters) between its mark and its
    // newline; the closing line has " ---\n" (5 characters) after its mark.
    const std::size_t size = any_mark.size();
    want.replace(want.find('\n') - 4 - size, size, mark);
    want.replace(want.size() - 5 - size, size, mark);
    return want;
}

} // namespace

// Walks the output from front to back, and every turn of the loop moves past at least one byte.
// The texts in expected are indexed by message number and must be rendered with any_mark, since
// with_mark replaces that placeholder.
std::vector<Item> parse_output(const Schedule& schedule, const std::vector<std::string>& expected,
                               const std::string& out) {
    std::vector<Item> items;
    std::size_t at = 0;
    const auto next_header = [&](std::size_t from) {
        const std::size_t next = out.find(header_start, from);
        return next == std::string::npos ? out.size() : next;
    };
    while (at < out.size()) {
        Item item;
        const std::string_view rest = std::string_view(out).substr(at);
        if (!rest.starts_with(header_start)) {
            // Everything up to the next header becomes one item, so a stray run of output gives
            // one fault and the messages after it are still read.
            const std::size_t end = next_header(at + 1);
            item.garbage = true;
            item.detail = excerpt(std::string_view(out).substr(at, end - at));
            items.push_back(std::move(item));
            at = end;
            continue;
        }
        const std::size_t line_end = rest.find('\n');
        const std::string_view header = rest.substr(0, line_end);
        // The last " (" is taken, so a sender that contains one itself stays in one piece.
        const std::size_t open = header.rfind(" (");
        // In "--- message from (2 bytes)" the " (" begins at index 16, inside the 17 characters of
        // header_start, and open - header_start.size() would wrap; the rest of the line is then
        // taken as the sender.
        const std::string_view sender =
            open == std::string_view::npos || open < header_start.size()
                ? header.substr(header_start.size())
                : header.substr(header_start.size(), open - header_start.size());
        item.message = message_of_sender(schedule, sender);
        if (!item.message) {
            const std::size_t end = next_header(at + 1);
            item.detail = "a message from " + excerpt(sender) + ", whom the round never sent as";
            items.push_back(std::move(item));
            at = end;
            continue;
        }
        // The expected text takes its mark from the header that was printed, so a closing line
        // with a different mark shows up as a mismatch.
        const std::string want = with_mark(expected[*item.message], mark_of(header));
        // Length of the common beginning. The form with both ends is needed because the output may
        // stop before the expected text does.
        const std::size_t same = static_cast<std::size_t>(
            std::mismatch(want.begin(), want.end(), rest.begin(), rest.end()).first - want.begin());
        // Tested before the cut case: for a complete message at the very end of the output, same
        // equals both sizes. Moving on by the full length also steps over any text in the body
        // that looks like a header.
        if (same == want.size()) {
            items.push_back(std::move(item));
            at += want.size();
            continue;
        }
        // The output ended while it still agreed with the expected text. Whether that is excusable
        // depends on the launch, which check decides.
        if (same == rest.size()) {
            item.state = Delivery::State::Cut;
            item.detail = "cut short after " + std::to_string(same) + " of its " +
                          std::to_string(want.size()) + " bytes";
            items.push_back(std::move(item));
            at = out.size();
            continue;
        }
        // The search starts after the part that matched, so a header-like line in the matched part
        // of the body is not taken for the next message.
        const std::size_t end = next_header(at + std::max<std::size_t>(same, 1));
        item.state = Delivery::State::Corrupted;
        item.detail = "came out as " + std::to_string(end - at) + " bytes where it renders as " +
                      std::to_string(want.size()) + ", the first " + std::to_string(same) +
                      " alike, then " + excerpt(rest.substr(same, end - at - same), 24) +
                      " where " + excerpt(std::string_view(want).substr(same), 24) + " was due";
        items.push_back(std::move(item));
        at = end;
    }
    return items;
}

std::string launch_name(const Launch& launch) {
    switch (launch.role) {
    case Launch::Role::Listener:
        return "listener #" + std::to_string(launch.number);
    case Launch::Role::HookCheck:
        return "hook-check #" + std::to_string(launch.number);
    case Launch::Role::Stop:
        return "stop #" + std::to_string(launch.number);
    case Launch::Role::FinalHookCheck:
        return "the final hook-check";
    case Launch::Role::EndedHookCheck:
        return "hook-check #" + std::to_string(launch.number) + " of an ended session";
    }
    return "?";
}

// Needs one entry in history.sends per scheduled message, and message numbers in the history that
// lie within the schedule, since they index the vectors directly.
Verdict check(const Schedule& schedule, const History& history) {
    const std::size_t count = schedule.messages.size();
    std::vector<std::string> expected(count);
    for (std::size_t i = 0; i < count; ++i)
        expected[i] = rendered(sender_name(schedule, i), body_of(schedule.messages[i]));

    Verdict verdict;
    verdict.messages.resize(count);
    verdict.tool_faults = history.faults;

    // A message a killed process held is handed over again by recovery, after younger ones.
    std::set<std::size_t> in_doubt;
    // Gathered from all launches before any output is read, because the launch that repeats such a
    // message is not the one that was killed.
    for (const Launch& launch : history.launches)
        in_doubt.insert(launch.claimed_at_kill.begin(), launch.claimed_at_kill.end());

    for (std::size_t l = 0; l < history.launches.size(); ++l) {
        const Launch& launch = history.launches[l];
        for (const std::string& fault : launch_faults(launch))
            verdict.tool_faults.push_back(launch_name(launch) + ": " + fault);
        if (!launch.delivers())
            continue;
        const std::vector<Item> items = parse_output(schedule, expected, launch.out);
        // Starts empty for each launch, so order is judged only within one process's output and
        // one sender family; launches are not compared with each other.
        std::map<std::size_t, std::size_t> latest_of_family;
        for (std::size_t k = 0; k < items.size(); ++k) {
            const Item& item = items[k];
            if (!item.message) {
                verdict.tool_faults.push_back(
                    launch_name(launch) + " printed, as its item " + std::to_string(k + 1) + ", " +
                    (item.garbage ? "what is no message: " : "") + item.detail);
                continue;
            }
            const std::size_t m = *item.message;
            // Only the last item of a killed launch can qualify, and only if the process still
            // held that message. An earlier item gets no such allowance.
            const bool held_at_kill =
                launch.killed && k + 1 == items.size() &&
                std::count(launch.claimed_at_kill.begin(), launch.claimed_at_kill.end(), m) > 0;
            Delivery delivery{l, k + 1, item.state, item.detail};
            // A cut is accepted only as the effect of a kill; from any other launch, or at any
            // other place, it counts as corruption.
            if (item.state == Delivery::State::Cut && !held_at_kill)
                delivery.state = Delivery::State::Corrupted;
            delivery.kill_window = item.state == Delivery::State::Whole && held_at_kill;
            MessageVerdict& message = verdict.messages[m];
            // An ended session has no right to any message, so the delivery is recorded but kept
            // out of the whole count and the order test. Clearing kill_window keeps it from
            // excusing a repeat below.
            if (launch.role == Launch::Role::EndedHookCheck) {
                delivery.misrouted = true;
                delivery.kill_window = false;
                message.deliveries.push_back(delivery);
                message.misrouted = true;
                continue;
            }
            message.deliveries.push_back(delivery);
            if (delivery.state == Delivery::State::Corrupted)
                message.corrupted = true;
            if (delivery.state == Delivery::State::Whole) {
                ++message.whole;
                if (launch.role == Launch::Role::FinalHookCheck)
                    message.left_over = true;
                if (!in_doubt.contains(m)) {
                    // A family's first entry starts at 0, which no index is below. If a family's
                    // messages come out as 2, 7, 5, then 5 is marked, and latest stays 7 to judge
                    // what follows. An immediate repeat of 7 is not out of order; the whole count
                    // deals with it.
                    std::size_t& latest = latest_of_family[schedule.messages[m].family];
                    if (m < latest)
                        message.out_of_order = true;
                    latest = std::max(latest, m);
                }
            }
        }
    }
    for (const Leftover& leftover : history.leftovers) {
        if (leftover.message)
            verdict.messages[*leftover.message].left_over = true;
        else
            verdict.tool_faults.push_back("the mailbox still holds " + leftover.folder + "/" +
                                          leftover.file + " after the final drain");
    }

    Counts& counts = verdict.counts;
    for (std::size_t m = 0; m < count; ++m) {
        MessageVerdict& message = verdict.messages[m];
        const SendRecord& send = history.sends[m];
        message.acknowledged = send.ran && send.exit_code == 0;
        if (send.ran && (send.exit_code != 0 || !send.err.empty()))
            verdict.tool_faults.push_back(
                "send of " + sender_name(schedule, m) + ": " +
                (send.exit_code ? "exit " + std::to_string(*send.exit_code) : "no exit status") +
                ", standard error " + excerpt(send.err, 200));
        // Each killed process that printed the message while it still held it explains one
        // repeat: recovery hands the message over again, and a later claimer may be killed too.
        const auto in_kill_windows = static_cast<std::size_t>(
            std::count_if(message.deliveries.begin(), message.deliveries.end(),
                          [](const Delivery& d) { return d.kill_window; }));
        // At least one copy always remains. Two whole copies with one in a kill window leave 1,
        // which passes; three with one leave 2, still a repeat. A single copy in a kill window
        // stays 1, and the test for 0 keeps the subtraction from wrapping.
        const std::size_t explained =
            std::min(in_kill_windows, message.whole > 0 ? message.whole - 1 : 0);
        message.whole -= explained;
        // The copy that counts is one outside the kill windows, when the repeats are explained.
        for (const Delivery& delivery : message.deliveries) {
            // If a listener printed the message just before it was killed and a hook-check printed
            // it again, the listener's copy is skipped and the message counts for the hook.
            if (delivery.state == Delivery::State::Whole &&
                !(explained > 0 && delivery.kill_window)) {
                message.stream = history.launches[delivery.launch].role == Launch::Role::Listener;
                break;
            }
        }
        // A message whose send did not succeed is left out of the counts, though the flags set on
        // its verdict remain.
        if (!message.acknowledged)
            continue;
        ++counts.messages;
        // Exactly one of these four is raised per message, so together they add up to
        // counts.messages. The four counters after them may overlap.
        if (message.whole == 0)
            ++counts.neither;
        else if (message.whole > 1)
            ++counts.both;
        else if (message.stream)
            ++counts.stream;
        else
            ++counts.hook;
        counts.corrupted += message.corrupted ? 1 : 0;
        counts.out_of_order += message.out_of_order ? 1 : 0;
        counts.left_over += message.left_over ? 1 : 0;
        counts.misrouted += message.misrouted ? 1 : 0;
    }
    // The set drops duplicates, so a message owed more than once gives one fault.
    std::set<std::size_t> owed_to_hook(history.owed_to_hook.begin(), history.owed_to_hook.end());
    for (const std::size_t m : owed_to_hook) {
        const MessageVerdict& message = verdict.messages[m];
        if (message.acknowledged && message.whole == 1 && message.stream)
            verdict.tool_faults.push_back(
                "hook-check left " + sender_name(schedule, m) +
                " pending while the listener was held or gone; only a listener handed it over");
    }
    for (const std::size_t m : history.contended) {
        const MessageVerdict& message = verdict.messages[m];
        if (!message.acknowledged)
            continue;
        ++counts.contended;
        // Lost, repeated and corrupted messages add only to contended, so the stream and hook
        // shares may come to less than it.
        if (message.whole == 1 && !message.corrupted) {
            if (message.stream)
                ++counts.contended_stream;
            else
                ++counts.contended_hook;
        }
    }
    // Taken last, after every step that can add a fault.
    counts.tool_faults = verdict.tool_faults.size();
    return verdict;
}

std::string describe_failure(const Schedule& schedule, const History& history,
                             const Verdict& verdict) {
    std::string text;
    std::size_t shown = 0;
    std::size_t unshown = 0;
    // Numbers the messages within their family from 1: families 0, 1, 0 get 1, 1, 2.
    std::vector<std::size_t> sent_of_family(schedule.messages.size());
    std::map<std::size_t, std::size_t> family_count;
    for (std::size_t m = 0; m < schedule.messages.size(); ++m)
        sent_of_family[m] = ++family_count[schedule.messages[m].family];

    for (std::size_t m = 0; m < verdict.messages.size(); ++m) {
        const MessageVerdict& message = verdict.messages[m];
        if (!message.failed())
            continue;
        // Further failures are only counted: with 15 failed messages, 12 are described and the
        // text ends with "and 3 more messages".
        if (shown == shown_messages) {
            ++unshown;
            continue;
        }
        ++shown;
        const PlannedMessage& planned = schedule.messages[m];
        const std::string sender = sender_name(schedule, m);
        text += "  message " + sender + " (number " + std::to_string(sent_of_family[m]) +
                " of sender s" + std::to_string(planned.family) + "; " + describe(planned) +
                ", beginning " + excerpt(body_of(planned), 24) + "):";
        std::vector<std::string> problems;
        // This is the count after explained repeats were taken off, so it can be lower than the
        // deliveries listed below: three whole copies, one of them in a kill window, read as 2
        // times.
        if (message.whole == 0)
            problems.push_back("never came out whole");
        else if (message.whole > 1)
            problems.push_back("came out whole " + std::to_string(message.whole) + " times");
        if (message.corrupted)
            problems.push_back("came out corrupted");
        if (message.out_of_order)
            problems.push_back("came out after a later message of s" +
                               std::to_string(planned.family));
        if (message.left_over)
            problems.push_back("was still owed after the round");
        if (message.misrouted)
            problems.push_back("came out of a process that had no right to it");
        for (std::size_t i = 0; i < problems.size(); ++i)
            text += (i == 0 ? " " : ", ") + problems[i];
        text += "\n";
        for (const Delivery& delivery : message.deliveries) {
            text += "    " + launch_name(history.launches[delivery.launch]) + ", item " +
                    std::to_string(delivery.item) + ": ";
            if (delivery.misrouted)
                text += "misrouted, ";
            switch (delivery.state) {
            case Delivery::State::Whole:
                text += delivery.kill_window ? "whole, the last it printed before it was killed\n"
                                             : "whole\n";
                break;
            case Delivery::State::Cut:
                // The wording holds because check has already turned cuts without a kill into
                // Corrupted; those print their "cut short after" detail in the case below.
                text += "cut by the kill (" + delivery.detail + ")\n";
                break;
            case Delivery::State::Corrupted:
                text += delivery.detail + "\n";
                break;
            }
        }
        // A leftover that matches no message is skipped here; check has listed it among the tool
        // faults.
        for (const Leftover& leftover : history.leftovers)
            if (leftover.message == m)
                text += "    left in " + leftover.folder + "/" + leftover.file + "\n";
    }
    if (unshown > 0)
        text += "  and " + std::to_string(unshown) + " more messages\n";
    if (!verdict.tool_faults.empty()) {
        text += "  tool faults:\n";
        for (const std::string& fault : verdict.tool_faults)
            text += "    " + fault + "\n";
    }
    text += "  launches:";
    // Every launch is listed, including those without faults, so that the item lines above can be
    // read against how their process ended.
    for (std::size_t l = 0; l < history.launches.size(); ++l) {
        const Launch& launch = history.launches[l];
        text += std::string(l == 0 ? " " : "; ") + launch_name(launch) + " " + status_text(launch);
        if (launch.killed)
            text += " (killed)";
        if (!launch.note.empty())
            text += " (" + launch.note + ")";
        if (!launch.err.empty())
            text += ", stderr " + excerpt(launch.err, 80);
    }
    text += "\n  schedule:\n" + describe(schedule);
    return text;
}

} // namespace stress
