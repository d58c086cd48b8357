#include "engine/timebank.hpp"

#include <algorithm>

#include "core/rounding.hpp"
#include "engine/line_format.hpp"

namespace tw::timebank {
namespace {

using rounding::r2;
using rounding::r4;
namespace lf = engine::line_format;

std::string run_type_of(const db::Row& run) {
    std::string t = lf::text(run, "run_type");
    return t.empty() ? "regular" : t;
}

} // namespace

bool saving(const db::Row& company, const db::Row& emp, const std::string& pay_date) {
    const std::string mode = lf::text(emp, "tb_mode");
    const std::string consent = lf::text(emp, "tb_consent_date");
    // nothing is saved before the employee's signed consent
    return lf::flag(company, "feature_time_bank") && (mode == "hours" || mode == "dollars") &&
           lf::number(emp, "tb_per_check") > 0 && !consent.empty() &&
           consent <= pay_date.substr(0, 10);
}

Balance balance(db::Connection& conn, std::int64_t employee_id, const std::string& pay_date,
                std::optional<std::int64_t> exclude_run_id) {
    std::string sql = "SELECT pl.tb_in, pl.tb_in_hours, pl.tb_in_rate, pl.tb_out, r.pay_date"
                      " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id"
                      " WHERE pl.employee_id = ? AND r.status = 'final'"
                      " AND (COALESCE(pl.tb_in, 0) <> 0 OR COALESCE(pl.tb_out, 0) <> 0)"
                      " AND r.pay_date <= ?";
    db::Params params{employee_id, pay_date.substr(0, 10)};
    if (exclude_run_id && *exclude_run_id != 0) {
        sql += " AND r.id <> ?";
        params.push_back(*exclude_run_id);
    }
    sql += " ORDER BY r.pay_date, r.id";
    Balance b;
    double taken = 0.0;
    for (const auto& row : conn.query(sql, params)) {
        const double amt = lf::number(row, "tb_in");
        if (amt > 0)
            b.layers.push_back(Layer{lf::text(row, "pay_date"), amt, lf::number(row, "tb_in_rate"),
                                     lf::number(row, "tb_in_hours")});
        taken += lf::number(row, "tb_out");
    }
    double left = taken;
    std::vector<Layer> kept;
    for (Layer l : b.layers) {
        const double use = std::min(left, l.amount);
        if (use > 0) {
            l.hours = r4(l.hours * (l.amount - use) / l.amount);
            l.amount = r2(l.amount - use);
            left = r2(left - use);
        }
        if (l.amount > 0.004)
            kept.push_back(l);
    }
    b.layers = std::move(kept);
    double amount = 0.0, hours = 0.0;
    for (const auto& l : b.layers) {
        amount += l.amount;
        hours += l.hours;
    }
    b.amount = r2(amount);
    b.hours = r2(hours);
    return b;
}

std::vector<Layer> balance_after_taking(const std::vector<Layer>& layers, double dollars) {
    double left = dollars;
    std::vector<Layer> out;
    for (const Layer& l : layers) {
        const double use = std::min(l.amount, left);
        left = left - use;
        if (l.amount - use > 0.004) {
            Layer k = l;
            k.amount = r2(l.amount - use);
            k.hours = r4(l.hours * (l.amount - use) / l.amount);
            out.push_back(k);
        }
    }
    return out;
}

std::pair<double, double> dollars_for_hours(const std::vector<Layer>& layers, double hours) {
    double want = hours, dollars = 0.0, got = 0.0;
    for (const Layer& l : layers) {
        if (want <= 0.000000001)
            break;
        if (l.hours <= 0 || l.rate <= 0)
            continue;
        const double h = std::min(l.hours, want);
        dollars += std::min(l.amount, h * l.rate);
        got += h;
        want -= h;
    }
    return {r2(dollars), r4(got)};
}

double hours_for_dollars(const std::vector<Layer>& layers, double dollars) {
    double left = dollars, hours = 0.0;
    for (const Layer& l : layers) {
        if (left <= 0.004)
            break;
        const double use = std::min(l.amount, left);
        if (l.amount > 0)
            hours += l.hours * use / l.amount;
        left -= use;
    }
    return r4(hours);
}

bool final_check(const db::Row& emp, const db::Row& run) {
    const std::string term = lf::text(emp, "term_date");
    if (term.empty())
        return false;
    const std::string start = lf::text(run, "period_start"), end = lf::text(run, "period_end");
    return (start <= term && term <= end) || term < start;
}

bool last_check_of_year(const db::Row& company, const db::Row& run) {
    if (run_type_of(run) != "regular")
        return false;
    const std::string pay = lf::text(run, "pay_date").substr(0, 10);
    if (pay.size() < 10 || pay.substr(5, 2) != "12")
        return false;
    const int day = std::stoi(pay.substr(8, 2));
    std::string freq = lf::text(company, "pay_frequency");
    if (freq.empty())
        freq = "weekly";
    if (freq == "monthly")
        return true;
    if (freq == "semimonthly")
        return day > 15;
    // December has 31 days: the next payday is in January when it falls past the 31st
    return day + (freq == "biweekly" ? 14 : 7) > 31;
}

std::optional<ForLine> for_line_from(const Balance& before, const db::Row& company,
                                     const db::Row& emp, const db::Row& run, const db::Row& inp,
                                     double room) {
    if (run_type_of(run) != "regular")
        return std::nullopt;
    const bool saves = saving(company, emp, lf::text(run, "pay_date"));
    if (!saves && before.amount <= 0)
        return std::nullopt;
    ForLine out;
    engine::TimeBank& t = out.bank;
    t.before = before.amount;
    t.before_hours = before.hours;
    // the final paycheck wins over the year's last
    const char* reason = nullptr;
    if (before.amount > 0)
        reason = final_check(emp, run)              ? "final paycheck"
                 : last_check_of_year(company, run) ? "last paycheck of the year"
                                                    : nullptr;
    const bool whole = reason != nullptr;
    if (saves && !whole) {
        const double rate = lf::number(emp, "hourly_rate");
        const double per = lf::number(emp, "tb_per_check");
        double want, hours;
        if (lf::text(emp, "tb_mode") == "hours") {
            want = r2(per * rate);
            hours = per;
            if (rate <= 0) {
                std::string name = lf::text(emp, "first_name");
                out.warnings.push_back(lf::cformat(
                    "Time bank: nothing put in - %s has no hourly rate to figure %g hours at.",
                    name.empty() ? "the employee" : name.c_str(), per));
                want = 0.0;
            }
        } else {
            want = r2(per);
            hours = rate > 0 ? r4(per / rate) : 0.0;
        }
        const double amt = r2(std::max(0.0, std::min(want, room)));
        if (want - amt > 0.004) {
            out.warnings.push_back(lf::cformat("Time bank: only $%.2f of $%.2f put in - not "
                                               "enough net pay left after taxes and deductions.",
                                               amt, want));
            hours = want != 0 ? r4(hours * amt / want) : 0.0;
        }
        t.in = amt;
        t.in_hours = amt > 0 ? hours : 0.0;
        t.in_rate = rate;
    }
    if (whole) {
        t.out = before.amount;
        t.out_hours = before.hours;
        t.why = std::string("The whole time bank is paid out on the ") + reason + ".";
    } else if (before.amount > 0) {
        double dollars = 0.0, hours = 0.0;
        if (lf::number(inp, "tb_take_all") != 0) {
            dollars = before.amount;
            hours = before.hours;
            t.why = "The employee took the whole time bank.";
        } else {
            const double th = lf::number(inp, "tb_take_hours");
            const double td = lf::number(inp, "tb_take_amount");
            if (th > 0) {
                auto [d, h] = dollars_for_hours(before.layers, th);
                if (th - h > 0.000001)
                    out.warnings.push_back(
                        lf::cformat("Time bank: only %g of the %g hours asked for are in the bank.",
                                    rounding::half_even_on_binary(h, 2), th));
                dollars = d;
                hours = h;
            }
            if (td > 0) {
                const double rest = r2(before.amount - dollars);
                const double d = r2(std::min(td, rest));
                if (td - d > 0.004)
                    out.warnings.push_back(lf::cformat(
                        "Time bank: only $%.2f of the $%.2f asked for is in the bank.", d, td));
                const auto left = balance_after_taking(before.layers, dollars);
                hours = r4(hours + hours_for_dollars(left, d));
                dollars = r2(dollars + d);
            }
        }
        t.out = r2(dollars);
        t.out_hours = r4(hours);
    }
    t.after = r2(before.amount + t.in - t.out);
    t.after_hours = r2(std::max(0.0, before.hours + t.in_hours - t.out_hours));
    if (t.in == 0 && t.out == 0 && t.before == 0)
        return std::nullopt;
    return out;
}

std::optional<ForLine> for_line(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const db::Row& run, const db::Row& inp, double room) {
    if (run_type_of(run) != "regular")
        return std::nullopt;
    std::optional<std::int64_t> run_id;
    if (run.has("id") && !run.is_null("id"))
        run_id = run.integer("id");
    return for_line_from(balance(conn, lf::id_of(emp), lf::text(run, "pay_date"), run_id), company,
                         emp, run, inp, room);
}

} // namespace tw::timebank
