/*
 * Splits one week's hours into regular and overtime, on other days and on the holiday, and words
 * and prices each part. calc_example does this once for each credit method, takes the total from
 * premium_pay, and replaces the lines with a two-line summary if they don't add up to it. The
 * comparison between methods needs a second pass, once every total is known. calc_under covers the
 * week without overtime, where one set of lines serves all methods. Line amounts stay unrounded;
 * only totals and differences are rounded to the cent.
 */
#include "timekeeping/holidaypay/examples.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "timekeeping/holidaypay/premium.hpp"
#include "timekeeping/holidays/settings.hpp"

namespace tw::holidays {
namespace {

// The examples round like the premium figures they explain: on the binary value, ties to even.
// A total gets the same nudge as the premium totals, so a stored value a hair below a half cent
// rounds up as the paycheck's does.
double total_cents(double x) {
    // 2.675 is stored slightly below the half cent: the nudge takes it to 2.68, where cents()
    // gives 2.67.
    return rounding::half_even_on_binary(x + 0.000000001, 2);
}
double cents(double x) {
    return rounding::half_even_on_binary(x, 2);
}

// Absorbs binary noise when hours are compared with the threshold. It only picks wording, never an
// amount.
bool near(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

double sum_of(const std::vector<ExampleLine>& lines) {
    double s = 0;
    for (const auto& l : lines)
        s += l.amount;
    return s;
}

// What the payroll pays for the one holiday of the week.
PremiumResult week_premium(double rate, double ot, double hol_hours, double hol_mult,
                           std::string_view method, double ot_mult) {
    // `ot` is the number of hours over the threshold, not the week's hours; a week without
    // overtime passes 0.
    return premium_pay(rate, {PremiumWeek{"", ot, {{hol_hours, hol_mult}}}}, method, ot_mult);
}

} // namespace

// The two fixed decimals guarantee a point, which stops the stripping of zeros before it reaches
// the whole number: "40.00" becomes "40." and then "40", not "4". Multipliers are printed through
// here too.
std::string hours_text(double x) {
    std::string s = fmt::format("{:.2f}", x);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// The sentence shows rounded figures but the amount is the full product, so 7.333 hours read as
// 7.33 and are still paid as 7.333.
ExampleLine dayoff_line(double day_off_hours, double rate) {
    return {fmt::format("Holiday pay for the day off (not worked): {} hours \u00d7 {}",
                        hours_text(day_off_hours), money::dollars(rate)),
            day_off_hours * rate};
}

OverExample calc_example(double rate, double ot_mult, double threshold, double hol_mult,
                         double hol_hours, double week_hours, double day_off_hours) {
    // The other days first and the holiday last, so that over the threshold the holiday is
    // worked at overtime: overtime looks only at the week's total, and this layout gives as many
    // holiday hours at overtime as the payroll counts.
    const double other = std::max(0.0, week_hours - hol_hours);
    const double ot_h = std::max(0.0, week_hours - threshold);
    const double ot_rate = rate * ot_mult;
    const double hol_rate = rate * hol_mult;
    const double day_pay = day_off_hours * rate;
    // Both extras leave out the regular rate, because week_hours * rate already pays it for every
    // hour. At $20 with overtime at 1.5x and the holiday at 2x, 8 holiday hours give an extra of
    // 160 and 4 overtime hours give 40.
    const double hol_extra = hol_hours * (hol_rate - rate);
    const double owed = ot_h * (ot_rate - rate);
    // The other days fill the threshold first and the holiday takes what is left. With a threshold
    // of 40 and 8 holiday hours, a 44-hour week has 36 other hours, then 4 holiday hours at
    // regular time and 4 at overtime. A 50-hour week has 42 other hours, 2 of them overtime, and
    // all 8 holiday hours are overtime. The two overtime parts must add up to ot_h, or the lines
    // won't match the total.
    const double reg_other = std::min(other, threshold);
    const double ot_other = other - reg_other;
    const double reg_hol = std::max(0.0, std::min(hol_hours, threshold - other));
    const double ot_hol = hol_hours - reg_hol;
    const std::string t = hours_text(threshold);
    const auto h = hours_text;
    const auto m = [](double x) { return money::dollars(x); };

    OverExample ex;
    // The exact comparison works because std::max returns the literal 0.0 for any week at or under
    // the threshold.
    if (ot_h == 0) {
        ex.setup = fmt::format("The week: {} hours worked, {} on other days and {} on the holiday. "
                               "That is not over {}, so there is no overtime and all three "
                               "choices pay the same.",
                               h(week_hours), h(other), h(hol_hours), t);
    } else {
        // Overtime hours lie on the holiday, on other days or on both, so at least one part is
        // there to join.
        std::vector<std::string> parts;
        if (ot_hol != 0)
            parts.push_back(fmt::format("{} holiday hours worked at overtime", h(ot_hol)));
        if (ot_other != 0)
            parts.push_back(fmt::format("{} hours on other days", h(ot_other)));
        std::string note;
        if (other > threshold)
            note = fmt::format(" (that alone is over {})", t);
        else if (near(other, threshold))
            note = fmt::format(" (that reaches {})", t);
        ex.setup = fmt::format(
            "The week: {} hours worked: {} hours on other days{}, and {} hours on the holiday. "
            "Hours worked on the holiday count toward the {}, so {} hours are over {}: {}. (The "
            "overtime rules only look at the week's total of hours worked; here the holiday is "
            "shown as the last day worked.)",
            h(week_hours), h(other), note, h(hol_hours), t, h(ot_h), t, text::join(parts, " and "));
    }
    ex.rates = fmt::format("The rates: regular {} an hour; overtime {}x = {} an hour; the holiday "
                           "{}x = {} an hour.",
                           m(rate), h(ot_mult), m(ot_rate), h(hol_mult), m(hol_rate));
    ex.dayoff =
        day_off_hours != 0
            ? fmt::format("Holiday pay for the day off: {} hours \u00d7 {} = {}. It is paid "
                          "under every choice and never counts toward the {}, because it "
                          "is not time worked.",
                          h(day_off_hours), m(rate), m(day_pay), t)
            : "No holiday pay for a day off in this example.";

    for (const auto& [code, label] : CREDIT) {
        ChoiceExample c;
        c.code = std::string(code);
        c.name = std::string(label);
        const PremiumResult paid = week_premium(rate, ot_h, hol_hours, hol_mult, code, ot_mult);
        // The credit can pay off the overtime extra but not more. Without the cap, a large holiday
        // extra would eat into straight time or the premium itself.
        const double credit = std::min(paid.credit, owed);
        // Straight time for every hour, then the overtime extra, then the holiday premium, less
        // the credit, plus the day off. Rounding happens once, on the sum.
        c.total = total_cents(week_hours * rate + owed + paid.premium - credit + day_pay);

        // This line and the next two are common to the methods, and parts with no hours are left
        // out. The branches below add the holiday hours worked at overtime, where the methods
        // differ, or rebuild the list.
        if (reg_other != 0)
            c.lines.push_back(
                {fmt::format("{} hours on other days \u00d7 {}{}", h(reg_other), m(rate),
                             ot_h != 0 && near(reg_other, threshold)
                                 ? fmt::format(" (reaches {})", t)
                                 : std::string()),
                 reg_other * rate});
        if (ot_other != 0)
            c.lines.push_back({fmt::format("{} more hours on other days, over {} \u00d7 {} "
                                           "(overtime)",
                                           h(ot_other), t, m(ot_rate)),
                               ot_other * ot_rate});
        if (reg_hol != 0)
            c.lines.push_back(
                {fmt::format("{} holiday hours worked{} \u00d7 {} ({}x)", h(reg_hol),
                             ot_h != 0 ? fmt::format(", not over {},", t) : std::string(),
                             m(hol_rate), h(hol_mult)),
                 reg_hol * hol_rate});

        // Tested before the method, so a week without overtime never gets a text about credits.
        // The lines above are then already complete, as no holiday hour is at overtime. A
        // "dollars" week with no holiday extra falls through to the last branch.
        if (ot_h == 0) {
            c.how = fmt::format(
                "No hours over {} this week, so there is no overtime: every choice pays the same.",
                t);
        } else if (code == "dollars" && hol_extra != 0) {
            // Within half a cent the overtime extra counts as covered, so the sentence never says
            // that an amount shown as $0.00 is added.
            const std::string ending =
                credit >= owed - 0.005
                    ? std::string("no overtime extra is added")
                    : fmt::format("only the {} it doesn't cover is added", m(owed - credit));
            c.how = fmt::format(
                "This is the least the law allows. It works in extras, the part above the regular "
                "{} an hour. The holiday extra is {} hours \u00d7 {} = {}. The overtime extra is "
                "{} "
                "hours over {} \u00d7 {} = {}. The law lets the holiday extra count as payment of "
                "the overtime extra, so {}.",
                m(rate), h(hol_hours), m(hol_rate - rate), m(hol_extra), h(ot_h), t,
                m(ot_rate - rate), m(owed), ending);
            // Assigning drops the hourly lines pushed above, because this method is explained in
            // extras over straight time. In the 44-hour week at $20 the lines are 880, the holiday
            // extra of 160, and whatever part of the 40 overtime extra the credit leaves.
            c.lines = {
                {fmt::format("All {} hours worked \u00d7 {}", h(week_hours), m(rate)),
                 week_hours * rate},
                {fmt::format("Holiday extra: {} hours \u00d7 {}", h(hol_hours), m(hol_rate - rate)),
                 hol_extra},
                {fmt::format("Overtime extra: {} hours \u00d7 {} = {}, less the {} covered by the "
                             "holiday extra",
                             h(ot_h), m(ot_rate - rate), m(owed), m(credit)),
                 owed - credit},
            };
        } else if (code == "hours") {
            // The higher rate replaces the other instead of adding to it: with $40 for the holiday
            // and $30 for overtime, 4 such hours pay 160. Rates less than half a cent apart are
            // described as the same.
            const double better = std::max(hol_rate, ot_rate);
            std::string which;
            if (hol_rate > ot_rate + 0.005)
                which = fmt::format("the holiday rate ({}), which beats overtime ({})", m(hol_rate),
                                    m(ot_rate));
            else if (std::fabs(hol_rate - ot_rate) < 0.005)
                which = fmt::format("{} (they are the same)", m(better));
            else
                which = fmt::format("overtime ({})", m(ot_rate));
            c.how = fmt::format("No hour gets both the holiday rate and overtime: a holiday hour "
                                "worked at overtime gets the higher of the two, {}.",
                                which);
            if (ot_hol != 0)
                c.lines.push_back({fmt::format("{} holiday hours worked at overtime \u00d7 {} (the "
                                               "higher rate, not both)",
                                               h(ot_hol), m(better)),
                                   ot_hol * better});
        } else {
            // no credit: a holiday hour at overtime gets both, or there is no holiday extra
            const double combined = hol_rate + ot_rate - rate;
            // Both rates contain the regular rate, so it is taken out once: 40 + 30 - 20 = $50 an
            // hour. With a holiday multiplier of 1 this comes down to the overtime rate.
            c.how = fmt::format(
                "The holiday hours get the holiday rate, and every hour over {} also gets "
                "overtime. A holiday hour worked at overtime gets {}: the holiday rate {} plus the "
                "overtime extra {} ({} \u2212 {}).",
                t, m(combined), m(hol_rate), m(ot_rate - rate), m(ot_rate), m(rate));
            if (ot_hol != 0)
                c.lines.push_back(
                    {fmt::format("{} holiday hours worked at overtime \u00d7 {} ({} "
                                 "holiday + {} overtime extra)",
                                 h(ot_hol), m(combined), m(hol_rate), m(ot_rate - rate)),
                     ot_hol * combined});
        }
        // Must come after the branches, since "dollars" replaces the list, and before the check
        // below, since c.total already includes the day off. That check allows a cent because the
        // lines are unrounded and the total is not.
        if (day_off_hours != 0)
            c.lines.push_back(dayoff_line(day_off_hours, rate));
        // The total is the payroll's own figure; lines that don't add up to it give way.
        if (std::fabs(sum_of(c.lines) - c.total) > 0.01)
            c.lines = {{fmt::format("Hours worked at the regular rate: {} \u00d7 {}", h(week_hours),
                                    m(rate)),
                        week_hours * rate},
                       {"Overtime extra, holiday extra and holiday pay (combined)",
                        c.total - week_hours * rate}};
        ex.results.push_back(std::move(c));
    }
    // Relies on CREDIT having at least one entry.
    ex.cheapest = ex.results.front().total;
    for (const auto& c : ex.results)
        ex.cheapest = std::min(ex.cheapest, c.total);
    // Subtracting two cent amounts can leave binary residue, so the difference is rounded again.
    // Totals of 1040 and 1080 give extras of 0 and 40.
    for (auto& c : ex.results)
        c.extra = cents(c.total - ex.cheapest);
    // The overtime extra is left out, so this figure is the same under every method: 8 hours
    // worked at $40 plus 8 hours off at $20 make 480.
    ex.holiday_day = cents(hol_hours * hol_rate + day_off_hours * rate);
    ex.hol_rate = hol_rate;
    ex.ot_rate = ot_rate;
    ex.day_pay = day_pay;
    ex.hol_work_pay = hol_hours * hol_rate;
    return ex;
}

// The threshold only shapes the wording here and no overtime is worked out, which is why the week
// must not go over it.
UnderExample calc_under(double rate, double threshold, double hol_mult, double hol_hours,
                        double week_hours, double day_off_hours) {
    const double other = std::max(0.0, week_hours - hol_hours);
    const double hol_rate = rate * hol_mult;
    const std::string t = hours_text(threshold);
    UnderExample ex;
    ex.setup = fmt::format(
        "The week: {} hours worked, {} hours on other days and {} hours on the holiday. That is "
        "{}, so there is no overtime and all three choices pay the same.",
        hours_text(week_hours), hours_text(other), hours_text(hol_hours),
        near(week_hours, threshold) ? fmt::format("exactly {}", t) : fmt::format("under {}", t));
    ex.lines = {
        {fmt::format("{} hours on other days \u00d7 {}", hours_text(other), money::dollars(rate)),
         other * rate},
        {fmt::format("{} hours worked on the holiday \u00d7 {} ({}x)", hours_text(hol_hours),
                     money::dollars(hol_rate), hours_text(hol_mult)),
         hol_hours * hol_rate},
    };
    if (day_off_hours != 0)
        ex.lines.push_back(dayoff_line(day_off_hours, rate));
    // 32 other hours at $20 and 8 holiday hours at $40 give 640 + 320 = 960.
    ex.total = total_cents(sum_of(ex.lines));
    // The paycheck rounds the premium to the cent before adding; where that lands a cent away,
    // the example shows what the paycheck pays.
    const double payroll = total_cents(
        week_hours * rate + week_premium(rate, 0, hol_hours, hol_mult, "hours", 1.5).premium +
        day_off_hours * rate);
    // Only the total changes here. The lines stay as they are, so their sum may then differ from
    // it by about a cent.
    if (std::fabs(payroll - ex.total) >= 0.01)
        ex.total = payroll;
    return ex;
}

} // namespace tw::holidays
