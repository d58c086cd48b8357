/*
 * Builds an employee's seven-day week of off, fixed and variable days and answers questions about
 * it. parse reads the saved JSON text; when it yields no week, the older columns (hours per day,
 * hours and days per week, work days) stand in, with the company row as a fallback for the work
 * days. Questions about a date or the workdays go through week, while per_day, per_week and
 * has_schedule check the saved week themselves. In the other direction, dumps writes a week as
 * text, derived_columns computes the older columns from it, and from_legacy_exact converts a
 * record whose older values agree with one another.
 */
#include "timekeeping/schedule.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"

namespace tw::schedule {
namespace {

using json = nlohmann::ordered_json;

// A loose value read as a number; 0 when it can't be read (non-finite values included).
double num(const json& v) {
    // A JSON boolean is not a number to is_number, so without this branch true would count as 0.
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    if (!v.is_number() && !v.is_string())
        return 0.0;
    auto n = numbers::read_number(v);
    return n && std::isfinite(*n) ? *n : 0.0;
}

// A column the row lacks reads as null, so a row from a narrower query behaves like one with empty
// columns.
json field(const db::Row& row, const char* column) {
    return row.has(column) ? db::value_json(row[column]) : json(nullptr);
}

double num_field(const db::Row& row, const char* column) {
    return num(field(row, column));
}

// Values that aren't text give their JSON form, so a work_days column holding the number 3 becomes
// "3" and can still be split as a list.
std::string text_field(const db::Row& row, const char* column) {
    const json v = field(row, column);
    if (v.is_null())
        return "";
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// ISO numbers Monday 1 to Sunday 7; taking one off gives 0 to 6, the index used for Week and in
// the work_days lists.
int weekday_of(dates::Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
}

// Weekday numbers joined by commas; empty when any piece is not a whole number.
std::set<int> workday_list(const std::string& text) {
    std::set<int> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string piece = text::strip(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Blank pieces are passed over, so "0,,2," gives {0, 2}.
        if (!piece.empty()) {
            // The range test comes before the cast to int, which would otherwise turn a number too
            // big for int into a different one.
            auto n = numbers::read_int(piece);
            if (!n || *n < INT_MIN || *n > INT_MAX)
                return {};
            out.insert(static_cast<int>(*n));
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

} // namespace

// A record's text: strings as they are, other values as stored JSON text, null as "".
std::string record_text(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return it->is_string() ? it->get<std::string>() : stored_json::dumps(*it);
}

// A record's number; nothing for null, empty or unreadable values.
std::optional<double> record_number(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return std::nullopt;
    // Blank text means no value, which callers can tell apart from a stored 0.
    if (it->is_string() && text::strip(it->get<std::string>()).empty())
        return std::nullopt;
    auto v = numbers::read_number(*it);
    if (v && !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// Reads a saved week; an empty result sends callers to the older columns. A damaged day doesn't
// reject the week: that day alone becomes off or variable.
std::optional<Week> parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    json doc;
    try {
        doc = stored_json::loads(text, 8);
    } catch (const std::exception&) {
        return std::nullopt; // not JSON: no week saved
    }
    if (!doc.is_object())
        return std::nullopt;
    bool any = false;
    for (const char* key : KEYS)
        any = any || doc.contains(key);
    // One weekday key is enough. An object with none, such as {}, is no saved week rather than a
    // week of seven days off.
    if (!any)
        return std::nullopt;
    Week w;
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
        // A missing day, or one that isn't an object, is read as an empty object and so ends as
        // off.
        const json d =
            doc.contains(KEYS[i]) && doc[KEYS[i]].is_object() ? doc[KEYS[i]] : json::object();
        std::string kind = OFF;
        if (d.contains("kind") && d["kind"].is_string()) {
            const std::string k = d["kind"].get<std::string>();
            if (k == OFF || k == FIXED || k == VARIABLE)
                kind = k;
        }
        if (kind == FIXED) {
            // Rounded before the range test, so 24.004 becomes 24 and is kept, while 0.004 becomes
            // 0 and fails. A fixed day without usable hours is still a workday, hence variable
            // rather than off.
            double h = rounding::half_even_on_binary(num(d.value("hours", json(nullptr))), 2);
            if (h > 0 && h <= 24)
                w[i] = {FIXED, h};
            else
                w[i] = {VARIABLE, std::nullopt};
        } else {
            w[i] = {kind, std::nullopt};
        }
    }
    return w;
}

std::optional<Week> explicit_week(const db::Row& emp) {
    const json v = field(emp, "week_schedule");
    if (!v.is_string())
        return std::nullopt;
    return parse(v.get<std::string>());
}

// The day's own number is used when above zero, else the week's hours divided by its days, such as
// 40 / 5 = 8 or 40 / 3 = 13.3333. Requiring both weekly values to be above zero also rules out a
// division by zero.
std::optional<double> legacy_per_day(const db::Row& emp) {
    const json day = field(emp, "scheduled_hours_day");
    if (!day.is_null() && !(day.is_string() && day.get<std::string>().empty())) {
        double d = num(day);
        if (d > 0)
            return d;
    }
    double week_hours = num_field(emp, "scheduled_hours_week");
    double days = num_field(emp, "scheduled_days_week");
    if (week_hours > 0 && days > 0)
        return rounding::half_even_on_binary(week_hours / days, 4);
    return std::nullopt;
}

// The result is never empty. The company's list is used only when the employee's text is blank; an
// employee list that can't be read goes straight to Monday to Friday.
std::set<int> legacy_workdays(const db::Row& emp, const db::Row* company) {
    std::string t = text::strip(text_field(emp, "work_days"));
    if (t.empty() && company && company->size() > 0)
        t = text::strip(text_field(*company, "hol_workdays"));
    if (t.empty())
        t = "0,1,2,3,4";
    std::set<int> out = workday_list(t);
    if (out.empty())
        out = {0, 1, 2, 3, 4};
    return out;
}

Week week(const db::Row& emp, const db::Row* company) {
    if (auto saved = explicit_week(emp))
        return *saved;
    std::optional<double> per = legacy_per_day(emp);
    std::set<int> days = legacy_workdays(emp, company);
    double per_week_days = num_field(emp, "scheduled_days_week");
    // The hours per day are kept only if the recorded day count agrees with the list. With 8
    // hours, a count of 4 and the list "0,1,2,3,4", nothing says which four days are meant, so all
    // five become variable. A count of 0 is taken as not recorded and isn't compared.
    if (per && per_week_days != 0 &&
        std::fabs(per_week_days - static_cast<double>(days.size())) > 1e-9)
        per.reset();
    Week w;
    for (int i = 0; i < 7; ++i) {
        // Days outside the set keep Week's default value, which must be off for workdays to leave
        // them out.
        if (!days.count(i))
            continue;
        if (per)
            w[i] = {FIXED, rounding::half_even_on_binary(*per, 2)};
        else
            w[i] = {VARIABLE, std::nullopt};
    }
    return w;
}

// Gives the hours shared by the workdays. A variable day or two different numbers end the search
// with nothing; a week of days off also gives nothing, because one is never set.
std::optional<double> uniform(const Week& w) {
    std::optional<double> one;
    bool any = false;
    for (const Day& d : w) {
        if (d.kind == OFF)
            continue;
        if (d.kind == VARIABLE)
            return std::nullopt;
        double h = rounding::half_even_on_binary(d.hours.value_or(0.0), 4);
        // Testing any first matters, as one is still empty at the first fixed day.
        if (any && h != *one)
            return std::nullopt;
        one = h;
        any = true;
    }
    return one;
}

// A saved week settles the answer even when its days differ: the result is then empty, and the
// older columns aren't asked, since they could contradict the week.
std::optional<double> per_day(const db::Row& emp) {
    if (auto saved = explicit_week(emp))
        return uniform(*saved);
    return legacy_per_day(emp);
}

bool has_variable(const Week& w) {
    for (const Day& d : w)
        if (d.kind == VARIABLE)
            return true;
    return false;
}

double fixed_total(const Week& w) {
    double total = 0.0;
    for (const Day& d : w)
        if (d.kind == FIXED)
            total += d.hours.value_or(0.0);
    return rounding::half_even_on_binary(total, 2);
}

// A variable day has no hours to add up, so a saved week with one uses the weekly hours column, as
// does an employee without a saved week.
double per_week(const db::Row& emp) {
    if (auto saved = explicit_week(emp); saved && !has_variable(*saved))
        return fixed_total(*saved);
    return num_field(emp, "scheduled_hours_week");
}

bool ambiguous(const db::Row& emp) {
    return !per_day(emp).has_value();
}

// A saved week of only variable and off days counts as no schedule, whatever the older columns
// hold.
bool has_schedule(const db::Row& emp) {
    if (auto saved = explicit_week(emp)) {
        for (const Day& d : *saved)
            if (d.kind == FIXED)
                return true;
        return false;
    }
    return legacy_per_day(emp).has_value();
}

std::string days_message(const db::Row& emp) {
    std::string name =
        text::strip(text_field(emp, "first_name") + " " + text_field(emp, "last_name"));
    if (name.empty())
        name = "this employee";
    auto saved = explicit_week(emp);
    // Variable days alone fail has_schedule, yet a week was set, so they are tested separately to
    // avoid telling the user that no schedule exists.
    if (has_schedule(emp) || (saved && has_variable(*saved)))
        return "Hours differ by day for " + name +
               ". Enter hours, or record the days on the call-in calendar.";
    return "No schedule is set for " + name +
           ", so days can't be turned into hours. Enter hours, or set the schedule on the "
           "employee's page.";
}

Day day(const db::Row& emp, dates::Date d, const db::Row* company) {
    return week(emp, company)[weekday_of(d)];
}

// Off and variable days both give 0, so a caller that must tell them apart has to look at the
// day's kind.
double hours_on(const Week& w, dates::Date d) {
    const Day& x = w[weekday_of(d)];
    return x.kind == FIXED ? x.hours.value_or(0.0) : 0.0;
}

double hours_on(const db::Row& emp, dates::Date d, const db::Row* company) {
    return hours_on(week(emp, company), d);
}

std::set<int> workdays(const db::Row& emp, const db::Row* company) {
    std::set<int> out;
    Week w = week(emp, company);
    for (int i = 0; i < 7; ++i)
        if (w[i].kind != OFF)
            out.insert(i);
    return out;
}

std::string dumps(const Week& w) {
    json doc = json::object();
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i].kind == FIXED)
            doc[KEYS[i]] = {{"hours", w[i].hours.value_or(0.0)}, {"kind", "fixed"}};
        else
            doc[KEYS[i]] = {{"kind", w[i].kind}};
    }
    stored_json::DumpOptions opts;
    // Sorted keys make the text depend on the week's values and not on the order in which they
    // were added.
    opts.sort_keys = true;
    return stored_json::dumps(doc, opts);
}

// Monday to Friday at 8 hours gives "0,1,2,3,4", 5 days, 8 a day and 40 a week; with Friday at 4,
// the hours per day are null and the week is 36. With a variable day no full sum exists, so
// usual_hours is the weekly figure.
nlohmann::ordered_json derived_columns(const Week& w, double usual_hours) {
    std::vector<std::string> days;
    std::optional<double> same;
    bool one_number = true;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i].kind == OFF)
            continue;
        days.push_back(std::to_string(i));
        // Such a day is already counted in days, but it rules out a single number of hours per
        // day.
        if (w[i].kind != FIXED || !w[i].hours) {
            one_number = false;
            continue;
        }
        const double h = rounding::half_even_on_binary(*w[i].hours, 4);
        if (same && *same != h)
            one_number = false;
        same = h;
    }
    json per_day = nullptr;
    if (!days.empty() && one_number && same)
        per_day = *same;
    const double per_week =
        has_variable(w) ? rounding::half_even_on_binary(usual_hours, 2) : fixed_total(w);
    return {{"work_days", text::join(days, ",")},
            {"scheduled_days_week", static_cast<double>(days.size())},
            {"scheduled_hours_day", per_day},
            {"scheduled_hours_week", per_week}};
}

// Converts a record only if its older values describe one week without contradiction. Unlike
// legacy_workdays it assumes no default days, so a blank or unreadable list gives nothing.
std::optional<std::string> from_legacy_exact(const nlohmann::ordered_json& rec) {
    std::vector<int> days;
    const std::string listed_days = text::strip(record_text(rec, "work_days"));
    std::size_t start = 0;
    while (!listed_days.empty() && start <= listed_days.size()) {
        const std::size_t comma = listed_days.find(',', start);
        const std::string piece = text::strip(listed_days.substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        auto n = numbers::read_int(piece);
        if (!n || *n < 0 || *n > 6 || piece.find('_') != std::string::npos)
            return std::nullopt;
        // Repeats are dropped because the number of days is multiplied below: "0,0,1" is two days,
        // and counting Monday twice would upset the check against the weekly hours.
        if (std::find(days.begin(), days.end(), int(*n)) == days.end())
            days.push_back(int(*n));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (days.empty())
        return std::nullopt;
    const auto per_day = record_number(rec, "scheduled_hours_day");
    const double per_week = record_number(rec, "scheduled_hours_week").value_or(0.0);
    const double per_week_days = record_number(rec, "scheduled_days_week").value_or(0.0);
    Week w;
    // Listed days with no hours at all make a variable week. Weekly hours without hours per day
    // fail the next test instead, as no split over the days is recorded.
    if ((!per_day || *per_day == 0.0) && per_week == 0.0) {
        for (int d : days)
            w[d] = {VARIABLE, std::nullopt};
        return dumps(w);
    }
    if (!per_day || !(*per_day > 0) || *per_day > 24)
        return std::nullopt;
    // parse rounds hours to two decimals, so 13.3333 would not come back unchanged. The small
    // tolerance allows for decimals that binary fractions can't hold exactly.
    if (std::fabs(*per_day * 100 - std::round(*per_day * 100)) > 1e-6)
        return std::nullopt; // more than two decimals
    // Hours times days must meet the weekly figure: 7.5 × 5 = 37.5 passes, but 13.33 × 3 = 39.99
    // against 40 does not.
    if (std::fabs(*per_day * double(days.size()) - per_week) > 0.005)
        return std::nullopt;
    if (per_week_days != 0.0 && per_week_days != double(days.size()))
        return std::nullopt;
    for (int d : days)
        w[d] = {FIXED, *per_day};
    return dumps(w);
}

} // namespace tw::schedule
