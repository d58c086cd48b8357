// An employee's week told day by day: each weekday off, a workday with set hours, or a workday
// whose hours vary. The saved week (employees.week_schedule) decides when there is one; else the
// older columns (work days, hours per day, per week, workdays per week) say what the week is.
// Pure functions over the records the caller has already read; stored data never makes them fail.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::schedule {

inline constexpr const char* OFF = "off";
inline constexpr const char* FIXED = "fixed";
inline constexpr const char* VARIABLE = "variable";
// The day keys of the stored text and the day names, Monday first.
inline constexpr std::array<const char*, 7> KEYS = {"mon", "tue", "wed", "thu",
                                                    "fri", "sat", "sun"};
inline constexpr std::array<const char*, 7> NAMES = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                     "Friday", "Saturday", "Sunday"};
// The day kinds with their words, in the order pages offer them.
inline const std::vector<std::pair<std::string, std::string>> KINDS = {
    {FIXED, "Set hours"}, {VARIABLE, "Variable hours"}, {OFF, "Off"}};

// One day: kind "fixed" always with hours, "off" and "variable" never.
struct Day {
    std::string kind = OFF;
    std::optional<double> hours;
    bool operator==(const Day&) const = default;
};
// Seven days, Monday first (index = weekday number, 0 = Monday).
using Week = std::array<Day, 7>;

// The stored text read as a week; nothing when no valid week is stored.
std::optional<Week> parse(std::string_view text);
// The week saved day by day; nothing for an employee still on the older columns.
std::optional<Week> explicit_week(const db::Row& emp);
// Hours per day from the older columns, or nothing.
std::optional<double> legacy_per_day(const db::Row& emp);
// The weekday numbers of a workday text ("0,1,2,3,4", blank pieces skipped); nothing when a piece
// isn't a whole number.
std::optional<std::set<int>> day_numbers(std::string_view text);
// Workdays (0 = Monday) from the older columns: the employee's, else the company's (when a
// company record is given), else Monday to Friday. Never empty.
std::set<int> legacy_workdays(const db::Row& emp, const db::Row* company = nullptr);
// The employee's week: the saved one, else the one the older columns say.
Week week(const db::Row& emp, const db::Row* company = nullptr);
// The one number of hours every workday has, or nothing.
std::optional<double> uniform(const Week& w);
// Hours in one day of time off when that is one number, or nothing.
std::optional<double> per_day(const db::Row& emp);
bool has_variable(const Week& w);
// The sum of the set hours, rounded to 2 places.
double fixed_total(const Week& w);
// Hours in one week of time off.
double per_week(const db::Row& emp);
// Whether a number of days can't be turned into hours without dates.
bool ambiguous(const db::Row& emp);
// Whether the employee has any set hours.
bool has_schedule(const db::Row& emp);
// Why days typed for this employee can't be turned into hours.
std::string days_message(const db::Row& emp);
// The day of that date's weekday in the employee's week.
Day day(const db::Row& emp, dates::Date d, const db::Row* company = nullptr);
// The set hours on that date; 0 on a day off or a variable day.
double hours_on(const db::Row& emp, dates::Date d, const db::Row* company = nullptr);
// The same from a week already made (for loops over many dates).
double hours_on(const Week& w, dates::Date d);
// The weekdays the employee works (set hours or variable).
std::set<int> workdays(const db::Row& emp, const db::Row* company = nullptr);

// The stored text of a week (employees.week_schedule): keys "mon".."sun", sorted.
std::string dumps(const Week& w);

// A week typed on a page, with one sentence per day whose set hours are refused (that day stays
// "fixed" without hours). Stored only when there is no sentence.
struct FormWeek {
    Week week;
    std::vector<std::string> problems;
    // The box of each problem ("sch_hours_2") and its sentence, in the same order.
    std::vector<std::pair<std::string, std::string>> boxes;
};
// A posted field's text by name; "" when it wasn't posted.
using FormField = std::function<std::string(const std::string& name)>;
// The week of the boxes "<prefix>_kind_<d>" and "<prefix>_hours_<d>", d = 0 (Monday) to 6.
FormWeek from_form(const FormField& field, std::string_view prefix = "sch");
// The older schedule columns that follow a week being saved: work_days, scheduled_days_week,
// scheduled_hours_day (null unless one set number of hours) and scheduled_hours_week (the usual
// hours per week, a number or its text, when a day varies).
nlohmann::ordered_json derived_columns(const Week& w,
                                       const nlohmann::ordered_json& usual_week = nullptr);
// The stored week that says exactly what the older columns of an employee record say (so that no
// answer changes), or nothing.
std::optional<std::string> from_legacy_exact(const nlohmann::ordered_json& rec);
std::optional<std::string> from_legacy_exact(const db::Row& emp);
// Stores the exact week of every employee without a stored week whose older columns have one;
// answers the rows changed. Works inside the caller's transaction and commits nothing.
int convert_all(db::Connection& conn);
// The week in one line: "Mon 10 h, Tue 10 h, Fri variable", or "no workdays".
std::string describe(const Week& w);

// An employee record's text: strings as they are, other values as stored JSON text, null as "".
std::string record_text(const nlohmann::ordered_json& rec, const char* key);
// An employee record's number; nothing for null, empty, unreadable or infinite values.
std::optional<double> record_number(const nlohmann::ordered_json& rec, const char* key);

} // namespace tw::schedule
