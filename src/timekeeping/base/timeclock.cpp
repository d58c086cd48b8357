#include "timekeeping/base/timeclock.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "timekeeping/base/schedule.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw::timeclock {
namespace {

bool two_digits(const std::string& s, std::size_t at, int max, int& out) {
    if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
        !std::isdigit(static_cast<unsigned char>(s[at + 1])))
        return false;
    out = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return out <= max;
}

// "HH:MM" or "HH:MM:SS[.fff]"; false on anything else.
bool read_time(const std::string& s, int& hour, int& minute) {
    if (!two_digits(s, 0, 23, hour) || s.size() < 5 || s[2] != ':' || !two_digits(s, 3, 59, minute))
        return false;
    if (s.size() == 5)
        return true;
    int sec = 0;
    if (s[5] != ':' || !two_digits(s, 6, 59, sec))
        return false;
    if (s.size() == 8)
        return true;
    if (s[8] != '.' || s.size() == 9)
        return false;
    for (std::size_t i = 9; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

} // namespace

namespace {
thread_local WorkweekMemo* workweek_memo = nullptr;
} // namespace

WorkweekMemo::WorkweekMemo(db::Connection& conn) : conn_(&conn), outer_(workweek_memo) {
    workweek_memo = this;
}

WorkweekMemo::~WorkweekMemo() {
    workweek_memo = outer_;
}

int learned_workweek_day(db::Connection& conn, std::int64_t company_id) {
    if (WorkweekMemo* m = workweek_memo; m && m->conn_ == &conn) {
        if (auto it = m->days_.find(company_id); it != m->days_.end())
            return it->second;
        workweek_memo = nullptr; // read afresh, then remembered
        const int day = learned_workweek_day(conn, company_id);
        workweek_memo = m;
        m->days_.emplace(company_id, day);
        return day;
    }
    auto row = conn.query_one(
        "SELECT period_start FROM payroll_runs WHERE company_id=? AND status IN ('final','void') "
        "AND COALESCE(NULLIF(run_type,''),'regular')<>'imported' ORDER BY period_start, id "
        "LIMIT 1",
        {company_id});
    if (!row)
        return 0;
    dates::Date d = dates::parse_date(row->text("period_start").substr(0, 10));
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
}

Workweek workweek_setting(db::Connection& conn, const db::Row& company) {
    Workweek w;
    const auto day = company.has("workweek_start_day")
                         ? db::value_json(company["workweek_start_day"])
                         : nlohmann::ordered_json(nullptr);
    std::optional<std::int64_t> chosen;
    if (day.is_number_integer())
        chosen = day.get<std::int64_t>();
    else if (day.is_number_float())
        chosen = static_cast<std::int64_t>(day.get<double>());
    else if (day.is_string() && !day.get<std::string>().empty())
        chosen = numbers::read_int(day.get<std::string>());
    if (chosen)
        w.day = static_cast<int>(numbers::pymod(*chosen, 7));
    else
        w.day = learned_workweek_day(conn, company.integer("id"));
    std::string t =
        company.has("workweek_start_time") ? text::strip(company.text("workweek_start_time")) : "";
    if (t.empty())
        t = "00:00";
    int hour = 0, minute = 0;
    if (read_time(t, hour, minute)) {
        w.hour = hour;
        w.minute = minute;
    }
    return w;
}

std::set<int> workdays_for(const db::Row& company, const db::Row& emp) {
    return schedule::workdays(emp, &company);
}

namespace {

// The hours between two wall-clock times of day (ISO date-times, HH:MM or HH:MM:SS; only hours
// and minutes count); a shift whose end is not after its start runs past midnight.
std::optional<double> wall_hours(const std::string& in, const std::string& out) {
    auto clock_part = [](const std::string& t) {
        auto at = t.find('T');
        std::string s = at == std::string::npos ? t : t.substr(at + 1);
        return s.substr(0, 5);
    };
    int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
    if (!read_time(clock_part(in), h1, m1) || !read_time(clock_part(out), h2, m2))
        return std::nullopt;
    int minutes = (h2 * 60 + m2) - (h1 * 60 + m1);
    if (minutes <= 0)
        minutes += 1440;
    return minutes / 60.0;
}

// The import's approvals by exception key; an unreadable record approves nothing.
nlohmann::json approvals_of(const std::string& stored) {
    auto parsed = nlohmann::json::parse(stored, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

// The readings of a time that happened twice, as their labels; unreadable text gives none.
std::vector<std::string> reading_labels(const std::string& stored) {
    std::vector<std::string> out;
    auto parsed = nlohmann::json::parse(stored.empty() ? "[]" : stored, nullptr, false);
    if (!parsed.is_array())
        return out;
    for (const auto& option : parsed)
        if (option.is_object() && option.contains("label") && option["label"].is_string())
            out.push_back(option["label"].get<std::string>());
    return out;
}

} // namespace

std::string short_hours(double hours) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", hours);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::vector<DstQuestion> open_dst_for_run(db::Connection& conn, const db::Row& company,
                                          const db::Row& run) {
    std::vector<DstQuestion> out;
    // Only the rows that can raise a daylight-saving question are read.
    const db::Rows rows = conn.query(
        "SELECT e.id, e.employee_id, e.row_no, e.work_date, e.time_in, e.time_out, e.hours, "
        "e.problem, e.dst, e.hours_alt, i.id AS import_id, i.approvals "
        "FROM time_imports i JOIN time_entries e ON e.import_id = i.id "
        "LEFT JOIN employees m ON m.id = e.employee_id "
        "WHERE i.company_id = ? AND i.status = 'review' "
        "AND (i.run_id = ? OR (i.period_start = ? AND i.period_end = ?)) "
        "AND (COALESCE(e.excluded, 0) = 0 OR e.excluded = '') "
        "AND (e.problem IN ('dst_invalid', 'dst_ambiguous') "
        "OR (e.dst = 'crosses' AND e.hours IS NOT NULL AND e.hours <> '')) "
        "ORDER BY i.id, CASE WHEN m.id IS NULL THEN COALESCE(e.raw_employee, '') "
        "ELSE COALESCE(m.last_name, '') END, CASE WHEN m.id IS NULL THEN '' "
        "ELSE COALESCE(m.first_name, '') END, COALESCE(e.work_date, ''), "
        "COALESCE(e.time_in, ''), e.row_no",
        {company.integer("id"), run.integer("id"), run.text("period_start"),
         run.text("period_end")});
    std::int64_t approvals_import = -1;
    nlohmann::json approvals = nlohmann::json::object();
    for (const auto& r : rows) {
        const std::int64_t import_id = r.integer("import_id");
        if (import_id != approvals_import) {
            approvals = approvals_of(r.text("approvals"));
            approvals_import = import_id;
        }
        const std::string id = r.text("id");
        const std::string date = r.text("work_date");
        const std::int64_t row_no = r.integer("row_no");
        const std::string where = row_no != 0 ? "row " + r.text("row_no") : "added row";
        const std::string in = r.text("time_in"), out_time = r.text("time_out");
        const std::string head = date + " " + where + ": " + in + " to " + out_time;
        auto add = [&](std::string key, const char* kind, std::string detail) {
            out.push_back(
                {std::move(key), kind, std::move(detail), import_id, r.integer("employee_id")});
        };
        const std::string problem = r.text("problem");
        if (problem == "dst_invalid") {
            add("dsti:" + id, "dst_invalid", dst_invalid_detail(head));
        } else if (problem == "dst_ambiguous") {
            add("dsta:" + id, "dst_ambiguous",
                dst_ambiguous_detail(head, reading_labels(r.text("hours_alt"))));
        }
        if (r.text("dst") == "crosses" && !r.is_null("hours")) {
            const std::string key = "dstc:" + id;
            if (approvals.contains(key))
                continue; // confirmed by the owner
            const auto wall = wall_hours(in, out_time);
            add(key, "dst_change",
                dst_change_detail(head, r.real("hours"),
                                  wall ? short_hours(*wall) : std::string("?")));
        }
    }
    return out;
}

} // namespace tw::timeclock

namespace tw::timeclock {

bool valid_zone(std::string_view name) {
    if (name.size() > 256)
        return false;
    const std::string z = text::plain_spaces(name);
    // "localtime" is the computer's own zone, which can change under the company's feet.
    if (z.empty() || z.size() > 64 || !scan::letter(z[0]) || z == "localtime")
        return false;
    // At most four parts between slashes, none empty, of letters, digits, '_', '+' and '-'.
    int parts = 1;
    for (std::size_t i = 0; i < z.size(); ++i) {
        const char c = z[i];
        if (c == '/') {
            if (++parts > 4 || i + 1 == z.size() || z[i + 1] == '/')
                return false;
        } else if (!scan::word(c) && c != '+' && c != '-') {
            return false;
        }
    }
    try {
        return date::locate_zone(z) != nullptr;
    } catch (const std::exception&) {
        return false; // not a zone the database knows
    }
}

std::string company_zone(const db::Row& company) {
    const std::string named = company.has("tz_name") ? company.text("tz_name") : "";
    if (named.empty())
        return DEFAULT_TZ;
    // Blanks only are a name typed wrong, not a choice left empty: they are refused.
    const std::string z = text::plain_spaces(named);
    if (!valid_zone(z))
        throw ImportError_(
            fmt::format("The time zone '{}' (Company Setup > Time zone) is not known "
                        "on this computer. Use a US name like America/Detroit or "
                        "America/Chicago.",
                        z));
    return z;
}

const date::time_zone* company_time_zone(const db::Row& company) {
    return date::locate_zone(company_zone(company));
}

dates::Date company_today(const db::Row& company, std::chrono::system_clock::time_point now) {
    std::string z = text::strip(company.has("tz_name") ? company.text("tz_name") : "");
    if (z.empty())
        z = DEFAULT_TZ;
    if (!valid_zone(z))
        return dates::local_today(); // an old unknown name: Company Setup asks for a new one
    const auto local = date::make_zoned(date::locate_zone(z),
                                        std::chrono::time_point_cast<std::chrono::seconds>(now))
                           .get_local_time();
    return dates::Date(std::chrono::floor<date::days>(local).time_since_epoch());
}

std::chrono::sys_seconds boundary(dates::Date d, int hour, int minute, const std::string& zone) {
    const auto wall = date::local_days{d.time_since_epoch()} + std::chrono::hours{hour} +
                      std::chrono::minutes{minute};
    // earliest: the first of a repeated time, and the jump itself for a skipped one
    return date::locate_zone(zone)->to_sys(std::chrono::time_point_cast<std::chrono::seconds>(wall),
                                           date::choose::earliest);
}

namespace {

// "+HH:MM" or "-HH:MM" for an offset from UTC.
std::string offset_text(std::chrono::seconds offset) {
    const auto total = offset.count();
    const long long minutes = (total < 0 ? -total : total) / 60;
    return fmt::format("{}{:02}:{:02}", total < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string local_text(date::local_time<std::chrono::microseconds> local) {
    using namespace std::chrono;
    const auto day = floor<days>(local);
    const date::hh_mm_ss<microseconds> t{local - day};
    std::string out =
        fmt::format("{}T{:02}:{:02}:{:02}", dates::iso(dates::Date(day.time_since_epoch())),
                    t.hours().count(), t.minutes().count(), t.seconds().count());
    if (t.subseconds().count() != 0)
        out += fmt::format(".{:06}", t.subseconds().count());
    return out;
}

} // namespace

std::string zone_text(std::chrono::sys_time<std::chrono::microseconds> moment,
                      const date::time_zone* zone) {
    const auto info = zone->get_info(std::chrono::floor<std::chrono::seconds>(moment));
    const auto local =
        date::local_time<std::chrono::microseconds>{moment.time_since_epoch()} + info.offset;
    return local_text(local) + offset_text(info.offset);
}

std::string zone_now_text(const date::time_zone* zone, std::chrono::system_clock::time_point now) {
    return zone_text(std::chrono::floor<std::chrono::seconds>(now), zone);
}

std::string wall_text(dates::Date day, int hour, int minute, int second, int micro,
                      const date::time_zone* zone) {
    using namespace std::chrono;
    const auto wall =
        date::local_days{day.time_since_epoch()} + hours{hour} + minutes{minute} + seconds{second};
    // For a repeated time `first` is the earlier (daylight) offset; for a skipped one it is the
    // offset before the jump. Both keep the typed wall time.
    const auto info = zone->get_info(wall);
    return local_text(date::local_time<microseconds>{wall.time_since_epoch()} +
                      microseconds{micro}) +
           offset_text(info.first.offset);
}

namespace {

struct ClockParts {
    int hour = 0, minute = 0, second = 0;
};

// "H", "HH", then an optional colon, two digits of minutes and ":" with two of seconds, each
// optional: the first reading of the text that takes it all, two digits of the hour before one
// and each optional part taken before it is left out.
std::optional<ClockParts> clock_parts(std::string_view t) {
    auto two = [&](std::size_t at) { return std::stoi(std::string(t.substr(at, 2))); };
    for (std::size_t h : {std::size_t{2}, std::size_t{1}}) {
        if (scan::digits(t, 0) < h)
            continue;
        for (bool colon : {true, false}) {
            std::size_t at = h;
            if (colon && (at >= t.size() || t[at] != ':'))
                continue;
            at += colon;
            for (bool minutes : {true, false}) {
                if (minutes && scan::digits(t, at) < 2)
                    continue;
                const std::size_t after_minutes = at + (minutes ? 2 : 0);
                for (bool seconds : {true, false}) {
                    if (seconds && !scan::shaped_at(t, after_minutes, ":##"))
                        continue;
                    if (after_minutes + (seconds ? 3 : 0) != t.size())
                        continue;
                    ClockParts p;
                    p.hour = std::stoi(std::string(t.substr(0, h)));
                    p.minute = minutes ? two(at) : 0;
                    p.second = seconds ? two(after_minutes + 1) : 0;
                    return p;
                }
            }
        }
    }
    return std::nullopt;
}

// Hours, minutes and seconds of a time without its date: "8", "830", "08:30", "8:30:15", with
// "a", "am", "p" or "pm" after them.
std::optional<TimeOfDay> time_only(const std::string& s) {
    // The digits and colons come first (at most eight of them), then blanks, then the half of
    // the day: nothing else may stand in between.
    std::size_t clock_end = 0;
    while (clock_end < s.size() && (scan::digit(s[clock_end]) || s[clock_end] == ':'))
        ++clock_end;
    const std::string_view half =
        std::string_view(s).substr(clock_end + scan::spaces(s, clock_end));
    if (clock_end > 8 ||
        !(half.empty() || half == "am" || half == "a" || half == "pm" || half == "p"))
        return std::nullopt;
    const auto parts = clock_parts(std::string_view(s).substr(0, clock_end));
    if (!parts)
        return std::nullopt;
    int hour = parts->hour;
    const int minute = parts->minute, second = parts->second;
    if (minute > 59 || second > 59 || hour > 24 || (hour == 24 && (minute || second)))
        return std::nullopt;
    if (!half.empty() && (hour == 0 || hour > 12))
        return std::nullopt; // "0am" and "13pm" are no times on a 12-hour clock
    if (half.starts_with("p") && hour < 12)
        hour += 12;
    if (half.starts_with("a") && hour == 12)
        hour = 0;
    if (hour == 24)
        hour = 0;
    return TimeOfDay{hour, minute};
}

} // namespace

TypedTime typed_time(std::string_view text) {
    std::string s;
    for (char ch : text::lower(text::strip(text)))
        if (ch != '.' || s.empty() || std::isdigit(static_cast<unsigned char>(s.back())))
            s += ch; // dots of "a.m." go; a decimal point stays
    TypedTime out;
    if (s.empty())
        return out;
    // A date first: YYYY-MM-DD, then "t" or blanks, then the time, on one line.
    std::size_t gap = s.size() > 10 && s[10] == 't' ? 1 : scan::spaces(s, 10);
    // Blanks to the very end (dots dropped after them) leave the last one standing for the time,
    // which then reads as none.
    if (gap >= 2 && s[10] != 't' && 10 + gap == s.size() && s.back() != '\r' && s.back() != '\n')
        --gap;
    const bool dated = scan::shaped_at(s, 0, "####-##-##") && gap > 0 && s.size() > 10 + gap &&
                       s.find_first_of("\r\n", 10 + gap) == std::string::npos;
    if (dated) {
        const std::string day = s.substr(0, 10);
        try {
            dates::parse_date(day);
            out.date = day;
        } catch (const std::exception&) {
            return out;
        }
        out.time = time_only(text::strip(s.substr(10 + gap)));
        return out;
    }
    const std::size_t point = s.starts_with("0.") ? 1 : 0;
    if (point < s.size() && s[point] == '.' && s.size() > point + 1 &&
        scan::digits(s, point + 1) == s.size() - point - 1) {
        // A spreadsheet keeps a time as the fraction of a day it is.
        const double day = std::stod("0." + s.substr(point + 1));
        const int minutes = static_cast<int>(std::lround(day * 24 * 60)) % (24 * 60);
        out.time = TimeOfDay{minutes / 60, minutes % 60};
        return out;
    }
    out.time = time_only(s);
    return out;
}

std::string dst_invalid_detail(const std::string& head) {
    return head + " - a time in this shift never happened that night, because the clocks were "
                  "moved forward for daylight saving time. Type the real time (or the hours).";
}

std::string dst_ambiguous_detail(const std::string& head, const std::vector<std::string>& labels) {
    return head +
           " - a time in this shift happened twice that night, because the clocks were moved "
           "back. The shift is " +
           text::join(labels, " or ") + "; pick the one that was worked.";
}

std::string dst_change_detail(const std::string& head, double hours, const std::string& wall) {
    const std::string worked = text::quantity(hours, "hour");
    return head + " crosses a daylight saving time change: " + worked +
           (worked.ends_with(" hour") ? " was" : " were") +
           " actually worked (the clock on the wall shows " + wall + "). Confirm the hours.";
}

} // namespace tw::timeclock
