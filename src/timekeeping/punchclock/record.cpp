/*
 * Takes one punch from a typed PIN to a sealed line in the punch log, and reads punch times back
 * for display. punch() checks the settings and the device, counts the try as wrong in the
 * process-wide FailTable before looking the PIN up, and takes that count back once the PIN is
 * found. The log line is written before the state file, both under the folder lock; the person's
 * earlier state only shapes the closing message.
 */
#include "timekeeping/punchclock/record.hpp"

#include "core/clock.hpp"
#include "core/digest.hpp"
#include "core/text.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/seal.hpp"
#include "timekeeping/punchclock/tags.hpp"

#include <date/tz.h>
#include <fmt/format.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace tw::punchclock {

namespace {

std::function<double()>& throttle_clock() {
    static std::function<double()> clock;
    return clock;
}
std::function<void(const std::string&)>& record_step() {
    static std::function<void(const std::string&)> step;
    return step;
}
void step(const std::string& name) {
    if (record_step())
        record_step()(name);
}

// Seconds on a steady clock, so setting the computer's time neither shortens nor stretches a wait.
// Only differences between two readings mean anything.
double throttle_now() {
    if (throttle_clock())
        return throttle_clock()();
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A missing key, null, false, 0, an empty text and an empty list or object all count as off. The
// key is looked for first because [] on a const object needs it to be there.
bool truthy(const json& doc, const char* key) {
    if (!doc.is_object() || !doc.contains(key))
        return false;
    const json& v = doc[key];
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    if (v.is_string())
        return !v.get<std::string>().empty();
    return !v.is_null() && !v.empty();
}

std::string text_of(const json& doc, const char* key) {
    if (doc.is_object() && doc.contains(key) && doc[key].is_string())
        return doc[key].get<std::string>();
    return "";
}

// Answers a reference into `doc`, or to one shared empty object, so calls can be nested without
// checks between them. `doc` must outlive the result.
const json& member(const json& doc, const char* key) {
    static const json empty = json::object();
    if (doc.is_object() && doc.contains(key) && doc[key].is_object())
        return doc[key];
    return empty;
}

bool two(const std::string& s, std::size_t at, int& out) {
    if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
        !std::isdigit(static_cast<unsigned char>(s[at + 1])))
        return false;
    out = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

// The wall clock of a punch time text: hour and minute, and the weekday (0 = Sunday).
struct Wall {
    int hour = 0, minute = 0, weekday = 0;
};
// Gives the hour and day as written in the text, with the offset left out of it: they are the
// local time where the punch was made. punch_moment has already vetted the digits, so the results
// of two() need no check here.
std::optional<Wall> wall_of(const std::string& at) {
    auto moment = punch_moment(at);
    if (!moment)
        return std::nullopt;
    int h = 0, m = 0, y1 = 0, y2 = 0, mo = 0, d = 0;
    two(at, 0, y1);
    two(at, 2, y2);
    two(at, 5, mo);
    two(at, 8, d);
    two(at, 11, h);
    two(at, 14, m);
    date::year_month_day ymd{date::year(y1 * 100 + y2), date::month(unsigned(mo)),
                             date::day(unsigned(d))};
    return Wall{h, m, int(date::weekday(date::sys_days(ymd)).c_encoding())};
}

// Hour 0 gives 12 AM and hour 12 gives 12 PM; 13:05 gives "1:05 PM".
std::string clock12(int hour, int minute) {
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return fmt::format("{}:{:02d} {}", h12, minute, hour < 12 ? "AM" : "PM");
}

} // namespace

// The caller must hold mutex_. Answers 0 when the address may try, else the whole seconds left,
// rounded so that a wait is never 0: 12.3 seconds left answers 13. A window runs from its first
// wrong PIN, so later ones don't lengthen it.
int FailTable::wait_locked(const std::string& addr, double now) {
    if (all_.count > 0 && now - all_.first >= ALL_WAIT)
        all_ = {};
    // While the whole clock is locked an address gets fewer wrong PINs, never none: a right PIN
    // from an address that isn't waiting itself still punches.
    const int limit = all_.count >= ALL_FAILS ? LOCKED_FAILS : MAX_FAILS;
    auto it = by_addr_.find(addr);
    if (it != by_addr_.end()) {
        const double since = now - it->second.first;
        if (since >= FAIL_WAIT)
            by_addr_.erase(it);
        else if (it->second.count >= limit)
            return int(FAIL_WAIT - since) + 1;
    }
    return 0;
}

int FailTable::throttled(const std::string& addr, double now) {
    std::lock_guard l(mutex_);
    return wait_locked(addr, now);
}

// The check and the count share one lock, so tries arriving together can't all pass before one of
// them is counted. A refused try adds nothing to the counts.
int FailTable::reserve(const std::string& addr, double now) {
    std::lock_guard l(mutex_);
    if (int wait = wait_locked(addr, now))
        return wait;
    Window& w = by_addr_[addr];
    if (w.count == 0)
        w.first = now;
    ++w.count;
    if (all_.count == 0)
        all_.first = now;
    ++all_.count;
    ++wrong_;
    return 0;
}

// Forgets the address's whole window, earlier wrong PINs included, but takes just one try off the
// shared counts. Those may have been reset since reserve(), hence the tests against going below
// zero.
void FailTable::release(const std::string& addr) {
    std::lock_guard l(mutex_);
    by_addr_.erase(addr);
    if (all_.count > 0)
        --all_.count;
    if (wrong_ > 0)
        --wrong_;
}

long FailTable::wrong_pins() {
    std::lock_guard l(mutex_);
    return wrong_;
}

FailTable::Status FailTable::status(double now) {
    std::lock_guard l(mutex_);
    if (all_.count > 0 && now - all_.first >= ALL_WAIT)
        all_ = {};
    Status out;
    out.wrong = wrong_;
    out.recent = all_.count;
    const bool locked = all_.count >= ALL_FAILS;
    if (locked)
        out.locked_for = int(ALL_WAIT - (now - all_.first)) + 1;
    const int limit = locked ? LOCKED_FAILS : MAX_FAILS;
    // Addresses whose wait has run out are passed over here, not erased; the limit must match
    // wait_locked's for the count to be true.
    for (const auto& [addr, w] : by_addr_)
        if (w.count >= limit && now - w.first < FAIL_WAIT)
            ++out.waiting;
    return out;
}

void FailTable::clear() {
    std::lock_guard l(mutex_);
    by_addr_.clear();
    all_ = {};
    wrong_ = 0;
}

FailTable& fail_table() {
    static FailTable table;
    return table;
}

FailTable::Status fail_status() {
    return fail_table().status(throttle_now());
}

// The settings hold the SHA-256 of each device's cookie as the key, not the cookie itself.
bool device_ok(const json& cfg, const std::string& cookie) {
    if (!truthy(cfg, "devices_only"))
        return true;
    return !cookie.empty() && member(cfg, "devices").contains(digest::sha256_hex(cookie));
}

std::string device_name(const json& cfg, const std::string& cookie) {
    const json& devices = member(cfg, "devices");
    auto it = devices.find(digest::sha256_hex(cookie));
    return it != devices.end() && it->is_string() ? it->get<std::string>() : "";
}

std::optional<sys_seconds> punch_moment(const std::string& at) {
    // YYYY-MM-DDTHH:MM:SS+HH:MM, exactly.
    if (at.size() != 25 || at[4] != '-' || at[7] != '-' || at[10] != 'T' || at[13] != ':' ||
        at[16] != ':' || (at[19] != '+' && at[19] != '-') || at[22] != ':')
        return std::nullopt;
    int y1, y2, mo, d, h, mi, s, oh, om;
    if (!two(at, 0, y1) || !two(at, 2, y2) || !two(at, 5, mo) || !two(at, 8, d) ||
        !two(at, 11, h) || !two(at, 14, mi) || !two(at, 17, s) || !two(at, 20, oh) ||
        !two(at, 23, om))
        return std::nullopt;
    date::year_month_day ymd{date::year(y1 * 100 + y2), date::month(unsigned(mo)),
                             date::day(unsigned(d))};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59 || oh > 23 || om > 59)
        return std::nullopt;
    const auto offset = hours(oh) + minutes(om);
    const auto local = date::sys_days(ymd) + hours(h) + minutes(mi) + seconds(s);
    // The offset is taken away to reach UTC: 08:00 at -05:00 becomes 13:00, and 08:00 at +02:00
    // becomes 06:00.
    return at[19] == '+' ? local - offset : local + offset;
}

std::string time_text(const std::string& at) {
    auto w = wall_of(at);
    return w ? clock12(w->hour, w->minute) : "";
}

std::string day_time_text(const std::string& at) {
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    auto w = wall_of(at);
    return w ? std::string(DAYS[w->weekday]) + " " + clock12(w->hour, w->minute) : "";
}

std::string zone_time_text(system_clock::time_point t, const std::string& zone) {
    return timeclock::zone_now_text(date::locate_zone(zone), t);
}

PunchResult punch(const std::string& db_path, const std::string& pin, const std::string& kind,
                  const std::string& addr, const std::string& cookie,
                  std::optional<system_clock::time_point> now) {
    if (kind != "in" && kind != "out")
        throw ClockError("Choose Clock in or Clock out.");
    const json cfg = config(db_path);
    if (!truthy(cfg, "on"))
        throw ClockError("The time clock is off. Ask the office to turn it on (Time clock).");
    if (!device_ok(cfg, cookie))
        throw ClockError("This device isn't set up as a time clock. Ask the office.");
    FailTable& fails = fail_table();
    // Comes after the settings and device checks, so being refused there never counts as a wrong
    // PIN.
    if (int wait = fails.reserve(addr, throttle_now()))
        throw ClockError("Too many wrong PINs. Wait " + std::to_string(wait) +
                         " seconds and try again.");
    const std::string secret = text_of(cfg, "secret");
    const json* person = nullptr;
    if (!secret.empty()) {
        const json& people = member(cfg, "people");
        auto it = people.find(pin_tag(secret, text::strip(pin)));
        // Both numbers are checked here so that reading them below can't throw on a malformed
        // entry.
        if (it != people.end() && it->is_object() && (*it).contains("e") &&
            (*it)["e"].is_number_integer() && (*it).contains("c") && (*it)["c"].is_number_integer())
            person = &*it;
    }
    step("looked-up");
    // Leaves without release(), which is what makes the reserved try stand as a wrong PIN.
    if (!person)
        throw ClockError("That PIN isn't anyone's. Try again.");
    fails.release(addr);
    const std::int64_t e = (*person)["e"].get<std::int64_t>();
    const std::int64_t c = (*person)["c"].get<std::int64_t>();
    const std::string n = text_of(*person, "n");
    std::string zone = text_of(member(member(cfg, "companies"), std::to_string(c).c_str()), "tz");
    if (zone.empty())
        zone = DEFAULT_ZONE;
    const std::string at = zone_time_text(now.value_or(tw::clock::now()), zone);
    const std::string when = time_text(at);
    json record = {
        {"e", e},    {"c", c}, {"k", kind}, {"at", at}, {"dev", device_name(cfg, cookie)},
        {"ip", addr}};
    const fs::path dir = folder(db_path);
    json previous;
    bool recorded = false;
    try {
        const std::string line = seal(text_of(cfg, "pub"), record);
        step("sealed");
        // Held to the end of the try block: the state file is read, changed and written whole, so
        // without the lock two punches at once could lose one person's entry.
        std::lock_guard hold(folder_lock());
        append_lines(dir / "punches.log", line + "\n");
        // From here a failure is reported with `recorded` true: the punch is in the log even if
        // the state file wasn't updated.
        recorded = true;
        step("appended");
        json st = state(db_path);
        const std::string key = std::to_string(e);
        // Copied before the entry is overwritten, as the message below needs the punch before this
        // one.
        if (st.contains(key) && st[key].is_object())
            previous = st[key];
        st[key] = {{"n", n}, {"k", kind}, {"at", at}, {"c", c}};
        step("state");
        write_json(dir / "state.json", st);
    } catch (const std::exception& ex) {
        throw ClockFailure(ex.what(), recorded, when);
    }
    std::string message = n + " clocked " + kind + " at " + when + ".";
    const std::string prev_kind = text_of(previous, "k");
    const std::string prev_at = text_of(previous, "at");
    if (kind == "out" && prev_kind == "in") {
        auto from = punch_moment(prev_at);
        auto to = punch_moment(at);
        if (from && to) {
            // Both moments are in UTC, so a clock change during the shift doesn't distort the
            // hours: 30,600 seconds gives 8.50. A negative span or one of 24 hours or more leaves
            // the sentence out.
            const double hrs = double((*to - *from).count()) / 3600.0;
            if (hrs >= 0 && hrs < 24)
                message += fmt::format(" In since {} ({:.2f} hours).", time_text(prev_at), hrs);
        }
    } else if (kind == "out") {
        message += " There was no clock-in before it: tell the office the time you started.";
    } else if (prev_kind == "in") {
        message += " You were already clocked in (since " + day_time_text(prev_at) +
                   "): tell the office if you forgot to clock out.";
    }
    return {n, kind, when, message};
}

namespace testing {
// An empty function brings the steady clock back.
void set_throttle_clock(std::function<double()> clock) {
    throttle_clock() = std::move(clock);
}
void set_record_step(std::function<void(const std::string&)> s) {
    record_step() = std::move(s);
}
} // namespace testing

} // namespace tw::punchclock
