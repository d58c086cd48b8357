/*
 * Reads the self-employment and estimated-tax sections of a tax-table document into figures, and
 * works out an owner's taxes, deduction, entry totals and due dates from plain arguments.
 * read_figures comes first and records a missing or unreadable figure instead of failing; the
 * error is thrown later, from Figure::get, by_status or EstimatedTaxFigures::schedule, when a
 * formula asks for it. se_tax and qbi_deduction take those figures, while brackets_tax takes a
 * single schedule such as schedule() returns. Amounts are rounded to cents at fixed steps, so
 * moving a rounding can shift a result by a cent.
 */
#include "taxes/formulas/selfemp.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "core/decimal.hpp"
#include "core/json_value.hpp"
#include "core/numbers.hpp"
#include "taxes/taxpay/calendar.hpp"

namespace tw::selfemp {
namespace {

using json = nlohmann::ordered_json;
using taxtables::TaxTableError;

// The tables' schedules and thresholds are written to the dollar; a hair below a row's start
// still belongs to it, so float noise in a computed income never picks the row before.
constexpr double TOLERANCE = 0.000000001;

// The Additional Medicare threshold of a status the table doesn't list.
constexpr double ADDL_MEDICARE_OTHER = 200000;

// The section 199A wage limit's shares: fixed by the statute, not yearly figures.
constexpr double WAGE_SHARE = 0.5, WAGE_SHARE_WITH_PROPERTY = 0.25, PROPERTY_SHARE = 0.025;

// Leaves `present` false when the section is null, is no object or lacks the key, so callers may
// pass on a failed lookup unchecked. The path is stored first because the later error sentence is
// built from it.
Figure figure(const json* section, std::string_view key, const std::string& path) {
    Figure f;
    f.path = path;
    if (!section || !section->is_object())
        return f;
    auto it = section->find(key);
    if (it == section->end())
        return f;
    f.present = true;
    f.value = numbers::read_number(*it);
    // An infinite or NaN value is dropped while `present` stays true, so get() reports "is not a
    // number" instead of "is missing", and get_or() doesn't hide it behind its fallback.
    if (f.value && !std::isfinite(*f.value))
        f.value.reset();
    return f;
}

// A key that holds something other than an object counts as absent here, unlike in figure().
// Entries get their own dotted path, for example "estimated_tax.qbi_threshold.single", so an error
// names the exact status.
FigureMap figure_map(const json* section, std::string_view key, const std::string& path) {
    FigureMap m;
    m.path = path;
    if (!section || !section->is_object())
        return m;
    auto it = section->find(key);
    if (it == section->end() || !it->is_object())
        return m;
    m.present = true;
    for (const auto& [code, v] : it->items())
        m.entries.emplace(code, figure(&*it, code, path + "." + code));
    return m;
}

// The entry of `status`, else the `single` entry that every such map must hold.
double by_status(const FigureMap& m, std::string_view status) {
    if (!m.present)
        throw TaxTableError("The tax table is missing " + m.path + ".");
    // An entry found for the status is final: if it is no number, get() throws and the `single`
    // entry isn't tried in its place.
    if (const Figure* f = m.find(status))
        return f->get();
    if (const Figure* f = m.find("single"))
        return f->get();
    throw TaxTableError("The tax table is missing " + m.path + ".single.");
}

// Sorts the statuses into readable schedules and error sentences, so one malformed status doesn't
// stop the others from being used.
void read_brackets(const json* est, EstimatedTaxFigures& out) {
    const json* all = est ? json_value::member_at(*est, {"brackets"}) : nullptr;
    if (!all || !all->is_object())
        return;
    for (const auto& [status, rows] : all->items()) {
        const std::string path = "estimated_tax.brackets." + status;
        bool ok = rows.is_array() && !rows.empty();
        taxtables::Schedule s;
        if (ok) {
            for (const auto& row : rows) {
                // Columns past the third are ignored; a row with fewer than three spoils the whole
                // status, and the rows gathered so far in `s` are dropped with it. A schedule with
                // a gap would tax income at the wrong row.
                if (!row.is_array() || row.size() < 3) {
                    ok = false;
                    break;
                }
                auto over = numbers::read_number(row[0]), base = numbers::read_number(row[1]),
                     rate = numbers::read_number(row[2]);
                if (!over || !base || !rate || !std::isfinite(*over) || !std::isfinite(*base) ||
                    !std::isfinite(*rate)) {
                    ok = false;
                    break;
                }
                s.push_back({*over, *base, *rate});
            }
        }
        // A status lands in one of the two maps. schedule() looks in `brackets` first and throws
        // the sentence kept in `bad_brackets` when the status is there.
        if (ok)
            out.brackets.emplace(status, std::move(s));
        else
            out.bad_brackets.emplace(status, "The tax table's " + path +
                                                 " rows must be [over, base_tax, rate].");
    }
}

// std::max(0.0, NaN) is 0.0: a figure that isn't a number is refused before it can turn into
// no tax at all.
double finite(double x, const char* what) {
    if (!std::isfinite(x))
        throw std::invalid_argument(std::string("The ") + what + " is not a number.");
    return x;
}

} // namespace

// Tells the two failures apart: no key at all, or a key whose value couldn't be read as a finite
// number.
double Figure::get() const {
    if (!present)
        throw TaxTableError("The tax table is missing " + path + ".");
    if (!value)
        throw TaxTableError("The tax table's " + path + " is not a number.");
    return *value;
}

// The fallback stands in for an absent key alone. A key with unreadable content still throws
// through get(), so a typing error in the table doesn't pass for a default.
double Figure::get_or(double fallback) const {
    return present ? get() : fallback;
}

// The pointer leads into `entries`, so it is good only as long as this map and the entry live.
const Figure* FigureMap::find(std::string_view code) const {
    auto it = entries.find(code);
    return it == entries.end() ? nullptr : &it->second;
}

// Returns a reference into `brackets`; the figures must outlive its use. An unreadable schedule
// and an absent one give different sentences.
const taxtables::Schedule& EstimatedTaxFigures::schedule(std::string_view status) const {
    if (auto it = brackets.find(status); it != brackets.end())
        return it->second;
    if (auto it = bad_brackets.find(status); it != bad_brackets.end())
        throw TaxTableError(it->second);
    throw TaxTableError("The tax table is missing estimated_tax.brackets." + std::string(status) +
                        ".");
}

Figures read_figures(const json& doc) {
    Figures f;
    SelfEmploymentFigures& se = f.self_employment;
    const json* fica = json_value::member_at(doc, {"fica"});
    // The wage base comes from the `fica` section, not `self_employment`, so `se.present` says
    // nothing about it and se_tax can still fail on this figure alone.
    se.ss_wage_base = figure(fica, "ss_wage_base", "fica.ss_wage_base");
    const json* sec = json_value::member_at(doc, {"self_employment"});
    se.present = sec && sec->is_object();
    se.se_factor = figure(sec, "se_factor", "self_employment.se_factor");
    se.min_net_earnings = figure(sec, "min_net_earnings", "self_employment.min_net_earnings");
    se.ss_rate = figure(sec, "ss_rate", "self_employment.ss_rate");
    se.medicare_rate = figure(sec, "medicare_rate", "self_employment.medicare_rate");
    se.addl_medicare_rate = figure(sec, "addl_medicare_rate", "self_employment.addl_medicare_rate");
    se.addl_medicare_threshold =
        figure_map(sec, "addl_medicare_threshold", "self_employment.addl_medicare_threshold");

    EstimatedTaxFigures& est = f.estimated_tax;
    const json* e = json_value::member_at(doc, {"estimated_tax"});
    est.present = e && e->is_object();
    est.qbi_rate = figure(e, "qbi_rate", "estimated_tax.qbi_rate");
    est.qbi_threshold = figure_map(e, "qbi_threshold", "estimated_tax.qbi_threshold");
    est.qbi_phase_in = figure_map(e, "qbi_phase_in", "estimated_tax.qbi_phase_in");
    // `est.present` is tested before `*e` is dereferenced, since `e` is null when the document has
    // no estimated_tax section. A null `minimum` is fine below: figure() turns it into an absent
    // figure.
    const json* minimum = est.present ? json_value::member_at(*e, {"qbi_minimum"}) : nullptr;
    // An absent or empty record is no minimum at all.
    est.has_minimum = minimum && numbers::truthy(*minimum);
    est.minimum_deduction = figure(minimum, "deduction", "estimated_tax.qbi_minimum.deduction");
    est.minimum_qbi_at_least =
        figure(minimum, "qbi_at_least", "estimated_tax.qbi_minimum.qbi_at_least");
    read_brackets(est.present ? e : nullptr, est);
    // Anything but an array leaves the list empty, which due_dates() takes as a request for the
    // federal four. The texts are kept as written; their form is checked there, not here.
    if (const json* dd = est.present ? json_value::member_at(*e, {"due_dates"}) : nullptr;
        dd && dd->is_array())
        for (const auto& d : *dd)
            if (d.is_string())
                est.due_dates.push_back(d.get<std::string>());
    return f;
}

// Adds the row's base tax to the rate on the excess over the row's start. With rows {0, 0, 0.10}
// and {10000, 1000, 0.12}, 15000 uses the second row: excess 5000, tax 1000 + 600 = 1600. At
// exactly 10000 the second row is used with no excess, giving 1000.
double brackets_tax(double taxable, const taxtables::Schedule& rows) {
    if (rows.empty())
        throw std::invalid_argument("The rate schedule has no rows.");
    const double amount = std::max(0.0, finite(taxable, "taxable income"));
    const taxtables::BracketRow* used = &rows.front();
    // Every row is visited: the schedule's order is the table's, never assumed.
    for (const auto& row : rows)
        if (row.at_least - TOLERANCE < amount)
            used = &row;
    // the income and its excess over the row in cents (a binary sum's leftovers dropped) before
    // the excess meets the rate
    const double excess = r2(r2(amount) - used->at_least);
    return r2(used->base_tax + rounding::r2_times(excess, used->rate));
}

// With a factor of 0.9235 and rates of 0.124 and 0.029, a profit of 40000 without W-2 wages gives
// net earnings of 36940, parts of 4580.56 and 1071.26, a tax of 5651.82 and a half of 2825.91,
// given a wage base above 36940.
SeTax se_tax(double profit, double w2_ss_wages, double w2_med_wages, std::string_view filing_status,
             const SelfEmploymentFigures& figures) {
    finite(profit, "profit");
    finite(w2_ss_wages, "social security wage");
    finite(w2_med_wages, "Medicare wage");
    if (!figures.present)
        throw TaxTableError("The tax table is missing self_employment.");
    // Fetched before the minimum is tested, so a table without the wage base fails even for an
    // owner whose earnings are too low to be taxed.
    const double wage_base = figures.ss_wage_base.get();
    SeTax out;
    out.net_earnings = rounding::r2_times(std::max(0.0, profit), figures.se_factor.get());
    // W-2 wages use up the wage base first. Wages above the base leave 0, not a negative amount
    // that would turn the social security part negative.
    out.ss_base_left = r2(std::max(0.0, wage_base - w2_ss_wages));
    // Strictly below: net earnings of exactly 400 are taxed when the table sets no minimum of its
    // own.
    out.below_min = out.net_earnings < figures.min_net_earnings.get_or(400);
    // Returns with the net earnings and the remaining base filled in and the tax fields at 0. The
    // rates haven't been asked for yet, so a table lacking them still serves here.
    if (out.below_min)
        return out;
    // Only the social security part is capped by the remaining base; the Medicare part below is
    // taken on all net earnings.
    out.ss_part =
        rounding::r2_times(std::min(out.net_earnings, out.ss_base_left), figures.ss_rate.get());
    out.medicare_part = rounding::r2_times(out.net_earnings, figures.medicare_rate.get());
    out.se_tax = r2(out.ss_part + out.medicare_part);
    out.half_se = rounding::r2_over(out.se_tax, 2);
    const FigureMap& thresholds = figures.addl_medicare_threshold;
    // A table without the threshold map is an error, while a map that merely lacks this status
    // falls back to ADDL_MEDICARE_OTHER. by_status isn't used because it would take the `single`
    // entry instead.
    if (!thresholds.present)
        throw TaxTableError("The tax table is missing " + thresholds.path + ".");
    const Figure* t = thresholds.find(filing_status);
    const double threshold = t ? t->get() : ADDL_MEDICARE_OTHER;
    // W-2 Medicare wages use up the threshold first, and only earnings past what is left count.
    // With a threshold of 200000, wages of 150000 and net earnings of 60000, 50000 is left, so
    // 10000 counts, and a rate of 0.009 gives 90.
    const double over = std::max(0.0, out.net_earnings - std::max(0.0, threshold - w2_med_wages));
    out.addl_medicare = rounding::r2_times(over, figures.addl_medicare_rate.get_or(0.009));
    return out;
}

QbiDeduction qbi_deduction(double qbi, double taxable_before, std::string_view filing_status,
                           const EstimatedTaxFigures& est, bool sstb, double w2_wages,
                           double ubia) {
    finite(qbi, "qualified business income");
    finite(taxable_before, "taxable income");
    finite(w2_wages, "W-2 wage total");
    finite(ubia, "qualified property basis");
    if (!est.present)
        throw TaxTableError("The tax table is missing estimated_tax.");
    // A loss gives no deduction, and a negative taxable income is treated as 0.
    const double income = std::max(0.0, qbi);
    const double ti = std::max(0.0, taxable_before);
    const double rate = est.qbi_rate.get();
    const double threshold = by_status(est.qbi_threshold, filing_status);
    const double range = by_status(est.qbi_phase_in, filing_status);
    // Shares of whole-cent figures are exact at eight places, so the one rounding to cents at
    // the end sees the rule's decimal, not a binary product a hair below it.
    const auto share = [](double a, double b) { return rounding::exact(8, {a, b}); };
    double tentative = share(rate, income);
    // The larger of two limits. Wages of 40000 and property of 600000 give 20000 by wages alone
    // and 10000 + 15000 = 25000 with property, so the limit is 25000.
    double limit = std::max(share(WAGE_SHARE, w2_wages), share(WAGE_SHARE_WITH_PROPERTY, w2_wages) +
                                                             share(PROPERTY_SHARE, ubia));
    double deduction = tentative;
    std::string note;
    // Income exactly at the threshold is still unlimited, and the note stays empty.
    if (ti <= threshold) {
        deduction = tentative;
    } else if (ti >= threshold + range) {
        // A zero range lands here for any income above the threshold: no division by zero.
        deduction = sstb ? 0.0 : std::min(tentative, limit);
        note = "Taxable income is over the 199A phase-in range: the deduction is limited by W-2 "
               "wages paid by the business";
        note += sstb ? " and is zero for a specified service business." : ".";
    } else {
        // The range is above 0 here, because income lies above the threshold and below threshold
        // plus range; p is therefore between 0 and 1.
        const double p = (ti - threshold) / range;
        // Both figures shrink before they are compared. At p = 0.5, a tentative 20000 and a limit
        // of 10000 become 10000 and 5000, and the next step gives 10000 - 0.5 * 5000 = 7500.
        if (sstb) {
            tentative *= 1 - p;
            limit *= 1 - p;
        }
        // Takes away the share p of the gap between the two. At p = 0.5, a tentative 20000 against
        // a limit of 10000 gives 15000. A limit at or above the tentative amount changes nothing.
        deduction = limit < tentative ? tentative - p * (tentative - limit) : tentative;
        note = "Taxable income is inside the 199A phase-in range: the deduction is partly limited.";
    }
    // Caps the result by taxable income too, in all three cases: at a rate of 0.20, taxable income
    // of 50000 allows at most 10000.
    deduction = std::min(deduction, share(rate, ti));
    if (est.has_minimum) {
        double counted = income;
        // A specified service business counts a shrinking part of its income toward the minimum's
        // floor, down to none past the range. The range test comes first, so a zero range isn't
        // divided by.
        if (sstb && ti > threshold)
            counted = ti >= threshold + range ? 0.0 : income * (1 - (ti - threshold) / range);
        const double minimum = est.minimum_deduction.get_or(0.0);
        // Without a qbi_at_least the minimum is never reached.
        if (est.minimum_qbi_at_least.present &&
            counted >= est.minimum_qbi_at_least.get() - TOLERANCE && deduction < minimum) {
            deduction = minimum;
            // Keeps a sentence already written about the wage limit and adds this one after a
            // space.
            if (!note.empty())
                note += ' ';
            note += "Minimum deduction for active qualified business income applied.";
        }
    }
    // Taken on its first nine places: a binary sum of exact shares leaves digits past them.
    return {rounding::exact(2, {std::max(0.0, deduction)}), note};
}

// Looks up without inserting, so asking for an unknown kind leaves the totals as they are.
double Totals::of(std::string_view kind) const {
    if (kind == "income")
        return income;
    if (kind == "expense")
        return expense;
    if (kind == "draw")
        return draw;
    if (kind == "other_income")
        return other_income;
    auto it = other_kinds.find(kind);
    return it == other_kinds.end() ? 0.0 : it->second;
}

// Entries may come in any order. The date filters run before the checks, so an entry outside the
// period is skipped even if its kind or amount would be refused.
Totals entry_totals(const std::vector<Entry>& entries, int year, std::string_view as_of) {
    Totals t;
    const std::string prefix = std::to_string(year);
    for (const auto& e : entries) {
        const std::string& date = e.entry_date;
        // ISO texts: comparing the text compares the dates. A missing date never counts.
        if (!date.starts_with(prefix))
            continue;
        if (!as_of.empty() && std::string_view(date) > as_of)
            continue;
        if (e.kind.empty())
            throw std::invalid_argument("An entry has no kind.");
        if (!std::isfinite(e.amount))
            throw std::invalid_argument("An entry's amount is not a number.");
        // Indexing `other_kinds` creates a kind at 0 on its first entry, so the addition below
        // needs no special case.
        double* total = e.kind == "income"         ? &t.income
                        : e.kind == "expense"      ? &t.expense
                        : e.kind == "draw"         ? &t.draw
                        : e.kind == "other_income" ? &t.other_income
                                                   : &t.other_kinds[e.kind];
        // Rounded after every entry, so ten cents and twenty make exactly thirty.
        *total = r2(*total + e.amount);
        if (!t.last_date || date > *t.last_date)
            t.last_date = date;
    }
    return t;
}

// April 29 gives 3 and April 30 gives 4. The month's last day is worked out for the year at hand,
// so in a leap year February 28 still gives 1 and February 29 gives 2.
double months_elapsed(int year, dates::Date as_of) {
    const std::chrono::year_month_day ymd{as_of};
    const int y = static_cast<int>(ymd.year());
    if (y > year)
        return 12.0;
    if (y < year)
        return 0.0;
    const unsigned month = static_cast<unsigned>(ymd.month());
    const std::chrono::year_month_day_last last{ymd.year(),
                                                std::chrono::month_day_last{ymd.month()}};
    // The month in progress counts from its last day on.
    const bool month_done = ymd.day() >= last.day();
    return static_cast<double>(month_done ? month : month - 1);
}

double months_elapsed(int year, std::string_view as_of) {
    auto d = dates::from_isoformat(as_of);
    if (!d)
        throw std::invalid_argument("\"" + std::string(as_of) + "\" is not a date.");
    return months_elapsed(year, *d);
}

std::vector<dates::Date> due_dates(int year, std::string_view extra_holidays,
                                   const std::vector<std::string>& month_days) {
    const std::vector<std::string>& list = month_days.empty() ? FEDERAL_MONTH_DAYS() : month_days;
    std::vector<dates::Date> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string& text = list[i];
        const auto bad = [&text] {
            return MonthDayError("The due date \"" + text + "\" is not a month and day (MM-DD).");
        };
        const auto dash = text.find('-');
        // Exactly one dash is accepted, so a full date such as "2024-04-15" is refused instead of
        // being read in part.
        if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos)
            throw bad();
        auto month = numbers::read_typed_whole(std::string_view(text).substr(0, dash), true);
        auto day = numbers::read_typed_whole(std::string_view(text).substr(dash + 1), true);
        // A day above the month's length isn't refused here; it is cut further down.
        if (!month || !day || *month < 1 || *month > 12 || *day < 1)
            throw bad();
        // Only the fourth installment can fall due after the tax year, in its first quarter.
        const int y = i == 3 && *month <= 3 ? year + 1 : year;
        // The year is settled before the month's length is looked up, since February depends on
        // it. For tax year 2024 a fourth entry "01-15" falls in 2025, while the same text in first
        // place stays in 2024.
        const std::chrono::year_month ym{std::chrono::year{y},
                                         std::chrono::month{static_cast<unsigned>(*month)}};
        const unsigned last = static_cast<unsigned>(std::chrono::year_month_day_last{
            ym.year(),
            std::chrono::month_day_last{ym.month()}}.day());
        // The smaller value is taken before narrowing, so a huge typed day can't wrap around.
        // "02-30" becomes February 28, or 29 in a leap year.
        const unsigned d = static_cast<unsigned>(std::min<std::int64_t>(*day, last));
        const dates::Date date{
            std::chrono::year_month_day{ym.year(), ym.month(), std::chrono::day{d}}};
        // Moved last, after the cut to the month's end, so the result may lie in the following
        // month.
        out.push_back(taxpay::next_business_day(date, extra_holidays));
    }
    return out;
}

} // namespace tw::selfemp
