#include "output/stubs/stub_rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/leave/available.hpp"
#include "output/pdf/printing.hpp"

namespace tw::stubs {

namespace {

// A record of the detail counts as empty when absent, null, false, zero or empty.
bool empty_value(const json& v) {
    if (v.is_null())
        return true;
    if (v.is_string()) // a json text is no container: empty() would say false
        return v.get_ref<const std::string&>().empty();
    if (v.is_object() || v.is_array())
        return v.empty();
    if (v.is_boolean())
        return !v.get<bool>();
    return number_of(v) == 0.0;
}

bool truthy(const json& v) {
    return !empty_value(v);
}

} // namespace

double number_of(const json& v) {
    if (v.is_null())
        return 0.0;
    const auto n = numbers::read_number(v);
    return n && std::isfinite(*n) ? *n : 0.0;
}

const json& entry(const json& from, const char* key) {
    static const json none;
    if (!from.is_object())
        return none;
    const auto it = from.find(key);
    return it == from.end() ? none : *it;
}

std::string salary_row_label(const json& detail) {
    const json& prorate = entry(detail, "salary_prorate");
    if (empty_value(prorate) || truthy(entry(prorate, "override")))
        return "Salary";
    // the days are whole numbers; a fraction is cut off
    const auto whole = [&](const char* key) {
        return static_cast<long long>(std::trunc(number_of(entry(prorate, key))));
    };
    return fmt::format("Salary ({}/{} days)", whole("num"), whole("den"));
}

OvertimeRow overtime_row(double ot_hours, double ot_pay, double rate) {
    if (ot_hours == 0.0 || ot_pay == 0.0)
        return {"Overtime", Cell::money(rounding::r4_times(rate, 1.5))};
    // a rate to four places, half up as every rate (rounding::r4)
    const double ot_rate = rounding::exact(4, {ot_pay}, {ot_hours});
    std::string label = "Overtime";
    if (rate != 0.0) {
        const double m = ot_rate / rate;
        if (std::fabs(2.0 * m - std::nearbyint(2.0 * m)) < 0.01) {
            std::string times = fmt::format("{:.1f}", m);
            while (!times.empty() && times.back() == '0')
                times.pop_back();
            if (!times.empty() && times.back() == '.')
                times.pop_back();
            label += " " + times + "x";
        }
    }
    return {label, Cell::of(pdf::trim_rate(ot_rate))};
}

std::string floating_stub_text(const json& detail) {
    std::vector<std::string> parts;
    if (const json& f = entry(detail, "float_balance"); !f.is_null()) {
        const double n = rounding::r4(number_of(f));
        parts.push_back("Personal days: " + text::quantity(n, "day", {}, 4) + " left");
    }
    if (const json& b = entry(detail, "birthday_balance"); !b.is_null()) {
        const double n = number_of(b);
        parts.push_back("Birthday holiday: " + text::quantity(n, "day", {}, 4) + " left");
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : ";  ") + p;
    return out;
}

std::string vacation_stub_text(const json& detail, double accrued, double used, double balance) {
    const double start = number_of(entry(entry(detail, "vac_before"), "balance"));
    const double c = number_of(entry(detail, "corr_vac"));
    // Balances stated as they can be used in full, with parts that add up to them.
    const engine::StatedLeave told = engine::stated_leave({start, -c, accrued, used, balance});
    if (const json& unit = entry(detail, "vac_unit"); unit.is_string() && unit == "weeks") {
        const double avg = number_of(entry(entry(detail, "vac_avg"), "avg"));
        return fmt::format("Vacation: start {:.2f} wk + accrued {:.2f} wk, used {:.2f} wk, "
                           "balance {:.2f} wk (~{:.2f} hrs at {:.2f} hrs/wk)",
                           told.start, told.earned + told.adjusted, told.used, told.balance,
                           told.balance * avg, avg);
    }
    const std::string correction =
        told.adjusted == 0.0
            ? ""
            : fmt::format("  {} {:.2f} correction", told.adjusted < 0.0 ? "-" : "+",
                          std::fabs(told.adjusted));
    return fmt::format(
        "Vacation: start {:.2f}  + accrued {:.2f}  - used {:.2f}{}  = balance {:.2f}", told.start,
        told.earned, told.used, correction, told.balance);
}

std::vector<TableRow> fit_rows(const std::vector<TableRow>& rows, int max_rows,
                               const std::string& label, int n_cols) {
    const auto n = static_cast<long>(rows.size());
    if (n <= max_rows)
        return rows;
    const long first = std::max(0L, std::min(static_cast<long>(max_rows) - 2, n - 2));
    double current = 0.0, ytd = 0.0;
    const auto amount = [](const Cell& c) { return c.amount.value_or(0.0); };
    for (long i = first; i + 1 < n; ++i) {
        const auto& r = rows[static_cast<std::size_t>(i)];
        if (r.size() >= 2) {
            current += amount(r[r.size() - 2]);
            ytd += amount(r.back());
        }
    }
    std::vector<TableRow> out(rows.begin(), rows.begin() + first);
    TableRow folded{Cell::of(label)};
    for (int k = 0; k < n_cols - 3; ++k)
        folded.push_back(Cell::of(""));
    // shown amounts are cents, half up (money::r2), as every figure the stub prints
    folded.push_back(Cell::money(money::r2(current)));
    folded.push_back(Cell::money(money::r2(ytd)));
    out.push_back(std::move(folded));
    out.push_back(rows.back());
    return out;
}

} // namespace tw::stubs
