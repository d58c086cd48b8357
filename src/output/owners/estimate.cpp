/*
 * Works out an owner's estimated taxes for one year: profit so far and projected, federal,
 * Michigan and city tax, and the installments with payments set against them. The long estimate
 * fills one Estimate in numbered steps whose order matters, since later steps read fields that
 * earlier ones set. Table figures it reads itself go through needed or or_default, and owner
 * dollar amounts through amount, so a bad value throws instead of slipping into the sums.
 * estimate_for gathers the inputs from the database, runs the calculation and then checks with
 * table_year that the table belongs to the year asked for.
 */
#include "output/owners/estimate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "core/decimal.hpp"
#include "core/json_value.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::selfemp {
namespace {

using json = nlohmann::ordered_json;
using taxtables::TaxTableError;

// The enhanced deduction for seniors of the 2025 law: its years, amount, phase-out and limits.
constexpr int SENIOR_FIRST_YEAR = 2025, SENIOR_LAST_YEAR = 2028;
// At 6% the $6,000 is used up $100,000 over the limit: at an AGI of $250,000 for a joint return
// and $175,000 otherwise.
constexpr double SENIOR_AMOUNT = 6000, SENIOR_PHASE_OUT = 0.06;
constexpr double SENIOR_LIMIT_JOINT = 150000, SENIOR_LIMIT_OTHER = 75000;

// A city tax of $100 or less needs no estimated payments (MCL 141.662(2)).
constexpr double CITY_OWE_THRESHOLD = 100.0;

// The single filer's standard deduction of the 2026 tables, which tells a table without a year.
constexpr double STANDARD_SINGLE_2026 = 16100;

const json* at(const json& doc, std::initializer_list<std::string_view> keys) {
    return json_value::member_at(doc, keys);
}

// A figure a step needs: TaxTableError naming its path when it is missing or no number.
double needed(const json& doc, std::initializer_list<std::string_view> keys,
              std::string_view path) {
    // A missing figure and one that is no finite number get separate messages, both with the path
    // the caller passes, so that path has to match the keys.
    const json* v = at(doc, keys);
    if (!v)
        throw TaxTableError("The tax table is missing " + std::string(path) + ".");
    const auto n = numbers::read_number(*v);
    if (!n || !std::isfinite(*n))
        throw TaxTableError("The tax table's " + std::string(path) + " is not a number.");
    return *n;
}

// A figure with a default for when the table lacks it.
double or_default(const json& doc, std::initializer_list<std::string_view> keys,
                  std::string_view path, double fallback) {
    // The fallback covers a missing figure alone; one that is present but unreadable still throws.
    return at(doc, keys) ? needed(doc, keys, path) : fallback;
}

// A string is returned as it stands, without JSON quotes; missing and null both give empty text.
std::string text_of(const json* v) {
    if (!v || v->is_null())
        return {};
    return v->is_string() ? v->get<std::string>() : json_value::str(*v);
}

// An owner amount on its way into a figure: a value that is no number would turn into no tax.
double amount(double v, const char* field) {
    // std::max(0.0, NaN) gives 0.0, so without this test a NaN would pass the clamps below as a
    // zero tax. Infinity is refused as well.
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string("The owner's ") + field + " is not a number.");
    return v;
}

bool is_filing(std::string_view code) {
    return is_code(FILING, code);
}

// The last day of month `month` of `year`, YYYY-MM-DD.
std::string month_end(int year, int month) {
    // The calendar type knows leap years: February gives 2028-02-29 in 2028 and 2026-02-28 in
    // 2026.
    const std::chrono::year_month_day_last last{
        std::chrono::year{year},
        std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
    return dates::iso(dates::Date{last});
}

// Without books the owner's draws stand for profit, and expenses play no part.
double profit_of(const Totals& t, bool books) {
    return books ? r2(t.income - t.expense) : t.draw;
}

// The safe-harbor multiplier of last year's tax: high when last year's AGI was over the limit.
double prior_multiplier(const json& est, std::string_view status, double prior_agi) {
    const double limit =
        status == "married_separately"
            ? needed(est, {"safe_harbor_agi", "married_separately"},
                     "estimated_tax.safe_harbor_agi.married_separately")
            : needed(est, {"safe_harbor_agi", "other"}, "estimated_tax.safe_harbor_agi.other");
    // The comparison is strict, so an AGI exactly at the limit takes the low figure. Both figures
    // are multipliers such as 1.1, not percents, and just the chosen one has to be in the table.
    return prior_agi > limit
               ? needed(est, {"safe_harbor_pct", "high"}, "estimated_tax.safe_harbor_pct.high")
               : needed(est, {"safe_harbor_pct", "low"}, "estimated_tax.safe_harbor_pct.low");
}

// The four rows of one agency, with its payments of the year applied in quarter order.
void add_installments(std::vector<Installment>& schedule, std::string_view agency, double balance,
                      const std::vector<dates::Date>& due, bool need,
                      const std::vector<OwnerPayment>& payments, int year) {
    // Payments of another agency or tax year are left out. Each one that counts is checked here,
    // which lets the per-quarter sum below add the same amounts unchecked.
    double paid_total = 0;
    for (const auto& p : payments)
        if (p.agency == agency && p.tax_year == year)
            paid_total += amount(p.amount, "payment amount");
    paid_total = r2(paid_total);
    std::vector<Installment> rows;
    // A quarter of the balance to the cent, the last installment taking what rounding left over,
    // so the four always add up to the year's balance.
    const double quarter = rounding::r2_over(balance, 4);
    // Running total of the installments so far, which becomes each row's cum_required.
    double before = 0;
    for (std::size_t i = 0; i < due.size(); ++i) {
        Installment row;
        row.agency = std::string(agency);
        row.quarter = static_cast<int>(i) + 1;
        row.due = dates::iso(due[i]);
        // For a balance of 100.01 the quarter is 25.00, and the fourth row takes 100.01 - 75.00 =
        // 25.01.
        row.amount = i + 1 == due.size() ? r2(balance - before) : quarter;
        before = r2(before + row.amount);
        row.cum_required = before;
        // This sum follows the payment number the owner recorded. It is kept for show beside
        // applied, which the second loop works out without regard to that number.
        double this_quarter = 0;
        for (const auto& p : payments)
            if (p.agency == agency && p.tax_year == year && p.quarter == row.quarter)
                this_quarter += p.amount;
        row.paid_this_quarter = r2(this_quarter);
        // The flag is the same on the four rows, and the amounts stay filled in when it is false,
        // so a reader of the schedule has to look at both.
        row.needed = need;
        rows.push_back(std::move(row));
    }
    // Whatever payment number a payment was recorded under, it pays the earliest rows first;
    // what is left after the fourth is carried nowhere.
    double left = paid_total;
    for (auto& row : rows) {
        // With four rows of 25.00 and 60.00 paid, applied comes to 25, 25, 10 and 0, and still_due
        // to 0, 0, 15 and 25.
        const double take = std::min(left, row.amount);
        row.applied = r2(take);
        row.still_due = r2(std::max(0.0, row.amount - take));
        left = r2(left - take);
        // The agency's whole total is repeated on its rows, so adding it up over them would count
        // it four times.
        row.paid_total = paid_total;
        schedule.push_back(std::move(row));
    }
}

} // namespace

// A bad owner amount ends in invalid_argument and a missing table figure in TaxTableError, so the
// caller gets no half-filled Estimate.
Estimate estimate(const Owner& owner, const std::vector<OwnerEntry>& entries,
                  const std::vector<OwnerPayment>& payments, const json& tt, std::string_view as_of,
                  double business_w2_wages, std::string_view extra_holidays) {
    Estimate e;
    // 1. Year and filing status.
    if (owner.tax_year < 1 || owner.tax_year > 9999)
        throw std::invalid_argument("The owner profile has no tax year.");
    const int year = owner.tax_year;
    e.year = year;
    // An unknown or empty filing status is worked out as single. The reference taken next reads
    // this field throughout, so it must not change after this step.
    e.filing_status = is_filing(owner.filing_status) ? owner.filing_status : "single";
    const std::string& status = e.filing_status;
    const bool married = status == "married_jointly" || status == "married_separately";

    // 2. Sections and the as-of text.
    const json* est_section = at(tt, {"estimated_tax"});
    if (!est_section || !est_section->is_object())
        throw TaxTableError("The tax table is missing estimated_tax.");
    const json* se_section = at(tt, {"self_employment"});
    if (!se_section || !se_section->is_object())
        throw TaxTableError("The tax table is missing self_employment.");
    const json& est = *est_section;
    const Figures figures = read_figures(tt);
    e.as_of = std::string(as_of);
    // The first ten characters are the date of a YYYY-MM-DD text, with or without a time behind
    // it. The view points into e.as_of, which therefore has to stay as it is while the view is
    // used.
    const std::string_view as_of_day = std::string_view(e.as_of).substr(0, 10);

    // 3. Totals so far.
    const std::vector<Entry> counted = totals_entries(entries);
    e.totals = entry_totals(counted, year, e.as_of);
    e.profit_basis = owner.profit_basis.empty() ? "books" : owner.profit_basis;
    // Any basis other than "books" counts as draws.
    const bool books = e.profit_basis == "books";
    e.profit_to_date = profit_of(e.totals, books);

    // 4. Projection and months.
    const std::string projection = owner.projection.empty() ? "annualize" : owner.projection;
    e.months = months_elapsed(year, as_of_day);
    // Under one month there is too little to scale up, and at twelve the totals already cover the
    // year, so neither is projected.
    const bool part_year = e.months >= 1 && e.months < 12;

    // 5. The projection base: only entries through the end of the last whole month.
    const Totals base =
        part_year ? entry_totals(counted, year, month_end(year, static_cast<int>(e.months)))
                  : e.totals;
    // Stopping at the month's end keeps the money and the months over the same span. With 6 months
    // elapsed on July 15, July's entries would otherwise be divided by 6 as well and swell the
    // projection.
    const double base_profit = profit_of(base, books);

    // 6. The year's profit.
    double profit = 0;
    // The owner's own figure replaces the entries' profit entirely; the totals so far stay in the
    // record.
    if (projection == "manual") {
        profit = amount(owner.expected_profit, "expected profit");
    } else if (projection == "annualize" && part_year) {
        // A base profit of $30,000 over 6 months gives 30,000 x 12 / 6 = $60,000.
        profit = rounding::r2_share(base_profit, 12, e.months);
        e.notes.push_back(fmt::format(
            "Projected for the full year: {} through the last full month x 12 / {:.0f} months.",
            money::dollars(base_profit), e.months));
    } else {
        // Reached by a projection that is neither manual nor annualize, and by annualize outside
        // the 1 to 11 month range. The note is left out when the profit is zero, as there is then
        // nothing to project.
        profit = e.profit_to_date;
        if (projection == "annualize" && e.months < 1 && e.profit_to_date != 0)
            e.notes.emplace_back("Project the year needs at least one full month of entries; "
                                 "showing year-to-date only.");
    }
    e.profit = r2(profit);
    if (!books)
        e.notes.emplace_back("Using owner draws as the estimate of net profit. Draws are not "
                             "themselves taxed; your profit is. Switch to income minus expenses "
                             "for a better estimate.");

    // 7. Other income.
    const double entered_other = projection == "annualize" && part_year
                                     ? rounding::r2_share(base.other_income, 12, e.months)
                                     : e.totals.other_income;
    // The profile's amount is taken as a full-year figure and added unscaled. Entries of $1,200
    // over 6 months become $2,400, and with $500 in the profile the result is $2,900.
    e.other_income = r2(amount(owner.other_income, "other income") + entered_other);

    // 8. Self-employment tax.
    const double ss_wages = amount(owner.w2_ss_wages, "W-2 social security wages");
    // Zero Medicare wages are read as not entered, and the social security wages stand in.
    const double med_wages = owner.w2_medicare_wages != 0
                                 ? amount(owner.w2_medicare_wages, "W-2 Medicare wages")
                                 : ss_wages;
    // Has to come before the AGI and the QBI base, which both subtract half_se.
    e.se = se_tax(e.profit, ss_wages, med_wages, status, figures.self_employment);
    // This only explains a zero; the tax itself was settled by se_tax. A loss needs no such note,
    // and 400 serves when the table lacks the minimum.
    if (e.se.below_min && e.profit > 0)
        e.notes.push_back(fmt::format(
            "Net earnings from self-employment under {}: no self-employment tax.",
            money::whole_dollars(figures.self_employment.min_net_earnings.get_or(400))));

    // 9. AGI.
    e.agi = r2(e.profit + e.other_income - e.se.half_se - amount(owner.adjustments, "adjustments"));

    // 10. The deduction.
    double standard =
        needed(est, {"standard_deduction", status}, "estimated_tax.standard_deduction." + status);
    // The addition is looked up only when someone qualifies, so a table without it still serves
    // other owners. Married filing separately takes the married figure.
    if (owner.aged_blind_count != 0) {
        const double addition = married ? needed(est, {"aged_blind_addition", "married"},
                                                 "estimated_tax.aged_blind_addition.married")
                                        : needed(est, {"aged_blind_addition", "unmarried"},
                                                 "estimated_tax.aged_blind_addition.unmarried");
        standard += owner.aged_blind_count * addition;
    }
    double deduction = standard;
    e.deduction_label = "Standard deduction";
    if (owner.deduction_mode == "itemized") {
        // Itemizing is the owner's choice, even below the standard deduction.
        deduction = amount(owner.itemized_amount, "itemized deductions");
        e.deduction_label = "Itemized deductions";
    }
    // The standard deduction is recorded beside the one used, so the two can be compared when the
    // owner itemizes.
    e.deduction = r2(deduction);
    e.standard = r2(standard);

    // 11. The enhanced deduction for seniors.
    if (owner.senior_count != 0 && status != "married_separately" && year >= SENIOR_FIRST_YEAR &&
        year <= SENIOR_LAST_YEAR) {
        // Married filing separately was ruled out by the condition above, so what falls to the
        // second limit is the remaining unmarried statuses.
        const double limit = status == "married_jointly" ? SENIOR_LIMIT_JOINT : SENIOR_LIMIT_OTHER;
        // 6% of the excess is exact to four places; the count's total is rounded once.
        const double reduction =
            rounding::exact(8, {SENIOR_PHASE_OUT, std::max(0.0, e.agi - limit)});
        // The reduction applies per person: two seniors on a joint return with an AGI of $200,000
        // lose $3,000 each and keep 2 x $3,000 = $6,000.
        const double each = std::max(0.0, SENIOR_AMOUNT - reduction);
        e.senior_deduction = rounding::exact(2, {static_cast<double>(owner.senior_count), each});
        if (e.senior_deduction != 0)
            e.notes.push_back(fmt::format(
                "Enhanced deduction for seniors: {} ($6,000 each, reduced by 6% of this "
                "estimate's AGI over {}; the law uses modified AGI, which is the same unless you "
                "exclude foreign or U.S. territory income).",
                money::dollars(e.senior_deduction), money::whole_dollars(limit)));
    }

    // 12. Taxable income before the QBI deduction.
    e.taxable_before_qbi = r2(std::max(0.0, e.agi - deduction - e.senior_deduction));

    // 13. The QBI deduction.
    if (owner.use_qbi) {
        // Starts from profit alone, without other income, and a loss counts as zero.
        const double qbi_base = std::max(0.0, e.profit - e.se.half_se -
                                                  amount(owner.qbi_adjustments, "QBI adjustments"));
        // A percentage that is no number is read as full ownership. It is tested first because
        // clamp would hand a NaN straight back.
        const double pct =
            std::isfinite(owner.ownership_pct) ? std::clamp(owner.ownership_pct, 0.0, 100.0) : 100;
        // The owner's shares exactly (cents times a percent to two places fit in eight).
        const double w2_share =
            rounding::exact(8, {amount(business_w2_wages, "business W-2 wages"), pct}, {100});
        // A UBIA of $50,000 at 25% ownership gives a share of $12,500.
        const double ubia_share = rounding::exact(8, {amount(owner.qbi_ubia, "UBIA"), pct}, {100});
        // Takes the taxable income before this deduction, which is why that was fixed in its own
        // step and the final taxable income has to wait.
        const QbiDeduction q =
            qbi_deduction(qbi_base, e.taxable_before_qbi, status, figures.estimated_tax,
                          owner.qbi_sstb, w2_share, ubia_share);
        e.qbi = q.amount;
        if (!q.note.empty())
            e.notes.push_back(q.note);
    }

    // 14. Taxable income and the federal total. Credits never reduce the self-employment tax,
    // the Additional Medicare Tax or the other taxes.
    e.taxable = r2(std::max(0.0, e.taxable_before_qbi - e.qbi));
    e.income_tax = brackets_tax(e.taxable, figures.estimated_tax.schedule(status));
    const double credits = amount(owner.credits, "credits");
    e.credits = r2(credits);
    // The clamp sits around income tax less credits before the rest is added. Income tax of
    // $3,000, credits of $4,000 and self-employment tax of $5,000 make $5,000, not $4,000.
    e.fed_total = r2(std::max(0.0, e.income_tax - credits) + e.se.se_tax + e.se.addl_medicare +
                     amount(owner.other_taxes, "other taxes"));

    // 15. The required federal payment: this year's share, or last year's safe harbor.
    const double current_pct =
        or_default(est, {"current_year_pct"}, "estimated_tax.current_year_pct", 0.9);
    // A federal total of $10,000 at 0.9 gives $9,000.
    const double current = rounding::r2_times(e.fed_total, current_pct);
    const double prior_agi = amount(owner.prior_year_agi, "prior-year AGI");
    std::optional<double> multiplier;
    // Left empty when last year's tax wasn't entered. An entered zero is different: it gives a
    // safe harbor of zero, which the lesser mode then picks over a positive share of this year's
    // tax.
    if (owner.prior_year_tax)
        multiplier = prior_multiplier(est, status, prior_agi);
    const std::string mode = owner.safe_harbor.empty() ? "lesser" : owner.safe_harbor;
    constexpr const char* CURRENT_LABEL = "90% of this year's estimated tax";
    // Without last year's tax even the "prior" mode falls back on this year's share, and the note
    // tells the owner why.
    if (!multiplier || mode == "current") {
        e.required = current;
        e.required_label = CURRENT_LABEL;
        if (mode != "current" && !multiplier)
            e.notes.emplace_back("Enter last year's total tax to use the prior-year safe harbor.");
    } else {
        const double prior =
            rounding::r2_times(amount(*owner.prior_year_tax, "prior-year tax"), *multiplier);
        // A mode other than "current" or "prior" takes the smaller figure, and on a tie this
        // year's share is kept.
        if (mode == "prior" || prior < current) {
            e.required = prior;
            // 1.1 x 100 is 110.00000000000001: the label names the whole percent.
            e.required_label =
                fmt::format("{:.0f}% of last year's tax", std::nearbyint(*multiplier * 100));
        } else {
            e.required = current;
            e.required_label = CURRENT_LABEL;
        }
    }

    // 16. The federal balance and whether payments are needed at all.
    const double fed_withholding = amount(owner.fed_withholding, "federal withholding");
    e.fed_withholding = r2(fed_withholding);
    e.fed_balance = r2(std::max(0.0, e.required - fed_withholding));
    // Measured on the whole year's tax, not on the required payment, and left unclamped, so it
    // goes negative when withholding exceeds the tax.
    const double owed = r2(e.fed_total - fed_withholding);
    const double fed_threshold =
        or_default(est, {"federal_owe_threshold"}, "estimated_tax.federal_owe_threshold", 1000);
    // Owing exactly the threshold does need payments here. fed_balance keeps its amount either
    // way; only the flag says whether it has to be paid.
    e.fed_needed = owed >= fed_threshold;
    if (!e.fed_needed)
        e.notes.push_back(
            fmt::format("You expect to owe less than {} federal tax after withholding: estimated "
                        "payments are generally not required (Form 1040-ES).",
                        money::whole_dollars(fed_threshold)));

    // 17. Michigan.
    e.mi_rate = needed(tt, {"michigan", "rate"}, "michigan.rate");
    e.mi_exemption = needed(tt, {"michigan", "exemption_amount"}, "michigan.exemption_amount");
    e.mi_taxable = r2(std::max(0.0, e.agi + amount(owner.mi_additions, "Michigan additions") -
                                        amount(owner.mi_subtractions, "Michigan subtractions") -
                                        owner.mi_exemptions * e.mi_exemption));
    // Credits are whole cents, so the rounded tax less them is the exact tax less them rounded.
    e.mi_tax = r2(std::max(0.0, rounding::r2_times(e.mi_taxable, e.mi_rate) -
                                    amount(owner.mi_credits, "Michigan credits")));
    // Michigan uses the same current-year share as the federal step.
    e.mi_required = rounding::r2_times(e.mi_tax, current_pct);
    // The multiplier rests on the same prior-year AGI and limits as the federal one. Without last
    // year's Michigan tax this year's share stands, with no note.
    if (owner.mi_prior_year_tax && mode != "current") {
        const double prior =
            rounding::r2_times(amount(*owner.mi_prior_year_tax, "Michigan prior-year tax"),
                               prior_multiplier(est, status, prior_agi));
        // With this year's tax at $2,000, last year's at $1,500 and a multiplier of 1.1, the
        // lesser of $1,800 and $1,650 is $1,650.
        e.mi_required = mode == "prior" ? prior : std::min(e.mi_required, prior);
    }
    const double mi_withholding = amount(owner.mi_withholding, "Michigan withholding");
    e.mi_balance = r2(std::max(0.0, e.mi_required - mi_withholding));
    const double mi_threshold =
        or_default(est, {"mi_owe_threshold"}, "estimated_tax.mi_owe_threshold", 500);
    // Strict, unlike the federal test: owing exactly the threshold needs no payments, which fits
    // the note's "or less".
    e.mi_needed = r2(e.mi_tax - mi_withholding) > mi_threshold;
    if (!e.mi_needed)
        e.notes.push_back(fmt::format("You expect to owe {} or less Michigan tax after "
                                      "withholding: MI-1040ES payments are not required.",
                                      money::whole_dollars(mi_threshold)));

    // 18. The city.
    if (!owner.city_name.empty()) {
        // The city is found by its name as typed in the profile. One not in the table leaves
        // e.city empty, so it gets a note and no installments.
        const json* cities = at(tt, {"city", "cities"});
        const json* c = cities && cities->is_object() ? at(*cities, {owner.city_name}) : nullptr;
        if (c) {
            const std::string path = "city.cities." + owner.city_name;
            CityEstimate city;
            city.name = owner.city_name;
            city.resident = owner.city_resident;
            city.rate = city.resident ? needed(*c, {"resident"}, path + ".resident")
                                      : needed(*c, {"nonresident"}, path + ".nonresident");
            // A resident is taxed on profit and other income, a nonresident on profit alone.
            const double income = city.resident ? e.profit + e.other_income : e.profit;
            const json* ex = at(*c, {"exemption"});
            // A missing, null or empty exemption counts as zero; other text that can't be read as
            // a number throws through needed.
            const double exemption =
                !ex || ex->is_null() || (ex->is_string() && ex->get<std::string>().empty())
                    ? 0.0
                    : needed(*c, {"exemption"}, path + ".exemption");
            city.taxable = r2(std::max(0.0, income - owner.city_exemptions * exemption));
            city.tax = r2(std::max(0.0, rounding::r2_times(city.taxable, city.rate) -
                                            amount(owner.city_withholding, "city withholding")));
            // The tax is already net of withholding, and exactly $100 needs no payments. The
            // balance is then zeroed, unlike the federal and Michigan ones, so the city rows come
            // out at zero.
            city.needed = city.tax > CITY_OWE_THRESHOLD;
            city.balance = city.needed ? city.tax : 0.0;
            e.notes.emplace_back(
                city.needed
                    ? "City estimate: check your city's own estimate rules and due dates (many "
                      "Michigan cities use Apr 30 / Jun 30 / Sep 30 / Jan 31); set them under "
                      "'City due dates'."
                    : "City tax is $100 or less: no city estimated payments are required (MCL "
                      "141.662(2)).");
            e.city = std::move(city);
        } else {
            e.notes.push_back(fmt::format("City '{}' is not in the tax table: no city estimate.",
                                          owner.city_name));
        }
    }

    // 19. Due dates; city dates that can't be read are the federal ones.
    const std::vector<dates::Date> fed_dates =
        due_dates(year, extra_holidays, figures.estimated_tax.due_dates);
    // The federal dates are the starting value and stay unless four readable city dates replace
    // them.
    std::vector<dates::Date> city_dates = fed_dates;
    std::vector<std::string> pieces;
    const std::string_view typed = owner.city_due_dates;
    // Running while start equals the length gives the text after the last comma its turn. With no
    // comma left, comma is the length and start passes it, which ends the loop. Blank pieces are
    // dropped, so a trailing comma does no harm.
    for (std::size_t start = 0; start <= typed.size();) {
        const std::size_t comma = std::min(typed.find(',', start), typed.size());
        std::string piece = text::strip_spaces(typed.substr(start, comma - start));
        if (!piece.empty())
            pieces.push_back(std::move(piece));
        start = comma + 1;
    }
    if (pieces.size() == 4) {
        try {
            city_dates = due_dates(year, extra_holidays, pieces);
        } catch (const MonthDayError&) {
            city_dates = fed_dates; // the federal dates serve, as for an empty list
        }
    }

    // 20. Installments.
    add_installments(e.schedule, "irs", e.fed_balance, fed_dates, e.fed_needed, payments, year);
    // Michigan's rows fall on the federal dates; only the city can have its own.
    add_installments(e.schedule, "mi", e.mi_balance, fed_dates, e.mi_needed, payments, year);
    if (e.city)
        add_installments(e.schedule, "city", e.city->balance, city_dates, e.city->needed, payments,
                         year);

    // 21. The rest of the record.
    e.sources = {text_of(at(est, {"source"})), text_of(at(*se_section, {"source"}))};
    return e;
}

Estimate estimate(const Owner& owner, const std::vector<OwnerEntry>& entries,
                  const std::vector<OwnerPayment>& payments, const json& tt, dates::Date as_of,
                  double business_w2_wages, std::string_view extra_holidays) {
    return estimate(owner, entries, payments, tt, dates::iso(as_of), business_w2_wages,
                    extra_holidays);
}

// The name of the key outranks where it is found: a tax_year anywhere beats a year in the row. For
// one key the row comes first, then the document's meta, then its top level.
int table_year(const json& row, const json& doc, int tax_year) {
    const json* meta = at(doc, {"meta"});
    for (const char* key : {"tax_year", "year", "version"}) {
        const json* value = nullptr;
        // Empty text and zero aren't truthy, so they are passed over in favor of the next place.
        for (const json* v : {at(row, {key}), meta ? at(*meta, {key}) : nullptr, at(doc, {key})})
            if (v && numbers::truthy(*v)) {
                value = v;
                break;
            }
        if (!value)
            continue;
        const std::string text = text_of(value);
        // Only the first four characters count, so a version "2026.1" gives 2026. Text that
        // doesn't start with a year moves on to the next key.
        if (const auto y = numbers::read_typed_whole(std::string_view(text).substr(0, 4), true))
            return static_cast<int>(*y);
    }
    // With no year stated, a single standard deduction within a dollar of $16,100 marks the table
    // as 2026's.
    const json* single = at(doc, {"estimated_tax", "standard_deduction", "single"});
    const auto amount_ = single ? numbers::read_number(*single) : std::nullopt;
    if (amount_ && std::isfinite(*amount_) && std::abs(*amount_ - STANDARD_SINGLE_2026) < 1)
        return 2026;
    // Nothing tells the year, so the one asked for is returned and estimate_for raises no warning.
    return tax_year;
}

Estimate estimate_for(db::Connection& conn, const Owner& owner, std::optional<dates::Date> as_of) {
    // Checked here as well as in estimate, because the year goes into dates and the table lookup
    // before estimate is called.
    const int year = owner.tax_year;
    if (year < 1 || year > 9999)
        throw std::invalid_argument("The owner profile has no tax year.");
    // A day outside the tax year is held to its first or last day.
    dates::Date day = as_of.value_or(dates::local_today());
    const int day_year = static_cast<int>(std::chrono::year_month_day{day}.year());
    if (day_year > year)
        day = dates::Date{std::chrono::year{year} / std::chrono::December / 31};
    else if (day_year < year)
        day = dates::Date{std::chrono::year{year} / std::chrono::January / 1};

    // The table is picked by the last day of the tax year, whatever the as-of day. doc below
    // refers into it, so table has to live until the last use of doc.
    const taxtables::SharedTable table =
        taxtables::shared_table_for_date(conn, fmt::format("{:04d}-12-31", year));
    const json& doc = table.parsed->data;
    const auto facts = taxpay::facts(conn);
    // The holidays are passed on as a view into facts, which must outlive the call to estimate.
    const auto extra = facts.find("extra_holidays");
    Estimate e =
        estimate(owner, entries(conn, owner.id), payments(conn, owner.id), doc, day,
                 business_w2_wages(conn, owner.company_id, year),
                 extra == facts.end() ? std::string_view{} : std::string_view(extra->second));

    const json row = {{"year", table.year}, {"version", table.version}};
    const int used = table_year(row, doc, year);
    // The figures are kept and the mismatch is flagged. The warning goes in front of the other
    // notes so that it is read first.
    if (used != year) {
        e.table_year_note = fmt::format("Warning: this estimate uses {} tax figures because a {} "
                                        "table is not installed. Install the {} tax table before "
                                        "filing.",
                                        used, year, year);
        e.notes.insert(e.notes.begin(), e.table_year_note);
        e.table_year_mismatch = true;
    }
    return e;
}

} // namespace tw::selfemp
