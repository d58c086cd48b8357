/*
 * Saves one group of holiday settings from a form, and keeps and restores copies of the settings
 * for payroll runs. save_settings gathers values and refusals side by side and writes a single
 * UPDATE only when nothing was refused. settings_snapshot turns a company's settings into JSON
 * text, and settings_for_run lays such text back over a company row; both rely on kept_setting to
 * decide which columns belong.
 */
#include "timekeeping/holidays/settings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/scan.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::holidays {

namespace {

// The most personal days a year, or carried over.
constexpr double MOST_DAYS = 30;

// The form's value of a field as sent; empty when it was not sent.
std::string field(const Form& form, std::string_view name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

// Any text counts as ticked, even "0"; only an empty or unsent field does not.
bool ticked(const Form& form, std::string_view name) {
    return !field(form, name).empty();
}

} // namespace

std::string_view settings_group(std::string_view setting) {
    // The birthday table is searched before the prefix is looked at, so a name listed there
    // belongs to "birthday" even if it starts with "hol_".
    if (std::find(BDAY_SETTINGS.begin(), BDAY_SETTINGS.end(), setting) != BDAY_SETTINGS.end())
        return "birthday";
    return setting.starts_with("hol_") ? "rules" : "floating";
}

// An empty result means the settings were saved. `refused` holds refusals the caller already has,
// and even one of them prevents the save, though the form is still checked in full so that all
// messages come back together.
std::vector<Refusal> save_settings(db::Connection& conn, std::int64_t company_id, const Form& form,
                                   std::string_view which, dates::Date today,
                                   const std::vector<Refusal>& refused) {
    const int this_year = int(std::chrono::year_month_day{today}.year());
    std::vector<std::pair<std::string, db::Value>> values;
    std::vector<Refusal> messages;

    // A choice outside its table falls back to the table's first key without a word: the
    // pages only ever offer the table's keys.
    for (const auto& s : SETTINGS_TEXT) {
        if (settings_group(s.name) != which)
            continue;
        const std::string sent = field(form, s.name);
        const bool known = std::any_of(s.options.begin(), s.options.end(),
                                       [&](const Option& o) { return o.key == sent; });
        values.emplace_back(s.name, std::string(known ? sent : s.options.front().key));
    }

    for (const auto& s : SETTINGS_INT) {
        if (settings_group(s.name) != which)
            continue;
        const std::string sent = text::strip(field(form, s.name));
        // "1.5" is no whole number, so it is refused, never cut to 1.
        const auto number =
            sent.empty() ? std::optional<std::int64_t>(0) : numbers::read_typed_whole(sent, true);
        if (!number) {
            messages.push_back(
                {std::string(s.name), fmt::format("{} must be a whole number.", s.label)});
            continue;
        }
        const std::int64_t whole = *number;
        // A blank arrives here as 0, so it is refused where the lowest allowed value is above 0.
        if (whole < s.lowest || whole > s.highest) {
            messages.push_back({std::string(s.name), fmt::format("{} must be from {} to {}.",
                                                                 s.label, s.lowest, s.highest)});
            continue;
        }
        values.emplace_back(s.name, whole);
    }

    // An unticked box isn't told apart from one that was not sent: both store 0. A form for a
    // group must therefore carry all the group's boxes.
    for (std::string_view s : SETTINGS_BOOL)
        if (settings_group(s) == which)
            values.emplace_back(std::string(s), std::int64_t(ticked(form, s) ? 1 : 0));

    // These two are remembered because the first year is read before the number of days, and its
    // default depends on both.
    std::optional<double> days_saved;
    bool since_saved_empty = false;
    if (which == "rules") {
        std::vector<std::string> days;
        // Stored as the ticked numbers joined by commas, such as "0,1,2,3,4".
        for (int d = 0; d <= 6; ++d)
            if (ticked(form, fmt::format("hol_day_{}", d)))
                days.push_back(std::to_string(d));
        if (days.empty())
            messages.push_back({"hol_day_0", "Tick at least one workday."});
        else
            values.emplace_back("hol_workdays", text::join(days, ","));
    } else if (which == "floating") {
        const std::string since = text::strip(field(form, "float_since"));
        if (since.empty()) {
            values.emplace_back("float_since", db::Value{});
            since_saved_empty = true;
        } else {
            // Text that is no readable number becomes -1, which fails the range test and so gets
            // the same message as a year out of range. With 2026 as this year, 2000 to 2027 pass.
            const std::int64_t year =
                scan::all_digits(since) ? numbers::read_id(since).value_or(-1) : std::int64_t(-1);
            if (year < 2000 || year > this_year + 1)
                messages.push_back(
                    {"float_since",
                     fmt::format("First year of personal days must be a year like {}.",
                                 this_year)});
            else
                values.emplace_back("float_since", year);
        }
        for (const auto& s : FLOAT_NUMBERS) {
            const std::string sent = text::strip(field(form, s.name));
            const bool is_cap = s.name == "float_carry_cap";
            // A blank cap is stored as an empty value, which differs from a typed 0, a cap of zero
            // days.
            if (sent.empty() && is_cap) {
                values.emplace_back(std::string(s.name), db::Value{}); // no cap
                continue;
            }
            // Read as every box of days is; a blank is 0.
            const auto number = quantity::read_box(
                field(form, s.name), {.unit = quantity::Unit::days, .most = MOST_DAYS});
            if (!number) {
                messages.push_back(
                    {std::string(s.name), std::string(s.label) + ": " + number.sentence});
                continue;
            }
            const double x = *number.value;
            // Doubling a half-day figure gives a whole number: 2.5 becomes 5 and passes, 2.25
            // becomes 4.5 and is refused.
            if (std::floor(x * 2) != x * 2) {
                messages.push_back(
                    {std::string(s.name),
                     fmt::format("{} must be from 0 to 30 days, in half days.", s.label)});
                continue;
            }
            values.emplace_back(std::string(s.name), x);
            if (!is_cap)
                days_saved = x;
        }
    }

    if (!refused.empty()) {
        // The caller's refusals come first, and a field it already refused does not get a second
        // message.
        std::vector<Refusal> out = refused;
        for (auto& m : messages)
            if (std::none_of(refused.begin(), refused.end(),
                             [&](const Refusal& r) { return r.field == m.field; }))
                out.push_back(std::move(m));
        return out;
    }
    if (!messages.empty())
        return messages;

    // Personal days that are turned on count from this year unless a first year was given.
    if (since_saved_empty && days_saved && *days_saved != 0)
        for (auto& [name, v] : values)
            if (name == "float_since")
                v = std::int64_t(this_year);

    std::vector<std::string> sets;
    db::Params params;
    // Names and parameters are added in step, so each ? meets its own value; the company id must
    // follow them all for the WHERE clause. The names come from the settings tables and literals,
    // while the form supplies values only.
    for (auto& [name, v] : values) {
        sets.push_back(name + "=?");
        params.push_back(std::move(v));
    }
    params.emplace_back(company_id);
    db::Transaction tx(conn);
    tx.execute("UPDATE companies SET " + text::join(sets, ", ") + " WHERE id=?", params);
    tx.commit();
    return {};
}

namespace {

// A setting column needs one of these prefixes to be included in a snapshot.
bool kept_setting(std::string_view column) {
    return column.starts_with("hol_") || column.starts_with("float_");
}

} // namespace

std::string settings_snapshot(const db::Row& company) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < company.size(); ++i)
        if (kept_setting(company.columns()[i]))
            out[company.columns()[i]] = db::value_json(company[i]);
    return out.dump();
}

db::Row settings_for_run(const db::Row& company, const db::Row& run) {
    // Only a run that replaces another uses kept settings; other runs get the company's current
    // ones.
    if (db::number_or_zero(run, "replaces_run_id") == 0 || !run.has("hol_settings"))
        return company;
    nlohmann::json kept;
    try {
        kept = stored_json::loads(db::column_text(run, "hol_settings"));
    } catch (const std::exception&) {
        return company; // nothing readable kept: the company's own settings
    }
    if (!kept.is_object())
        return company;
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < company.size(); ++i) {
        const std::string& column = company.columns()[i];
        const auto it = kept.find(column);
        // A setting absent from the kept text retains the company's current value, and other
        // columns are never taken from it. Integers are tested before numbers in general, since an
        // integer passes both tests and would come back as a double. A kept null, or a type not
        // listed here, becomes an empty value.
        if (it == kept.end() || !kept_setting(column))
            values.push_back(company[i]);
        else if (it->is_number_integer())
            values.emplace_back(it->get<std::int64_t>());
        else if (it->is_number())
            values.emplace_back(it->get<double>());
        else if (it->is_string())
            values.emplace_back(it->get<std::string>());
        else
            values.emplace_back();
    }
    // The new row has its own copy of the column names, with one value per column in the same
    // order; the company row passed in is unchanged.
    return db::Row(std::make_shared<std::vector<std::string>>(company.columns()),
                   std::move(values));
}

} // namespace tw::holidays
