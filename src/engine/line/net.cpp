/*
 * Turns what is left of the pay after the earlier steps into deductions actually taken, the total
 * of deductions and net pay. st.left is the running amount: pre-tax deductions come off it, each
 * after-tax deduction takes what it can, and the time bank is offered the rest. Net pay is then
 * figured from gross and the totals, not from st.left. negative_net_and_reimbursements needs that
 * net and st.tbank, so it must run after the deductions; it words its block through short_check
 * and short_check_sentence.
 */
#include "engine/line/net.hpp"

#include <algorithm>

#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/line_format.hpp"
#include "engine/line/pretax.hpp"
#include "engine/rules/reimburse.hpp"

namespace tw::engine {
namespace {

using rounding::r2;
namespace lf = line_format;

} // namespace

void after_tax_deductions_with(const TimeBankLookup& bank, const LineArgs& a, LineState& st) {
    const json& doc = st.tt_doc ? *st.tt_doc : a.tt_info.data;
    static const json no_types = json::object();
    // Read where the table holds them: a copy for each line cost more than the step's own work.
    const json& dtypes = st.dtypes                         ? *st.dtypes
                         : doc.contains("deduction_types") ? doc["deduction_types"]
                                                           : no_types;
    // This can bring st.left below zero when taxes and pre-tax deductions exceed the pay; the
    // floor of zero in the loop then makes every after-tax deduction take nothing.
    st.left = r2(st.left - st.pretax_sum);
    st.skipped = 0.0;
    const std::vector<double>& wants = after_tax_wants(st);
    // List order is priority: wants runs parallel to post_list, and an earlier deduction is filled
    // before a later one. With 100.00 left and wants of 80.00 and 50.00, the first takes 80.00,
    // the second 20.00, and 30.00 goes to st.skipped.
    for (std::size_t i = 0; i < st.post_list.size(); ++i) {
        const db::Row& d = st.post_list[i];
        const std::string name = lf::text(d, "name"), type = lf::text(d, "type");
        const double want = wants[i];
        const double taken = r2(std::max(0.0, std::min(want, st.left)));
        st.left = r2(st.left - taken);
        // Less than half a cent is floating-point noise, not a shortfall; a deduction short by a
        // single cent still warns.
        if (want - taken > 0.004) {
            st.skipped = r2(st.skipped + want - taken);
            st.warnings.push_back(lf::cformat(
                "After-tax deduction '%s': only %s of %s taken - not enough net pay left "
                "after taxes. %s was skipped (not owed back automatically).",
                name.c_str(), money::dollars(taken).c_str(), money::dollars(want).c_str(),
                money::dollars(want - taken).c_str()));
        }
        // A type the table doesn't know is totaled under "posttax", so its money still counts in
        // total_ded; the deduction line below keeps the type as stored.
        add_by_type(st, dtypes.is_object() && dtypes.contains(type) ? type : "posttax", taken);
        st.ded_lines.push_back(
            json{{"name", name}, {"type", type}, {"amount", taken}, {"wanted", want}});
    }
    // Stays empty when the lookup gives no bank, which is what the payout step tests.
    st.tbank.reset();
    // The room offered is never negative, even when st.left is. The deposit isn't taken off
    // st.left; it lowers net pay through by_type.
    if (auto tb = bank(std::max(0.0, st.left))) {
        for (const auto& w : tb->warnings)
            st.warnings.push_back(w);
        if (tb->bank.in > 0) {
            add_by_type(st, "time_bank", tb->bank.in);
            st.ded_lines.push_back(json{{"name", "Time bank (after tax)"},
                                        {"type", "time_bank"},
                                        {"amount", tb->bank.in},
                                        {"wanted", tb->bank.in}});
        }
        if (!tb->bank.why.empty())
            st.warnings.push_back(tb->bank.why);
        st.tbank = tb->bank;
    }
    // Sums the whole of by_type, including amounts earlier steps put there, so anything withheld
    // must be in by_type to reach net pay.
    double sum = 0.0;
    for (const auto& [type, amount] : st.by_type)
        sum += amount;
    st.total_ded = r2(sum);
    // Cash tips are part of gross but already in the employee's hands, so they come off: gross
    // 500.00, cash tips 100.00, taxes 90.00 and deductions 60.00 leave 250.00. The result can be
    // negative, because taxes and pre-tax deductions have no floor here.
    st.net = r2(st.gross - st.tips_cash - st.total_taxes - st.total_ded);
    // the yearly-limit notes come after every message of the deductions, orders and bank
    if (st.lim)
        for (const auto& n : st.lim->notes())
            st.warnings.push_back(n);
}

void after_tax_deductions(const LineArgs& a, const RoundArgs&, LineState& st) {
    // history is false only when the payroll's reads belong to this very run and don't list the
    // employee as a holder. Without reads, or with those of another run, it stays true, so no bank
    // is overlooked.
    after_tax_deductions_with(
        [&](double room) {
            // the payroll's figuring read who has anything in the bank
            const bool history = !a.reads || a.reads->run_id != lf::id_of(a.run) ||
                                 a.reads->timebank_holders.contains(lf::id_of(st.emp));
            return timebank::for_line(a.conn, a.company, st.emp, a.run, st.inp, room, history);
        },
        a, st);
}

ShortCheck short_check(const LineArgs& a, const LineState& st) {
    ShortCheck c;
    c.net = st.net;
    c.payroll = !a.what_if;
    for (const auto& p : st.pretax_taken)
        if (p.amount > 0.004)
            c.pretax.push_back(p.name.empty() ? "pre-tax" : p.name);
    // Other income and the Step 2 box raise a W-4's withholding only with income tax withheld.
    if (st.fit > 0.004) {
        c.step4a = std::max(0.0, lf::number(st.emp, "step4a"));
        c.step2 = lf::number(st.emp, "step2") != 0.0;
    }
    c.extra = st.fit_flat + st.fit_pct_amt + st.mi_flat + st.mi_pct_amt > 0.004;
    c.tips_cash = st.tips_cash;
    return c;
}

std::string short_check_sentence(const ShortCheck& c) {
    std::string out = "Net pay would be " + money::dollars(c.net) + ": the taxes" +
                      (c.pretax.empty() ? "" : " and pre-tax deductions") +
                      " are more than the pay";
    if (c.tips_cash > 0.004)
        out += " besides the " + money::dollars(c.tips_cash) +
               " of cash tips the employee already holds";
    std::vector<std::string> lower;
    for (const auto& name : c.pretax)
        lower.push_back("the " + name + " deduction");
    if (c.extra)
        lower.push_back("the extra withholding");
    if (c.step4a > 0.004)
        lower.push_back("the W-4's Step 4(a) other income (" + money::dollars(c.step4a) + ")");
    std::vector<std::string> ways;
    // The last entry is joined with "or", the ones before it with commas: "Lower A, B or C". A
    // single entry stands alone.
    if (!lower.empty()) {
        std::string last = lower.back();
        lower.pop_back();
        ways.push_back("Lower " + (lower.empty() ? last : text::join(lower, ", ") + " or " + last));
    }
    // Capitalized only when it opens the sentence; otherwise it follows the "Lower ..." part after
    // ", or ".
    if (c.step2)
        ways.push_back(ways.empty() ? "Clear the W-4's Step 2 box" : "clear the W-4's Step 2 box");
    const std::string when = c.payroll ? " before finishing." : ".";
    if (ways.empty())
        return out + ". Check this employee's pay and W-4" + when;
    return out + ". " + text::join(ways, ", or ") + " for this employee" + when;
}

void negative_net_and_reimbursements(const LineArgs& a, const RoundArgs&, LineState& st) {
    // tested before anything is paid back: expenses never make up for a short check
    if (st.net < 0)
        st.blocks.push_back(short_check_sentence(short_check(a, st)));
    st.reimb = reimburse::for_line(a.company, a.run, st.inp);
    if (st.reimb) {
        // Added even on a blocked line; the block has already been recorded with the net before
        // expenses.
        st.net = r2(st.net + st.reimb->total);
        if (!st.reimb->note.empty())
            st.warnings.push_back(st.reimb->note);
    }
    // A deposit into the bank lowered net pay as a deduction; a payout is no negative deduction
    // but is added here, leaving total_ded unchanged.
    if (st.tbank && st.tbank->out > 0)
        st.net = r2(st.net + st.tbank->out);
}

} // namespace tw::engine
