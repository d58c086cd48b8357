// The company's holiday, personal-day and birthday-holiday settings: the option tables the
// holiday pages build their choice lists from, the bounds of every setting, and the save of one
// settings form, checked whole before anything is written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::holidays {

// One entry of an option table: the key that is stored and the label shown for it.
struct Option {
    std::string_view key;
    std::string_view label;
};

// The company weekend rules (hol_weekend).
inline constexpr std::array<Option, 6> WEEKEND_LABELS{{
    {"fri_mon", "Saturday → Friday, Sunday → Monday (federal rule)"},
    {"fri_none", "Saturday → Friday, Sunday → no other day"},
    {"none_mon", "Saturday → no other day, Sunday → Monday"},
    {"fri_fri", "Saturday or Sunday → the Friday before"},
    {"none_none", "No other day (stays on the weekend)"},
    {"no_day_off", "No day off (open as usual)"},
}};

// The weekend rules one chosen holiday may have of its own: the company's, or any of them.
inline constexpr std::array<Option, 7> HOLIDAY_WEEKEND_LABELS{{
    {"company", "Company rule"},
    WEEKEND_LABELS[0],
    WEEKEND_LABELS[1],
    WEEKEND_LABELS[2],
    WEEKEND_LABELS[3],
    WEEKEND_LABELS[4],
    WEEKEND_LABELS[5],
}};

// The rules of a holiday that always falls on a Sunday.
inline constexpr std::array<Option, 3> SUNDAY_LABELS{{
    {"monday", "Monday after (default)"},
    {"none", "No other day (stays on Sunday)"},
    {"no_day_off", "No day off"},
}};

// What happens when a holiday's day off lands on another paid holiday (hol_collision).
inline constexpr std::array<Option, 4> COLLISIONS{{
    {"ask", "Ask me each time (default)"},
    {"prev", "Move the other holiday to the workday before"},
    {"next", "Move the other holiday to the next workday"},
    {"both", "Pay both on the same day (double holiday pay)"},
}};

// Which day a holiday that begins at sundown is paid on (hol_jewish_day).
inline constexpr std::array<Option, 2> JEWISH_DAY{{
    {"first_full_day", "The first full day (the date on calendars)"},
    {"eve", "The day it begins at sundown (the evening before)"},
}};

// Where an employee's usual hours for a paid day off come from (hol_hours_basis).
inline constexpr std::array<Option, 2> HOURS_BASIS{{
    {"scheduled", "Weekly schedule hours for that day (average if not set)"},
    {"average", "Average hours per workday (scheduled if no history)"},
}};

// On which date hours worked earn a holiday's premium (hol_premium_day).
inline constexpr std::array<Option, 3> PREMIUM_DAY{{
    {"observed", "The day off (observed date)"},
    {"actual", "The holiday's own date"},
    {"both", "Both days"},
}};

// How the holiday premium and overtime of the same workweek are combined (hol_credit_method).
inline constexpr std::array<Option, 3> CREDIT{{
    {"hours", "Each hour once, at the higher of the two rates (recommended)"},
    {"dollars", "Credit the premium dollars against overtime owed (federal minimum)"},
    {"none", "Pay both: the holiday rate, and overtime for every hour over 40 (costs the most)"},
}};

// When and how the birthday holiday is taken (float_birthday_rule).
inline constexpr std::array<Option, 4> FLOAT_BDAY{{
    {"auto", "On the birthday, paid with each payroll"},
    {"day", "On the birthday only, by time-off request"},
    {"window", "Within a number of days of the birthday, by time-off request"},
    {"month", "Any day in the birthday month, by time-off request"},
}};

// Whether unused personal days lapse or carry over (float_carryover).
inline constexpr std::array<Option, 2> FLOAT_CARRY{{
    {"expire", "Unused days expire at year end"},
    {"carry", "Unused days carry over (up to the cap)"},
}};

// The rates at which hours worked on a chosen holiday are paid.
struct PremiumOption {
    double rate;
    std::string_view label;
};
inline constexpr std::array<PremiumOption, 5> PREMIUMS{{
    {1.0, "Straight time (1.0x, no premium)"},
    {1.5, "1.5x (time and a half)"},
    {2.0, "2.0x (double time)"},
    {2.5, "2.5x (double time and a half)"},
    {3.0, "3.0x (triple time)"},
}};
inline constexpr std::array<double, 5> PREMIUM_VALUES{1.0, 1.5, 2.0, 2.5, 3.0};

// The kinds of date rule of a custom holiday.
inline constexpr std::array<Option, 3> CUSTOM_RULES{{
    {"fixed", "Same date every year"},
    {"nth", "Nth weekday of a month"},
    {"once", "One date only"},
}};

// The ordinals of the "nth" rule; -1 is the last.
struct NthOption {
    int n;
    std::string_view label;
};
inline constexpr std::array<NthOption, 5> NTH{{
    {1, "First"},
    {2, "Second"},
    {3, "Third"},
    {4, "Fourth"},
    {-1, "Last"},
}};

inline constexpr std::array<std::string_view, 7> WEEKDAYS{
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
inline constexpr std::array<std::string_view, 12> MONTHS{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The holiday key under which birthday-holiday days are recorded.
inline constexpr const char* BDAY_KEY = "birthday";
// The birthday waiting period in days when float_birthday_wait is empty.
inline constexpr int BDAY_WAIT_DEFAULT = 90;

// A weekend rule's move of a Saturday or a Sunday holiday: to the Friday before, to the Monday
// after, or none (it stays on its weekend date with no other day off).
enum class WeekendMove { stay, friday, monday };
struct WeekendRule {
    std::string_view key;
    WeekendMove saturday;
    WeekendMove sunday;
};
// The five rules that give a day off; "no_day_off" gives none and has no entry.
inline constexpr std::array<WeekendRule, 5> WEEKEND{{
    {"fri_mon", WeekendMove::friday, WeekendMove::monday},
    {"fri_none", WeekendMove::friday, WeekendMove::stay},
    {"none_mon", WeekendMove::stay, WeekendMove::monday},
    {"fri_fri", WeekendMove::friday, WeekendMove::friday},
    {"none_none", WeekendMove::stay, WeekendMove::stay},
}};

// A text setting and the table of its accepted keys; the first key is its default.
struct TextSetting {
    std::string_view name;
    std::span<const Option> options;
};
inline constexpr std::array<TextSetting, 8> SETTINGS_TEXT{{
    {"hol_weekend", WEEKEND_LABELS},
    {"hol_collision", COLLISIONS},
    {"hol_jewish_day", JEWISH_DAY},
    {"hol_hours_basis", HOURS_BASIS},
    {"hol_premium_day", PREMIUM_DAY},
    {"hol_credit_method", CREDIT},
    {"float_birthday_rule", FLOAT_BDAY},
    {"float_carryover", FLOAT_CARRY},
}};

// A whole-number setting, its label in messages and its bounds (both allowed).
struct IntSetting {
    std::string_view name;
    std::string_view label;
    int lowest;
    int highest;
};
inline constexpr std::array<IntSetting, 4> SETTINGS_INT{{
    {"hol_avg_weeks", "Weeks to average", 1, 52},
    {"hol_waiting_days", "Waiting period for new hires (days)", 0, 365},
    {"float_birthday_window", "Days either side of the birthday", 0, 31},
    {"float_birthday_wait", "Birthday waiting period for new hires (days)", 0, 365},
}};

// The yes/no settings.
inline constexpr std::array<std::string_view, 8> SETTINGS_BOOL{
    "hol_normal_day_only", "hol_require_adjacent", "hol_adjacent_excused", "hol_auto_apply",
    "float_prorate",       "float_birthday",       "float_payout",         "float_by_hour"};

// The settings of the Birthday holiday form.
inline constexpr std::array<std::string_view, 4> BDAY_SETTINGS{
    "float_birthday", "float_birthday_rule", "float_birthday_window", "float_birthday_wait"};

// The personal-day numbers (half days from 0 to 30) and their labels in messages.
struct DaysSetting {
    std::string_view name;
    std::string_view label;
};
inline constexpr std::array<DaysSetting, 2> FLOAT_NUMBERS{{
    {"float_days", "Personal days per year"},
    {"float_carry_cap", "Carry-over cap (days)"},
}};

// A posted form: field name to its (first) value; a field that was not sent is absent.
using Form = std::map<std::string, std::string, std::less<>>;

// The form a setting is saved with: "birthday", "rules" (hol_...) or "floating".
std::string_view settings_group(std::string_view setting);

// A setting refused: the box it was typed in (the first workday's tick for "Tick at least one
// workday.") and the sentence that says why.
struct Refusal {
    std::string field;
    std::string sentence;
};

// Checks one settings form ("rules", "floating" or "birthday") and saves every setting of its
// group in one update, or nothing. Answers the refusals in the order found, empty when saved.
// `today` gives this year, against which the first year of personal days is checked. `refused`:
// the boxes the page's own readers refused already, answered first; with any, nothing is saved
// and no second refusal of those boxes is made.
std::vector<Refusal> save_settings(db::Connection& conn, std::int64_t company_id, const Form& form,
                                   std::string_view which = "rules",
                                   dates::Date today = dates::local_today(),
                                   const std::vector<Refusal>& refused = {});

// The company's holiday, personal-day and birthday settings (its hol_ and float_ columns) as
// JSON text: kept with each payroll figured under them.
std::string settings_snapshot(const db::Row& company);
// The company record a payroll is figured with as far as holidays go: a correction (one with
// `replaces_run_id`) takes the settings kept with it, those of the payroll it corrects, over the
// company's own; any other payroll, or one with nothing kept, takes the record as it is.
db::Row settings_for_run(const db::Row& company, const db::Row& run);

} // namespace tw::holidays
