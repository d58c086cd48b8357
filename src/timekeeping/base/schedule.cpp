/*
 * Turns an employee row, a stored text or a posted form into a seven-day week and answers
 * questions about hours from it. Questions about an employee go first to explicit_week, which
 * parses the saved text, and fall back to the four older columns through legacy_per_day and
 * legacy_workdays. In the other direction, from_form builds a week from a page, dumps makes the
 * text to store, and derived_columns gives the older columns that go with it. The
 * from_legacy_exact functions and convert_all move a record from the older columns to a saved
 * week, and give up wherever an answer would change. Apart from convert_all, which updates rows,
 * nothing here touches the database.
 */
#include "timekeeping/base/schedule.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"

namespace tw::schedule {
namespace {

using json = nlohmann::ordered_json;

// A loose value read as a number; 0 when it can't be read (non-finite values included).
double num(const json& v) {
    // JSON true and false are not numbers to the library, so without this branch a stored true
    // would read as 0.
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    if (!v.is_number() && !v.is_string())
        return 0.0;
    auto n = numbers::read_number(v);
    return n && std::isfinite(*n) ? *n : 0.0;
}

// A column the query didn't select reads as null, the same as one stored null, so callers may pass
// rows with fewer columns.
json field(const db::Row& row, const char* column) {
    return row.has(column) ? db::value_json(row[column]) : json(nullptr);
}

// Missing, null, unreadable and a real 0 all come out as 0 here, so callers take 0 to mean "not
// set".
double num_field(const db::Row& row, const char* column) {
    return num(field(row, column));
}

std::string text_field(const db::Row& row, const char* column) {
    const json v = field(row, column);
    if (v.is_null())
        return "";
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// ISO weekdays run from 1 (Monday) to 7 (Sunday); taking 1 off gives the index into Week, KEYS and
// NAMES.
int weekday_of(dates::Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
}

// Weekday numbers joined by commas; empty when any piece is not a whole number.

// Hours per day from the older columns: the typed hours a day, else hours a week over workdays a
// week (4 places), else nothing.
std::optional<double> per_day_of(const json& day, const json& week_hours, const json& days) {
    // A typed 0 or unreadable hours a day doesn't end the search: it falls through to the weekly
    // figures below. With 40 hours over 3 days the result is 13.3333, and with either weekly
    // figure at 0 there is none.
    if (!day.is_null() && !(day.is_string() && day.get<std::string>().empty())) {
        double d = num(day);
        if (d > 0)
            return d;
    }
    const double wk = num(week_hours);
    const double n = num(days);
    if (wk > 0 && n > 0)
        return rounding::half_even_on_binary(wk / n, 4);
    return std::nullopt;
}

std::string text_of(const json& v) {
    if (v.is_null())
        return "";
    return v.is_string() ? v.get<std::string>() : stored_json::dumps(v);
}

// The ticked weekdays 0 to 6 of a Work days text, numbers outside them dropped; nothing when a
// piece is not a whole number or no weekday is left.
std::optional<std::set<int>> ticked_days(const std::string& text) {
    // Stricter than day_numbers, because the result gets stored: "0,,2" gives Monday and Wednesday
    // and "5,9" gives Saturday alone, but "0,x" or "7" gives nothing.
    std::set<int> out;
    std::size_t start = 0;
    // The bound includes text.size() so that a trailing comma leads to one last empty piece, which
    // is skipped, and not to a read past the end.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string piece = text::strip(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) {
            auto n = numbers::read_id(piece);
            if (!n || piece.find('_') != std::string::npos)
                return std::nullopt;
            if (*n >= 0 && *n <= 6)
                out.insert(static_cast<int>(*n));
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// The stored week that answers every question as the four older columns do, or nothing.
std::optional<std::string> exact_week(const json& work_days, const json& day,
                                      const json& week_hours, const json& days_week) {
    const std::string listed = text::strip(text_of(work_days));
    // With no work days of their own, the employee follows the company's days or Monday to Friday
    // in legacy_workdays. A stored week would freeze that choice, so none is made.
    if (listed.empty())
        return std::nullopt;
    const auto days = ticked_days(listed);
    if (!days)
        return std::nullopt;
    const std::optional<double> hpd = per_day_of(day, week_hours, days_week);
    const double wk = num(week_hours);
    const double n_week = num(days_week);
    const double ticked = static_cast<double>(days->size());
    Week w;
    if (!hpd) {
        if (wk > 0)
            return std::nullopt; // weekly hours that no day would carry
        for (int d : *days)
            w[d] = {VARIABLE, std::nullopt};
        return dumps(w);
    }
    const double hours = rounding::half_even_on_binary(*hpd, 2);
    // parse turns set hours outside this range into a variable day, so such a week would not read
    // back as it was written.
    if (!(*hpd > 0) || *hpd > 24)
        return std::nullopt;
    // Weeks are stored with two decimals. 40 hours over 3 days is 13.3333 a day, which would
    // become 13.33 and change what per_day answers.
    if (std::fabs(hours - *hpd) > 1e-9)
        return std::nullopt; // more than two decimals
    // per_week answers from the column before the conversion and from the sum of the days after
    // it, so both must agree: 8 hours on 5 days needs 40 in the column, and an unset weekly figure
    // fails too.
    if (std::fabs(*hpd * ticked - wk) > 0.005)
        return std::nullopt; // the days don't add up to the week
    // When the two counts differ, week() makes the days variable while per_day still gives hours,
    // and no single stored week can say both. A count of 0 means not set and is let through.
    if (n_week != 0 && std::fabs(n_week - ticked) > 1e-9)
        return std::nullopt;
    for (int d : *days)
        w[d] = {FIXED, hours};
    return dumps(w);
}

} // namespace

// A record's text: strings as they are, other values as stored JSON text, null as "".
std::string record_text(const json& rec, const char* key) {
    // find answers end() for a missing key, and also when rec isn't an object, so neither case
    // throws.
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return "";
    return it->is_string() ? it->get<std::string>() : stored_json::dumps(*it);
}

// A record's number; nothing for null, empty or unreadable values.
std::optional<double> record_number(const json& rec, const char* key) {
    // Unlike num, this keeps a stored 0 apart from no number at all.
    auto it = rec.find(key);
    if (it == rec.end() || it->is_null())
        return std::nullopt;
    if (it->is_string() && text::strip(it->get<std::string>()).empty())
        return std::nullopt;
    auto v = numbers::read_number(*it);
    if (v && !std::isfinite(*v))
        return std::nullopt;
    return v;
}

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
    // One known weekday key is enough to make the text a saved week, and the days left out are
    // then off. An object with none of them isn't a week, so the caller falls back to the older
    // columns.
    bool any = false;
    for (const char* key : KEYS)
        any = any || doc.contains(key);
    if (!any)
        return std::nullopt;
    Week w;
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
        const json d =
            doc.contains(KEYS[i]) && doc[KEYS[i]].is_object() ? doc[KEYS[i]] : json::object();
        std::string kind = OFF;
        if (d.contains("kind") && d["kind"].is_string()) {
            const std::string k = d["kind"].get<std::string>();
            if (k == OFF || k == FIXED || k == VARIABLE)
                kind = k;
        }
        if (kind == FIXED) {
            // Rounding comes before the range test: 24.004 becomes 24 and is kept, while 0.004
            // becomes 0. Hours that fail leave the day variable and not off, so it still counts as
            // a workday.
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

std::optional<double> legacy_per_day(const db::Row& emp) {
    return per_day_of(field(emp, "scheduled_hours_day"), field(emp, "scheduled_hours_week"),
                      field(emp, "scheduled_days_week"));
}

std::optional<std::set<int>> day_numbers(std::string_view text) {
    std::set<int> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string piece = text::strip(
            text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!piece.empty()) {
            auto n = numbers::read_id(piece);
            // The limits protect the cast to int below. Numbers outside 0 to 6 are kept here, and
            // text with nothing but commas gives an empty set and not a failure.
            if (!n || *n < INT_MIN || *n > INT_MAX)
                return std::nullopt;
            out.insert(static_cast<int>(*n));
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

std::set<int> legacy_workdays(const db::Row& emp, const db::Row* company) {
    std::string t = text::strip(text_field(emp, "work_days"));
    // A company row with no columns counts as no company. The company's days step in only when the
    // employee's text is blank; text that can't be read goes straight to Monday to Friday below.
    if (t.empty() && company && company->size() > 0)
        t = text::strip(text_field(*company, "hol_workdays"));
    if (t.empty())
        t = "0,1,2,3,4";
    auto out = day_numbers(t);
    if (!out || out->empty())
        return {0, 1, 2, 3, 4};
    return *out;
}

Week week(const db::Row& emp, const db::Row* company) {
    if (auto saved = explicit_week(emp))
        return *saved;
    std::optional<double> per = legacy_per_day(emp);
    std::set<int> days = legacy_workdays(emp, company);
    double per_week_days = num_field(emp, "scheduled_days_week");
    // Hours per day are trusted only if the count of workdays agrees with the days listed. With 8
    // hours, 4 days a week and "0,1,2,3,4", all five days become variable. A count of 0 is taken
    // as not set and doesn't clear the hours.
    if (per && per_week_days != 0 &&
        std::fabs(per_week_days - static_cast<double>(days.size())) > 1e-9)
        per.reset();
    Week w;
    for (int i = 0; i < 7; ++i) {
        if (!days.count(i))
            continue;
        if (per)
            w[i] = {FIXED, rounding::half_even_on_binary(*per, 2)};
        else
            w[i] = {VARIABLE, std::nullopt};
    }
    return w;
}

// A week with no workdays gives nothing, as does one variable day among set ones. Three days of
// 10, 10 and 4 hours give nothing either.
std::optional<double> uniform(const Week& w) {
    std::optional<double> one;
    bool any = false;
    for (const Day& d : w) {
        if (d.kind == OFF)
            continue;
        if (d.kind == VARIABLE)
            return std::nullopt;
        // Rounding both sides to the same places lets the exact comparison below ignore tiny
        // binary differences.
        double h = rounding::half_even_on_binary(d.hours.value_or(0.0), 4);
        if (any && h != *one)
            return std::nullopt;
        one = h;
        any = true;
    }
    return one;
}

// On the older columns this may differ slightly from week(): it keeps four decimals (13.3333 where
// the week has 13.33) and doesn't compare the count of workdays with the days listed.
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

// Variable days add nothing, so the sum is the whole week only when there are none; per_week and
// derived_columns both check has_variable before using it.
double fixed_total(const Week& w) {
    double total = 0.0;
    for (const Day& d : w)
        if (d.kind == FIXED)
            total += d.hours.value_or(0.0);
    return rounding::half_even_on_binary(total, 2);
}

// A saved week with a variable day can't be summed, so the weekly column answers for it, as it
// does for an employee with no saved week. derived_columns fills that column from the usual hours.
double per_week(const db::Row& emp) {
    if (auto saved = explicit_week(emp); saved && !has_variable(*saved))
        return fixed_total(*saved);
    return num_field(emp, "scheduled_hours_week");
}

// True both for hours that differ by day and for no schedule at all; days_message tells the two
// apart.
bool ambiguous(const db::Row& emp) {
    return !per_day(emp).has_value();
}

// Wider than per_day: days of 10, 10 and 4 hours count as a schedule though they have no single
// figure. A saved week of variable days alone doesn't count.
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
    // The second test catches a saved week of variable days alone, for which has_schedule is
    // false. Whether the days are really ambiguous isn't checked here, so the caller must ask
    // ambiguous first.
    if (has_schedule(emp) || (saved && has_variable(*saved)))
        return "Hours differ by day for " + name +
               ". Enter hours, or record the days on the call-in calendar.";
    return "No schedule is set for " + name +
           ", so days can't be turned into hours. Enter hours, or set the schedule on the "
           "employee's page.";
}

// Builds the whole week again on each call, parsing the saved text; a loop over dates should make
// the week once and use the hours_on that takes it.
Day day(const db::Row& emp, dates::Date d, const db::Row* company) {
    return week(emp, company)[weekday_of(d)];
}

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

// All seven days are written, off days included. A fixed day without hours is written as 0, which
// parse reads back as variable, so a week that from_form found problems in must not be stored.
std::string dumps(const Week& w) {
    json doc = json::object();
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i].kind == FIXED)
            doc[KEYS[i]] = {{"hours", w[i].hours.value_or(0.0)}, {"kind", "fixed"}};
        else
            doc[KEYS[i]] = {{"kind", w[i].kind}};
    }
    stored_json::DumpOptions opts;
    // The ordered JSON type would otherwise keep the Monday-first order in which the keys were
    // added.
    opts.sort_keys = true;
    return stored_json::dumps(doc, opts);
}

FormWeek from_form(const FormField& field, std::string_view prefix) {
    FormWeek out;
    for (int i = 0; i < 7; ++i) {
        std::string kind = field(fmt::format("{}_kind_{}", prefix, i));
        // A kind that wasn't posted or isn't known becomes off without a sentence.
        if (kind != FIXED && kind != VARIABLE && kind != OFF)
            kind = OFF;
        out.week[i] = {kind, std::nullopt};
        // Read as every box of hours is, whatever the day's kind, so nothing typed is dropped
        // unread; only a day of set hours keeps them, and hours typed for another day are
        // refused beside their box.
        const std::string name = fmt::format("{}_hours_{}", prefix, i);
        const std::string typed = field(name);
        // Text over 400 characters is never treated as blank, even if it is all spaces, so it goes
        // on to be judged as something typed.
        const bool blank = typed.size() <= 400 && text::strip(typed).empty();
        const auto read =
            quantity::read_box(typed, {.unit = quantity::Unit::hours, .most = 24, .cents = true});
        auto refuse = [&](std::string sentence) {
            // The sentence is copied here and moved on the next line; swapping the two would put
            // an empty sentence in problems.
            out.problems.push_back(sentence);
            out.boxes.emplace_back(name, std::move(sentence));
        };
        // Comes before the check of the kind, so unreadable text is refused on an off or variable
        // day as well.
        if (!blank && !read) {
            refuse(std::string(NAMES[i]) + " set hours: " + read.sentence);
            continue;
        }
        if (kind != FIXED) {
            // Hours typed for a day that takes none would be dropped while the page says saved.
            if (!blank)
                refuse(std::string(NAMES[i]) + " set hours: only a day of Set hours takes hours " +
                       "(choose Set hours, or clear the box).");
            continue;
        }
        // A blank box or a typed 0 on a day of set hours is refused, and the day keeps its fixed
        // kind with no hours. Hours above 24 were already stopped by the limit given to read_box.
        if (!blank && *read.value > 0)
            out.week[i].hours = *read.value;
        else
            refuse(std::string(NAMES[i]) +
                   ": set hours must be more than 0 and at most 24 (or choose Variable hours or "
                   "Off).");
    }
    return out;
}

// Monday to Thursday at 10 hours gives "0,1,2,3", 4 days, 10 a day and 40 a week. If Thursday
// varies, the hours per day are null and the weekly figure is usual_week, which reads as 0 when
// null or unreadable; with no variable day usual_week is ignored.
nlohmann::ordered_json derived_columns(const Week& w, const nlohmann::ordered_json& usual_week) {
    std::vector<std::string> days;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (w[i].kind != OFF)
            days.push_back(std::to_string(i));
    const std::optional<double> same = uniform(w);
    const double per_week =
        has_variable(w) ? rounding::half_even_on_binary(num(usual_week), 2) : fixed_total(w);
    return {{"work_days", text::join(days, ",")},
            {"scheduled_days_week", static_cast<double>(days.size())},
            {"scheduled_hours_day", same ? json(*same) : json(nullptr)},
            {"scheduled_hours_week", per_week}};
}

std::optional<std::string> from_legacy_exact(const nlohmann::ordered_json& rec) {
    // value() throws on JSON that isn't an object, so this test must come first. Missing keys then
    // read as null.
    if (!rec.is_object())
        return std::nullopt;
    auto get = [&](const char* key) { return rec.value(key, json(nullptr)); };
    return exact_week(get("work_days"), get("scheduled_hours_day"), get("scheduled_hours_week"),
                      get("scheduled_days_week"));
}

std::optional<std::string> from_legacy_exact(const db::Row& emp) {
    return exact_week(field(emp, "work_days"), field(emp, "scheduled_hours_day"),
                      field(emp, "scheduled_hours_week"), field(emp, "scheduled_days_week"));
}

// Takes only rows whose week is null or empty, so a saved text is never overwritten, even one that
// parse can't read. Running it again looks only at the employees still without a week.
int convert_all(db::Connection& conn) {
    // Stored values as they are: nothing sealed is opened to read four schedule columns.
    const db::Rows rows =
        conn.query_stored("SELECT * FROM employees WHERE COALESCE(week_schedule,'')=''");
    int changed = 0;
    for (const db::Row& row : rows) {
        const auto text = from_legacy_exact(row);
        // Employees whose columns have no exact week are left as they are, and week() goes on
        // reading their older columns.
        if (!text || text->empty())
            continue;
        conn.execute("UPDATE employees SET week_schedule=? WHERE id=?", {*text, row.integer("id")});
        changed += conn.changes();
    }
    return changed;
}

std::string describe(const Week& w) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i].kind == OFF)
            continue;
        // Three letters are enough to tell the days apart. The g format below drops trailing
        // zeros, so 10.0 shows as "10 h" and 7.5 as "7.5 h".
        const std::string name = std::string(NAMES[i]).substr(0, 3);
        // A set-hours day always has hours here; without them it reads as 0 rather than failing.
        parts.push_back(w[i].kind == FIXED
                            ? fmt::format("{} {:g} h", name, w[i].hours.value_or(0.0))
                            : name + " variable");
    }
    return parts.empty() ? "no workdays" : text::join(parts, ", ");
}

} // namespace tw::schedule
