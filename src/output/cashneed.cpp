/*
 * Adds up one payroll's pay line columns and lays them out as the cash it needs: on payday, for
 * taxes and for deductions. sums supplies the figures by column name, either from the sums kept
 * for a finished payroll or from a fresh query, and build turns them into rows. The payday total
 * comes straight from the sums, while the later total is added up from the tax and deduction rows
 * that are kept.
 */
#include "output/cashneed.hpp"

#include <fmt/format.h>

#include <array>
#include <map>

#include "core/rounding.hpp"
#include "core/text.hpp"
#include "output/report_totals.hpp"
#include "store/row_numbers.hpp"

namespace tw::cashneed {

namespace {

// The pay line columns summed, in one read of the payroll's lines.
constexpr std::array<const char*, 25> FIELDS = {
    "gross",       "tips_cash",    "net",      "dd_amount",     "check_amount",
    "fit",         "ss",           "medicare", "addl_medicare", "er_ss",
    "er_medicare", "futa",         "suta",     "mi_tax",        "city_tax",
    "ded_401k",    "ded_roth401k", "ded_403b", "ded_roth403b",  "ded_simple",
    "ded_hsa",     "er_hsa",       "ded_125",  "ded_post",      "garnish"};

// One row of the list, which may add several pay line columns. Each column named here must also
// stand in FIELDS, or it would count as 0 without an error.
struct Deduction {
    const char* label;
    std::vector<const char*> columns;
};
const std::vector<Deduction>& deductions() {
    static const std::vector<Deduction> d = {
        {"401(k) deferrals", {"ded_401k", "ded_roth401k"}},
        {"403(b) deferrals", {"ded_403b", "ded_roth403b"}},
        {"SIMPLE IRA deferrals", {"ded_simple"}},
        {"HSA (employee and employer)", {"ded_hsa", "er_hsa"}},
        {"Section 125 (cafeteria plan)", {"ded_125"}},
        {"After-tax deductions", {"ded_post"}},
        {"Garnishments", {"garnish"}},
    };
    return d;
}

// Both ways of getting the sums fill an entry for each name in FIELDS, rounded to cents.
std::map<std::string, double> sums(db::Connection& conn, const db::Row& run) {
    const std::int64_t run_id = run.integer("id");
    std::map<std::string, double> out;
    // A finished payroll's sums are kept while its lines stand (old-program checks excepted:
    // they are refigured in place).
    if (db::column_text(run, "status") == "final" &&
        db::column_text(run, "run_type") != "imported") {
        const auto ends = conn.query_one(
            fmt::format("SELECT {} FROM payroll_runs r WHERE r.id = ?", reports::LINE_ENDS_SQL),
            {run_id});
        // Without a first line there is nothing kept to look up, so the query below runs and its
        // COALESCE turns empty sums into 0.
        if (ends && !ends->is_null("first_line")) {
            static const std::vector<std::string> figures(FIELDS.begin(), FIELDS.end());
            const auto kept = reports::finished_run_sums(conn, run_id, ends->integer("first_line"),
                                                         ends->integer("last_line"), figures);
            for (const char* f : FIELDS) {
                const auto it = kept->sums.find(f);
                // Rounding to four places and then to cents repeats what the query below does with
                // ROUND(..., 4) and r2, so that both ways round alike.
                out[f] = rounding::r2(rounding::r4(it == kept->sums.end() ? 0.0 : it->second));
            }
            return out;
        }
    }
    // The column names go into the SQL text because names can't be bound as parameters. They come
    // only from the constant FIELDS; the run id is bound.
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        sql += fmt::format("{}ROUND(COALESCE(SUM({}), 0), 4) AS {}", i ? ", " : "", FIELDS[i],
                           FIELDS[i]);
    sql += " FROM pay_lines WHERE run_id = ?";
    const auto row = conn.query_one(sql, {run_id});
    for (const char* f : FIELDS)
        out[f] = row ? rounding::r2(db::number_or_zero(*row, f)) : 0.0;
    return out;
}

} // namespace

std::string money(double v) {
    return "$" + text::group_thousands(fmt::format("{:.2f}", rounding::r2(v)));
}

CashNeed build(db::Connection& conn, const db::Row& /*company*/, const db::Row& run) {
    // Reading s["..."] with a name that is not in FIELDS would quietly add it as 0.0, so a new
    // column must be added there first.
    auto s = sums(conn, run);
    const std::string pay_date = db::column_text(run, "pay_date");
    CashNeed c;
    // Withheld tax plus the employer's share. With fit 1,000, ss and er_ss 620 each, medicare and
    // er_medicare 145 each and no addl_medicare, this is 2,530; the row's text splits it into
    // $1,000.00, $1,240.00 and $290.00.
    c.federal = rounding::r2(s["fit"] + s["ss"] + s["er_ss"] + s["medicare"] + s["addl_medicare"] +
                             s["er_medicare"]);
    c.mi_tax = s["mi_tax"];
    c.city_tax = s["city_tax"];
    std::vector<CashRow> rows = {
        {"payday", "Direct deposits (in the payroll account before the deposit date)",
         s["dd_amount"], pay_date, ""},
        {"payday", "Paper checks", s["check_amount"], pay_date, ""},
        {"tax",
         fmt::format("Federal deposit (Form 941): income tax {}, Social Security {}, Medicare {}",
                     money(s["fit"]), money(s["ss"] + s["er_ss"]),
                     money(s["medicare"] + s["addl_medicare"] + s["er_medicare"])),
         c.federal, "", "IRS (EFTPS)"},
        {"tax", "Michigan income tax withheld", s["mi_tax"], "", "Michigan Treasury"},
    };
    if (s["city_tax"] != 0.0)
        rows.push_back({"tax", "City income tax withheld", s["city_tax"], "",
                        "Each city (Detroit: Michigan Treasury)"});
    rows.push_back({"tax", "Michigan UIA unemployment tax (employer)", s["suta"], "",
                    "Michigan UIA, with the quarter's report"});
    // The amount is listed and counted in the later total whatever its size; the $500 rule is only
    // told in the note.
    rows.push_back({"tax", "FUTA federal unemployment tax (employer)", s["futa"], "",
                    "IRS - deposit once the year's FUTA owed is over $500; otherwise it carries "
                    "to the next quarter"});
    for (const auto& d : deductions()) {
        double amount = 0.0;
        for (const char* col : d.columns)
            amount += s[col];
        // Rounding comes before the zero test, so a tiny remainder from adding doubles doesn't
        // leave a row of $0.00.
        amount = rounding::r2(amount);
        if (amount == 0.0)
            continue;
        // The label's wording picks the note: one containing "deferrals" gets the plan deadline,
        // the rest get the general text. Rewording a label can therefore change its note.
        const bool deferral = std::string(d.label).find("deferrals") != std::string::npos;
        rows.push_back({"ded", d.label, amount, "",
                        deferral ? "to the plan as soon as possible (a small plan is safe within "
                                   "7 business days)"
                                 : "as the order or plan requires"});
    }
    double later = 0.0;
    // Payday rows stay even at zero, while tax and deduction rows without an amount are dropped.
    // The amount is added before the row is moved from.
    for (auto& r : rows) {
        if (r.group != "payday" && r.amount == 0.0)
            continue;
        if (r.group != "payday")
            later += r.amount;
        c.rows.push_back(std::move(r));
    }
    c.payday_total = rounding::r2(s["dd_amount"] + s["check_amount"]);
    c.later_total = rounding::r2(later);
    // Payday needs of 8,000 and later payments of 2,530 give 10,530. Net, tips and gross below are
    // passed on for information and are not part of this total.
    c.total = rounding::r2(c.payday_total + c.later_total);
    c.net = s["net"];
    c.tips_cash = s["tips_cash"];
    c.gross = s["gross"];
    return c;
}

} // namespace tw::cashneed
