#include "engine/line/line.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/corrections/carried.hpp"
#include "engine/corrections/records.hpp"
#include "engine/corrections/repayment.hpp"
#include "engine/line/checks.hpp"
#include "engine/line/detail.hpp"
#include "engine/line/extra_withholding.hpp"
#include "engine/line/fica.hpp"
#include "engine/line/fit.hpp"
#include "engine/line/garnish.hpp"
#include "engine/line/holiday_premium.hpp"
#include "engine/line/hourly.hpp"
#include "engine/line/leave_caps.hpp"
#include "engine/line/leave_hours.hpp"
#include "engine/line/net.hpp"
#include "engine/line/net_split.hpp"
#include "engine/line/notes.hpp"
#include "engine/line/pretax.hpp"
#include "engine/line/prevailing.hpp"
#include "engine/line/regular_rate.hpp"
#include "engine/line/salary.hpp"
#include "engine/line/sick.hpp"
#include "engine/line/state_tax.hpp"
#include "engine/line/taxable.hpp"
#include "engine/line/tip_tax.hpp"
#include "engine/line/tips.hpp"
#include "engine/line/unemployment.hpp"
#include "engine/line/vacation.hpp"
#include "engine/line/ytd.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

using db::column_text;

// A copy of the row with the given columns set (added at the end when the row lacks them).
db::Row with_values(const db::Row& row, const std::vector<std::pair<std::string, db::Value>>& set) {
    auto columns = std::make_shared<std::vector<std::string>>(row.columns());
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < row.size(); ++i)
        values.push_back(row[i]);
    for (const auto& [name, value] : set) {
        bool found = false;
        for (std::size_t i = 0; i < columns->size(); ++i)
            if (text::lower((*columns)[i]) == text::lower(name)) {
                values[i] = value;
                found = true;
                break;
            }
        if (!found) {
            columns->push_back(name);
            values.push_back(value);
        }
    }
    return db::Row(std::move(columns), std::move(values));
}

db::Value row_value(const json& v) {
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number())
        return v.get<double>();
    if (v.is_string())
        return v.get<std::string>();
    return db::Value();
}

// Step 1: the set-up of the round.
void setup(const LineArgs& a, const RoundArgs&, LineState& st) {
    st.tt_doc = &a.tt_info.data;
    st.tt = &a.tt_info.figures;
    st.periods = periods_per_year(a.company, a.tt_info.data);
    st.warnings.clear();
    st.emp.refer(a.emp);
    st.inp.refer(a.inp);
    st.pay_date = column_text(a.run, "pay_date");
    st.year = st.pay_date.substr(0, 4);
    st.pay_type = column_text(a.emp, "pay_type");
    if (st.pay_type.empty())
        st.pay_type = "hourly";
    st.sal_ne = column_text(a.emp, "pay_type") == "salary_nonexempt";
    if (st.sal_ne)
        st.emp = with_values(st.emp, {{"hourly_rate", salary_regular_rate(st.emp, st.periods)}});
    if (exempt_w4_expired(st.emp, st.pay_date)) {
        st.warnings.push_back(emp_name(st.emp) + "'s exempt W-4 from " +
                              column_text(st.emp, "fit_exempt_year") +
                              " has expired (Pub 15): withholding as Single until a new W-4 is "
                              "entered.");
        std::vector<std::pair<std::string, db::Value>> set{{"fit_exempt", std::int64_t(0)}};
        static const json expired = stored_json::loads(EXPIRED_W4);
        for (const auto& [key, value] : expired.items())
            set.emplace_back(key, row_value(value));
        st.emp = with_values(st.emp, set);
    }
    if (!a.tt_info.exact_year) {
        const std::string table_year = std::to_string(a.tt_info.year);
        st.warnings.push_back("No " + st.year + " tax table installed - the " + table_year +
                              " table (version " + a.tt_info.version + ") was used. Install the " +
                              st.year +
                              " table (Tax Tables page) before finishing, or confirm on the "
                              "payroll page that you want to use the " +
                              table_year + " numbers.");
    }
    st.weeks = input_weeks(read_company(a.company), read_run_input(st.inp));
    st.ot = a.tt_info.figures.overtime;
    st.blocks.clear();
    std::string run_type = column_text(a.run, "run_type");
    st.bonus_run = (run_type.empty() ? "regular" : run_type) == "bonus";
    st.corr_sick = 0.0;
    st.corr_vac = 0.0;
}

// Steps not built yet: each leaves the round's state as it found it.

// Step 28: the line record and its detail.
void record(const LineArgs& a, const RoundArgs&, LineState& st) {
    st.result = assemble_line(a, st);
}

// Whether two cap maps cap the same deductions at the same cents.
bool same_caps(const PretaxCaps& a, const PretaxCaps& b) {
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || r2(i->second) != r2(j->second))
            return false;
    return true;
}

} // namespace

const std::array<RoundStep, 28> ROUND_STEPS = {{
    {"set-up", setup},
    {"leave as hours", leave_as_hours},
    {"hourly gross pay", hourly_gross},
    {"salaried exempt pay", salaried_exempt_pay},
    {"salaried non-exempt pay", salaried_nonexempt_pay},
    {"holiday premium", holiday_premium},
    {"hour and period checks", hour_checks},
    {"regular rate", regular_rate},
    {"tips and correction pay", tips_and_correction_pay},
    {"prevailing wage and repayment", prevailing_wage_and_repayment},
    {"pre-tax deductions", pretax_deductions},
    {"taxable wages", taxable_wages},
    {"year to date", year_to_date},
    {"federal income tax", federal_income_tax},
    {"social security and Medicare", social_security_medicare},
    {"Michigan and city tax", michigan_city_tax},
    {"unemployment taxes", unemployment_taxes},
    {"extra withholding", extra_withholding},
    {"total taxes and tip tax", total_taxes_and_tip_tax},
    {"earlier tip tax", earlier_tip_tax},
    {"garnishments", garnishments},
    {"after-tax deductions", after_tax_deductions},
    {"negative net and reimbursements", negative_net_and_reimbursements},
    {"sick time", sick_time},
    {"vacation", vacation},
    {"leave limits and block", leave_limits_and_block},
    {"net pay split", net_split},
    {"record", record},
}};

RoundResult figure_line(const LineArgs& args, const RoundArgs& round) {
    LineState st;
    for (const RoundStep& step : ROUND_STEPS) {
        step.run(args, round, st);
        if (st.more) {
            // only a round allowed to cut may end early; its warnings go with it
            if (!round.may_cut)
                throw std::logic_error(std::string("step '") + step.name +
                                       "' asked for cut pre-tax deductions in a round that "
                                       "may not cut");
            return {std::nullopt, std::move(st.more)};
        }
    }
    if (!st.result)
        throw std::logic_error("a round ended without its line");
    return {std::move(st.result), std::nullopt};
}

void finish_corrections(LineResult& result, const PendingCorrections& corr,
                        const std::vector<RecoveryEntry>& plan) {
    json items = corr.items.is_array() ? corr.items : json::array();
    for (const auto& p : plan) {
        const double amount = r2(-p.amount);
        items.push_back(
            json{{"kind", "recovery"},
                 {"op", p.op},
                 {"ref", p.ref},
                 {"amount", amount},
                 {"ot_premium", r2(-p.premium_share)},
                 {"balance_left", p.balance_left},
                 {"text", "Overpayment repayment, " + p.ref + ": " + money::signed_dollars(amount) +
                              ", balance left " + money::dollars(p.balance_left)}});
        result.line.corr_ot_premium = r2(result.line.corr_ot_premium - p.premium_share);
    }
    // A line carrying only notes has no corrections list: the stub and register show none.
    if (!items.empty())
        result.detail["corrections"] = std::move(items);
    json& warnings = result.detail["warnings"];
    if (!warnings.is_array())
        warnings = json::array();
    for (const auto& n : corr.notes)
        warnings.push_back(n);
}

namespace {

// What the line reads once instead of once a step and round, when the payroll's figuring hasn't
// read it for every line; none for a line of no stored payroll (the calculator) or when a read
// fails, so the steps read for themselves and the failure reaches the caller from its own step.
std::optional<RunReads> own_reads(const LineArgs& a) {
    if (a.reads || !a.run.has("id") || a.run.is_null("id") || !a.emp.has("id"))
        return std::nullopt;
    const std::int64_t run_id = a.run.integer("id");
    const std::int64_t emp_id = a.emp.integer("id");
    if (run_id <= 0 || emp_id <= 0)
        return std::nullopt;
    try {
        return read_line(a.conn, a.run, a.company, emp_id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

LineResult rounds_of_line(const LineArgs& args, const LineHooks& hooks);

// What the stored corrections carry onto the line; none for a line of no stored payroll.
std::optional<PendingCorrections> stored_corrections(const LineArgs& a) {
    if (!a.run.has("id") || a.run.is_null("id") || !a.run.has("company_id") || !a.emp.has("id"))
        return std::nullopt;
    if (a.reads && !a.reads->correction_holders.contains(a.emp.integer("id")))
        return std::nullopt;
    return corrections::pending(a.conn, a.company, a.emp, a.run);
}

// The repayments of the check, sized on the line figured without them.
std::vector<RecoveryEntry> stored_plan(const LineArgs& a, const LineResult& line,
                                       PendingCorrections& corr) {
    const PayLine& l = line.line;
    corrections::CheckFigures check;
    check.gross = l.gross;
    check.corr_pay = l.corr_pay;
    check.reg_hours = l.reg_hours;
    check.ot_hours = l.ot_hours;
    check.sick_pay = l.sick_pay;
    check.vac_pay = l.vac_pay;
    check.holiday_pay = l.holiday_pay;
    check.tips_cash = l.tips_cash;
    check.tips_charged = l.tips_charged;
    check.tip_topup = l.tip_topup;
    check.net = l.net;
    check.reimburse = l.reimburse;
    // Only an order that withholds money comes before the repayment: one whose balance is paid
    // keeps a line of 0.00 on the check and takes nothing.
    check.garnished = l.garnish > 0.004;
    if (const auto t = line.detail.find("pay_type"); t != line.detail.end() && t->is_string())
        check.pay_type = t->get<std::string>();
    if (const auto n = line.detail.find("periods"); n != line.detail.end() && n->is_number())
        check.periods = static_cast<int>(n->get<double>());
    return corrections::plan_recovery(a.tt_info.data, a.emp, a.run.text("pay_date"), check, corr);
}

} // namespace

LineResult compute_line(const LineArgs& args, const LineHooks& hooks) {
    // Every read of the line sees one state of the database, taking SQLite's lock once, and the
    // employer's companies and people are read once for it (the payroll's figuring holds both
    // for all its lines).
    std::optional<db::Transaction> read;
    if (!args.conn.in_transaction())
        read.emplace(args.conn, db::Transaction::Kind::read);
    std::optional<employer::ReadMemo> employer_reads;
    if (!employer::ReadMemo::active(args.conn))
        employer_reads.emplace(args.conn);
    const std::optional<RunReads> own = own_reads(args);
    LineArgs with = args;
    if (own)
        with.reads = &*own;
    LineResult line = rounds_of_line(with, hooks);
    if (read)
        read->commit();
    return line;
}

namespace {

LineResult rounds_of_line(const LineArgs& args, const LineHooks& hooks) {
    // The calculator's what-if lines carry nothing.
    std::optional<PendingCorrections> corr;
    if (!args.what_if)
        corr = hooks.pending ? hooks.pending(args) : stored_corrections(args);
    std::optional<std::vector<RecoveryEntry>> plan;
    double rec = 0.0;
    PretaxCaps caps;
    int rounds = 0;
    bool stalled = false; // the last cut changed no cap: cutting again would change nothing
    while (true) {
        ++rounds;
        RoundArgs round{caps, rounds < PRETAX_CUT_ROUNDS && !stalled, corr ? &*corr : nullptr, rec};
        RoundResult r = hooks.round ? hooks.round(args, round) : figure_line(args, round);
        if (r.more) {
            if (!round.may_cut)
                throw std::logic_error("a round that may not cut asked for new pre-tax caps");
            stalled = same_caps(caps, *r.more);
            caps = std::move(*r.more);
            continue;
        }
        if (!r.line)
            throw std::logic_error("a round returned neither a line nor new caps");
        LineResult line = std::move(*r.line);
        if (corr && !corr->overpayments.empty() && !plan) {
            plan = hooks.plan_recovery ? hooks.plan_recovery(args, line, *corr)
                                       : stored_plan(args, line, *corr);
            double sum = 0.0;
            for (const auto& p : *plan)
                sum += p.amount;
            rec = r2(sum);
            if (rec > 0.004) {
                caps.clear();
                rounds = 0;
                stalled = false;
                continue; // figured again from the first round with the repayment off gross
            }
        }
        if (corr)
            finish_corrections(line, *corr, plan ? *plan : std::vector<RecoveryEntry>{});
        return line;
    }
}

} // namespace

} // namespace tw::engine
