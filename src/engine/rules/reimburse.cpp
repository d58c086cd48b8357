#include "engine/rules/reimburse.hpp"

#include <algorithm>
#include <cstdio>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/line_format.hpp"

namespace tw::reimburse {
namespace {

namespace lf = engine::line_format;

// (first day it applies, dollars a mile), oldest first.
const std::pair<const char*, double> IRS_RATES[] = {
    {"2024-01-01", 0.67}, {"2025-01-01", 0.7}, {"2026-01-01", 0.725}, {"2026-07-01", 0.76}};

} // namespace

std::pair<double, bool> irs_rate(const std::string& iso_date) {
    const std::string day = iso_date.substr(0, 10);
    std::optional<double> rate;
    for (const auto& [start, r] : IRS_RATES)
        if (!(std::string(start) > day))
            rate = r;
    if (!rate)
        return {IRS_RATES[0].second, false};
    const std::string last_year = std::string(std::end(IRS_RATES)[-1].first).substr(0, 4);
    return {*rate, !(day.substr(0, 4) > last_year)};
}

std::string cents(double rate) {
    // Rates are stored to four places of a dollar, so two places of a cent show one whole:
    // 0.5875 shown as 58.8 would be saved back as 0.588.
    std::string s = lf::cformat("%.2f", rate * 100);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

std::pair<double, std::string> rate_for(const db::Row& company, const std::string& iso_date) {
    if (company.has("mileage_rate") && !company.is_null("mileage_rate") &&
        !lf::text(company, "mileage_rate").empty()) {
        const double own = lf::number(company, "mileage_rate");
        auto [irs, known] = irs_rate(iso_date);
        // Above the IRS rate the excess would be wages, yet it is paid as a reimbursement: a rate
        // set in an earlier year, or before the IRS lowered it, is held to the period's rate.
        // A year this program doesn't know keeps the company's rate: that is how a new IRS rate
        // gets typed in.
        if (own > 0 && known && own > irs + 1e-9)
            return {irs, "The company's mileage rate of " + cents(own) +
                             " cents a mile is above the IRS rate for " + iso_date.substr(0, 4) +
                             " (" + cents(irs) + " cents), so " + cents(irs) +
                             " cents a mile was used."};
        if (own > 0)
            return {own, ""};
    }
    auto [rate, known] = irs_rate(iso_date);
    if (known)
        return {rate, ""};
    return {rate, "The IRS mileage rate for " + iso_date.substr(0, 4) +
                      " isn't in this version of Tallyworth, so " + cents(rate) +
                      " cents a mile (the latest it has) was used. Type the new rate in Company "
                      "Setup (Mileage rate) if it changed."};
}

std::optional<engine::Reimbursement> for_line(const db::Row& company, const db::Row& run,
                                              const db::Row& inp) {
    if (lf::text(run, "run_type") == "bonus")
        return std::nullopt;
    double miles = lf::number(inp, "reimb_miles");
    double other = lf::number(inp, "reimb_other");
    if (miles <= 0 && other <= 0)
        return std::nullopt;
    miles = std::clamp(miles, 0.0, MAX_MILES);
    other = rounding::r2(std::clamp(other, 0.0, MAX_OTHER));
    auto [rate, note] = rate_for(company, lf::text(run, "period_end"));
    engine::Reimbursement r;
    r.mileage = rounding::r2_times(miles, rate);
    // to the nearest hundredth of the stored value, a true half to the even hundredth
    r.miles = rounding::half_even_on_binary(miles, 2);
    r.rate = rate;
    r.other = other;
    r.total = rounding::r2(r.mileage + other);
    r.note = note;
    r.what = text::truncate(text::strip(lf::text(inp, "reimb_note")), 80);
    return r;
}

} // namespace tw::reimburse
