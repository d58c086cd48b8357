/*
 * Keeps a bank of after-tax pay per employee, figured afresh from the deposits and payouts on
 * finished payroll lines instead of from a stored balance. The lines are read in pay date order,
 * balance_of turns them into layers of dollars, hours and rate, and payouts use up the oldest
 * layer first. for_line reads the bank without the payroll being figured, holds back what
 * later-dated payrolls already paid out, and passes the rest to for_line_from, which decides the
 * deposit and payout of one paycheck. The other functions answer questions about the same lines:
 * the ledger, overdrawn banks, money owed to people who left, and the stub text. Dollar amounts of
 * 0.004 or less are treated as nothing throughout.
 */
#include "engine/rules/timebank.hpp"

#include <algorithm>
#include <cmath>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/line_format.hpp"
#include "engine/base/paygroups.hpp"
#include "store/id_lists.hpp"

namespace tw::timebank {
namespace {

using rounding::r2;
using rounding::r4;
namespace lf = engine::line_format;

// An empty run type counts as regular, the only type that moves time bank money.
std::string run_type_of(const db::Row& run) {
    std::string t = lf::text(run, "run_type");
    return t.empty() ? "regular" : t;
}

// A stored number; empty, null, missing or unreadable reads 0.
double stored_number(const db::Row& row, const char* column) {
    if (!row.has(column))
        return 0.0;
    const double v = db::value_number(row[column]).value_or(0.0);
    // An infinity or a NaN would spoil every sum it entered, so it reads 0 too.
    return std::isfinite(v) ? v : 0.0;
}

// The bank's dollars and hours from its layers.
void summed(Balance& b) {
    double amount = 0.0, hours = 0.0;
    for (const auto& l : b.layers) {
        amount += l.amount;
        hours += l.hours;
    }
    b.amount = r2(amount);
    // The total shows hours to two places while the layers keep their four, so later splits lose
    // no precision.
    b.hours = r2(hours);
}

// The balance as of a pay date and the part of it a paycheck may pay out, from one read.
struct Before {
    Balance as_of, usable;
};

Before before_paycheck(const std::vector<Line>& all, const std::string& pay_date) {
    const std::string day = pay_date.substr(0, 10);
    std::vector<Line> by_date;
    for (const Line& l : all)
        if (l.pay_date <= day)
            by_date.push_back(l);
    Before b;
    b.as_of = balance_of(by_date);
    // The second balance takes in every line, those with later pay dates too; comparing the two
    // shows what later payrolls already paid out.
    b.usable = usable_before(b.as_of, balance_of(all));
    return b;
}

Before before_paycheck(db::Connection& conn, std::int64_t employee_id, const std::string& pay_date,
                       std::optional<std::int64_t> exclude_run) {
    // No end date is given, because before_paycheck needs the later lines as well and picks out
    // the earlier ones itself.
    return before_paycheck(lines(conn, employee_id, std::nullopt, exclude_run), pay_date);
}

Line line_of(const db::Row& row) {
    return Line{stored_number(row, "tb_in"),
                stored_number(row, "tb_in_hours"),
                stored_number(row, "tb_in_rate"),
                stored_number(row, "tb_out"),
                stored_number(row, "tb_out_hours"),
                lf::text(row, "pay_date"),
                row.integer("run_id")};
}

// Shared by both readers so that line_of finds the same columns. It already holds the FROM and
// JOIN, so a query puts SELECT in front and continues with WHERE, using the aliases pl and r.
const char* const LINE_COLUMNS =
    "pl.tb_in, pl.tb_in_hours, pl.tb_in_rate, pl.tb_out, pl.tb_out_hours, r.pay_date, r.id AS "
    "run_id FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id";

} // namespace

bool on(const db::Row& company) {
    return company.has("feature_time_bank") &&
           numbers::whole_number(db::value_json(company["feature_time_bank"])) != 0;
}

// The consent date is compared as ISO text, so a consent signed on the pay date itself already
// counts.
bool saving(const db::Row& company, const db::Row& emp, const std::string& pay_date) {
    const std::string mode = lf::text(emp, "tb_mode");
    const std::string consent = lf::text(emp, "tb_consent_date");
    // nothing is saved before the employee's signed consent
    return on(company) && (mode == "hours" || mode == "dollars") &&
           lf::number(emp, "tb_per_check") > 0 && !consent.empty() &&
           consent <= pay_date.substr(0, 10);
}

// A salary is spread over 52 weeks and the first weekly hours that are not 0: the salary's own,
// the scheduled ones, then 40. A yearly 52,000 at 40 hours gives 25.00. A result not above 0
// becomes 0, which callers read as no rate.
double hourly_rate(const db::Row& company, const db::Row& emp) {
    double rate = lf::number(emp, "hourly_rate");
    if (paygroups::is_salaried(emp)) {
        std::string freq = lf::text(company, "pay_frequency");
        if (freq.empty())
            freq = "weekly";
        // the yearly salary as a pay frequency change figures it: the kept yearly amount while
        // it agrees with the salary per paycheck
        const double yearly = paygroups::yearly_salary(emp, freq);
        double week = lf::number(emp, "salary_hours_week");
        if (week == 0)
            week = lf::number(emp, "scheduled_hours_week");
        if (week == 0)
            week = 40.0;
        rate = yearly != 0 ? yearly / 52 / week : 0.0;
    }
    return rate > 0 ? r4(rate) : 0.0;
}

std::vector<Line> lines(db::Connection& conn, std::int64_t employee_id,
                        const std::optional<std::string>& as_of,
                        std::optional<std::int64_t> exclude_run) {
    // Only finished payrolls count, and lines that moved no time bank money are left out. COALESCE
    // makes a null amount count as 0.
    std::string sql = std::string("SELECT ") + LINE_COLUMNS +
                      " WHERE pl.employee_id = ? AND r.status = 'final'"
                      " AND (COALESCE(pl.tb_in, 0) <> 0 OR COALESCE(pl.tb_out, 0) <> 0)";
    db::Params params{employee_id};
    if (as_of) {
        sql += " AND r.pay_date <= ?";
        params.push_back(as_of->substr(0, 10));
    }
    // A payroll id of 0 means the same as none: nothing is left out.
    if (exclude_run && *exclude_run != 0) {
        sql += " AND r.id <> ?";
        params.push_back(*exclude_run);
    }
    // balance_of uses up layers in the order it gets them, so this order is what makes the oldest
    // deposit go first; the id settles payrolls that share a pay date.
    sql += " ORDER BY r.pay_date, r.id";
    std::vector<Line> out;
    for (const auto& row : conn.query(sql, params))
        out.push_back(line_of(row));
    return out;
}

// Does the work of lines for many employees without a query for each. An employee without time
// bank lines gets no entry, so readers must treat a missing id as an empty bank.
LinesByEmployee lines_by_employee(db::Connection& conn, const std::vector<std::int64_t>& ids,
                                  std::optional<std::int64_t> exclude_run) {
    LinesByEmployee out;
    // Bound to both placeholders of the last condition: 0 makes its first half true and leaves
    // nothing out, any other id drops that payroll.
    const std::int64_t excluded = exclude_run.value_or(0);
    db::for_id_chunks(conn,
                      std::string("SELECT pl.employee_id, ") + LINE_COLUMNS +
                          " WHERE pl.employee_id IN (%IDS%) AND r.status = 'final'"
                          " AND (COALESCE(pl.tb_in, 0) <> 0 OR COALESCE(pl.tb_out, 0) <> 0)"
                          " AND (? = 0 OR r.id <> ?) ORDER BY pl.employee_id, r.pay_date, r.id",
                      ids, {}, {excluded, excluded}, [&](const db::Row& row) {
                          out[row.integer("employee_id")].push_back(line_of(row));
                      });
    return out;
}

Balance usable(const LinesByEmployee& read, std::int64_t employee_id, const std::string& pay_date) {
    static const std::vector<Line> none;
    const auto it = read.find(employee_id);
    return before_paycheck(it == read.end() ? none : it->second, pay_date).usable;
}

// Needs the lines oldest first. Payouts are totalled and then taken from the oldest layers:
// deposits of 100 (4 hours) and 50 (2 hours) with 120 taken empty the first layer and leave 30 and
// 1.2 hours in the second. Payouts beyond the deposits leave no layers, never a negative one.
Balance balance_of(const std::vector<Line>& lines) {
    Balance b;
    double put_in = 0.0, taken = 0.0;
    for (const Line& l : lines) {
        if (l.tb_in > 0) {
            put_in += l.tb_in;
            b.layers.push_back(Layer{l.pay_date, l.tb_in, l.tb_in_rate, l.tb_in_hours});
        }
        taken += l.tb_out;
    }
    double left = taken;
    for (Layer& l : b.layers) {
        const double use = std::min(left, l.amount);
        if (use > 0) {
            // The hours shrink in proportion to the dollars and must be figured first, since the
            // next line overwrites the amount they are measured against.
            l.hours = rounding::exact(4, {l.hours, l.amount - use}, {l.amount});
            l.amount = r2(l.amount - use);
            left = r2(left - use);
        }
    }
    std::erase_if(b.layers, [](const Layer& l) { return l.amount <= 0.004; });
    summed(b);
    // Both totals stay whole although the layers were reduced; overdrawn depends on them to see
    // more taken than put in.
    b.put_in = r2(put_in);
    b.taken = r2(taken);
    return b;
}

Balance balance(db::Connection& conn, std::int64_t employee_id,
                const std::optional<std::string>& as_of, std::optional<std::int64_t> exclude_run) {
    return balance_of(lines(conn, employee_id, as_of, exclude_run));
}

// Lowers the balance of a pay date by what later payrolls took from it. With 300 on the date and
// 180 over all lines, 120 is gone and 180 is usable. If later deposits bring the total to 350, the
// difference is negative and the 300 stands, so money saved later is not lent to an earlier
// paycheck.
Balance usable_before(const Balance& as_of, const Balance& all) {
    const double gone = r2(as_of.amount - all.amount);
    if (gone <= 0.004)
        return as_of;
    Balance b = as_of;
    b.layers = balance_after_taking(as_of.layers, gone);
    summed(b);
    // Raised by the same amount the layers lost, so put in less taken still agrees with the
    // balance.
    b.taken = r2(as_of.taken + gone);
    return b;
}

Balance usable(db::Connection& conn, std::int64_t employee_id, const std::string& pay_date,
               std::optional<std::int64_t> exclude_run) {
    return before_paycheck(conn, employee_id, pay_date, exclude_run).usable;
}

double overdrawn(db::Connection& conn, std::int64_t employee_id) {
    const Balance b = balance(conn, employee_id);
    // Uses the two totals because the layers stop at 0: 50 put in and 80 taken is 30 overdrawn.
    return std::max(0.0, r2(b.taken - b.put_in));
}

std::vector<LedgerRow> ledger(db::Connection& conn, std::int64_t employee_id) {
    std::vector<LedgerRow> out;
    // Unlike the layered balance, this running figure can go below 0 when more was taken than put
    // in.
    double balance = 0.0;
    for (Line& l : lines(conn, employee_id)) {
        // dollars only, every deposit as stored: the balance's own walk drops half cents
        balance = r2(balance + l.tb_in - l.tb_out);
        out.push_back(LedgerRow{std::move(l), balance});
    }
    return out;
}

// Returns what is left after taking dollars from the oldest layers, leaving the caller's layers as
// they were. Asking for more than they hold returns an empty list.
std::vector<Layer> balance_after_taking(const std::vector<Layer>& layers, double dollars) {
    double left = dollars;
    std::vector<Layer> out;
    for (const Layer& l : layers) {
        const double use = std::min(l.amount, left);
        left = left - use;
        if (l.amount - use > 0.004) {
            Layer k = l;
            k.amount = r2(l.amount - use);
            k.hours = rounding::exact(4, {l.hours, l.amount - use}, {l.amount});
            out.push_back(k);
        }
    }
    return out;
}

// Prices hours at the rate each layer was saved at, oldest first, and returns the dollars with the
// hours it could find. For 3 hours from layers of 2 hours at 20.00 and 5 hours at 25.00 it gives
// 40 + 25 = 65.00.
std::pair<double, double> dollars_for_hours(const std::vector<Layer>& layers, double hours) {
    double want = hours, dollars = 0.0, got = 0.0;
    for (const Layer& l : layers) {
        // Repeated subtraction can leave a sliver of an hour, which must not open another layer.
        if (want <= 0.000000001)
            break;
        // A layer saved without a rate has no price by the hour; its dollars can still be taken as
        // an amount or with the whole bank.
        if (l.hours <= 0 || l.rate <= 0)
            continue;
        const double h = std::min(l.hours, want);
        // Rounded hours can be worth slightly more than was saved: 100.00 at a rate of 70 is
        // stored as 1.4286 hours, which comes back as 100.002. The layer's own dollars are the
        // ceiling.
        dollars += std::min(l.amount, rounding::exact(8, {h, l.rate}));
        got += h;
        want -= h;
    }
    // parts exact at eight places: their sum is taken on its first nine
    return {rounding::exact(2, {dollars}), r4(got)};
}

// The reverse of dollars_for_hours, but by share of the layer, not by rate: 20 from a layer of 50
// and 2 hours is 0.8 hours. A layer without hours uses up dollars and adds none.
double hours_for_dollars(const std::vector<Layer>& layers, double dollars) {
    double left = dollars, hours = 0.0;
    for (const Layer& l : layers) {
        if (left <= 0.004)
            break;
        const double use = std::min(l.amount, left);
        if (l.amount > 0)
            hours += rounding::exact(8, {l.hours, use}, {l.amount});
        left -= use;
    }
    return rounding::exact(4, {hours});
}

bool final_check(const db::Row& emp, const db::Row& run) {
    // Compared by day: a termination stored with a time of day is still that day.
    const std::string term = text::strip(lf::text(emp, "term_date")).substr(0, 10);
    if (term.empty())
        return false;
    const std::string start = lf::text(run, "period_start").substr(0, 10),
                      end = lf::text(run, "period_end").substr(0, 10);
    // True when the employee left within the pay period or before it began, so a late paycheck
    // after the termination also counts. A termination after the period's end does not make it
    // final yet.
    return (start <= term && term <= end) || term < start;
}

bool has_left(const db::Row& emp, const std::string& today) {
    // A stored 0 settles it whatever the termination date says; a null or unreadable value leaves
    // the decision to the date.
    if (emp.has("active") && !emp.is_null("active"))
        if (const auto active = db::value_number(emp["active"]); active && *active == 0)
            return true;
    const std::string term = text::strip(lf::text(emp, "term_date")).substr(0, 10);
    // The termination day itself counts as having left; a date still ahead does not.
    return !term.empty() && term <= today.substr(0, 10);
}

std::vector<Owed> owed_to_leavers(db::Connection& conn, std::int64_t company_id,
                                  const std::string& today) {
    // Only those with a finished paycheck that moved money can have any in the bank.
    const db::Rows leavers = conn.query(
        "SELECT e.id, e.first_name, e.last_name, e.term_date, e.active FROM employees e "
        "WHERE e.company_id = ? AND (COALESCE(e.active, 1) = 0 OR "
        "(TRIM(COALESCE(e.term_date, '')) <> '' AND substr(TRIM(e.term_date), 1, 10) <= ?)) "
        "AND EXISTS (SELECT 1 FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
        "WHERE pl.employee_id = e.id AND r.status = 'final' "
        "AND (COALESCE(pl.tb_in, 0) <> 0 OR COALESCE(pl.tb_out, 0) <> 0)) "
        "ORDER BY e.last_name, e.first_name, e.id",
        {company_id, today.substr(0, 10)});
    std::vector<std::int64_t> ids;
    for (const auto& e : leavers)
        ids.push_back(e.integer("id"));
    // One read for all leavers, with no payroll left out and no end date, so a finished payroll
    // dated after today is counted too.
    const LinesByEmployee read = lines_by_employee(conn, ids);
    std::vector<Owed> out;
    for (const auto& e : leavers) {
        const auto it = read.find(e.integer("id"));
        if (it == read.end() || !has_left(e, today))
            continue;
        const Balance b = balance_of(it->second);
        if (b.amount <= 0.004)
            continue;
        out.push_back({e.integer("id"), lf::text(e, "first_name"), lf::text(e, "last_name"),
                       text::strip(lf::text(e, "term_date")).substr(0, 10), b.amount, b.hours});
    }
    return out;
}

// Decides by whether the next payday falls in January, from the pay date and frequency alone.
// Biweekly on December 18 gives 32 and is the last; on December 17 it gives 31, a payday still in
// December.
bool last_check_of_year(const db::Row& company, const db::Row& run) {
    if (run_type_of(run) != "regular")
        return false;
    const std::string pay = lf::text(run, "pay_date").substr(0, 10);
    // The length is tested first because the substr calls need a full ISO date.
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

// Works only from its arguments, with no reading of the database. `before` must already be the
// usable balance, and `room` is the most net pay that may go in. Either the whole bank is paid out
// and nothing is saved, or the usual deposit is made and the employee's request is met.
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
    // A paycheck that empties the bank puts nothing in, or money would be left behind after the
    // payout.
    if (saves && !whole) {
        const double rate = hourly_rate(company, emp);
        const double per = lf::number(emp, "tb_per_check");
        double want, hours;
        if (lf::text(emp, "tb_mode") == "hours") {
            want = rounding::r2_times(per, rate);
            hours = per;
            if (rate <= 0) {
                std::string name = lf::text(emp, "first_name");
                out.warnings.push_back(lf::cformat(
                    "Time bank: nothing put in - %s has no hourly rate to figure %g hours at.",
                    name.empty() ? "the employee" : name.c_str(), per));
                // The hours are still set here, but with no dollars the deposit's hours become 0
                // below.
                want = 0.0;
            }
        } else {
            want = r2(per);
            // Saving by dollars works the hours back from the rate: 100 at 25.00 is 4 hours.
            // Without a rate the dollars are saved with no hours.
            hours = rate > 0 ? rounding::exact(4, {per}, {rate}) : 0.0;
        }
        // A negative room, when deductions exceed pay, gives a deposit of 0, not a withdrawal.
        const double amt = r2(std::max(0.0, std::min(want, room)));
        if (want - amt > 0.004) {
            out.warnings.push_back(lf::cformat("Time bank: only %s of %s put in - not "
                                               "enough net pay left after taxes and deductions.",
                                               money::dollars(amt).c_str(),
                                               money::dollars(want).c_str()));
            // Hours are cut in step with the dollars: 4 hours wanted for 100 with room for 60
            // become 2.4 hours.
            hours = want != 0 ? rounding::exact(4, {hours, amt}, {want}) : 0.0;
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
        // Taking everything wins over any hours or dollars typed beside it.
        if (lf::number(inp, "tb_take_all") != 0) {
            dollars = before.amount;
            hours = before.hours;
            t.why = "The employee took the whole time bank.";
        } else {
            const double th = lf::number(inp, "tb_take_hours");
            const double td = lf::number(inp, "tb_take_amount");
            if (th > 0) {
                // Hours are served before dollars, and both may be typed for one paycheck; the
                // dollar request then gets only what the hours left.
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
                    out.warnings.push_back(
                        lf::cformat("Time bank: only %s of the %s asked for is in the bank.",
                                    money::dollars(d).c_str(), money::dollars(td).c_str()));
                // The dollar part is measured on the layers left after the hours part, or the
                // oldest hours would count twice. From 100 (4 hours) and 60 (2 hours), 4 hours
                // plus 30 dollars takes 130 and 5 hours.
                const auto left = balance_after_taking(before.layers, dollars);
                hours = r4(hours + hours_for_dollars(left, d));
                dollars = r2(dollars + d);
            }
        }
        t.out = r2(dollars);
        t.out_hours = r4(hours);
    }
    // Payouts were limited to the balance before this check, so the same paycheck's deposit cannot
    // be taken out again here.
    t.after = r2(before.amount + t.in - t.out);
    // Hours and dollars are rounded separately, so the hours are held at 0 where they would come
    // out slightly negative.
    t.after_hours = r2(std::max(0.0, before.hours + t.in_hours - t.out_hours));
    if (t.in == 0 && t.out == 0 && t.before == 0)
        return std::nullopt;
    return out;
}

// Employees included in this payroll who have time bank movement in another finished one. Movement
// is all that is tested: a bank since paid out to 0 still counts.
std::set<std::int64_t> holders_for_run(db::Connection& conn, std::int64_t run_id) {
    std::set<std::int64_t> out;
    for (const auto& row : conn.query(
             "SELECT DISTINCT pl.employee_id FROM pay_lines pl JOIN payroll_runs r ON r.id = "
             "pl.run_id WHERE pl.employee_id IN (SELECT employee_id FROM run_inputs WHERE "
             "run_id = ? AND include = 1) AND r.status = 'final' AND r.id <> ? AND "
             "(COALESCE(pl.tb_in, 0) <> 0 OR COALESCE(pl.tb_out, 0) <> 0)",
             {run_id, run_id}))
        out.insert(row.integer("employee_id"));
    return out;
}

// The same test as holders_for_run for a single employee, without regard to whether the payroll
// includes them; it stops at the first line found.
bool holds_time_bank(db::Connection& conn, std::int64_t employee_id, std::int64_t run_id) {
    return conn
        .query_one("SELECT 1 FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id WHERE "
                   "pl.employee_id = ? AND r.status = 'final' AND r.id <> ? AND "
                   "(COALESCE(pl.tb_in, 0) <> 0 OR COALESCE(pl.tb_out, 0) <> 0) LIMIT 1",
                   {employee_id, run_id})
        .has_value();
}

std::optional<ForLine> for_line(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const db::Row& run, const db::Row& inp, double room) {
    return for_line(conn, company, emp, run, inp, room, true);
}

// With `history` false the database is not read and the bank counts as empty, which is right only
// for an employee with no time bank lines in other finished payrolls.
std::optional<ForLine> for_line(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const db::Row& run, const db::Row& inp, double room, bool history) {
    if (run_type_of(run) != "regular")
        return std::nullopt;
    // The payroll's own lines are left out so that figuring it again does not count its earlier
    // deposit or payout. A payroll without an id leaves nothing out.
    std::optional<std::int64_t> run_id;
    if (run.has("id") && !run.is_null("id"))
        run_id = run.integer("id");
    const std::string pay_date = lf::text(run, "pay_date");
    const Before bank = history ? before_paycheck(conn, lf::id_of(emp), pay_date, run_id)
                                : before_paycheck(std::vector<Line>{}, pay_date);
    auto out = for_line_from(bank.usable, company, emp, run, inp, room);
    const double gone = r2(bank.as_of.amount - bank.usable.amount);
    if (out && gone > 0.004)
        out->warnings.insert(out->warnings.begin(),
                             lf::cformat("Time bank: %s of the balance on this pay date was "
                                         "already paid out by a finished payroll with a later "
                                         "pay date, so it isn't paid again here.",
                                         money::dollars(gone).c_str()));
    return out;
}

// Gives an empty text when the saved detail has no time bank section or an empty one. Within a
// section, a missing, null or unreadable figure reads 0, and hours of 0 drop the part in brackets.
std::string stub_text(const nlohmann::ordered_json& detail) {
    if (!detail.is_object())
        return "";
    const auto tb = detail.find("time_bank");
    if (tb == detail.end() || !tb->is_object() || tb->empty())
        return "";
    auto number = [&](const char* key) -> std::optional<double> {
        const auto it = tb->find(key);
        if (it == tb->end() || it->is_null())
            return std::nullopt;
        const auto v = numbers::read_number(*it);
        return v && std::isfinite(*v) ? v : std::nullopt;
    };
    const double after_hours = number("after_hours").value_or(0.0);
    // a text of the hours, not an amount: rounded the way the figures were always shown
    const std::string hours =
        after_hours != 0
            ? lf::cformat(" (about %g hours)", rounding::half_even_on_binary(after_hours, 2))
            : "";
    return lf::cformat("Time bank (after tax, held for you): %s%s",
                       money::dollars(number("after").value_or(0.0)).c_str(), hours.c_str());
}

} // namespace tw::timebank
