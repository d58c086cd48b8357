/*
 * Adds up a company's final regular payrolls by pay date and puts the newest into words and charts
 * beside the average. build drives the work: payrolls supplies one entry per date, compare_text
 * and hours supply the phrases, and bar_svg draws from parallel lists of values and labels. The
 * oldest-first order must hold throughout, because the last entry is taken as the newest payroll
 * and the last bar is the one emphasized.
 */
#include "output/payroll/snapshot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "output/figures/totals.hpp"
#include "store/row_numbers.hpp"

namespace tw::snapshot {

namespace {

// The pay-line figures a payroll's cost and overtime are made of.
const std::vector<std::string> FIGURES = {
    "gross", "tips_cash", "tips_charged", "er_ss",  "er_medicare",    "futa",
    "suta",  "er_hsa",    "ot_hours",     "ot_pay", "ot_regrate_pay", "ot_credit"};

// The chart's box, in the view box's units.
constexpr int W = 360, H = 150, LEFT = 46, RIGHT = 8, TOP = 16, BOTTOM = 22;
// The plot area left inside the margins: 360 - 46 - 8 = 306 wide and 150 - 16 - 22 = 112 high.
constexpr double PW = W - LEFT - RIGHT, PH = H - TOP - BOTTOM;

std::string esc(std::string_view s) {
    return text::escape_html(s);
}

// Everything after the first letter becomes lower case too. The cast to unsigned char is needed
// because toupper is undefined for negative char values.
std::string capitalized(const std::string& s) {
    std::string out = text::lower(s);
    if (!out.empty())
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// The whole percent of a fraction, a tie to the even number.
int whole_percent(double pct) {
    // The sign is dropped because the callers add "higher" or "lower" themselves. With the default
    // rounding mode 0.125 gives 12 and 0.375 gives 38.
    return static_cast<int>(std::nearbyint(std::fabs(pct) * 100.0));
}

} // namespace

// The limit counts distinct pay dates, not payrolls, so two payrolls paid on one day take one
// place. The EXISTS test keeps a date whose payrolls have no lines from using up a place. The
// inner and outer queries must filter alike on status and type, where a null or blank type counts
// as regular.
std::vector<Payroll> payrolls(db::Connection& conn, std::int64_t company_id, int n) {
    // The newest pay dates are picked first (through the runs' index), and each payroll's lines
    // are summed once and kept while they stand, so a visit reads the lines' index alone however
    // long the company's history is.
    const auto runs = conn.query(
        fmt::format("SELECT r.id AS id, r.pay_date AS pay_date, {} FROM payroll_runs r "
                    "WHERE r.company_id = ? AND r.status = 'final' AND "
                    "COALESCE(NULLIF(r.run_type, ''), 'regular') = 'regular' AND r.pay_date IN "
                    "(SELECT DISTINCT q.pay_date FROM payroll_runs q WHERE q.company_id = ? AND "
                    "q.status = 'final' AND COALESCE(NULLIF(q.run_type, ''), 'regular') = "
                    "'regular' AND "
                    "EXISTS (SELECT 1 FROM pay_lines x WHERE x.run_id = q.id) "
                    "ORDER BY q.pay_date DESC LIMIT ?) ORDER BY r.pay_date, r.id",
                    reports::LINE_ENDS_SQL),
        {company_id, company_id, std::int64_t(n)});
    std::vector<Payroll> out;
    std::map<std::string, double> sums;
    // Writes the running sums into the newest entry and empties them for the next. It has to run
    // before a new date is pushed and once more after the loop, or a date would lose its figures
    // or pass them on to the next one.
    const auto close = [&] {
        if (out.empty())
            return;
        Payroll& p = out.back();
        // What the lines cost the business: pay less the tips customers paid (only passed on),
        // plus the employer's taxes and HSA contributions; overtime pay with the extra owed on
        // the regular rate, less premium already paid as holiday pay.
        p.labor =
            rounding::r2(sums["gross"] - sums["tips_cash"] - sums["tips_charged"] + sums["er_ss"] +
                         sums["er_medicare"] + sums["futa"] + sums["suta"] + sums["er_hsa"]);
        // Gross is kept as summed, tips included: with 1000 gross, 150 of tips and 76.50 of
        // employer taxes, gross stays 1000 while labor is 926.50.
        p.gross = rounding::r2(sums["gross"]);
        p.ot_hours = rounding::r2(sums["ot_hours"]);
        p.ot_pay = rounding::r2(sums["ot_pay"] + sums["ot_regrate_pay"] - sums["ot_credit"]);
        sums.clear();
    };
    for (const auto& run : runs) {
        // Skipped before it can open a date or be counted in runs.
        if (run.is_null("first_line"))
            continue;
        const std::string pay_date = db::column_text(run, "pay_date");
        // Comparing with the last entry alone is enough because the query orders by pay date, so
        // payrolls of one date arrive together.
        if (out.empty() || out.back().pay_date != pay_date) {
            close();
            out.push_back({});
            out.back().pay_date = pay_date;
        }
        const auto kept = reports::finished_run_sums(
            conn, run.integer("id"), run.integer("first_line"), run.integer("last_line"), FIGURES);
        for (const auto& [figure, value] : kept->sums)
            sums[figure] += value;
        ++out.back().runs;
    }
    close();
    return out;
}

std::pair<std::optional<std::string>, double> compare_text(double last, double avg) {
    // Avoids dividing by zero. The fraction returned is 0, so a caller testing its size sees
    // nothing unusual.
    if (avg == 0.0)
        return {std::nullopt, 0.0};
    const double pct = (last - avg) / avg;
    // With an average of 1000, a last value of 1040 is 0.04 away and reads as about the same,
    // while 1120 gives "12% higher than".
    if (std::fabs(pct) < SAME)
        return {std::string("about the same as"), pct};
    return {fmt::format("{}% {} than", whole_percent(pct), pct > 0 ? "higher" : "lower"), pct};
}

std::string hours(double v) {
    std::string s = fmt::format("{:.2f}", v);
    // Trailing zeros go first and then a bare point: "7.50" becomes "7.5" and "10.00" becomes
    // "10".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    // A tiny negative such as -0.001 is formatted as "-0.00" and stripped to "-0", which would
    // read oddly.
    if (s == "-0")
        s = "0";
    return s + " h";
}

// Reads the month and day at fixed positions 5 and 8 without checking that they are digits; going
// through a number drops the leading zero. Text shorter than ten characters comes back unchanged.
std::string short_date(std::string_view iso) {
    if (iso.size() < 10)
        return std::string(iso);
    auto number = [&](std::size_t at) {
        return std::to_string((iso[at] - '0') * 10 + (iso[at + 1] - '0'));
    };
    return number(5) + "/" + number(8);
}

double nice_max(double v) {
    // Written as a negation so that NaN is caught along with zero and negatives, none of which has
    // a usable logarithm. Returning 1 keeps the result fit to divide by.
    if (!(v > 0))
        return 1.0;
    // For 4300 the power of ten is 1000, and the first step that covers it is 5, giving 5000. The
    // small tolerance keeps a value that equals a step from moving to the next one through
    // floating-point error.
    const double mag = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0})
        if (v <= m * mag + 1e-9)
            return m * mag;
    return 10.0 * mag;
}

std::string bar_svg(const std::vector<double>& values, const std::vector<std::string>& labels,
                    const std::string& title, const std::function<std::string(double)>& fmt_value,
                    std::optional<double> avg, const std::string& avg_label) {
    // A zero average is treated as not given, so the scale, the spoken text and the dashed line
    // all leave it out.
    if (avg && *avg == 0.0)
        avg.reset();
    const std::size_t n = values.size();
    double largest = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    // The average counts towards the scale so that its line stays inside the plot.
    if (avg)
        largest = std::max(largest, *avg);
    const double top_v = nice_max(largest);
    // Eight values give slots of 38.25 and bars at the 28 cap; twenty give slots of 15.3 and bars
    // of 9.3. The floor of 1 on the count avoids dividing by zero for an empty list.
    const double slot = PW / static_cast<double>(std::max<std::size_t>(n, 1));
    const double bw = std::max(4.0, std::min(28.0, slot - 6));
    // SVG's y grows downwards, so 0 maps to 128, half the maximum to 72 and the maximum to 16.
    auto y = [&](double v) { return TOP + PH - v / top_v * PH; };
    // A label list shorter than the values yields empty labels instead of a read past its end.
    auto label_of = [&](std::size_t i) { return i < labels.size() ? labels[i] : std::string(); };

    std::vector<std::string> items;
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(label_of(i) + " " + fmt_value(values[i]));
    // The figures are spelled out because role "img" presents the chart to assistive technology as
    // a single picture. The text is built raw and escaped once, when it goes into the attribute.
    std::string spoken = title + ": " + text::join(items, "; ") + ".";
    if (avg)
        spoken += " " + capitalized(avg_label) + " " + fmt_value(*avg) + ".";

    std::string out;
    out.reserve(1500 + n * 400);
    out += fmt::format("<svg class=\"snap-chart\" viewBox=\"0 0 {} {}\" width=\"100%\" "
                       "role=\"img\" aria-label=\"{}\" "
                       "style=\"max-width:{}px;height:auto;color:inherit;display:block\" "
                       "preserveAspectRatio=\"xMinYMin meet\">",
                       W, H, esc(spoken), W);
    out += "<title>" + esc(title) + "</title>";
    for (double gv : {0.0, top_v / 2, top_v}) {
        out += fmt::format("<line x1=\"{}\" x2=\"{}\" y1=\"{:.1f}\" y2=\"{:.1f}\" "
                           "stroke=\"currentColor\" stroke-opacity=\"{}\" stroke-width=\"1\"/>",
                           LEFT, W - RIGHT, y(gv), y(gv), gv == 0.0 ? "0.45" : "0.12");
        // The 3.5 added to y lowers the text baseline so the figure sits roughly centered on its
        // grid line.
        out += fmt::format("<text x=\"{}\" y=\"{:.1f}\" font-size=\"10\" text-anchor=\"end\" "
                           "fill=\"currentColor\" fill-opacity=\"0.7\">{}</text>",
                           LEFT - 4, y(gv) + 3.5, esc(fmt_value(gv)));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        const bool last = i + 1 == n;
        const double cx = LEFT + slot * static_cast<double>(i) + slot / 2;
        // A negative value gets no height rather than a bar below the base line.
        const double h = std::max(0.0, v / top_v * PH);
        const double x0 = cx - bw / 2, y0 = TOP + PH - h;
        // The corner radius is limited by half the width and by the height, so the curves of a low
        // bar don't overlap: a height of 2 gives a radius of 2 instead of 4.
        const double r = std::min({4.0, bw / 2, h});
        const std::string hover =
            "<title>" + esc(label_of(i)) + ": " + esc(fmt_value(v)) + "</title>";
        if (h > 0.4) {
            const double base = TOP + PH;
            out += fmt::format(
                "<path d=\"M{:.1f},{:.1f} L{:.1f},{:.1f} Q{:.1f},{:.1f} {:.1f},{:.1f} "
                "L{:.1f},{:.1f} Q{:.1f},{:.1f} {:.1f},{:.1f} L{:.1f},{:.1f} Z\" "
                "style=\"fill:var(--link,var(--accent,#1f5f8b))\" fill-opacity=\"{}\">{}</path>",
                x0, base, x0, y0 + r, x0, y0, x0 + r, y0, x0 + bw - r, y0, x0 + bw, y0, x0 + bw,
                y0 + r, x0 + bw, base, last ? "1" : "0.55", hover);
        } else {
            // Nothing to draw, but the hover title still needs a target.
            out += fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" "
                               "height=\"{:.1f}\" fill=\"transparent\">{}</rect>",
                               x0, double(TOP), bw, PH, hover);
        }
        out += fmt::format("<text x=\"{:.1f}\" y=\"{}\" font-size=\"10\" text-anchor=\"middle\" "
                           "fill=\"currentColor\" fill-opacity=\"{}\"{}>{}</text>",
                           cx, H - 7, last ? "1" : "0.7", last ? " font-weight=\"600\"" : "",
                           esc(label_of(i)));
        if (last) {
            double ly = y0 - 4;
            // When the dashed line passes within 12 units of the bar's top, the figure moves above
            // whichever is higher. With the top at 60 and the line at 52 it sits at 48, not at 56
            // where the line would run through it.
            if (avg && std::fabs(y(*avg) - y0) < 12)
                ly = std::min(y0, y(*avg)) - 4;
            // Anchored at the bar's right edge, so a long figure grows to the left and not off the
            // chart.
            out += fmt::format("<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"10\" "
                               "font-weight=\"600\" text-anchor=\"end\" "
                               "fill=\"currentColor\">{}</text>",
                               cx + bw / 2, std::max(10.0, ly), esc(fmt_value(v)));
        }
    }
    // Added after the bars because SVG paints in document order, which keeps the line visible
    // across them.
    if (avg)
        out += fmt::format("<line x1=\"{}\" x2=\"{}\" y1=\"{:.1f}\" y2=\"{:.1f}\" "
                           "stroke=\"currentColor\" stroke-opacity=\"0.7\" stroke-width=\"1.5\" "
                           "stroke-dasharray=\"4 3\"><title>{} {}</title></line>",
                           LEFT, W - RIGHT, y(*avg), y(*avg), esc(capitalized(avg_label)),
                           esc(fmt_value(*avg)));
    out += "</svg>";
    return out;
}

std::optional<Snapshot> build(db::Connection& conn, const db::Row& company, bool multi_groups) {
    auto rows = payrolls(conn, company.integer("id"));
    // Past this point there is at least one entry, which rows.back() and the divisions by s.n
    // depend on.
    if (rows.empty())
        return std::nullopt;
    Snapshot s;
    s.n = static_cast<int>(rows.size());
    s.multi_groups = multi_groups;
    std::vector<double> labor, ot_h, ot_p;
    std::vector<std::string> labels;
    for (const auto& r : rows) {
        labor.push_back(r.labor);
        ot_h.push_back(r.ot_hours);
        ot_p.push_back(r.ot_pay);
        labels.push_back(short_date(r.pay_date));
    }
    // Refers into rows, so rows has to stay untouched until the sentences below are written.
    const Payroll& newest = rows.back();
    s.last = newest.labor;
    // The newest payroll is part of its own average: costs of 1000, 1000 and 1600 average 1200,
    // which puts the last one 33% higher.
    s.avg = rounding::r2_over(std::accumulate(labor.begin(), labor.end(), 0.0), s.n);

    // A single payroll equals its own average, so a comparison would say nothing.
    if (s.n == 1) {
        s.labor_line =
            fmt::format("Your first payroll ({}) cost {} in all: pay plus the employer's taxes and "
                        "benefits. After a few more payrolls you'll see how each one compares.",
                        short_date(newest.pay_date), money::whole_dollars(newest.labor));
    } else {
        const auto [words, pct] = compare_text(newest.labor, s.avg);
        if (words)
            s.labor_line =
                fmt::format("Last payroll {} ({}), {} your {}-payroll average of {}.",
                            money::whole_dollars(newest.labor), short_date(newest.pay_date), *words,
                            s.n, money::whole_dollars(s.avg));
        else
            // Nothing to compare with when the payrolls cost nothing on average.
            s.labor_line = fmt::format("Last payroll {} ({}).", money::whole_dollars(newest.labor),
                                       short_date(newest.pay_date));
        // Exactly 25% is not flagged, and neither is a zero average, for which compare_text
        // returns 0.
        if (std::fabs(pct) > UNUSUAL)
            s.attention.push_back(
                {fmt::format("The last payroll's labor cost ({}) was {}% {} than your average "
                             "({}). Check the hours, bonuses and anyone added or left out.",
                             money::whole_dollars(newest.labor), whole_percent(pct),
                             pct > 0 ? "higher" : "lower", money::whole_dollars(s.avg)),
                 "#dash-snapshot"});
    }

    const double ot_avg = std::accumulate(ot_h.begin(), ot_h.end(), 0.0) / s.n;
    auto nonzero = [](const std::vector<double>& v) {
        return std::any_of(v.begin(), v.end(), [](double x) { return x != 0.0; });
    };
    // Overtime pay without hours still counts as overtime here, though the chart further down
    // needs hours.
    if (!nonzero(ot_h) && !nonzero(ot_p)) {
        s.ot_line =
            fmt::format("No overtime in the last {}.",
                        s.n == 1 ? std::string("payroll") : fmt::format("{} payrolls", s.n));
    } else if (s.n == 1) {
        s.ot_line = fmt::format("Overtime: {} ({}) in your first payroll.", hours(ot_h.back()),
                                money::whole_dollars(ot_p.back()));
    } else {
        s.ot_line = fmt::format("Overtime: {} ({}) last payroll, {} average.", hours(ot_h.back()),
                                money::whole_dollars(ot_p.back()), hours(ot_avg));
        // With two payrolls, twice the average is simply their sum, which the latest can't exceed
        // unless the other is negative, hence the minimum of three. Hours of 0, 0 and 9 average 3,
        // and 9 is above 6, so they are flagged; a latest figure under 2 hours is too small to
        // mention.
        if (s.n >= 3 && ot_h.back() >= 2 && ot_h.back() > 2 * ot_avg)
            s.attention.push_back({fmt::format("Overtime last payroll ({}) was well above your "
                                               "average ({}).",
                                               hours(ot_h.back()), hours(ot_avg)),
                                   "#dash-snapshot"});
    }

    // One payroll is drawn without an average line, which would only lie along the top of its bar.
    s.labor_chart = bar_svg(
        labor, labels, fmt::format("Labor cost per payroll, last {} payrolls, in dollars", s.n),
        money::whole_dollars, s.n > 1 ? std::optional<double>(s.avg) : std::nullopt);
    if (nonzero(ot_h))
        s.ot_chart = bar_svg(
            ot_h, labels, fmt::format("Overtime hours per payroll, last {} payrolls", s.n), hours);
    // Moved last, since newest points into rows until here.
    s.table = std::move(rows);
    return s;
}

} // namespace tw::snapshot
