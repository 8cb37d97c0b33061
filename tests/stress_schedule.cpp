#include "tests/stress_schedule.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace stress {
namespace {

constexpr std::size_t max_body = std::size_t{1} << 20;

// Mixes the seed and the round into the round's own generator seed (splitmix64's finaliser), so
// that neighbouring rounds draw unrelated schedules.
std::uint64_t round_seed(std::uint64_t seed, std::uint64_t round) {
    std::uint64_t z = seed + 0x9e3779b97f4a7c15ULL * (round + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Draws from the generator's bits alone, which every standard library produces alike; the
// library's distributions are not.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : m_random(seed) {}

    std::uint64_t bits() { return m_random(); }
    // From [low, high].
    std::size_t between(std::size_t low, std::size_t high) {
        return low + static_cast<std::size_t>(m_random() % (high - low + 1));
    }
    // From [0, 1).
    double unit() { return static_cast<double>(m_random() >> 11) * 0x1.0p-53; }
    double between(double low, double high) { return low + (high - low) * unit(); }
    bool chance(double p) { return unit() < p; }

private:
    std::mt19937_64 m_random;
};

std::size_t draw_count(Draw& draw) {
    const double kind = draw.unit();
    if (kind < 0.3)
        return draw.between(std::size_t{1}, std::size_t{4});
    if (kind < 0.75)
        return draw.between(std::size_t{5}, std::size_t{16});
    return draw.between(std::size_t{17}, std::size_t{60});
}

std::size_t draw_length(Draw& draw) {
    const double kind = draw.unit();
    if (kind < 0.08)
        return 0;
    if (kind < 0.50)
        return draw.between(std::size_t{1}, std::size_t{64});
    if (kind < 0.70)
        return draw.between(std::size_t{65}, std::size_t{4096});
    if (kind < 0.85)
        return draw.between(std::size_t{4097}, std::size_t{65536});
    if (kind < 0.97)
        return draw.between(std::size_t{65537}, max_body - 1);
    return max_body;
}

enum class Listener { None, Running, Held };

// Builds the steps while keeping track of what the listener is doing, so that every step finds
// what it needs: a listener to hold, a session for hook-check to name.
class Planner {
public:
    Planner(Draw& draw, Schedule& schedule) : m_draw(draw), m_schedule(schedule) {}

    void plan(bool backlog) {
        if (backlog) {
            listen(false);
            std::vector<std::size_t> all(m_schedule.messages.size());
            for (std::size_t i = 0; i < all.size(); ++i)
                all[i] = i;
            backlog_scene(std::move(all));
            return;
        }
        listen(m_draw.chance(0.5));
        std::size_t next = 0;
        const std::size_t total = m_schedule.messages.size();
        while (next < total) {
            const std::size_t size =
                std::min(total - next, m_draw.between(std::size_t{1}, std::size_t{20}));
            std::vector<std::size_t> burst(size);
            for (std::size_t i = 0; i < size; ++i)
                burst[i] = next + i;
            next += size;
            scene(std::move(burst));
        }
    }

private:
    void add(Step step) { m_schedule.steps.push_back(std::move(step)); }

    void simple(Step::Kind kind) {
        Step step;
        step.kind = kind;
        add(step);
    }

    void listen(bool hold) {
        Step step;
        step.kind = Step::Kind::Listen;
        step.hold = hold;
        add(step);
        m_listener = hold ? Listener::Held : Listener::Running;
        m_session = true;
    }

    void hold() {
        if (m_listener == Listener::None)
            listen(true);
        else if (m_listener == Listener::Running)
            simple(Step::Kind::Hold);
        m_listener = Listener::Held;
    }

    void run() {
        if (m_listener == Listener::None)
            listen(false);
        else if (m_listener == Listener::Held)
            simple(Step::Kind::Release);
        m_listener = Listener::Running;
    }

    void send(std::vector<std::size_t> messages, bool background = false) {
        Step step;
        step.kind = Step::Kind::Send;
        step.messages = std::move(messages);
        step.background = background;
        add(step);
    }

    void hooks(std::size_t count) {
        Step step;
        step.kind = Step::Kind::Hooks;
        step.count = count;
        add(step);
    }

    void timed(Step::Kind kind, double at) {
        Step step;
        step.kind = kind;
        step.at = at;
        add(step);
    }

    // A backlog past the listener's batch, sent while it is held; then either hook-checks with it
    // still held, which owe all of it, or the listener let go and stopped part-way through it,
    // and the next listener stalled for seconds in the middle of the rest, perhaps holding a
    // claim, while hook-checks run.
    void backlog_scene(std::vector<std::size_t> backlog) {
        hold();
        send(std::move(backlog));
        if (m_draw.chance(0.5)) {
            hooks(m_draw.between(std::size_t{1}, std::size_t{2}));
            stop(0.0);
            listen(false);
            return;
        }
        Step stop_after;
        stop_after.kind = Step::Kind::StopAfter;
        // The stop lands early in the first look, which the listener finishes before it ends:
        // what is left for the next one is the backlog past the batch.
        stop_after.count = m_draw.between(std::size_t{1}, std::size_t{60});
        add(stop_after);
        m_listener = Listener::None;
        m_session = false;
        if (m_draw.chance(0.5))
            simple(Step::Kind::EndedHook);
        listen(true);
        stall(20);
    }

    // The held listener let go and held again for seconds while it holds a claim, once it has
    // printed up to `most` messages, with hook-checks meanwhile.
    void stall(std::size_t most) {
        Step step;
        step.kind = Step::Kind::Stall;
        step.count = m_draw.between(std::size_t{0}, most);
        step.stall_ms = m_draw.between(1200.0, 2500.0);
        step.hooks = m_draw.between(std::size_t{1}, std::size_t{2});
        add(step);
        m_listener = Listener::Running;
    }

    void scene(std::vector<std::size_t> burst) {
        const double kind = m_draw.unit();
        if (kind < 0.22) {
            // Held while the messages go in, then both channels go for them at once.
            hold();
            send(std::move(burst));
            timed(Step::Kind::Contend, m_draw.between(0.0, 1.5));
            m_listener = Listener::Running;
        } else if (kind < 0.34) {
            // Sent to a listener that runs, hook-checks now and then.
            run();
            send(std::move(burst), m_draw.chance(0.5));
            if (m_draw.chance(0.6))
                hooks(m_draw.between(std::size_t{1}, std::size_t{3}));
        } else if (kind < 0.50) {
            // The listener killed while it hands a backlog over, mostly early in it, when it is
            // likeliest to hold a claim; then what a user does next.
            hold();
            send(std::move(burst));
            const double at = m_draw.unit();
            timed(Step::Kind::KillListener, m_draw.chance(0.7) ? at * at * 0.4 : at);
            m_listener = Listener::None;
            after_kill();
        } else if (kind < 0.64) {
            // A hook-check killed while it hands a backlog over, the listener held or gone.
            if (m_listener == Listener::Running || !m_session)
                hold();
            send(std::move(burst));
            timed(Step::Kind::KillHook, m_draw.between(0.3, 1.2));
            if (m_draw.chance(0.6))
                hooks(1);
        } else if (kind < 0.84) {
            stop_scene(std::move(burst));
        } else if (kind < 0.92) {
            // Held at a random moment of its delivery, holding a claim perhaps, while hook-checks
            // recover: they must leave a live listener's claim alone; now and then for seconds,
            // holding a claim for sure.
            hold();
            const std::size_t size = burst.size();
            send(std::move(burst));
            if (m_draw.chance(0.3)) {
                stall(size / 2);
                return;
            }
            simple(Step::Kind::Release);
            timed(Step::Kind::Pause, m_draw.between(0.0, 0.8));
            simple(Step::Kind::Hold);
            hooks(m_draw.between(std::size_t{1}, std::size_t{2}));
            simple(Step::Kind::Release);
            m_listener = Listener::Running;
        } else {
            // Sent while nobody listens: the messages wait for the next listener, whatever an
            // ended session's hook-check does meanwhile.
            if (m_listener != Listener::None)
                stop(0.0);
            send(std::move(burst));
            if (m_draw.chance(0.6))
                simple(Step::Kind::EndedHook);
            listen(m_draw.chance(0.3));
        }
    }

    void after_kill() {
        // The session of the killed listener is still published: a hook-check can deliver.
        if (m_draw.chance(0.5))
            hooks(m_draw.between(std::size_t{1}, std::size_t{2}));
        if (m_draw.chance(0.7))
            listen(m_draw.chance(0.3));
    }

    void stop(double at, bool kill = false) {
        Step step;
        step.kind = Step::Kind::Stop;
        step.at = at;
        step.kill = kill && m_listener == Listener::Held;
        if (m_listener == Listener::Held && m_draw.chance(0.5))
            step.count = m_draw.between(std::size_t{1}, std::size_t{2});
        add(step);
        m_listener = Listener::None;
        // A killed listener leaves its session published.
        m_session = step.kill;
    }

    // `stop` while messages are pending or claimed, then a new listener.
    void stop_scene(std::vector<std::size_t> burst) {
        hold();
        send(std::move(burst));
        if (m_draw.chance(0.25)) {
            // A listener that does not end after a stop, killed by its user before it saw the
            // request, which stays behind: the next listener must not take it for its own.
            stop(0.0, true);
            listen(m_draw.chance(0.3));
            return;
        }
        if (m_draw.chance(0.5)) {
            simple(Step::Kind::Release);
            m_listener = Listener::Running;
            stop(m_draw.between(0.0, 0.5));
        } else {
            stop(0.0);
        }
        if (m_draw.chance(0.7))
            listen(m_draw.chance(0.3));
    }

    Draw& m_draw;
    Schedule& m_schedule;
    Listener m_listener = Listener::None;
    bool m_session = false;
};

const char* content_name(Content content) {
    switch (content) {
    case Content::Text:
        return "text";
    case Content::Crlf:
        return "CR LF text";
    case Content::Binary:
        return "binary";
    }
    return "?";
}

std::string units(double at) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", at);
    return text;
}

} // namespace

Schedule make_schedule(std::uint64_t seed, std::uint64_t round) {
    Draw draw(round_seed(seed, round));
    Schedule schedule;
    const bool backlog = draw.chance(0.06);
    const std::size_t families = backlog ? draw.between(std::size_t{4}, std::size_t{8})
                                         : draw.between(std::size_t{1}, std::size_t{4});
    const std::size_t count =
        backlog ? draw.between(backlog_least, backlog_most) : draw_count(draw);
    for (std::size_t i = 0; i < count; ++i) {
        PlannedMessage message;
        message.family = draw.between(std::size_t{0}, families - 1);
        message.length =
            backlog ? draw.between(std::size_t{0}, std::size_t{64}) : draw_length(draw);
        const double content = draw.unit();
        message.content = content < 0.5    ? Content::Text
                          : content < 0.65 ? Content::Crlf
                                           : Content::Binary;
        message.fill = draw.bits();
        schedule.messages.push_back(message);
    }
    Planner(draw, schedule).plan(backlog);
    schedule.hook_seed = draw.bits();
    return schedule;
}

std::string sender_name(const Schedule& schedule, std::size_t index) {
    char name[48];
    std::snprintf(name, sizeof name, "s%zu-%03zu", schedule.messages[index].family, index);
    return name;
}

std::string body_of(const PlannedMessage& message) {
    std::mt19937_64 random(message.fill);
    std::string body(message.length, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        const std::uint64_t r = random();
        switch (message.content) {
        case Content::Binary:
            body[i] = static_cast<char>(r & 0xff);
            break;
        case Content::Text:
        case Content::Crlf:
            if (r % 61 == 0) {
                if (message.content == Content::Crlf && i + 1 < body.size()) {
                    body[i++] = '\r';
                }
                body[i] = '\n';
            } else {
                body[i] = static_cast<char>(' ' + r % 95);
            }
            break;
        }
    }
    if (message.content == Content::Text && !body.empty())
        body.back() = '\n';
    if (message.content == Content::Crlf && !body.empty() && body.back() == '\n')
        body.back() = '.';
    return body;
}

std::string describe(const PlannedMessage& message) {
    return std::to_string(message.length) + (message.length == 1 ? " byte" : " bytes") + " of " +
           content_name(message.content);
}

std::string describe(const Schedule& schedule) {
    std::string text;
    std::size_t number = 0;
    for (const Step& step : schedule.steps) {
        text += "  " + std::to_string(++number) + ". ";
        switch (step.kind) {
        case Step::Kind::Listen:
            text += step.hold ? "start a listener and hold it" : "start a listener";
            break;
        case Step::Kind::Hold:
            text += "hold the listener";
            break;
        case Step::Kind::Release:
            text += "let the listener go";
            break;
        case Step::Kind::Send: {
            text += step.background ? "send, going on meanwhile:" : "send:";
            for (const std::size_t index : step.messages)
                text += " " + sender_name(schedule, index) + " (" +
                        std::to_string(schedule.messages[index].length) + ")";
            break;
        }
        case Step::Kind::Hooks:
            text += std::to_string(step.count) + " hook-check" + (step.count == 1 ? "" : "s") +
                    " at once";
            break;
        case Step::Kind::Contend:
            text += "hook-check, the listener let go " + units(step.at) + " units into it";
            break;
        case Step::Kind::KillListener:
            text += "kill the listener " + units(step.at) + " units from now";
            break;
        case Step::Kind::KillHook:
            text += "hook-check, killed " + units(step.at) + " units into it";
            break;
        case Step::Kind::Stop:
            text += "stop";
            if (step.count > 0 || step.kill)
                text += " while held, then " +
                        (step.count > 0 ? std::to_string(step.count) + " hook-check" +
                                              (step.count == 1 ? "" : "s") + ", then "
                                        : std::string()) +
                        (step.kill ? "kill the listener" : "let the listener go");
            else if (step.at > 0)
                text += " " + units(step.at) + " units from now";
            break;
        case Step::Kind::Pause:
            text += "wait " + units(step.at) + " units";
            break;
        case Step::Kind::StopAfter:
            text += "let the listener go and stop it once it has printed " +
                    std::to_string(step.count) + " more";
            break;
        case Step::Kind::Stall:
            text += "let the listener go, hold it once it has printed " +
                    std::to_string(step.count) + " more, for " +
                    std::to_string(static_cast<long>(step.stall_ms)) + " ms with " +
                    std::to_string(step.hooks) + " hook-check" + (step.hooks == 1 ? "" : "s") +
                    ", then let it go";
            break;
        case Step::Kind::EndedHook:
            text += "hook-check naming the session of the last listener stopped";
            break;
        }
        text += "\n";
    }
    return text;
}

} // namespace stress
