/*
 * Works out the tax-table reminders in two layers. The overload taking a connection gathers
 * settings and table facts into NoticeInputs, and the other computes the list from those inputs
 * alone, without touching the database. Missing-year, year-end, change-date and remote notices are
 * appended in that order, and the snooze filter runs last over the finished list. Dates are
 * compared as ISO text, which sorts in calendar order.
 */
#include "taxes/tables/notices.hpp"
#include "core/dates.hpp"

#include <climits>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "core/dates.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/setting_keys.hpp"
#include "taxes/tables/store.hpp"

namespace tw::taxtables {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono;

using dates::iso;

// Values outside the range of int are refused before narrowing, and out is left untouched on
// failure.
bool whole(const std::string& s, int& out) {
    auto n = numbers::read_int(s);
    if (!n || *n < INT_MIN || *n > INT_MAX)
        return false;
    out = int(*n);
    return true;
}

json notice(const char* level, const char* code, const std::string& message) {
    return json{{"level", level}, {"code", code}, {"message", message}};
}

} // namespace

json notices(const NoticeInputs& in, bool ignore_snooze) {
    json out = json::array();
    int year = int(year_month_day{in.today}.year());
    char buf[512];
    if (!in.has_current_year) {
        std::snprintf(buf, sizeof buf,
                      "No tax table is installed for %d. Payroll will use an older year's rates "
                      "until the %d table is installed (%s).",
                      year, year, CHECK_FOR_UPDATES_WAY);
        out.push_back(notice("critical", "no_current_year", buf));
    }
    // Holds from December 1 to the end of the year, for as long as next year's table is absent.
    if (in.today >= sys_days(std::chrono::year{year} / December / 1) && !in.has_next_year) {
        std::snprintf(buf, sizeof buf,
                      "January 1 is coming. Install the %d tax table before your first %d payroll. "
                      "Tallyworth installs it automatically once the IRS publishes the final "
                      "figures (usually in December); to look right away, %s.",
                      year + 1, year + 1, CHECK_FOR_UPDATES_WAY);
        out.push_back(notice("warning", "year_end", buf));
    }
    // An empty setting means 30 days, while text that is not a whole number throws, so the caller
    // gets no notices at all.
    std::int64_t window = 30;
    if (!in.reminder_window_days.empty()) {
        auto n = numbers::read_int(in.reminder_window_days);
        if (!n)
            throw std::invalid_argument("reminder_window_days is not a whole number");
        // Beyond this no calendar date is that many days away.
        if (*n > 999999999 || *n < -999999999)
            throw std::out_of_range("reminder_window_days is out of range");
        window = *n;
    }
    std::vector<std::string> entries;
    std::string dates = in.known_change_dates;
    size_t start = 0;
    // The bound includes dates.size(), so a trailing comma yields one last empty piece, which is
    // skipped like other blanks.
    while (start <= dates.size()) {
        size_t comma = dates.find(',', start);
        std::string e = text::strip(
            dates.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!e.empty())
            entries.push_back(e);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    for (const auto& e : entries) {
        // Exactly one dash is accepted, month before day; "2026-01-01" has two and is passed over.
        size_t dash = e.find('-');
        if (dash == std::string::npos || e.find('-', dash + 1) != std::string::npos)
            continue;
        int month, day;
        if (!whole(e.substr(0, dash), month) || !whole(e.substr(dash + 1), day))
            continue;
        // Checked while the values are still signed, before the casts to unsigned below.
        if (month < 1 || month > 12 || day < 1 || day > 31)
            continue;
        year_month_day md{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                          std::chrono::day{unsigned(day)}};
        // Drops days the month lacks this year, such as 02-30, or 02-29 outside a leap year.
        if (!md.ok())
            continue;
        // The window before January 1 opens in the old year, so next year's date is tried too. On
        // 2026-12-10 with 30 days, 2027-01-01 has a window starting 2026-12-02 and is reported.
        std::vector<sys_days> candidates{sys_days(md)};
        if (month == 1 && day == 1)
            candidates.push_back(sys_days(std::chrono::year{year + 1} / 1 / 1));
        for (sys_days c : candidates) {
            sys_days from = c - days{window};
            // Keeps the start within four-digit years, which the text comparisons below rely on.
            if (from < sys_days(std::chrono::year{1} / January / 1) ||
                from > sys_days(std::chrono::year{9999} / December / 31))
                throw std::out_of_range("date value out of range");
            // The reminder goes on for two weeks after the date: 07-01 with 30 days runs from
            // 06-01 through 07-15.
            sys_days to = c + days{14};
            if (in.today < from || in.today > to)
                continue;
            std::string first = iso(from);
            // A check made on or after the first day of the window settles this date; one made
            // earlier does not.
            if (!in.last_check.empty() && in.last_check >= first)
                continue;
            // The first ten characters are the date part of the timestamp. An installation inside
            // the window quiets the reminder just as a check does.
            if (in.latest_installed_at.substr(0, 10) >= first && !in.latest_installed_at.empty())
                continue;
            out.push_back(notice("warning", "change_date",
                                 "Tax rates often change on " + dates::long_date(c) +
                                     ". Check for tax table updates."));
        }
    }
    json summary = json::array();
    try {
        // A summary that can't be parsed counts as an empty list, so the notices already gathered
        // are still returned.
        summary = stored_json::loads(in.remote_summary.empty() ? "[]" : in.remote_summary, 16);
    } catch (const std::invalid_argument&) {
        summary = json::array();
    }
    std::string items;
    int newer = 0;
    if (summary.is_array()) {
        for (const auto& s : summary) {
            if (!s.is_object())
                continue;
            auto st = s.find("state");
            if (st == s.end() || !(*st == "newer" || *st == "new"))
                continue;
            std::string item = json_value::str(s.value("year", json())) + " v" +
                               json_value::str(s.value("version", json()));
            items += (items.empty() ? "" : ", ") + item;
            ++newer;
        }
    }
    if (!items.empty())
        out.push_back(
            notice("warning", "remote_newer",
                   std::string(newer == 1 ? "A newer tax table is" : "Newer tax tables are") +
                       " available from your update source: " + items + "."));
    // The comparison is strict, so warnings return on the snooze date itself. Critical notices
    // stay visible throughout.
    if (!ignore_snooze && !in.snooze_until.empty() && iso(in.today) < in.snooze_until) {
        json kept = json::array();
        for (const auto& n : out)
            if (n["level"] == "critical")
                kept.push_back(n);
        return kept;
    }
    return out;
}

// Seven days from 2026-12-10 gives "2026-12-17", the first day the warnings show again.
std::string snooze_until(sys_days today, int d) {
    return iso(today + days{d});
}

json notices(db::Connection& conn, std::optional<sys_days> today, bool ignore_snooze) {
    NoticeInputs in;
    // The date is fixed once, so both year lookups and the notices agree even if midnight passes
    // meanwhile.
    in.today = today ? *today : dates::local_today();
    int year = int(year_month_day{in.today}.year());
    in.has_current_year = active_for_year(conn, year).has_value();
    in.has_next_year = active_for_year(conn, year + 1).has_value();
    in.last_check = db::get_setting(conn, setting_keys::LAST_CHECK);
    in.reminder_window_days = db::get_setting(conn, setting_keys::REMINDER_WINDOW_DAYS);
    in.known_change_dates = db::get_setting(conn, setting_keys::KNOWN_CHANGE_DATES);
    in.remote_summary = db::get_setting(conn, setting_keys::REMOTE_SUMMARY);
    in.snooze_until = db::get_setting(conn, setting_keys::SNOOZE_UNTIL);
    // The maximum is taken over the whole table, whatever a row's year or origin.
    auto latest = conn.query_one("SELECT MAX(installed_at) AS latest FROM tax_tables");
    in.latest_installed_at = latest ? latest->text("latest") : "";
    return notices(in, ignore_snooze);
}

// With 0 days the stored date is today, which hides nothing.
void snooze(db::Connection& conn, int days, std::optional<sys_days> today) {
    db::set_setting(conn, setting_keys::SNOOZE_UNTIL,
                    snooze_until(today ? *today : dates::local_today(), days));
}

} // namespace tw::taxtables
