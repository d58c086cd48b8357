/*
 * Figures one check's social security and Medicare from its subject wages and the year-to-date
 * record. social_security_medicare reads the earlier figures through ytd_figure, lets
 * social_security_on_line settle the wages and the year-end rounding, and writes the results into
 * LineState. checks_so_far sets how large that year-end catch-up may be. The Additional Medicare
 * wages come last because they are figured only when the Medicare step withheld some additional
 * tax.
 */
#include "engine/line/fica.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "taxes/formulas/taxcalc.hpp"

namespace tw::engine {

using rounding::r2;

double ytd_figure(const json& ytd, std::string_view key) {
    if (!ytd.is_object())
        return 0.0;
    auto it = ytd.find(std::string(key));
    if (it == ytd.end())
        return 0.0;
    const double v = numbers::number_or_zero(*it);
    if (!std::isfinite(v))
        throw std::invalid_argument("The year-to-date " + std::string(key) +
                                    " is not a finite number.");
    return v;
}

int checks_so_far(std::string_view pay_date, int periods, double earlier) {
    using namespace std::chrono;
    const dates::Date d = dates::parse_date(pay_date);
    const year_month_day ymd(d);
    const long day_of_year = (d - sys_days(ymd.year() / January / 1)).count() + 1;
    const long days = ymd.year().is_leap() ? 366 : 365;
    // ceiling in whole numbers: no binary fraction can tip it
    const long elapsed = (static_cast<long>(periods) * day_of_year + days - 1) / days;
    const long own = static_cast<long>(std::trunc(earlier)) + 1;
    // The largest count wins. With 26 periods and a pay date of July 1 in a 365-day year, day 182
    // gives (26 * 182 + 364) / 365 = 13; after 10 earlier checks own is 11, so the result is 13.
    return static_cast<int>(std::max({own, elapsed, 1L}));
}

SocialSecurityOnLine social_security_on_line(double subject, double ytd_wages, double ytd_tax,
                                             std::string_view pay_date, int periods, double earlier,
                                             const taxtables::TaxTable& tt) {
    SocialSecurityOnLine out;
    std::tie(out.wages, out.tax) = taxcalc::social_security(subject, ytd_wages, tt);
    const auto& f = tt.fica;
    // Half a cent of slack lets a check that lands on the wage base count as reaching it despite
    // binary rounding. A check with no social security wages gets no catch-up.
    if (out.wages != 0.0 && ytd_wages + out.wages >= f.ss_wage_base - 0.005) {
        const double to_max =
            r2(std::max(0.0, rounding::r2_times(f.ss_wage_base, f.ss_rate) - ytd_tax));
        const double own = rounding::r2_times(out.wages, f.ss_rate);
        // The lower of the tax left for the year and this check's own tax plus a cent per check.
        // With own at 100.00 and 13 checks the limit is 100.13: if 100.10 is left, all of it is
        // withheld; if 150.00 is left, 100.13 is withheld and the warning reports 49.87.
        out.tax = std::min(to_max, r2(own + 0.01 * checks_so_far(pay_date, periods, earlier)));
        if (to_max - out.tax > 0.004) {
            out.warning = "Social security: the tax withheld this year (including pay before "
                          "Tallyworth) is " +
                          money::dollars(r2(to_max - out.tax)) +
                          " short of 6.2% of the year's social security wages. Only this check's "
                          "own tax (" +
                          money::dollars(out.tax) +
                          ") was withheld; check the earlier-pay figures (Employees > the "
                          "employee's page > Enter pay from before Tallyworth).";
        }
    }
    return out;
}

double additional_medicare_wages(double med_wages, double ytd_med_wages, double additional,
                                 const taxtables::TaxTable& tt) {
    if (additional == 0.0)
        return 0.0;
    const double athr = tt.fica.addl_medicare_threshold;
    // The excess over the threshold after this check, less the excess before it. With a threshold
    // of 200,000 and 198,000 earlier, wages of 5,000 give 3,000; the next 5,000 give 8,000 - 3,000
    // = 5,000.
    return r2(std::max(0.0, ytd_med_wages + med_wages - athr) -
              std::max(0.0, ytd_med_wages - athr));
}

void social_security_medicare(const LineArgs&, const RoundArgs&, LineState& st) {
    const taxtables::TaxTable& tt = *st.tt;
    const double ytd_ss_wages = ytd_figure(st.ytd, "ss_wages");
    const double ytd_ss = ytd_figure(st.ytd, "ss");
    const double ytd_med = ytd_figure(st.ytd, "med_wages");
    SocialSecurityOnLine s = social_security_on_line(
        st.fica_subj, ytd_ss_wages, ytd_ss, st.pay_date, st.periods, ytd_figure(st.ytd, "n"), tt);
    st.ss_w = s.wages;
    st.ss = s.tax;
    if (s.warning)
        st.warnings.push_back(*s.warning);

    const taxcalc::MedicareTax m = taxcalc::medicare(st.fica_subj, ytd_med, tt);
    st.med = m.employee;
    st.addl = m.additional;
    st.er_med = m.employer;
    st.addl_w = additional_medicare_wages(st.fica_subj, ytd_med, st.addl, tt);
}

} // namespace tw::engine
