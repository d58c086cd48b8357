#include "core/local_time.hpp"

#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include "core/clock.hpp"

namespace tw::local_time {

namespace {

thread_local std::string t_zone;

std::mutex program_zone_mutex;
std::string program_zone;

// The thread's zone, else the program's.
std::string zone_in_use() {
    if (!t_zone.empty())
        return t_zone;
    const std::lock_guard lock(program_zone_mutex);
    return program_zone;
}

// The local fields of the moment in the zone in use, or nothing when none is named (or one the
// database doesn't know).
std::optional<std::tm> in_zone(std::time_t moment) {
    const std::string name = zone_in_use();
    if (name.empty())
        return std::nullopt;
    try {
        const date::time_zone* z = date::locate_zone(name);
        const auto local =
            date::make_zoned(z, std::chrono::sys_seconds{std::chrono::seconds{moment}})
                .get_local_time();
        const std::time_t fields = std::time_t(local.time_since_epoch().count());
        std::tm tm{};
        if (!gmtime_r(&fields, &tm))
            return std::nullopt;
        return tm;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (a "T" or a blank between) read as UTC.
std::optional<std::time_t> utc_stamp(std::string_view stamp, bool seconds_optional) {
    const auto digits = [&](std::size_t at, std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (stamp[i] < '0' || stamp[i] > '9')
                return false;
            out = out * 10 + (stamp[i] - '0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const bool minutes_only = seconds_optional && stamp.size() == 16;
    if ((stamp.size() != 19 && !minutes_only) || stamp[4] != '-' || stamp[7] != '-' ||
        (stamp[10] != ' ' && stamp[10] != 'T') || stamp[13] != ':' ||
        (!minutes_only && stamp[16] != ':') || !digits(0, 4, y) || !digits(5, 2, mo) ||
        !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi) ||
        (!minutes_only && !digits(17, 2, s)) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 ||
        mi > 59 || s > 60)
        return std::nullopt;
    return tw::clock::moment_of(y, mo, d, h, mi, s, true);
}

// The zone moments are shown in: the thread's (else the program's) named zone, else the
// computer's (TZ when it names a zone of the database, else the system's); nothing when the
// database knows none of them, and then the C library's local time is the clock.
const date::time_zone* shown_zone() {
    const std::string name = zone_in_use();
    if (!name.empty()) {
        try {
            return date::locate_zone(name);
        } catch (const std::exception&) {
            // a name the database doesn't know: the computer's time, as `at` writes it
        }
    }
    try {
        if (const char* tz = std::getenv("TZ"); tz && *tz) {
            std::string named(tz[0] == ':' ? tz + 1 : tz);
            return date::locate_zone(named);
        }
        return date::current_zone();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The fields of a wall clock reading, to the minute.
struct Fields {
    int year, month, day, hour, minute;
};

Fields fields_of(std::chrono::seconds since_epoch_local) {
    const auto t = std::chrono::sys_seconds{since_epoch_local};
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{t - day};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
            int(hms.hours().count()), int(hms.minutes().count())};
}

std::string written(const Fields& f, std::string_view abbrev, DateForm form) {
    const int h12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    const char* half = f.hour < 12 ? "AM" : "PM";
    char buf[48];
    const int n = form == DateForm::iso
                      ? std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %d:%02d %s", f.year, f.month,
                                      f.day, h12, f.minute, half)
                      : std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %d:%02d %s", f.month, f.day,
                                      f.year, h12, f.minute, half);
    std::string out(buf, n > 0 ? std::size_t(n) : 0);
    if (!abbrev.empty()) {
        out += ' ';
        out += abbrev;
    }
    return out;
}

// A stamp read: its wall clock fields and, when it names one, its offset from UTC.
struct Stamp {
    std::chrono::seconds wall; // the fields counted as if in UTC
    std::optional<std::chrono::minutes> offset;
};

// The `n` ASCII digits of `t` from `at` as a number; none when one is missing or no digit.
std::optional<int> digits_at(std::string_view t, std::size_t at, std::size_t n) {
    if (at + n > t.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

// The YYYY-MM-DD the text starts with, when it is a real day.
std::optional<std::chrono::year_month_day> leading_date(std::string_view t) {
    if (t.size() < 10 || t[4] != '-' || t[7] != '-')
        return std::nullopt;
    const auto y = digits_at(t, 0, 4), mo = digits_at(t, 5, 2), d = digits_at(t, 8, 2);
    if (!y || !mo || !d)
        return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(*y),
                                          std::chrono::month(static_cast<unsigned>(*mo)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    if (!ymd.ok())
        return std::nullopt;
    return ymd;
}

// "YYYY-MM-DD HH:MM", then optionally ":SS" and a fraction of a second, then optionally "Z" or
// "+HH:MM" / "-HH:MM"; a "T" or a blank between the date and the time.
std::optional<Stamp> read_stamp(std::string_view t) {
    const auto digits = [&](std::size_t at, std::size_t n) { return digits_at(t, at, n); };
    if (t.size() < 16 || (t[10] != ' ' && t[10] != 'T') || t[13] != ':')
        return std::nullopt;
    const auto day = leading_date(t);
    const auto h = digits(11, 2), mi = digits(14, 2);
    if (!day || !h || !mi || *h > 23 || *mi > 59)
        return std::nullopt;
    const std::chrono::year_month_day ymd = *day;
    int sec = 0;
    std::size_t at = 16;
    if (at < t.size() && t[at] == ':') {
        const auto ss = digits(at + 1, 2);
        if (!ss || *ss > 59)
            return std::nullopt;
        sec = *ss;
        at += 3;
        if (at < t.size() && t[at] == '.') {
            const std::size_t first = ++at;
            while (at < t.size() && t[at] >= '0' && t[at] <= '9')
                ++at;
            if (at == first)
                return std::nullopt;
        }
    }
    Stamp out{std::chrono::sys_days(ymd).time_since_epoch() + std::chrono::hours(*h) +
                  std::chrono::minutes(*mi) + std::chrono::seconds(sec),
              std::nullopt};
    if (at == t.size())
        return out;
    if (t[at] == 'Z' && at + 1 == t.size()) {
        out.offset = std::chrono::minutes(0);
        return out;
    }
    if ((t[at] == '+' || t[at] == '-') && at + 6 == t.size() && t[at + 3] == ':') {
        const auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        const std::chrono::minutes off(*oh * 60 + *om);
        out.offset = t[at] == '-' ? -off : off;
        return out;
    }
    return std::nullopt;
}

std::string shown_at(std::chrono::seconds since_epoch, DateForm form) {
    if (const date::time_zone* z = shown_zone()) {
        try {
            const date::sys_seconds s{since_epoch};
            const date::sys_info info = z->get_info(s);
            return written(fields_of(since_epoch + info.offset), info.abbrev, form);
        } catch (const std::exception&) {
            // the C library's clock below
        }
    }
    const std::time_t moment = std::time_t(since_epoch.count());
    std::tm tm{};
    if (!localtime_r(&moment, &tm))
        return written(fields_of(since_epoch), "UTC", form);
    char abbrev[16];
    const std::size_t n = std::strftime(abbrev, sizeof abbrev, "%Z", &tm);
    return written({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min},
                   std::string_view(abbrev, n), form);
}

// The wall clock's fields as the C library's clock reads them (the computer's zone), with the
// zone's abbreviation then; none when the C library can't place them.
std::optional<std::time_t> c_library_moment(const Fields& f, int second, std::string* abbrev) {
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t moment = std::mktime(&tm);
    if (moment == std::time_t(-1))
        return std::nullopt;
    if (abbrev) {
        char buf[16];
        abbrev->assign(buf, std::strftime(buf, sizeof buf, "%Z", &tm));
    }
    return moment;
}

} // namespace

std::string zone() {
    return zone_in_use();
}

void set_zone(std::string_view iana_name) {
    t_zone = std::string(iana_name);
}

void set_program_zone(std::string_view iana_name) {
    const std::lock_guard lock(program_zone_mutex);
    program_zone = std::string(iana_name);
}

ZoneScope::ZoneScope(std::string_view iana_name) : before_(t_zone) {
    t_zone = std::string(iana_name);
}

ZoneScope::~ZoneScope() {
    t_zone = std::move(before_);
}

std::string now(const char* format) {
    return at(clock::seconds_now(), format);
}

std::string at(std::time_t moment, const char* format) {
    std::tm tm{};
    if (const auto zoned = in_zone(moment))
        tm = *zoned;
    else
        localtime_r(&moment, &tm);
    char buf[128];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::string shown(std::time_t moment, DateForm form) {
    return shown_at(std::chrono::seconds(moment), form);
}

std::string shown_utc_stamp(std::string_view stamp, DateForm form) {
    const auto read = read_stamp(stamp);
    if (!read)
        return std::string(stamp);
    return shown_at(read->wall - read->offset.value_or(std::chrono::minutes(0)), form);
}

std::string shown_local_stamp(std::string_view stamp, DateForm form) {
    const auto read = read_stamp(stamp);
    if (!read)
        return std::string(stamp);
    if (read->offset)
        return shown_at(read->wall - *read->offset, form);
    if (const date::time_zone* z = shown_zone()) {
        try {
            // The stamp's own wall clock, named by the rule then in force: at a fall change the
            // earlier reading; a time the spring change skipped keeps the rule before it.
            const date::local_seconds wall{read->wall};
            const date::local_info info = z->get_info(wall);
            return written(fields_of(read->wall), info.first.abbrev, form);
        } catch (const std::exception&) {
            // the C library's clock below
        }
    }
    const Fields f = fields_of(read->wall);
    std::string abbrev;
    if (!c_library_moment(f, 0, &abbrev))
        return written(f, "", form);
    return written(f, abbrev, form);
}

std::optional<std::time_t> local_moment(std::string_view stamp) {
    const auto read = read_stamp(stamp);
    if (!read)
        return std::nullopt;
    if (read->offset)
        return std::time_t((read->wall - *read->offset).count());
    if (const date::time_zone* z = shown_zone()) {
        try {
            const date::local_info info = z->get_info(date::local_seconds{read->wall});
            return std::time_t((read->wall - info.first.offset).count());
        } catch (const std::exception&) {
            // the C library's clock below
        }
    }
    return c_library_moment(fields_of(read->wall), int(read->wall.count() % 60), nullptr);
}

std::string shown_stamp_written_in(std::string_view stamp, std::string_view written_in,
                                   DateForm form) {
    if (written_in.empty() || written_in == zone())
        return shown_local_stamp(stamp, form);
    std::optional<std::time_t> moment;
    {
        const ZoneScope then(written_in);
        moment = local_moment(stamp);
    }
    return moment ? shown(*moment, form) : std::string(stamp);
}

std::string restamped(std::string_view stamp, std::string_view written_in) {
    const auto read = read_stamp(stamp);
    if (!read || (!read->offset && (written_in.empty() || written_in == zone())))
        return std::string(stamp);
    std::optional<std::time_t> moment;
    {
        const ZoneScope then(written_in.empty() ? zone() : std::string(written_in));
        moment = local_moment(stamp);
    }
    return moment ? at(*moment, "%Y-%m-%d %H:%M:%S") : std::string(stamp);
}

std::string from_utc(std::string_view stamp) {
    const auto t = utc_stamp(stamp, false);
    return t ? at(*t, "%Y-%m-%d %H:%M:%S") : std::string(stamp);
}

std::string from_utc_minutes(std::string_view stamp) {
    const auto t = utc_stamp(stamp, true);
    return t ? at(*t, "%Y-%m-%d %H:%M") : std::string(stamp);
}

// A stored time as the wall clock read it: "YYYY-MM-DD", then optionally "T" or a blank and
// "HH:MM" or "HH:MM:SS" with a fraction of a second. Anything else (a time zone among it) is no
// time at all.
std::optional<WallTime> wall_time(const std::string& t) {
    const auto digits = [&](std::size_t at, std::size_t n) { return digits_at(t, at, n); };
    const auto day = leading_date(t);
    if (!day)
        return std::nullopt;
    const std::chrono::year_month_day ymd = *day;
    int h = 0, mi = 0, sec = 0;
    std::size_t at = 10;
    if (t.size() > 10) {
        if ((t[10] != 'T' && t[10] != ' ') || t.size() < 16 || t[13] != ':')
            return std::nullopt;
        const auto hh = digits(11, 2), mm = digits(14, 2);
        if (!hh || !mm || *hh > 23 || *mm > 59)
            return std::nullopt;
        h = *hh;
        mi = *mm;
        at = 16;
        if (t.size() > 16) {
            const auto ss = digits(17, 2);
            if (t[16] != ':' || !ss || *ss > 59)
                return std::nullopt;
            sec = *ss;
            at = 19;
            if (t.size() > 19) {
                if (t[19] != '.' || t.size() == 20)
                    return std::nullopt;
                for (std::size_t i = 20; i < t.size(); ++i)
                    if (t[i] < '0' || t[i] > '9')
                        return std::nullopt;
                at = t.size();
            }
        }
    }
    if (at != t.size())
        return std::nullopt;
    return std::chrono::sys_days(ymd) + std::chrono::hours(h) + std::chrono::minutes(mi) +
           std::chrono::seconds(sec);
}

WallTime wall_now() {
    return wall_time(now("%Y-%m-%dT%H:%M:%S"))
        .value_or(std::chrono::time_point_cast<std::chrono::seconds>(clock::now()));
}

} // namespace tw::local_time
