/*
 * Takes garnishment orders out of what a check has left after taxes and, when the pre-tax
 * deductions no longer fit beside them, hands back lower caps for another round. garnishments
 * chooses where the orders come from, rows already read or the database, and passes that on as two
 * callbacks; garnishments_with does the figuring on LineState. Gross, taxes and the pre-tax
 * deductions taken must be set before it runs. A cutting round returns with st.more set, before
 * the warning about reduced deductions is written.
 */
#include "engine/line/garnish.hpp"

#include <algorithm>

#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/line_format.hpp"
#include "engine/line/detail.hpp"
#include "engine/line/pretax.hpp"

namespace tw::engine {
namespace {

using rounding::r2;
namespace lf = line_format;

// Replaces the amount already held for the type instead of adding to it, so the figure isn't
// counted twice; a new type goes at the end.
void set_by_type(LineState& st, const std::string& type, double amount) {
    for (auto& [t, a] : st.by_type)
        if (t == type) {
            a = amount;
            return;
        }
    st.by_type.emplace_back(type, amount);
}

} // namespace

void garnishments_with(const GarnishServices& services, const LineArgs& a, const RoundArgs& round,
                       LineState& st) {
    // Pre-tax deductions are still inside this figure: they are compared with it only after the
    // orders are taken.
    st.left = r2(st.gross - st.tips_cash - st.total_taxes);
    st.reserved_posttax = 0.0;
    // the after-tax list holds only deductions this payroll takes (a bonus payroll's rule
    // already applied), each reserved at what its yearly limit lets this check take: a levy
    // leaves room only for deductions the check really takes
    for (const double want : after_tax_wants(st))
        st.reserved_posttax = r2(st.reserved_posttax + want);
    double pretax = 0.0;
    for (const auto& p : st.pretax_taken)
        pretax += p.amount;
    st.pretax_sum = r2(pretax);

    garnish::CheckFigures check;
    if (st.bonus_run) {
        // The other kinds of order still go through compute on a bonus payroll; the warning
        // appears only when a support order is active.
        check.skip_kinds = {"support"};
        const db::Rows orders = services.active_orders();
        if (std::any_of(orders.begin(), orders.end(),
                        [](const db::Row& o) { return lf::text(o, "kind") == "support"; }))
            st.warnings.push_back(
                "Bonus / off-cycle (lump sum): contact the Office of Child Support (OCS) before "
                "paying this. OCS decides how much of a lump sum goes to support (Michigan DHS "
                "Pub 95). Support was not withheld automatically on this bonus payroll.");
    }
    check.freq = lf::text(a.company, "pay_frequency");
    if (check.freq.empty())
        check.freq = "weekly";
    check.gross = r2(st.gross - st.tips_cash);
    check.taxes = st.total_taxes;
    check.take_home = st.left;
    check.reserved_posttax = st.reserved_posttax;
    check.reserved_pretax = st.pretax_sum;
    check.health_premiums = by_type_amount(st, "pretax_125");
    const garnish::Result g = services.compute(check);
    st.g_lines = json::array();
    if (!g.lines.empty()) {
        for (const auto& w : g.warnings)
            st.warnings.push_back(w);
        st.left = r2(st.left - g.total);
        set_by_type(st, "garnish", g.total);
        for (const auto& l : g.lines) {
            st.g_lines.push_back(l.to_json());
            st.ded_lines.push_back(json{{"name", l.name},
                                        {"type", "garnish"},
                                        {"kind", l.kind},
                                        {"amount", l.amount},
                                        {"wanted", l.wanted},
                                        {"garnishment_id", l.garnishment_id}});
        }
    }

    // Positive when the pre-tax deductions exceed what taxes and orders leave: with 500 gross, 80
    // taxes, 200 of orders and 260 pre-tax, left is 220 and the shortfall 40.
    const double short_by = r2(st.pretax_sum - st.left);
    double room = 0.0;
    // Levies are left out, so a check whose only orders are levies never has its pre-tax
    // deductions cut.
    for (const auto& l : g.lines)
        if (l.kind != "levy")
            room += l.amount;
    const double order_room = r2(room);
    // Without caps yet, the deductions must fit in the pay before any order is taken; otherwise
    // the orders aren't the only cause of the shortfall. With caps in place the test is skipped.
    const bool fits_alone = !round.pretax_caps.empty() ||
                            r2(st.gross - st.tips_cash - st.total_taxes - st.pretax_sum) >= -0.004;
    if (round.may_cut && short_by > 0.004 && order_room > 0.004 && fits_alone) {
        double need = short_by;
        PretaxCaps caps = round.pretax_caps;
        std::vector<const PretaxTaken*> order;
        for (const auto& p : st.pretax_taken)
            order.push_back(&p);
        // Lower keys are cut first; the stable sort keeps deductions with equal keys in the order
        // they were taken.
        std::stable_sort(order.begin(), order.end(),
                         [](const PretaxTaken* x, const PretaxTaken* y) {
                             return pretax_cut_key(x->type) < pretax_cut_key(y->type);
                         });
        for (const PretaxTaken* p : order) {
            const double c = r2(std::min(p->amount, need));
            if (c > 0) {
                // A cap is the amount still allowed, not the cut: a need of 40 against deductions
                // of 30 and then 50 caps them at 0 and 40.
                caps[p->index] = r2(p->amount - c);
                need = r2(need - c);
            }
        }
        // Another round on the same caps would gain nothing, so unchanged caps fall through and
        // the line stands.
        if (caps != round.pretax_caps) {
            st.more = std::move(caps); // the round ends: figured again on the amounts taken
            return;
        }
    }
    std::vector<std::string> cuts;
    for (const auto& p : st.pretax_taken)
        if (p.cut > 0.004)
            cuts.push_back(lf::cformat("%s %s instead of %s", p.name.c_str(),
                                       money::dollars(p.amount).c_str(),
                                       money::dollars(p.amount + p.cut).c_str()));
    if (!cuts.empty())
        st.warnings.push_back("Pre-tax deductions were reduced so the court-ordered withholding "
                              "could be paid: " +
                              text::join(cuts, "; ") +
                              ". Taxable wages and taxes are figured on the amounts taken.");
}

void garnishments(const LineArgs& a, const RoundArgs& round, LineState& st) {
    const std::int64_t emp_id = lf::id_of(a.emp);
    GarnishServices services;
    services.active_orders = [&] {
        // Rows read ahead count only for the same pay date. An employee absent from them has no
        // orders, and the database isn't asked again.
        if (a.reads && a.reads->pay_date == st.pay_date) {
            const auto found = a.reads->garnish_orders.find(emp_id);
            return found == a.reads->garnish_orders.end() ? db::Rows{} : found->second;
        }
        return garnish::active_orders(a.conn, emp_id, st.pay_date);
    };
    services.compute = [&](const garnish::CheckFigures& check) {
        if (a.reads && a.reads->pay_date == st.pay_date)
            return garnish::compute(a.conn, a.company, a.emp, a.run, a.tt_info.data, check,
                                    services.active_orders());
        return garnish::compute(a.conn, a.company, a.emp, a.run, a.tt_info.data, check);
    };
    garnishments_with(services, a, round, st);
}

} // namespace tw::engine
