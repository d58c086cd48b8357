#include "engine/line/unemployment.hpp"

#include <cmath>

#include "core/errors.hpp"
#include "engine/line/fica.hpp"
#include "taxes/formulas/taxcalc.hpp"

namespace tw::engine {

double suta_wage_base(const db::Row& company, const taxtables::TaxTable& tt) {
    const bool delinquent = company.has("suta_wage_base_mode") &&
                            db::value_text(company["suta_wage_base_mode"]) == "delinquent";
    return delinquent ? tt.suta.wage_base_delinquent : tt.suta.wage_base_qualified;
}

void unemployment_taxes(const LineArgs& args, const RoundArgs&, LineState& st) {
    const taxtables::TaxTable& tt = *st.tt;
    const db::Value year = st.year;
    // IRC 3306(c)(8): a 501(c)(3) organization's wages are no FUTA wages
    if (db::org_501c3_in(args.company, year))
        st.futa_subj = 0.0;
    // The base left is the base less the year's taxable wages, not its subject wages: a check
    // lowered by a correction after the base was reached frees the difference for the next one.
    std::tie(st.futa_w, st.futa) =
        taxcalc::futa(st.futa_subj, ytd_figure(st.ytd, "futa_wages"), tt);
    const double rate = args.reads ? args.reads->suta_rate_for(args.conn, args.company, year)
                                   : db::suta_rate_for(args.conn, args.company, year);
    if (!std::isfinite(rate))
        throw UserError("The company's Michigan unemployment rate is not a number. Correct it in "
                        "Company Setup.");
    std::tie(st.suta_w, st.suta) = taxcalc::suta(st.suta_subj, ytd_figure(st.ytd, "suta_wages"),
                                                 rate, suta_wage_base(args.company, tt));
}

} // namespace tw::engine
