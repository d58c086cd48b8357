/*
 * Sorts one employee's worked holiday rows on a payroll into workweeks, then prices the extra pay
 * they earn and the part that counts toward overtime. run_premium_weeks reads the rows and pairs
 * each week's overtime with its holiday hours and multipliers; premium_pay works on that list
 * alone, without the store. Totals are summed unrounded while each week's detail is rounded by
 * itself, so the two can differ by cents.
 */
#include "timekeeping/holidaypay/premium.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include "core/decimal.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/holidaypay/rows.hpp"
#include "timekeeping/workweeks/split.hpp"

namespace tw::holidays {
namespace {

using json = nlohmann::ordered_json;

// Hours and the totals' nudged ties: always rounded on the binary value, ties to even.
double round_to(double x, int places) {
    return rounding::half_even_on_binary(x, places);
}

// Lets a multiplier a hair under the overtime multiplier still match it, and lifts an exact half
// cent off the tie: 0.125 becomes 0.13, where ties to even would give 0.12.
constexpr double EPS = 0.000000001;

using db::column_text;

// Monday is 0 and Sunday 6; ww.day is subtracted from this, so both must count alike.
int weekday_of(dates::Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1;
}

dates::Date hdate_of(const db::Row& r) {
    return dates::parse_date(column_text(r, "hdate").substr(0, 10));
}

} // namespace

PremiumResult premium_pay(double rate, const std::vector<PremiumWeek>& weeks,
                          std::string_view credit_method, double ot_multiplier) {
    const double t = ot_multiplier;
    double hours = 0, premium = 0, credit = 0, noncred = 0;
    PremiumResult out;
    for (const auto& w : weeks) {
        std::vector<std::pair<double, double>> kept;
        for (const auto& p : w.hol)
            if (p.first > 0)
                kept.push_back(p);
        if (kept.empty())
            continue;
        const double o = w.ot;
        double week_hours = 0, p_sum = 0, h = 0, x_sum = 0, n_sum = 0;
        for (const auto& [hrs, mult] : kept) {
            week_hours += hrs;
            p_sum += hrs * (mult - 1);
            // Only hours at or above the overtime multiplier can be credited. With t at 1.5, 8
            // hours at 2 add 8 to both h and x_sum, while 8 hours at 1.25 add 2 to n_sum.
            if (mult >= t - EPS) {
                h += hrs;
                x_sum += hrs * (mult - 1);
            } else if (mult > 1) {
                n_sum += hrs * (mult - 1);
            }
        }
        const double p = p_sum * rate;
        const double x = x_sum * rate;
        const double owed = o * (t - 1) * rate;
        // The methods part when few holiday hours meet much overtime. At a rate of 20 and t of
        // 1.5, 2 hours at double time with 6 overtime hours give x = 40 and owed = 60: "dollars"
        // credits 40, the hours method min(6, 2) * 0.5 * 20 = 20.
        double c = 0.0;
        if (credit_method == "none")
            c = 0.0;
        else if (credit_method == "dollars")
            c = std::min(x, owed);
        else
            c = std::min(o, h) * (t - 1) * rate;
        const double n = n_sum * rate;
        hours += week_hours;
        noncred += n;
        premium += p;
        credit += c;
        // A week's premium and credit are money the page shows: each its exact product,
        // rounded once, half up, as the total is.
        double week_credit = 0.0;
        if (credit_method == "dollars")
            week_credit =
                std::min(rounding::r2_times(x_sum, rate), rounding::r2_times(o * (t - 1), rate));
        else if (credit_method != "none")
            week_credit = rounding::r2_times(std::min(o, h) * (t - 1), rate);
        out.detail.push_back(json{{"week", w.week},
                                  {"holiday_hours", round_to(week_hours, 4)},
                                  {"ot_hours", o},
                                  {"premium", rounding::r2_times(p_sum, rate)},
                                  {"credit", week_credit},
                                  {"noncred", rounding::r2_times(n_sum, rate)}});
    }
    out.hours = round_to(hours, 4);
    out.premium = round_to(premium + EPS, 2);
    out.credit = round_to(credit + EPS, 2);
    out.noncreditable = round_to(noncred + EPS, 2);
    return out;
}

std::vector<PremiumWeek> run_premium_weeks(db::Connection& conn, const db::Row& company,
                                           const db::Row& run, const db::Row& inp,
                                           const std::vector<double>& weeks_hours,
                                           double ot_threshold) {
    if (column_text(run, "id").empty() || column_text(inp, "employee_id").empty())
        return {};
    // Rows of 0 hours that only ask for a day's hours come along too; premium_pay drops them.
    const db::Rows rows = worked_rows(conn, run.integer("id"), inp.integer("employee_id"));
    if (rows.empty())
        return {};
    const dates::Date ps = dates::parse_date(column_text(run, "period_start"));

    json split = json::object();
    bool has_split = false;
    if (inp.has("ot_weeks")) {
        const std::string text = column_text(inp, "ot_weeks");
        try {
            // Empty text becomes an empty object, which counts as no split and leads to the
            // payroll's own weeks.
            split = text.empty() ? json::object() : stored_json::loads(text);
            // a list or a number is no split either; NaN and Infinity never read
            has_split = split.is_object() && !split.empty();
        } catch (const std::exception&) {
            has_split = false; // unreadable text is no split
        }
    }

    std::map<std::string, PremiumWeek> by_key;
    // The first row of a week sets its overtime and later rows only append hours, so two holidays
    // in one week share one overtime figure.
    const auto add = [&](const std::string& key, double ot, const db::Row& r) {
        auto [it, fresh] = by_key.try_emplace(key);
        if (fresh) {
            it->second.week = key;
            it->second.ot = ot;
        }
        it->second.hol.emplace_back(r.real("hours"), r.real("multiplier"));
    };
    if (has_split) {
        const std::string zone = timeclock::company_zone(company);
        const timeclock::Workweek ww = timeclock::workweek_setting(conn, company);
        for (const auto& r : rows) {
            const dates::Date d = hdate_of(r);
            // the workweek holding noon of the holiday, as the time clock places whole days
            const auto noon = timeclock::boundary(d, 12, 0, zone);
            // Steps back to the day the workweek starts: for a Thursday (3) and ww.day 6,
            // pymod(-3, 7) = 4 lands on Sunday.
            dates::Date start = d - std::chrono::days{numbers::pymod(weekday_of(d) - ww.day, 7)};
            // True when the workweek starts on the holiday itself but after noon, say at 15:00:
            // noon still belongs to the week before.
            if (timeclock::boundary(start, ww.hour, ww.minute, zone) > noon)
                start -= std::chrono::days{7};
            const std::string key = dates::iso(start);
            add(key, split.contains(key) ? numbers::number_or_zero(split[key]) : 0.0, r);
        }
    } else {
        const std::string freq = column_text(company, "pay_frequency");
        std::vector<std::pair<dates::Date, dates::Date>> segments;
        if (freq == "semimonthly" || freq == "monthly")
            segments =
                timeclock::cut_at_workweeks(ps, dates::parse_date(column_text(run, "period_end")),
                                            timeclock::workweek_setting(conn, company).day);
        // At least 1, so the clamp below has a valid range even when weeks_hours is empty.
        const long n = std::max<long>(1, static_cast<long>(weeks_hours.size()));
        for (const auto& r : rows) {
            const dates::Date d = hdate_of(r);
            long i = -1;
            for (std::size_t k = 0; k < segments.size(); ++k)
                if (segments[k].first <= d && d <= segments[k].second) {
                    i = static_cast<long>(k);
                    break;
                }
            if (i < 0) {
                const long diff = (d - ps).count();
                i = diff >= 0 ? diff / 7 : -((-diff + 6) / 7); // rounded down
            }
            // Days outside the payroll's weeks go to the nearest one: with two weeks, day 14 from
            // the start gives 2 and becomes 1.
            i = std::clamp(i, 0L, n - 1);
            const auto at = static_cast<std::size_t>(i);
            const std::string key = at < segments.size()
                                        ? dates::iso(segments[at].first)
                                        : dates::iso(ps + std::chrono::days{7 * i});
            const double wh = at < weeks_hours.size() ? weeks_hours[at] : 0.0;
            add(key, std::max(0.0, wh - ot_threshold), r);
        }
    }
    std::vector<PremiumWeek> out;
    // Keys written YYYY-MM-DD sort as text in date order, so the map already holds the weeks in
    // order.
    for (auto& [key, w] : by_key)
        out.push_back(std::move(w));
    return out;
}

} // namespace tw::holidays
