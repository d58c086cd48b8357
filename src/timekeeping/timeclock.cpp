/*
 * Works out when a company's workweek starts and which days an employee normally works.
 * workweek_setting takes the start day from the company row and queries past payrolls only when
 * the row gives none. The start time is read separately, so an unreadable time doesn't affect the
 * day.
 */
#include "timekeeping/timeclock.hpp"

#include <cctype>
#include <string>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "timekeeping/schedule.hpp"

namespace tw::timeclock {
namespace {

// The length is checked first, so a short string fails without being read past its end. On failure
// out may already be written: "75" against a maximum of 59 leaves 75 there.
bool two_digits(const std::string& s, std::size_t at, int max, int& out) {
    if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
        !std::isdigit(static_cast<unsigned char>(s[at + 1])))
        return false;
    out = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return out <= max;
}

// "HH:MM" or "HH:MM:SS[.fff]"; false on anything else.
bool read_time(const std::string& s, int& hour, int& minute) {
    // The length test must come before s[2] is read.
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

// A null or blank run_type is turned into 'regular' in the query; a plain comparison with null
// would drop those rows.
int learned_workweek_day(db::Connection& conn, std::int64_t company_id) {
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
    // Fractions are cut off, so 2.7 gives 2. Text that read_int can't read leaves this empty, as a
    // null column does, and the learned day is used.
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
    // Read into locals because read_time can fill in the hour and then fail: "12:99" must leave
    // 00:00, not 12:00.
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

} // namespace tw::timeclock
