/*
 * Turns the record of what was copied from an earlier payroll into stored JSON text and back, and
 * helps fit copied hours to a period cut into different workweeks. copied_text and copied_info are
 * a pair: a key written by one must be read by the other under the same name and type. seg_shape
 * describes how a period is cut, split_like_schedule spreads a total over its pieces, and
 * split_note and time_off_words supply wording. Nothing here queries the database or keeps state
 * between calls.
 */
#include "engine/copy_last.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;

// Copied hours and tips keep two places, rounded on the binary value as the pre-fill is.
double round2(double x) {
    return rounding::half_even_on_binary(x, 2);
}

// NaN and infinity are turned away along with non-numbers, so a damaged record can't carry them
// into later sums.
std::optional<double> finite_number(const json& v) {
    if (!v.is_number() || v.is_boolean())
        return std::nullopt;
    double d = v.get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// One bad element drops the whole list, since skipping it would shift the later figures to other
// positions: [8, "x", 4] gives nothing, not [8, 4]. An empty array gives an empty list, which is
// not the same as nothing.
std::optional<std::vector<double>> number_list(const json& v) {
    if (!v.is_array())
        return std::nullopt;
    std::vector<double> out;
    for (const auto& e : v) {
        auto d = finite_number(e);
        if (!d)
            return std::nullopt;
        out.push_back(*d);
    }
    return out;
}

} // namespace

// An unset optional leaves its key out, so copied_info reads it back as unset rather than as 0 or
// empty text.
std::string copied_text(const Copied& c) {
    json o = json::object();
    o["run"] = c.run;
    o["pay_date"] = c.pay_date;
    if (c.note)
        o["note"] = *c.note;
    if (c.hours) {
        json arr = json::array();
        for (double h : *c.hours)
            arr.push_back(h);
        o["hours"] = arr;
    }
    if (c.off)
        o["off"] = {{"hours", c.off->hours}, {"kinds", c.off->kinds}};
    if (c.tips_cash)
        o["tips_cash"] = *c.tips_cash;
    if (c.tips_charged)
        o["tips_charged"] = *c.tips_charged;
    return stored_json::dumps(o);
}

// Reads field by field: a missing or mistyped key leaves that field at its default and the others
// still count.
std::optional<Copied> copied_info(const db::Row& input) {
    if (!input.has("copied"))
        return std::nullopt;
    const db::Value& v = input["copied"];
    const auto* s = std::get_if<std::string>(&v);
    if (!s || s->empty())
        return std::nullopt;
    json o;
    try {
        o = stored_json::loads(*s, 16);
    } catch (const std::exception&) {
        return std::nullopt; // an unreadable record counts as nothing copied
    }
    if (!o.is_object())
        return std::nullopt;
    Copied c;
    if (auto it = o.find("run"); it != o.end() && it->is_number_integer())
        c.run = it->get<std::int64_t>();
    if (auto it = o.find("pay_date"); it != o.end() && it->is_string())
        c.pay_date = it->get<std::string>();
    if (auto it = o.find("note"); it != o.end() && it->is_string())
        c.note = it->get<std::string>();
    if (auto it = o.find("hours"); it != o.end())
        c.hours = number_list(*it);
    // Kept only with finite hours. A missing "kinds" counts as an empty list, but a "kinds" that
    // is no array drops the whole entry.
    if (auto it = o.find("off"); it != o.end() && it->is_object()) {
        auto hours = it->contains("hours") ? finite_number((*it)["hours"]) : std::nullopt;
        const json kinds = it->value("kinds", json::array());
        if (hours && kinds.is_array()) {
            CopiedOff off{*hours, {}};
            for (const auto& k : kinds)
                if (k.is_string())
                    off.kinds.push_back(k.get<std::string>());
            c.off = off;
        }
    }
    if (auto it = o.find("tips_cash"); it != o.end())
        c.tips_cash = finite_number(*it);
    if (auto it = o.find("tips_charged"); it != o.end())
        c.tips_charged = finite_number(*it);
    return c;
}

// Both ends of a piece count, hence the + 1: a last day 6 days after the first makes 7. Periods on
// different dates compare equal when their pieces match in length and starting weekday.
std::vector<std::pair<int, int>> seg_shape(const std::vector<Piece>& pieces) {
    std::vector<std::pair<int, int>> out;
    for (const auto& [first, last] : pieces)
        out.push_back({static_cast<int>((last - first).count()) + 1, weekday(first)});
    return out;
}

// The wording follows the fixed order below, not the order or repeats in `kinds`: vacation, sick
// and unpaid give "sick and vacation time and unpaid time off".
std::string time_off_words(const std::vector<std::string>& kinds) {
    auto has = [&](const char* k) {
        return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
    };
    std::vector<std::string> paid;
    for (const char* k : {"sick", "vacation", "holiday"})
        if (has(k))
            paid.push_back(k);
    std::string words;
    if (paid.size() >= 2) {
        std::string last = paid.back();
        paid.pop_back();
        words = text::join(paid, ", ") + " and " + last;
    } else if (paid.size() == 1) {
        words = paid[0];
    }
    if (has("unpaid"))
        return words.empty() ? "unpaid time off" : words + " time and unpaid time off";
    return words + " time";
}

// Weights come from the schedule, else from the full-time hours, else are equal; `pieces` matters
// only for the equal split. A zero sum is replaced before it could become the divisor.
std::vector<double> split_like_schedule(double total, const std::vector<double>& schedule,
                                        const std::vector<double>& full_time, std::size_t pieces) {
    auto sum = [](const std::vector<double>& v) {
        double s = 0.0;
        for (double x : v)
            s += x;
        return s;
    };
    std::vector<double> weights = schedule;
    if (sum(weights) == 0.0)
        weights = full_time;
    if (sum(weights) == 0.0)
        weights.assign(pieces, 1.0);
    const double whole = sum(weights);
    std::vector<double> vals;
    for (double w : weights)
        vals.push_back(round2(total * w / whole));
    if (!vals.empty()) {
        double others = 0.0;
        for (std::size_t i = 0; i + 1 < vals.size(); ++i)
            others += vals[i];
        // The last piece takes what rounding left over, so the pieces add up to the total: 10
        // hours over three equal weights give 3.33, 3.33 and 3.34.
        vals.back() = round2(total - others);
    }
    return vals;
}

std::string split_note(std::int64_t old_run, int old_days, int old_pieces, int new_days,
                       int new_pieces, double total) {
    return fmt::format("Payroll #{} had different workweeks ({} day{} in {} piece{}; this one {} "
                       "in {}), so its {:.2f} hours worked were split over this period's "
                       "workweeks like the schedule. Check them.",
                       old_run, old_days, old_days == 1 ? "" : "s", old_pieces,
                       old_pieces == 1 ? "" : "s", new_days, new_pieces, total);
}

} // namespace tw::engine
