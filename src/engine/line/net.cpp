#include "engine/line/net.hpp"

#include <algorithm>

#include "core/money.hpp"
#include "core/rounding.hpp"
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
    const json dtypes = st.dtypes                         ? *st.dtypes
                        : doc.contains("deduction_types") ? doc["deduction_types"]
                                                          : json::object();
    st.left = r2(st.left - st.pretax_sum);
    st.skipped = 0.0;
    const std::vector<double>& wants = after_tax_wants(st);
    for (std::size_t i = 0; i < st.post_list.size(); ++i) {
        const db::Row& d = st.post_list[i];
        const std::string name = lf::text(d, "name"), type = lf::text(d, "type");
        const double want = wants[i];
        const double taken = r2(std::max(0.0, std::min(want, st.left)));
        st.left = r2(st.left - taken);
        if (want - taken > 0.004) {
            st.skipped = r2(st.skipped + want - taken);
            st.warnings.push_back(lf::cformat(
                "After-tax deduction '%s': only %s of %s taken - not enough net pay left "
                "after taxes. %s was skipped (not owed back automatically).",
                name.c_str(), money::dollars(taken).c_str(), money::dollars(want).c_str(),
                money::dollars(want - taken).c_str()));
        }
        add_by_type(st, dtypes.is_object() && dtypes.contains(type) ? type : "posttax", taken);
        st.ded_lines.push_back(
            json{{"name", name}, {"type", type}, {"amount", taken}, {"wanted", want}});
    }
    st.tbank.reset();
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
    double sum = 0.0;
    for (const auto& [type, amount] : st.by_type)
        sum += amount;
    st.total_ded = r2(sum);
    st.net = r2(st.gross - st.tips_cash - st.total_taxes - st.total_ded);
    // the yearly-limit notes come after every message of the deductions, orders and bank
    if (st.lim)
        for (const auto& n : st.lim->notes())
            st.warnings.push_back(n);
}

void after_tax_deductions(const LineArgs& a, const RoundArgs&, LineState& st) {
    after_tax_deductions_with(
        [&](double room) {
            // the payroll's figuring read who has anything in the bank
            const bool history = !a.reads || a.reads->run_id != lf::id_of(a.run) ||
                                 a.reads->timebank_holders.contains(lf::id_of(st.emp));
            return timebank::for_line(a.conn, a.company, st.emp, a.run, st.inp, room, history);
        },
        a, st);
}

void negative_net_and_reimbursements(const LineArgs& a, const RoundArgs&, LineState& st) {
    // tested before anything is paid back: expenses never make up for a short check
    if (st.net < 0)
        st.blocks.push_back(lf::cformat(
            "Net pay would be %s: the taxes and pre-tax deductions are more than the pay. "
            "Lower the 401(k)/cafeteria deduction (or the extra withholding) for this employee "
            "before finishing.",
            money::dollars(st.net).c_str()));
    st.reimb = reimburse::for_line(a.company, a.run, st.inp);
    if (st.reimb) {
        st.net = r2(st.net + st.reimb->total);
        if (!st.reimb->note.empty())
            st.warnings.push_back(st.reimb->note);
    }
    if (st.tbank && st.tbank->out > 0)
        st.net = r2(st.net + st.tbank->out);
}

} // namespace tw::engine
