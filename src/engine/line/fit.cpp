/*
 * Figures one check's federal income tax and the worksheet that explains it, treating bonus pay
 * separately. federal_income_tax starts from the ordinary W-4 withholding, then finds the check's
 * supplemental pay and the part of it above $1 million for the year. For an employee who is not
 * exempt, a bonus run replaces the ordinary figure with the flat rate or, when no tax was withheld
 * from regular wages this year or last, the aggregate method. The part above $1 million takes the
 * high rate on either kind of run. Earlier pay is read from final runs and the prior-pay totals.
 */
#include "engine/line/fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/decimal.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/line/notes.hpp"
#include "engine/prior/prior.hpp"
#include "taxes/formulas/taxcalc.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

// Shared tail of the queries over regular checks: final runs only, with a null or empty run_type
// counted as regular. The WHERE is left open, so callers append further AND conditions, and the
// employee id must be the first bound value.
constexpr const char* REGULAR_LINES =
    "FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id WHERE pl.employee_id = ? "
    "AND r.status = 'final' AND COALESCE(NULLIF(r.run_type,''),'regular') <> 'bonus' ";

double finite(double v, const char* what) {
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string("The ") + what + " is not a finite number.");
    return v;
}

// A stored figure of an earlier paycheck: empty counts as 0.
double stored(const db::Row& row, const char* column) {
    return finite(row.real(column), column);
}

// Text is cut at 511 bytes, and the arguments must match the pattern's types as for printf.
template <class... A> std::string format(const char* pattern, A... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, pattern, args...);
    return buf;
}

// A rate of the table's federal section, `fallback` when it is empty or 0.
double supplemental_rate(const json& doc, const char* key, double fallback) {
    double v = 0.0;
    // The document is const, and indexing a const object by a missing key is undefined, so
    // contains has to be asked before each lookup.
    if (doc.contains("federal") && doc["federal"].is_object() && doc["federal"].contains(key))
        v = numbers::number_or_zero(doc["federal"][key]);
    if (!std::isfinite(v))
        throw UserError(std::string("The tax table's federal ") + key +
                        " is not a number. Correct it on the Tax Tables page.");
    return v == 0.0 ? fallback : v;
}

// The employee's W-4, refused when one of its amounts is no finite number.
taxcalc::W4 checked_w4(const db::Row& emp) {
    // The amounts are checked before any withholding is figured, so a NaN or infinity stops the
    // line with a message naming the employee. An absent other_credits passes as 0.
    taxcalc::W4 w4 = taxcalc::read_w4(emp);
    for (double v : {w4.step3, w4.step4a, w4.step4b, w4.step4c, w4.fit_extra_pct,
                     w4.other_credits.value_or(0.0)})
        if (!std::isfinite(v))
            throw UserError(emp_name(emp) + "'s W-4 holds an amount that is not a number. Correct "
                                            "it on the employee's page.");
    return w4;
}

// With -1 for a run not yet stored, the condition r.id <> ? leaves out no run that has a positive
// id.
std::int64_t row_id(const db::Row& row) {
    return row.has("id") && !row.is_null("id") ? row.integer("id") : -1;
}

// Federal income tax the employee's pay before this program withheld in `year`: an earlier
// payroll system's regular wages, which allow the flat rate as the program's own checks do.
double earlier_fit(db::Connection& conn, std::int64_t emp_id, long year) {
    return finite(prior::employee_year_totals(conn, emp_id, static_cast<int>(year), {"fit"})["fit"],
                  "federal income tax withheld before Tallyworth");
}

} // namespace

// The part of the check's federal taxable wages that belongs to the bonus, in proportion to gross.
// A bonus of 1,000 in a gross of 5,000 with taxable wages of 4,500 gives 900. The result stays
// between 0 and fit_wages, and a zero, negative or NaN bonus or gross gives 0.
double taxable_share(double bonus, double fit_wages, double gross) {
    if (!(bonus > 0) || !(gross > 0))
        return 0.0;
    return std::max(0.0, std::min(fit_wages, rounding::r2_share(bonus, fit_wages, gross)));
}

// Supplemental wages already paid this calendar year, up to and including the pay date, from final
// runs other than this one. Leaving out run_id keeps a run that is figured again from counting
// itself. The dates are compared as text, which works because YYYY-MM-DD sorts in date order.
double ytd_supplemental(db::Connection& conn, std::int64_t emp_id, std::int64_t run_id,
                        std::string_view pay_date) {
    const std::string day(pay_date);
    const auto rows = conn.query(
        "SELECT COALESCE(NULLIF(r.run_type,''),'regular') AS run_type, pl.bonus AS bonus, "
        "pl.fit_wages AS fit_wages, pl.gross AS gross FROM pay_lines pl "
        "JOIN payroll_runs r ON r.id = pl.run_id WHERE pl.employee_id = ? AND r.status = 'final' "
        "AND r.id <> ? AND r.pay_date >= ? AND r.pay_date <= ? ORDER BY r.pay_date, r.id, pl.id",
        {emp_id, run_id, day.substr(0, 4) + "-01-01", day});
    double total = 0.0;
    for (const auto& row : rows) {
        // A bonus run holds nothing but supplemental pay, so its whole taxable wages count;
        // another run adds only its bonus's share.
        if (row.text("run_type") == "bonus")
            total += stored(row, "fit_wages");
        else
            total +=
                taxable_share(stored(row, "bonus"), stored(row, "fit_wages"), stored(row, "gross"));
    }
    return r2(total);
}

// Federal tax withheld on regular checks from `from` up to, but not including, `until`. COALESCE
// turns the null sum of no rows into 0.
double regular_fit_between(db::Connection& conn, std::int64_t emp_id, std::int64_t run_id,
                           const std::string& from, const std::string& until) {
    const auto row =
        conn.query_one(std::string("SELECT COALESCE(SUM(pl.fit),0) AS fit ") + REGULAR_LINES +
                           "AND r.id <> ? AND r.pay_date >= ? AND r.pay_date < ?",
                       {emp_id, run_id, from, until});
    return row ? stored(*row, "fit") : 0.0;
}

// Taxable wages and federal tax of the latest regular check in the pay date's calendar year, or
// two zeros when there is none. The run id breaks ties between runs paid on the same day.
std::pair<double, double> last_regular_check(db::Connection& conn, std::int64_t emp_id,
                                             std::string_view pay_date) {
    const std::string day(pay_date);
    const auto row = conn.query_one(
        std::string("SELECT pl.fit_wages AS fit_wages, pl.fit AS fit ") + REGULAR_LINES +
            "AND r.pay_date >= ? AND r.pay_date <= ? "
            "ORDER BY r.pay_date DESC, r.id DESC LIMIT 1",
        {emp_id, day.substr(0, 4) + "-01-01", day});
    if (!row)
        return {0.0, 0.0};
    return {stored(*row, "fit_wages"), stored(*row, "fit")};
}

// Taxes the last regular check and this pay as one payment, then takes off what that check already
// withheld. If the last check had 2,000 with 150 withheld and this pay is 1,000, a tax of 270 on
// 3,000 leaves 120 for this check. When the earlier tax is the larger, the result is 0, never a
// refund.
std::pair<double, json> aggregate_on(db::Connection& conn, std::int64_t emp_id,
                                     std::string_view pay_date, double wages, int periods,
                                     const taxcalc::W4& w4, const taxtables::TaxTable& tt) {
    const auto [regular_wages, regular_fit] = last_regular_check(conn, emp_id, pay_date);
    const auto [combined, sheet] =
        taxcalc::federal_withholding(r2(regular_wages + wages), periods, w4, tt);
    const double tax = r2(std::max(0.0, combined - regular_fit));
    json ws = sheet.to_json();
    ws["method"] = "aggregate supplemental";
    ws["regular_wages"] = regular_wages;
    ws["regular_fit"] = regular_fit;
    ws["total_withheld"] = tax;
    return {tax, std::move(ws)};
}

void federal_income_tax(const LineArgs& args, const RoundArgs&, LineState& st) {
    const taxtables::TaxTable& tt = *st.tt;
    const taxcalc::W4 w4 = checked_w4(st.emp);
    // The ordinary result stands for regular pay that does not pass $1 million; the branches below
    // replace both the tax and the worksheet.
    auto [fit, sheet] = taxcalc::federal_withholding(st.fit_wages, st.periods, w4, tt);
    json ws = sheet.to_json();

    const double high = supplemental_rate(*st.tt_doc, "supplemental_rate_high", 0.37);
    // On a bonus run all the taxable wages are supplemental; on a regular run only the bonus's
    // share is.
    const double supp_now =
        st.bonus_run ? st.fit_wages : taxable_share(st.gp.bonus, st.fit_wages, st.gross);
    const std::int64_t emp_id = row_id(st.emp);
    const std::int64_t run_id = row_id(args.run);
    // The year's earlier lines are read only when this check has supplemental pay of its own.
    const double supp_before =
        supp_now > 0.004 ? ytd_supplemental(args.conn, emp_id, run_id, st.pay_date) : 0.0;
    // Only the part this check itself adds above the limit. With 900,000 before and 250,000 now it
    // is 150,000; with 1,200,000 before and 50,000 now it is 250,000 - 200,000 = 50,000, because
    // earlier checks already answered for the rest.
    const double over_1m = r2(std::max(0.0, supp_before + supp_now - SUPPLEMENTAL_1M) -
                              std::max(0.0, supp_before - SUPPLEMENTAL_1M));
    std::string over_note;
    // The text starts with a space because it is always joined to an earlier sentence.
    if (over_1m > 0.004)
        over_note =
            format(" %s of it is over $1 million of supplemental wages this year and is "
                   "withheld at %g%% (Treas. Reg. 31.3402(g)-1(a)(2))%s.",
                   money::dollars(over_1m).c_str(), high * 100,
                   w4.fit_exempt ? ", even though the employee claims exemption on Form W-4" : "");
    std::string note;
    if (st.bonus_run) {
        note = "Bonus / off-cycle payroll: only the bonus is paid (no salary, hours or leave).";
        if (w4.fit_exempt)
            note += over_1m > 0.004 ? " No federal income tax withheld on supplemental wages up to "
                                      "$1 million: the employee claims exemption on Form W-4."
                                    : " No federal income tax withheld: the employee claims "
                                      "exemption on Form W-4.";
    }

    // An exempt employee skips the flat rate and the aggregate method, but still reaches the
    // branch below for pay above $1 million.
    if (st.bonus_run && !w4.fit_exempt) {
        const std::string year = st.pay_date.substr(0, 4);
        const auto year_number = numbers::read_int(year);
        if (!year_number)
            throw std::invalid_argument("The pay date " + st.pay_date + " is not a date.");
        const long this_year = static_cast<long>(*year_number);
        const long prior_year = this_year - 1;
        // The upper bound is compared as text and is exclusive, so -12-32 sorts after December 31
        // and keeps that day in the sum. Tax withheld before this program counts too, so a new
        // employee can qualify for the flat rate.
        const double ytd_fit =
            regular_fit_between(args.conn, emp_id, run_id, year + "-01-01", year + "-12-32") +
            earlier_fit(args.conn, emp_id, this_year);
        const double prior_fit =
            regular_fit_between(args.conn, emp_id, run_id, format("%ld-01-01", prior_year),
                                format("%ld-01-01", prior_year + 1)) +
            earlier_fit(args.conn, emp_id, prior_year);
        const bool had_regular_fit = ytd_fit > 0.004 || prior_fit > 0.004;
        const double under_1m = r2(std::max(0.0, st.fit_wages - over_1m));
        const double low_rate = supplemental_rate(*st.tt_doc, "supplemental_rate", 0.22);
        if (had_regular_fit) {
            // both products and their sum exact, rounded once
            using rounding::nanos;
            // The products carry twice the decimal places of their factors, hence 2 * NANO_PLACES.
            // With 100,000 at 22% and 150,000 at 37%, the tax is 22,000 + 55,500 = 77,500.
            // Rounding each part by itself could move the total by a cent.
            fit =
                rounding::rounded(nanos(under_1m) * nanos(low_rate) + nanos(over_1m) * nanos(high),
                                  2 * rounding::NANO_PLACES, 1, 2);
            ws = json{{"1a", r2(st.fit_wages)},
                      {"1b", st.periods},
                      {"supplemental_rate", low_rate},
                      {"method", "supplemental flat rate"},
                      {"total_withheld", fit}};
            note += format(" Federal income tax withheld at the flat %g%% supplemental-wage rate "
                           "(IRS Pub 15, section 7).",
                           low_rate * 100);
        } else {
            double under_fit = 0.0;
            // When the whole check lies above $1 million nothing is left to aggregate, so the
            // worksheet gets only its method and the high rate gives all the tax.
            if (under_1m > 0.004)
                std::tie(under_fit, ws) =
                    aggregate_on(args.conn, emp_id, st.pay_date, under_1m, st.periods, w4, tt);
            else
                ws = json{{"method", "aggregate"}};
            fit = r2(under_fit + rounding::r2_times(over_1m, high));
            // aggregate_on wrote the tax of the lower part alone; this replaces it with the total.
            ws["total_withheld"] = fit;
            note += " No federal income tax was withheld from regular wages this year or last, so "
                    "the flat supplemental rate is not an option: federal income tax was figured "
                    "by the aggregate method (IRS Pub 15, section 7).";
        }
        if (over_1m > 0.004) {
            ws["supplemental_rate_high"] = high;
            const std::string method = ws.contains("method") && ws["method"].is_string()
                                           ? ws["method"].get<std::string>()
                                           : "";
            ws["method"] = method + " + 37% over $1M";
        }
    } else if (over_1m > 0.004) {
        // Reached by regular runs and by exempt employees' bonus runs. The pay above $1 million is
        // taken out of the wages before the W-4 withholding and taxed at the high rate, so it
        // isn't taxed twice and an exemption doesn't reach it.
        const auto [base_fit, base_sheet] =
            taxcalc::federal_withholding(r2(st.fit_wages - over_1m), st.periods, w4, tt);
        fit = r2(base_fit + rounding::r2_times(over_1m, high));
        ws = base_sheet.to_json();
        ws["supplemental_rate_high"] = high;
        ws["total_withheld"] = fit;
        ws["method"] = "regular + 37% over $1M";
        // A bonus run reports the same excess in its own note below, so warning here as well would
        // say it twice.
        if (!st.bonus_run)
            st.warnings.push_back("Bonus on this payroll:" + over_note +
                                  " The rest of the pay is withheld as usual.");
    }
    if (st.bonus_run)
        st.warnings.push_back(note + over_note);
    // Stored only after every branch is done. extra_withholding later adds the percent extra to
    // st.fit and updates the total in st.ws, so this step has to run before it.
    st.fit = fit;
    st.ws = std::move(ws);
}

} // namespace tw::engine
