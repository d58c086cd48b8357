/*
 * Figures Michigan and city withholding from the wages already reduced for each tax, so the
 * taxable-wage step must run first. A city the tax table lacks turns into a block on the line,
 * with links for correcting it.
 */
#include "engine/line/state_tax.hpp"

#include <cmath>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "engine/line/notes.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "taxes/formulas/w4.hpp"

namespace tw::engine {

std::string city_missing_text(const std::string& name, const std::string& city) {
    const std::string nm = name.empty() ? "This employee" : name;
    return nm + "'s city " + city +
           " isn't in the tax table, so no city tax would be withheld. Add " + city +
           " on Setup > Tax tables > View > Edit as a new version (rates from the city's "
           "withholding "
           "guide), or change " +
           nm + "'s city if it's wrong.";
}

void michigan_city_tax(const LineArgs& args, const RoundArgs&, LineState& st) {
    const taxtables::TaxTable& tt = *st.tt;
    const taxcalc::MiW4 w = taxcalc::read_mi_w4(st.emp);
    // Checked before any tax is figured, since a NaN or infinite amount would carry into the
    // withholding. Throwing ends the step for this line.
    for (double v : {w.exemptions, w.additional, w.city_exemptions})
        if (!std::isfinite(v))
            throw UserError(emp_name(st.emp) + "'s Michigan or city withholding holds an amount "
                                               "that is not a number. Correct it on the "
                                               "employee's page.");
    // A bonus payroll withholds on the whole bonus: no exemption allowance, no extra amount.
    st.mi =
        taxcalc::michigan_withholding(st.state_wages, st.periods, st.bonus_run ? 0.0 : w.exemptions,
                                      st.bonus_run ? 0.0 : w.additional, tt, w.exempt);
    const bool city_tax_on = args.company.has("feature_city_tax") &&
                             numbers::truthy(db::value_json(args.company["feature_city_tax"]));
    // With the feature off the name is left empty, which makes the city tax 0 and also skips the
    // missing-city test below.
    st.city_name = city_tax_on ? w.city_name : std::string();
    st.city =
        st.city_name.empty()
            ? 0.0
            : taxcalc::city_withholding(st.city_wages, st.periods, st.city_name, w.city_resident,
                                        st.bonus_run ? 0.0 : w.city_exemptions, tt);
    st.city_fix.clear();
    // The block is tied to the name and not to a tax of 0, because a city in the table can also
    // yield 0.
    if (!st.city_name.empty() && tt.city(st.city_name) == nullptr) {
        st.blocks.push_back(city_missing_text(emp_name(st.emp), st.city_name));
        // A run without an id passes 0 to the links.
        const std::int64_t run_id =
            args.run.has("id") && !args.run.is_null("id") ? args.run.integer("id") : 0;
        st.city_fix = city_fix_links(st.emp, run_id, args.tt_info.id, st.city_name);
    }
}

} // namespace tw::engine
