/*
 * Adds the extra federal and Michigan tax an employee asked for, then trims it when the check
 * can't pay for it. extra_withholding needs the round's gross, deductions and other taxes in
 * LineState already; it adds the percent extras, totals the deductions and measures the pay left
 * before any extras. extra_cuts decides how much each extra loses, and those cuts come back out of
 * st.fit and st.mi. The worksheet is updated last so that it shows the final federal tax.
 */
#include "engine/line/extra_withholding.hpp"

#include <algorithm>

#include "core/money.hpp"
#include "core/rounding.hpp"
#include "engine/base/line_format.hpp"
#include "store/row_numbers.hpp"
#include "taxes/formulas/taxcalc.hpp"

namespace tw::engine {

using rounding::r2;
namespace lf = line_format;

std::optional<ExtraCuts> extra_cuts(double available, double mi_pct_amt, double fit_pct_amt,
                                    double mi_flat, double fit_flat) {
    const double extras = fit_pct_amt + fit_flat + mi_pct_amt + mi_flat;
    // The tenth of a cent keeps binary noise in the sum from causing a cut. A NaN sum fails the
    // comparison too and yields no cuts.
    if (!(extras > 0 && extras > std::max(0.0, available) + 0.001))
        return std::nullopt;
    double short_by = r2(extras - std::max(0.0, available));
    ExtraCuts cut;
    for (auto [amount, into] : {std::pair{mi_pct_amt, &cut.mi_pct},
                                {fit_pct_amt, &cut.fit_pct},
                                {mi_flat, &cut.mi_flat},
                                {fit_flat, &cut.fit_flat}}) {
        // Each extra gives up all it can before the next one is touched. With 30.00 available and
        // extras of 10, 20, 5 and 15 in list order, short_by starts at 20.00: the Michigan percent
        // loses 10, the federal percent loses 10 and the flat amounts lose nothing.
        const double c = std::min(amount, short_by);
        *into = r2(c);
        short_by = r2(short_by - c);
    }
    return cut;
}

void extra_withholding(const LineArgs&, const RoundArgs&, LineState& st) {
    const db::Row& emp = st.emp;
    const bool fit_exempt = db::flag(emp, "fit_exempt");
    const bool mi_exempt = db::flag(emp, "mi_exempt");
    st.fit_pct = lf::number(emp, "fit_extra_pct");
    st.mi_pct = lf::number(emp, "mi_extra_pct");
    st.fit_pct_amt = 0.0;
    st.mi_pct_amt = 0.0;
    if (st.fit_pct > 0) {
        if (fit_exempt)
            st.warnings.push_back(lf::cformat("Extra federal withholding of %g%% of gross not "
                                              "applied: employee is exempt from federal income "
                                              "tax withholding.",
                                              st.fit_pct));
        else
            st.fit_pct_amt = taxcalc::percent_extra(st.base_gross, st.fit_pct);
    }
    if (st.mi_pct > 0) {
        if (mi_exempt)
            st.warnings.push_back(lf::cformat("Extra Michigan withholding of %g%% of gross not "
                                              "applied: employee is exempt from Michigan "
                                              "withholding.",
                                              st.mi_pct));
        else
            st.mi_pct_amt = taxcalc::percent_extra(st.base_gross, st.mi_pct);
    }
    // The flat amounts are treated as already inside st.fit and st.mi, so they are measured here,
    // not added; min keeps them within the tax itself. This must come before the percent extras
    // are added, or that limit would include them.
    st.fit_flat = fit_exempt || st.bonus_run ? 0.0 : std::min(st.fit, lf::number(emp, "step4c"));
    st.mi_flat =
        mi_exempt || st.bonus_run ? 0.0 : std::min(st.mi, lf::number(emp, "mi_additional"));
    st.fit = r2(st.fit + st.fit_pct_amt);
    st.mi = r2(st.mi + st.mi_pct_amt);
    double sum = 0.0;
    for (const auto& [type, amount] : st.by_type)
        sum += amount;
    st.total_ded = r2(sum);
    // as written, left to right: the pay before the extras, never regrouped
    const double available =
        r2(st.gross - st.total_ded - st.ss - st.med - st.addl - st.city -
           (st.fit - st.fit_pct_amt - st.fit_flat) - (st.mi - st.mi_pct_amt - st.mi_flat));
    st.extra_capped = false;
    if (auto cut = extra_cuts(available, st.mi_pct_amt, st.fit_pct_amt, st.mi_flat, st.fit_flat)) {
        st.mi_pct_amt = r2(st.mi_pct_amt - cut->mi_pct);
        st.fit_pct_amt = r2(st.fit_pct_amt - cut->fit_pct);
        st.fit = r2(st.fit - cut->fit_pct - cut->fit_flat);
        st.mi = r2(st.mi - cut->mi_pct - cut->mi_flat);
        st.extra_capped = true;
        st.warnings.push_back(lf::cformat(
            "Extra withholding reduced by %s so it does not exceed the pay "
            "available after taxes and deductions.",
            money::dollars(cut->mi_pct + cut->fit_pct + cut->mi_flat + cut->fit_flat).c_str()));
    }
    // Setting a string key on an array or a plain value would throw, so anything but an object is
    // replaced first.
    if (!st.ws.is_object())
        st.ws = json::object();
    st.ws["extra_pct"] = fit_exempt ? 0.0 : st.fit_pct;
    st.ws["extra_pct_of_gross_amount"] = st.fit_pct_amt;
    st.ws["total_withheld"] = st.fit;
}

} // namespace tw::engine
