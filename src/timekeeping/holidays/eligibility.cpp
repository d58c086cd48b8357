/*
 * Decides whether one employee is paid for one holiday, and gathers those answers by date for a
 * period. An exempt employee passes at once; for others the tests run in order and stop at the
 * first refusal: employment dates, waiting period, normal weekday, then the workdays on either
 * side. For those sides adjacent_workday picks the date and worked_on reads time off and clock
 * rows; a clear no refuses, while an unknown still pays but asks for a look. days_off_for relies
 * on the wider range of occurrences_near, so that holidays just outside the period are skipped as
 * neighbours too.
 */
#include "timekeeping/holidays/eligibility.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/schedule.hpp"

namespace tw::holidays {

namespace {

using std::chrono::days;

// A stored date, or nothing when empty or unreadable: missing data never refuses a holiday.
std::optional<dates::Date> stored_date(const db::Row& row, const char* column) {
    return dates::read_date(db::column_text(row, column));
}

bool on(const db::Row& company, const char* column) {
    return db::number_or_zero(company, column) != 0;
}

bool has_row(db::Connection& conn, std::string_view sql, const db::Params& params) {
    return conn.query_one(sql, params).has_value();
}

} // namespace

dates::Date adjacent_workday(dates::Date d, int step, const std::set<int>& workdays,
                             const std::set<dates::Date>& off_dates) {
    for (int i = 1; i <= 14; ++i) {
        // Starts one step away, so d itself is never returned. For a Monday holiday, step -1 and a
        // Monday to Friday week, i = 1 and 2 give Sunday and Saturday, and i = 3 gives Friday; if
        // that Friday is also a day off, i = 4 gives Thursday.
        const dates::Date c = d + days{step * i};
        if (workdays.count(dates::weekday(c)) && !off_dates.count(c))
            return c;
    }
    return d + days{step * 14};
}

// The order of the checks decides between conflicting records: approved time off is read before
// the clock, and hours worked before signs of absence.
Worked worked_on(db::Connection& conn, const db::Row& company, const db::Row& emp, dates::Date d) {
    const std::string day = dates::iso(d);
    const std::int64_t emp_id = emp.integer("id");
    // kind_test is pasted into the SQL text, so pass only literals; the employee and the day are
    // bound. Both ends of a request count.
    const auto approved = [&](std::string_view kind_test) {
        return has_row(conn,
                       fmt::format("SELECT 1 FROM time_off_requests WHERE employee_id = ? AND "
                                   "status = 'approved' AND {} AND start_date <= ? AND "
                                   "end_date >= ? LIMIT 1",
                                   kind_test),
                       {emp_id, day, day});
    };
    // Sick time always counts as worked; unpaid leave is never excused.
    if (approved("kind = 'sick'"))
        return Worked::yes;
    // Must come before the excused test: on a day covered by both unpaid leave and another
    // approved kind except sick, unpaid wins.
    if (approved("kind = 'unpaid'"))
        return Worked::no;
    // A company record without the setting excuses time off; one stored empty does not.
    const bool excused =
        !company.has("hol_adjacent_excused") || on(company, "hol_adjacent_excused");
    if (excused && approved("kind <> 'unpaid'"))
        return Worked::yes;

    const std::int64_t company_id = company.integer("id");
    // Shared by the three clock queries. Its two placeholders come first, so each parameter list
    // must begin with company_id, emp_id.
    const char* in_clock = "FROM time_entries e JOIN time_imports i ON i.id = e.import_id "
                           "WHERE i.company_id = ? AND i.status IN ('review', 'applied') AND "
                           "e.employee_id = ? ";
    if (has_row(conn,
                std::string("SELECT 1 ") + in_clock +
                    "AND e.work_date = ? AND COALESCE(e.excluded, 0) = 0 AND "
                    "COALESCE(e.hours, 0) > 0 LIMIT 1",
                {company_id, emp_id, day}))
        return Worked::yes;
    // A shift whose paid hours are still undecided is no sign of absence.
    if (has_row(conn,
                std::string("SELECT 1 ") + in_clock +
                    "AND e.work_date = ? AND COALESCE(e.excluded, 0) = 0 AND e.hours IS NULL "
                    "LIMIT 1",
                {company_id, emp_id, day}))
        return Worked::unknown;
    // The clock shows an absence only for someone it tracks: an import covering the day that
    // holds rows of this employee.
    if (has_row(conn,
                std::string("SELECT 1 ") + in_clock +
                    "AND i.period_start <= ? AND i.period_end >= ? LIMIT 1",
                {company_id, emp_id, day, day}))
        return Worked::no;
    // No import covering the day holds rows for this employee, so absence can't be told from a
    // missing import.
    return Worked::unknown;
}

Eligibility eligibility(db::Connection& conn, const db::Row& company, const db::Row& emp,
                        const Occurrence& o, const std::set<dates::Date>& off_dates) {
    // The tests below judge the day off, not the holiday's own date: one moved from Saturday to
    // Friday is tested as that Friday.
    const dates::Date day = o.observed.value_or(o.actual);
    if (is_exempt(emp))
        return {true, "Salaried exempt: included in the salary (never reduced for a holiday).", ""};
    const auto hired = stored_date(emp, "hire_date");
    if (hired && day < *hired)
        return {false, "Hired after the holiday.", ""};
    if (const auto left = stored_date(emp, "term_date"); left && day > *left)
        return {false, "Left before the holiday.", ""};
    // A waiting period stored as a real (90.0) still reads as whole days.
    const auto wait = static_cast<std::int64_t>(db::number_or_zero(company, "hol_waiting_days"));
    // The first day after the wait is already eligible: hired March 1 with a wait of 90, a holiday
    // on May 29 is refused and one on May 30 passes. Without a readable hire date no wait applies.
    if (wait != 0 && hired && day < *hired + days{wait})
        return {false,
                fmt::format("In the {}-day waiting period for new hires (eligible from {}).", wait,
                            dates::with_weekday(*hired + days{wait})),
                ""};

    const std::set<int> workdays = emp_workdays(company, emp);
    const int wd = dates::weekday(day);
    // The weekend rule left it on the weekend: paid only to those who work that day.
    const bool stays_on_weekend = day == o.actual && wd >= 5;
    // Weekdays count from Monday = 0, so 5 and 6 are the weekend. A Saturday holiday observed on
    // Friday differs from its own date and is tested here only if the company setting is on.
    if ((on(company, "hol_normal_day_only") || stays_on_weekend) && !workdays.count(wd))
        return {false,
                fmt::format("{} isn't one of this employee's normal workdays.",
                            schedule::NAMES[static_cast<std::size_t>(wd)]),
                ""};

    if (on(company, "hol_require_adjacent")) {
        std::vector<std::string> unchecked;
        // An unknown before the holiday doesn't end the loop, because a no on the day after must
        // still refuse.
        for (const auto& [step, word] : {std::pair{-1, "before"}, std::pair{1, "after"}}) {
            const dates::Date next = adjacent_workday(day, step, workdays, off_dates);
            switch (worked_on(conn, company, emp, next)) {
            case Worked::no:
                return {false,
                        fmt::format("Didn't work the scheduled day {} ({}).", word,
                                    dates::with_weekday(next)),
                        "review"};
            case Worked::unknown:
                unchecked.push_back(
                    fmt::format("the day {} ({})", word, dates::with_weekday(next)));
                break;
            case Worked::yes:
                break;
            }
        }
        if (!unchecked.empty())
            return {true,
                    fmt::format("Paid; not checked: no time clock hours yet for {}.",
                                fmt::join(unchecked, " or ")),
                    "review"};
    }
    return {true, "", ""};
}

std::vector<Occurrence> occurrences_near(db::Connection& conn, const db::Row& company,
                                         dates::Date first, dates::Date last) {
    return occurrences(conn, company, first - NEAR_PERIOD, last + NEAR_PERIOD);
}

std::map<std::string, DayOffNote> days_off_for(db::Connection& conn, const db::Row& company,
                                               const db::Row& emp,
                                               const std::vector<Occurrence>& near,
                                               dates::Date first, dates::Date last) {
    // Includes paid days off outside first..last: a holiday on the first day of the period may
    // have another one just before it.
    std::set<dates::Date> off_near;
    for (const auto& o : near)
        if (o.paid && o.observed)
            off_near.insert(*o.observed);
    std::map<std::string, DayOffNote> out;
    for (const auto& o : near) {
        if (!o.paid || !o.observed || *o.observed < first || *o.observed > last)
            continue;
        std::set<dates::Date> others = off_near;
        others.erase(*o.observed);
        const Eligibility e = eligibility(conn, company, emp, o, others);
        // Two holidays can share a date; the second finds the first one's note and adds to it.
        auto [it, fresh] = out.try_emplace(dates::iso(*o.observed));
        DayOffNote& note = it->second;
        note.name = fresh ? o.name : note.name + " and " + o.name;
        // One refusal marks the whole date unpaid, and a later eligible holiday doesn't undo it.
        // The reason of an eligible answer is not carried into the note.
        if (!e.eligible) {
            note.paid = false;
            note.why = note.why.empty() ? e.reason : note.why + " " + e.reason;
        }
    }
    return out;
}

} // namespace tw::holidays
