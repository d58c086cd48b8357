/*
 * Turns hours, wages, W-4 answers and a tax table into the pay, withholding and leave figures of
 * one paycheck, keeping no state between calls. Totals that run over the year, such as wages so
 * far or checks before this one, come in as arguments and must not yet include the current check.
 * Social security, FUTA and state unemployment share one wage base helper, and Michigan and the
 * cities share one allowance helper. Federal withholding fills a worksheet line by line, branching
 * by W-4 form, and both branches look up the annual tax in the same way. Amounts are carried in
 * whole units or exact products and rounded late, because a binary leftover can move a half cent
 * the wrong way.
 */
#include "taxes/formulas/taxcalc.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace tw::taxcalc {
namespace {

using taxtables::FilingStatus;

// Appends a key known to be new, without searching the map for it.
template <class V> void put(json& obj, const char* key, V&& value) {
    // Nothing checks for a repeat, so putting the same key twice would store two entries. The
    // object must already be a JSON object, or get_ref throws.
    obj.get_ref<json::object_t&>().emplace_back(key, json(std::forward<V>(value)));
}

// Guards the divisions by the number of periods. Callers run it after their early returns, so an
// exempt employee or an unlisted city gives 0 even with a count of 0.
void require_periods(int periods) {
    if (periods == 0)
        throw std::invalid_argument("pay periods per year must not be 0");
}

// Taxes only what the year's earlier wages leave of the base, on wages already rounded to cents so
// that the returned pair agrees. With a base of 7,000, 6,800 so far and a check of 500, the room
// is 200, and a rate of 0.006 gives 1.20. Once the base is reached the room is 0 and so is the tax
// on further wages.
std::pair<double, double> wage_base_tax(double subject, double ytd, double base, double rate) {
    double room = std::max(0.0, base - ytd);
    double wages = r2(std::min(subject, room));
    return {wages, rounding::r2_times(wages, rate)};
}

// (wages − exemptions × the yearly exemption / periods) × rate, never below 0, rounded once to
// `places`. The period's allowance is rarely a whole number of cents (5,800 / 26), so the
// taxable wages are carried over the periods in ten-thousandths of a dollar, whole numbers a
// double holds exactly: (wages × periods − exemptions × exemption) × rate / periods.
double taxed_over_allowance(double wages, int periods, double exemptions, double exemption,
                            double rate, int places = 2) {
    constexpr double UNITS = 10000.0; // a wage's and an exemption's places
    // Only whole exemptions count: 2.7 is taken as 2.
    const double n = std::trunc(exemptions);
    const double p = static_cast<double>(periods);
    if (!std::isfinite(wages) || !std::isfinite(exemption))
        throw rounding::NotFinite("a wage or an exemption is not a finite number");
    // Wages of 1,000.00 over 26 periods with 2 exemptions of 5,800 give 10,000,000 × 26 − 2 ×
    // 58,000,000 = 144,000,000. At a rate of 0.0425 that is 6,120,000, and divided by 26 × 10,000
    // it is 23.538…, so 23.54 at two places.
    const double over = std::nearbyint(wages * UNITS) * p -
                        (n == 0.0 ? 0.0 : n * std::nearbyint(exemption * UNITS));
    // The negated test also sends a NaN, which a NaN exemption count would produce, to 0 instead
    // of into the rounding.
    if (!(over > 0.0))
        return 0.0;
    return rounding::exact(places, {over, rate}, {p, UNITS});
}

// The pattern must hold exactly one floating-point conversion, and a result longer than 255
// characters is cut off.
std::string fmt(const char* pattern, double a) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, a);
    return buf;
}

// The decimal digits are rounded while still text and become a double only afterwards. Converting
// first would store 1.005 as slightly less than it reads and lose the half cent.
double round_text(std::string_view text, int places) {
    std::string r = rounding::half_up_digits(text::strip(std::string(text)), places);
    return std::strtod(r.c_str(), nullptr);
}

} // namespace

double r2(std::string_view text) {
    return round_text(text, 2);
}

double r4(std::string_view text) {
    return round_text(text, 4);
}

std::pair<double, double> split_overtime(const std::vector<double>& weekly_hours,
                                         double threshold) {
    // The threshold applies inside the loop, week by week. Weeks of 50 and 30 hours at a threshold
    // of 40 give 70 regular and 10 overtime hours, although the 80 together would fit in two full
    // weeks.
    double regular = 0.0, overtime = 0.0;
    for (double h : weekly_hours) {
        regular += std::min(h, threshold);
        overtime += std::max(0.0, h - threshold);
    }
    return {r4(regular), r4(overtime)};
}

json GrossPay::to_json() const {
    json out = json::object();
    out["reg_hours"] = reg_hours;
    out["ot_hours"] = ot_hours;
    out["reg_pay"] = reg_pay;
    out["ot_pay"] = ot_pay;
    out["ot_premium"] = ot_premium;
    out["sick_pay"] = sick_pay;
    out["vac_pay"] = vac_pay;
    out["holiday_pay"] = holiday_pay;
    out["bonus"] = bonus;
    out["gross"] = gross;
    return out;
}

GrossPay gross_pay(double rate, const std::vector<double>& weekly_hours, double sick_hours,
                   double vac_hours, double holiday_hours, double bonus, double threshold,
                   double multiplier, std::optional<double> ot_hours) {
    auto [regular, overtime] = split_overtime(weekly_hours, threshold);
    // The given overtime is held between 0 and the hours worked, and regular hours take the
    // remainder, so the total stays the same. For 45 hours with 8 given as overtime, the 40 and 5
    // of the weekly split become 37 and 8.
    if (ot_hours) {
        double total = regular + overtime;
        overtime = r4(std::min(std::max(0.0, *ot_hours), total));
        regular = r4(total - overtime);
    }
    GrossPay g;
    g.reg_hours = regular;
    g.ot_hours = overtime;
    g.reg_pay = rounding::r2_times(regular, rate);
    g.ot_pay = rounding::r2_times(overtime, rate, multiplier);
    // The premium is the part of the overtime pay above the straight rate. It is already inside
    // ot_pay and must stay out of the gross: 5 hours at 20.00 and 1.5 pay 150.00, of which 50.00
    // is premium.
    g.ot_premium = rounding::r2_times(overtime, rate, multiplier - 1);
    g.sick_pay = rounding::r2_times(sick_hours, rate);
    g.vac_pay = rounding::r2_times(vac_hours, rate);
    g.holiday_pay = rounding::r2_times(holiday_hours, rate);
    g.bonus = bonus != 0.0 ? r2(bonus) : 0.0;
    // The parts are whole cents already; this rounding only clears the binary leftover of their
    // sum.
    g.gross = r2(g.reg_pay + g.ot_pay + g.sick_pay + g.vac_pay + g.holiday_pay + g.bonus);
    return g;
}

namespace {

using rounding::NANO;
using rounding::nanos;
using rounding::of_units;
using rounding::Units;

// The worksheet's yearly figures are added and compared in nanos (whole cents and the table's
// own digits, exactly) and the tax is carried in units of 10^-18 until the one rounding of the
// period's amount: a binary 1,129.10 × 24 − 8,600 is 18,498.399999999998, and its tax over 24
// periods, exactly 12.285, would round to 12.28.
constexpr int TAX_PLACES = 2 * rounding::NANO_PLACES;

// base tax + (amount − at least) × rate of the chosen row, in units of 10^-18.
Units annual_tax_units(Units amount, const taxtables::Schedule& rows) {
    // Starts from the first row, which therefore also serves an amount below its own start. An
    // empty schedule makes at() throw.
    const taxtables::BracketRow* chosen = &rows.at(0);
    Units from = nanos(chosen->at_least);
    // The loop runs to the end and the last row that fits wins, so rows must be in ascending order
    // of at_least. An amount equal to a row's start belongs to that row.
    for (const auto& row : rows) {
        const Units at = nanos(row.at_least);
        if (at <= amount) {
            chosen = &row;
            from = at;
        }
    }
    // Nanos times nanos are units of 10^-18, so the base tax is multiplied by NANO to match before
    // the two are added. For a row from 10,000 with base tax 200 and rate 0.12, an amount of
    // 15,000 gives 200 + 5,000 × 0.12 = 800.
    return nanos(chosen->base_tax) * NANO + (amount - from) * nanos(chosen->rate);
}

// The yearly nonresident alien addition the W-4 takes, none when it takes none.
std::optional<double> nra_annual(const W4& w4, const TaxTable& tt) {
    if (!w4.nra)
        return std::nullopt;
    const auto& fed = tt.federal;
    // The older form has its own addition, but falls back to the current one when the table has no
    // separate figure.
    return w4.form == W4Form::pre2020 && fed.nra_annual_pre2020 ? fed.nra_annual_pre2020
                                                                : fed.nra_annual;
}

} // namespace

double annual_tax_from_schedule(double amount, const taxtables::Schedule& rows) {
    return of_units(annual_tax_units(nanos(amount), rows), TAX_PLACES);
}

// Gives the unrounded share of one period. federal_withholding does not build on this quotient: it
// adds the yearly figure whole, so an inexact division cannot reach the tax.
double nra_addition(const W4& w4, int periods, const TaxTable& tt) {
    const std::optional<double> amount = nra_annual(w4, tt);
    if (!amount)
        return 0.0;
    require_periods(periods);
    return *amount / periods;
}

json Step3::to_json() const {
    json parts = json::object();
    parts.get_ref<json::object_t&>().reserve(8);
    // These zeros are integers, so they are written as 0, where the amounts of the other branch
    // are doubles and are written as 0.0.
    if (single_amount) {
        put(parts, "children", 0);
        put(parts, "other_deps", 0);
        put(parts, "child_amount", 0);
        put(parts, "other_amount", 0);
    } else {
        put(parts, "children", children);
        put(parts, "other_deps", other_deps);
        put(parts, "child_amount", child_amount);
        put(parts, "other_amount", other_amount);
    }
    put(parts, "children_total", children_total);
    put(parts, "other_total", other_total);
    put(parts, "other_credits", other_credits);
    put(parts, "total", total);
    return parts;
}

Step3 w4_step3(const W4& w4, const TaxTable& tt) {
    double single = w4.step3;
    bool has_keys = w4.children || w4.other_deps || w4.other_credits;
    bool counts_zero = w4.children.value_or(0) == 0 && w4.other_deps.value_or(0) == 0 &&
                       w4.other_credits.value_or(0.0) == 0.0;
    Step3 s;
    // The single amount is used when the W-4 has none of the itemized entries, or when they are
    // present but all zero and the single amount is not. With step3 at 2,000, zero children gives
    // a total of 2,000, while one child makes the counts decide and the 2,000 is ignored.
    if (!has_keys || (single != 0.0 && counts_zero)) {
        s.single_amount = true;
        s.other_credits = single;
        s.total = single;
        return s;
    }
    s.children = w4.children.value_or(0);
    s.other_deps = w4.other_deps.value_or(0);
    s.child_amount = tt.federal.child_credit;
    s.other_amount = tt.federal.other_dependent_credit;
    // Negative other credits count as 0, so they cannot reduce the credit for dependents.
    double credits = std::max(0.0, w4.other_credits.value_or(0.0));
    s.children_total = r2(s.children * s.child_amount);
    s.other_total = r2(s.other_deps * s.other_amount);
    s.other_credits = r2(credits);
    s.total = r2(s.children_total + s.other_total + s.other_credits);
    return s;
}

json Worksheet1A::to_json() const {
    json ws = json::object();
    // Eighteen is the longest map, the current form with nra_add. It only saves reallocation, but
    // should grow with any line added.
    ws.get_ref<json::object_t&>().reserve(18);
    put(ws, "1a", a1);
    put(ws, "1b", b1);
    // An exempt worksheet ends here because federal_withholding returns before computing the
    // remaining lines, which still hold their defaults.
    if (kind == Kind::exempt) {
        put(ws, "exempt", true);
        return ws;
    }
    if (kind == Kind::pre2020) {
        put(ws, "form", "2019 or earlier");
        put(ws, "1c", c1);
        put(ws, "1j", j1);
        put(ws, "1k", k1);
        put(ws, "1l", l1);
        put(ws, "1i", i1);
    } else {
        put(ws, "1c", c1);
        if (nra_add)
            put(ws, "nra_add", *nra_add);
        put(ws, "1d", d1);
        put(ws, "1e", e1);
        put(ws, "1f", f1);
        put(ws, "1g", g1);
        put(ws, "1h", h1);
        put(ws, "1i", i1);
    }
    put(ws, "2g", g2);
    put(ws, "2h", h2);
    put(ws, "3a", a3);
    if (kind == Kind::pre2020)
        put(ws, "step3", json{{"total", step3.total}});
    else
        put(ws, "step3", step3.to_json());
    put(ws, "3b", b3);
    put(ws, "3c", c3);
    put(ws, "4a", a4);
    put(ws, "4b", b4);
    return ws;
}

namespace {

// Expects 1a and 1b filled in and a period count already checked. It annualizes the wages, takes
// off the allowances and taxes the rest: 1,000 a week is 52,000 a year, and 2 allowances of 4,300
// leave 43,400 for the schedule.
std::pair<double, Worksheet1A> federal_pre2020(int periods, const W4& w4, const TaxTable& tt,
                                               Worksheet1A ws) {
    const auto& fed = tt.federal;
    // Only the old married status takes the joint schedule; every other old status is taxed as
    // single, and head of household is not used on this path.
    FilingStatus key =
        w4.old_status == OldStatus::married ? FilingStatus::married_jointly : FilingStatus::single;
    double allowance = fed.pre2020_allowance_value;
    if (allowance == 0.0)
        allowance = PRE2020_ALLOWANCE;
    const Units p = periods;
    ws.kind = Worksheet1A::Kind::pre2020;
    // (1a + the yearly addition / periods) × periods
    const Units c1 = nanos(ws.a1) * p + nanos(nra_annual(w4, tt).value_or(0.0));
    ws.c1 = of_units(c1, rounding::NANO_PLACES);
    ws.j1 = w4.allowances;
    const Units k1 = static_cast<Units>(ws.j1) * nanos(allowance);
    ws.k1 = of_units(k1, rounding::NANO_PLACES);
    const Units l1 = std::max(Units{0}, c1 - k1);
    ws.l1 = of_units(l1, rounding::NANO_PLACES);
    ws.i1 = ws.l1;
    // The standard schedules apply whatever w4.step2 says, since this path does not read it.
    const Units annual = annual_tax_units(l1, fed.standard.of(key));
    ws.g2 = rounding::rounded(annual, TAX_PLACES, 1, 2);
    // Kept for the worksheet and copied to 3c. The amount withheld is computed from the annual
    // units below, not from this quotient.
    ws.h2 = of_units(annual, TAX_PLACES) / periods;
    ws.a3 = 0.0;
    ws.step3 = Step3{};
    ws.b3 = 0.0;
    ws.c3 = ws.h2;
    ws.a4 = w4.step4c;
    // (annual + line 6 × periods) / periods, rounded once
    ws.b4 = rounding::rounded(annual + nanos(ws.a4) * NANO * p, TAX_PLACES, p, 2);
    return {ws.b4, ws};
}

} // namespace

std::pair<double, Worksheet1A> federal_withholding(double taxable_wages, int periods, const W4& w4,
                                                   const TaxTable& tt) {
    const auto& fed = tt.federal;
    Worksheet1A ws;
    ws.a1 = r2(taxable_wages);
    ws.b1 = periods;
    // Tested before the period count and the form, so an exemption wins over everything else on
    // the W-4, including extra withholding.
    if (w4.fit_exempt) {
        ws.kind = Worksheet1A::Kind::exempt;
        return {0.0, ws};
    }
    require_periods(periods);
    if (w4.form == W4Form::pre2020)
        return federal_pre2020(periods, w4, tt, ws);

    constexpr int N = rounding::NANO_PLACES;
    const Units p = periods;
    FilingStatus key = w4.filing_status;
    const std::optional<double> nra = nra_annual(w4, tt);
    const Units nra_year = nanos(nra.value_or(0.0));
    // (1a + the yearly addition / periods) × periods
    const Units c1 = nanos(ws.a1) * p + nra_year;
    ws.c1 = of_units(c1, N);
    // A nonzero figure also proves that nra holds a value, which makes the dereference safe from
    // an empty optional.
    if (nra_year != 0)
        ws.nra_add = *nra / periods;
    ws.d1 = w4.step4a;
    const Units e1 = c1 + nanos(ws.d1);
    ws.e1 = of_units(e1, N);
    ws.f1 = w4.step4b;
    // The step2 flag decides two things that belong together: it zeroes this adjustment here and
    // selects the other schedule set below. Changing one without the other would apply the
    // adjustment twice or not at all.
    ws.g1 = w4.step2                               ? 0.0
            : key == FilingStatus::married_jointly ? fed.step2_adjustment_married_jointly
                                                   : fed.step2_adjustment_other;
    const Units h1 = nanos(ws.f1) + nanos(ws.g1);
    ws.h1 = of_units(h1, N);
    const Units i1 = std::max(Units{0}, e1 - h1);
    ws.i1 = of_units(i1, N);
    const auto& rows = (w4.step2 ? fed.step2 : fed.standard).of(key);
    const Units annual = annual_tax_units(i1, rows);
    ws.g2 = rounding::rounded(annual, TAX_PLACES, 1, 2);
    ws.h2 = of_units(annual, TAX_PLACES) / periods;
    ws.step3 = w4_step3(w4, tt);
    ws.a3 = ws.step3.total;
    ws.b3 = ws.a3 / periods;
    // 3c × periods: the larger of 0 and the annual tax less Step 3
    const Units c3 = std::max(Units{0}, annual - nanos(ws.a3) * NANO);
    ws.c3 = of_units(c3, TAX_PLACES) / periods;
    ws.a4 = w4.step4c;
    // (3c + 4a) × periods / periods, rounded once
    ws.b4 = rounding::rounded(c3 + nanos(ws.a4) * NANO * p, TAX_PLACES, p, 2);
    return {ws.b4, ws};
}

double percent_extra(double gross, double pct) {
    // The percentage is in points, not a fraction: 2 on a gross of 1,234.50 gives 24.69. Zero or a
    // negative percentage gives nothing.
    if (pct > 0)
        return rounding::r2_share(gross, pct, 100.0);
    return 0.0;
}

std::pair<double, double> social_security(double ss_subject_wages, double ytd_ss_wages,
                                          const TaxTable& tt) {
    return wage_base_tax(ss_subject_wages, ytd_ss_wages, tt.fica.ss_wage_base, tt.fica.ss_rate);
}

MedicareTax medicare(double med_wages, double ytd_med_wages, const TaxTable& tt) {
    const auto& fica = tt.fica;
    MedicareTax m;
    m.employee = rounding::r2_times(med_wages, fica.medicare_rate);
    // Each sum in cents before it meets the rate: above $8,388,608 a binary sum's leftover
    // reaches the ninth place, where a product reads its figures to.
    const double threshold = fica.addl_medicare_threshold;
    // The additional tax falls on how much this check raises the excess over the threshold. With a
    // threshold of 200,000, 199,500 so far and a check of 2,000, the excess goes from 0 to 1,500,
    // and only that 1,500 is taxed. When the year is already past the threshold, the whole check
    // is.
    const double before = std::max(0.0, r2(ytd_med_wages - threshold));
    const double after = std::max(0.0, r2(r2(ytd_med_wages + med_wages) - threshold));
    m.additional = rounding::r2_times(r2(after - before), fica.addl_medicare_rate);
    // The employer matches the basic tax only; the additional part has no employer share.
    m.employer = m.employee;
    return m;
}

std::pair<double, double> futa(double futa_subject, double ytd_futa_wages, const TaxTable& tt) {
    return wage_base_tax(futa_subject, ytd_futa_wages, tt.futa.wage_base, tt.futa.rate);
}

std::pair<double, double> suta(double suta_subject, double ytd_suta_wages, double rate,
                               double wage_base) {
    // The rate and the base come from the caller, since the table holds two wage bases and only a
    // new employer's rate.
    return wage_base_tax(suta_subject, ytd_suta_wages, wage_base, rate);
}

double michigan_withholding(double state_wages, int periods, double exemptions, double additional,
                            const TaxTable& tt, bool exempt) {
    // Exemption also drops the additional amount. Without it, the additional amount is withheld
    // even when the allowance brings the tax to 0.
    if (exempt)
        return 0.0;
    require_periods(periods);
    const auto& mi = tt.michigan;
    if (additional == 0.0)
        return taxed_over_allowance(state_wages, periods, exemptions, mi.exemption_amount, mi.rate);
    // the tax exact at eight places, the additional amount added exactly, one rounding of the sum
    const double tax =
        taxed_over_allowance(state_wages, periods, exemptions, mi.exemption_amount, mi.rate, 8);
    return rounding::rounded(nanos(tax) + nanos(additional), rounding::NANO_PLACES, 1, 2);
}

double city_withholding(double city_wages, int periods, std::string_view city_name, bool resident,
                        double exemptions, const TaxTable& tt) {
    // No city and an unlisted city both mean no tax rather than an error.
    if (city_name.empty())
        return 0.0;
    const taxtables::CityRates* city = tt.city(city_name);
    if (!city)
        return 0.0;
    double rate = resident ? city->resident : city->nonresident;
    require_periods(periods);
    return taxed_over_allowance(city_wages, periods, exemptions, city->exemption, rate);
}

double sick_min_rate(const TaxTable& tt) {
    double per = tt.sick.hours_worked_per_hour_accrued;
    // The table gives hours worked per hour earned, so the rate is its inverse; a figure of 0
    // means no accrual instead of a division by zero.
    return per == 0.0 ? 0.0 : 1.0 / per;
}

double sick_accrual(double hours_worked, const TaxTable& tt, std::optional<double> rate,
                    int places) {
    // A given rate of 0 is respected and earns nothing; it does not fall back to the legal
    // minimum.
    double r = rate ? *rate : sick_min_rate(tt);
    if (r == 0.0)
        return 0.0;
    // Divides by the table's figure directly, because 1/30 has no exact double: 40 hours at 30
    // give 1.3333. The zero test above has already ruled out a divisor of 0.
    if (!rate)
        return rounding::exact(places, {hours_worked}, {tt.sick.hours_worked_per_hour_accrued});
    return rounding::exact(places, {hours_worked, r});
}

SickCaps sick_caps(double employee_count, const TaxTable& tt, std::optional<double> override_size) {
    const auto& s = tt.sick;
    double size = override_size && *override_size != 0.0 ? *override_size : employee_count;
    SickCaps c;
    // An employer exactly at the limit still counts as small.
    c.small_employer = size <= s.small_employer_max_employees;
    c.usage_cap = c.small_employer ? s.small_usage_cap : s.large_usage_cap;
    c.carryover_cap = c.small_employer ? s.small_carryover_cap : s.large_carryover_cap;
    return c;
}

double spread_share(double annual, double checks_before, double periods) {
    double a = annual;
    double n = std::trunc(periods);
    if (n < 1)
        n = 1;
    double k = std::max(0.0, std::trunc(checks_before));
    // A share is the difference of two rounded running totals, so the shares of a year add up to
    // the yearly amount. For 10 hours over 3 checks the totals are 3.3333, 6.6667 and 10, and the
    // shares 3.3333, 3.3334 and 3.3333. The min stops the total at the last period, so extra
    // checks earn 0.
    auto target = [&](double c) { return rounding::exact(4, {a, std::min(c, n)}, {n}); };
    return r4(target(k + 1) - target(k));
}

double vacation_accrual(const std::string& method, double rate, double hours_worked,
                        double current_balance, std::optional<double> max_balance,
                        bool first_check_of_year, double checks_before, double periods) {
    // A method not matched below, such as "none", earns nothing.
    double acc = 0.0;
    const bool by_the_hour = method == "per_hour";
    if (by_the_hour)
        acc = rounding::exact(ACCRUAL_PLACES, {hours_worked, rate});
    else if (method == "per_period")
        acc = rate;
    else if (method == "annual")
        acc = first_check_of_year ? rate : 0.0;
    else if (method == "annual_spread")
        acc = spread_share(rate, checks_before, periods);
    // Only the room left under the maximum is earned: 4 hours on a balance of 78 with a maximum of
    // 80 give 2. A balance already above the maximum earns 0 and is not reduced.
    if (max_balance)
        acc = std::max(0.0, std::min(acc, r4(*max_balance - current_balance)));
    return by_the_hour ? acc : r4(acc);
}

// A missing cap carries the whole balance, while a cap of 0 carries nothing.
double carry_over(double balance, std::optional<double> cap) {
    if (!cap)
        return std::max(0.0, balance);
    return std::max(0.0, std::min(balance, *cap));
}

double ceil_tenth(double x) {
    // Rounding to six places comes first because a product a hair above 123 would otherwise be
    // raised to 124, turning 12.3 into 12.4.
    return std::ceil(rounding::half_even_on_binary(x * 10, 6)) / 10;
}

json FrontloadGrant::to_json() const {
    auto or_null = [](const auto& v) { return v ? json(*v) : json(); };
    json g = json::object();
    g["hours"] = hours;
    g["basis"] = basis;
    g["num"] = or_null(num);
    g["den"] = or_null(den);
    g["unit"] = or_null(unit);
    g["warning"] = or_null(warning);
    g["full_hours"] = full_hours;
    g["label"] = label;
    return g;
}

FrontloadGrant frontload_grant(double full_hours, std::string_view hire_date, int year,
                               const std::string& midyear_mode, const std::string& prorate_method) {
    using namespace std::chrono;
    double full = full_hours;
    FrontloadGrant g;
    g.hours = full;
    g.full_hours = full;
    // Only the first ten characters are read, so a time after the date is ignored.
    const auto hire_day = dates::read_date(std::string_view(hire_date).substr(0, 10));
    const bool valid = hire_day.has_value();
    const year_month_day hire = valid ? year_month_day{*hire_day} : year_month_day{};
    if (!valid) {
        g.basis = "full_no_hire_date";
        g.warning = fmt("No valid hire date: full sick frontload of %.1f hours granted. Enter "
                        "the hire date if this employee should be prorated.",
                        full);
    } else if (midyear_mode == "prorate" && int(hire.year()) == year &&
               sys_days(hire) > sys_days(std::chrono::year{year} / January / 1)) {
        // Reached only for a hire within the grant year after January 1. A hire on January 1 or in
        // an earlier year keeps the full hours and the basis "full".
        long n, d;
        if (prorate_method == "months") {
            // The month of hire counts as a whole month: July gives 13 − 7 = 6 of 12, whatever the
            // day.
            n = 13 - static_cast<long>(unsigned(hire.month()));
            d = 12;
            g.unit = "months";
        } else {
            sys_days first = std::chrono::year{year} / January / 1;
            sys_days last = std::chrono::year{year} / December / 31;
            // The added 1 counts both the hire day and December 31. A hire on July 1 has 184 of
            // 365 days, so 72 hours become 36.29… and then 36.3.
            n = (last - sys_days(hire)).count() + 1;
            d = (last - first).count() + 1;
            g.unit = "days";
        }
        g.num = n;
        g.den = d;
        g.hours = ceil_tenth(full * n / d);
        g.basis = "prorated";
    }
    char buf[256];
    // The basis "prorated" is set together with num, den and unit, which is what allows them to be
    // dereferenced here.
    if (g.basis == "prorated")
        std::snprintf(buf, sizeof buf, "Sick frontload: %.1f hrs (%ld of %ld %s)", g.hours, *g.num,
                      *g.den, g.unit->c_str());
    else
        std::snprintf(buf, sizeof buf, "Sick frontload: %.1f hrs", g.hours);
    g.label = buf;
    return g;
}

} // namespace tw::taxcalc
