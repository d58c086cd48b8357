/*
 * Splits a line's deductions into those taken before tax, settled here, and the rest, set aside in
 * `st.post_list` for a later step. Control enters through `pretax_deductions`, which picks the
 * year-to-date reader and hands over to `pretax_deductions_with`; that resets the round's state,
 * builds a new limiter in `st.lim` and walks the deductions in list order, since each one taken
 * leaves less pay for the next. `after_tax_wants` must run after that walk, because it draws on
 * the same limiter and on the list the walk filled, and it keeps its answer until the next round
 * clears it.
 */
#include "engine/line/pretax.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/base/ytd.hpp"
#include "store/row_numbers.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

const char* const EXEMPT_FLAGS[] = {"exempt_fit",  "exempt_fica",  "exempt_futa",
                                    "exempt_suta", "exempt_state", "exempt_city"};

using db::column_text;

// A stored number, empty = 0; one that is no finite number is refused where it is read.
double column_number(const db::Row& row, std::string_view column) {
    // A missing column reads as 0 as well, so callers need no check of their own for it.
    double v = row.has(column) ? numbers::number_or_zero(db::value_json(row[column])) : 0.0;
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string(column) + " is not a finite number");
    return v;
}

// Answers a reference, which `st.dtypes` later points at, so the fallback is a static empty object
// rather than a temporary, and the tax table must outlive the line's state.
const json& deduction_types(const json& tt_doc) {
    static const json none = json::object();
    if (!tt_doc.is_object())
        return none;
    auto it = tt_doc.find("deduction_types");
    return it != tt_doc.end() && it->is_object() ? *it : none;
}

} // namespace

bool taken_on_bonus(const db::Row& deduction) {
    // A percentage follows the pay it is a share of, so it comes off a bonus too; a fixed amount
    // belongs to the regular paycheck unless it is marked. The mark is a whole number: a stray
    // 0.5 reads as 0, not ticked.
    if (column_number(deduction, "percent") != 0.0)
        return true;
    return std::trunc(column_number(deduction, "on_bonus")) != 0.0;
}

double wanted_amount(const db::Row& deduction, double base_gross) {
    const double percent = column_number(deduction, "percent");
    // A nonzero percent wins over any amount on the same row: 5 percent of a 2000.00 base asks for
    // 100.00 even if the amount column holds 30.
    if (percent != 0.0)
        return rounding::r2_share(base_gross, percent, 100.0);
    return column_number(deduction, "amount");
}

const std::vector<double>& after_tax_wants(LineState& st) {
    // Asking the limiter uses up yearly room, so the capped amounts are kept and handed out again;
    // a second pass through `cap` would count the same deductions twice. Without a limiter the
    // rounded amounts stand uncapped.
    if (!st.post_wants) {
        std::vector<double> wants;
        for (const auto& d : st.post_list) {
            const double want = r2(wanted_amount(d, st.base_gross));
            wants.push_back(
                st.lim ? st.lim->cap(column_text(d, "type"), column_text(d, "name"), want) : want);
        }
        st.post_wants = std::move(wants);
    }
    return *st.post_wants;
}

// For an unknown type `find` stops at the end, so the distance equals the length of the order and
// sorts after every listed type.
std::size_t pretax_cut_key(std::string_view type) {
    const auto it = std::find(PRETAX_CUT_ORDER.begin(), PRETAX_CUT_ORDER.end(), type);
    return static_cast<std::size_t>(it - PRETAX_CUT_ORDER.begin());
}

bool is_pretax(const json& dtypes, std::string_view type) {
    if (!dtypes.is_object())
        return false;
    auto it = dtypes.find(type);
    if (it == dtypes.end() || !it->is_object())
        return false;
    for (const char* f : EXEMPT_FLAGS) {
        auto v = it->find(f);
        if (v != it->end() && numbers::truthy(*v))
            return true;
    }
    return false;
}

void add_by_type(LineState& st, std::string_view type, double amount) {
    for (auto& [t, value] : st.by_type)
        if (t == type) {
            value = value + amount;
            return;
        }
    // Adding to 0.0 turns a negative zero into a plain one, so a new entry cannot show as -0.
    st.by_type.emplace_back(std::string(type), 0.0 + amount);
}

void pretax_deductions_with(const LineArgs& a, const RoundArgs& r, LineState& st,
                            const benefits::YtdFn& ytd_fn) {
    const json& dtypes = deduction_types(a.tt_info.data);
    st.dtypes = &dtypes;
    st.ded_lines = json::array();
    // The three entries exist from the start, in this order, even when nothing is deducted; other
    // types are appended behind them by `add_by_type`.
    st.by_type = {{"pretax_401k", 0.0}, {"pretax_125", 0.0}, {"posttax", 0.0}};
    // The pay that can be taken starts from gross after any repayment, while percentages below use
    // the gross before it.
    double remaining = st.gross;
    st.post_list.clear();
    // Amounts worked out against the previous round's limiter would be stale once a new one is
    // built below.
    st.post_wants.reset();
    st.pretax_taken.clear();
    const std::int64_t run_id =
        a.run.has("id") ? numbers::whole_number(db::value_json(a.run["id"])) : 0;
    st.lim.emplace(a.conn, a.company, st.emp, a.tt_info.data, column_text(a.run, "pay_date"),
                   run_id, ytd_fn);
    const double base_gross = st.base_gross; // before an overpayment repayment: percentages' base
    for (std::size_t i = 0; i < a.deductions.size(); ++i) {
        const db::Row& d = a.deductions[i];
        const std::string name = column_text(d, "name"), type = column_text(d, "type");
        // The check comes before the bonus skip, so an unlisted type is reported even on a bonus
        // payroll that doesn't take the deduction.
        if (!dtypes.contains(type))
            st.warnings.push_back("Deduction '" + name + "' has a type (" + type +
                                  ") that is not in the tax table - taken as an after-tax "
                                  "deduction. Fix it on the employee's page.");
        if (st.bonus_run && !taken_on_bonus(d))
            continue;
        if (!is_pretax(dtypes, type)) {
            st.post_list.push_back(d);
            continue;
        }
        const double want = st.lim->cap(type, name, r2(wanted_amount(d, base_gross)));
        const double room = r2(std::min(want, remaining));
        // Caps are keyed by position in `a.deductions`, the same index recorded in `pretax_taken`,
        // so the list must keep its order from one round to the next.
        const auto cap = r.pretax_caps.find(i);
        const double amt = r2(std::min(room, cap == r.pretax_caps.end() ? room : cap->second));
        // The limiter was asked for the full want, so what the check could not bear goes back to
        // it. With a want of 500, 300 of pay left and a cap of 200, room is 300, 200 is taken, 300
        // is given back, and `pretax_taken` records 100 as cut by the cap.
        st.lim->give_back(type, r2(want - amt));
        remaining = remaining - amt;
        add_by_type(st, type, amt);
        st.ded_lines.push_back(
            json{{"name", name}, {"type", type}, {"amount", amt}, {"wanted", want}});
        st.pretax_taken.push_back({i, type, name, amt, r2(room - amt)});
    }
    // Asked after the loop, when the limiter has already seen the employee's own pre-tax
    // deductions.
    st.er_hsa =
        st.bonus_run ? 0.0 : st.lim->employer_hsa(column_number(st.emp, "er_hsa_per_period"));
}

void pretax_deductions(const LineArgs& a, const RoundArgs& r, LineState& st) {
    if (!a.reads) {
        pretax_deductions_with(a, r, st, ytd_totals);
        return;
    }
    // the payroll's figuring read every line's deducted amounts at once
    pretax_deductions_with(
        a, r, st,
        [&a](db::Connection& conn, std::int64_t emp_id, std::string_view date,
             std::optional<std::int64_t> exclude, const std::vector<std::string>& columns) {
            // Falls back to a query of its own when the figures read ahead hold no entry for
            // exactly these arguments.
            if (auto read = a.reads->limits_ytd.find(emp_id, date, exclude, columns))
                return std::move(*read);
            return ytd_totals(conn, emp_id, date, exclude, columns);
        });
}

} // namespace tw::engine
