/*
 * Works out income tax on tips that finished checks held back, by setting a year's held amounts
 * against the amounts later checks withheld for them. Nothing is stored here: each answer is
 * summed again from pay_lines joined to payroll_runs, counting only 'final' payrolls, so a payroll
 * that loses that status drops out by itself. tip_tax_owed does the matching, and the balance
 * functions run it as of December 31. The holder checks are cheaper tests that tell whether it is
 * worth asking at all. tip_tax_over_withheld looks the other way, for tax withheld beyond what is
 * still held. Amounts up to $0.004 count as zero throughout.
 */
#include "engine/rules/tip_tax.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"

namespace tw::engine {

using rounding::r2;

namespace {

// The held and taken columns of a kind; only the three kinds ever name a column.
std::pair<std::string, std::string> kind_columns(const std::string& kind) {
    // A placeholder can bind a value but not a column name, so the kind is joined into the SQL
    // text. Anything outside TIP_TAX_KINDS throws here, before a query is built from it.
    if (std::find(TIP_TAX_KINDS.begin(), TIP_TAX_KINDS.end(), kind) == TIP_TAX_KINDS.end())
        throw std::logic_error("unknown tip tax kind: " + kind);
    // "fit" gives pl.tip_fit_held and pl.tip_fit_carried. The prefix means every query using these
    // must alias pay_lines as pl.
    return {"pl.tip_" + kind + "_held", "pl.tip_" + kind + "_carried"};
}

// Reads a column by position, for sums that have no name; a null reads 0.
double number_at(const db::Row& row, std::size_t i) {
    return db::value_number(row[i]).value_or(0.0);
}

// Any kind other than "fit" and "mi" reads as city tax, so the kind must already be a known one.
const char* tax_words(const std::string& kind) {
    return kind == "fit"  ? "federal income tax"
           : kind == "mi" ? "Michigan income tax"
                          : "city income tax";
}

} // namespace

// Two reads: the checks that held tax back, oldest first, then one total of what was withheld for
// them, which is used up down that list.
std::vector<TipOwed> tip_tax_owed(db::Connection& conn, std::int64_t employee_id,
                                  const std::string& pay_date, std::optional<std::int64_t> run_id,
                                  const std::string& kind, const std::string& city) {
    const auto [held, taken] = kind_columns(kind);
    const std::string year = pay_date.substr(0, 4);
    // With no payroll to leave out, -1 still fills the r.id != ? placeholder, so the parameter
    // order is the same either way.
    const std::int64_t excluded = run_id ? *run_id : -1;
    const bool by_city = kind == "city";
    // A null city and an empty one are the same city here, matching how tip_cities reports them.
    const std::string city_cond = by_city ? " AND COALESCE(pl.city_name, '') = ?" : "";

    // The values must follow the order of the question marks below: pay_date goes in twice, for
    // the earlier dates and for the same day, then the payroll id if given, then the city.
    db::Params p{employee_id, excluded, year + "-01-01", pay_date, pay_date};
    // A bare 1 is true in SQL, so without a payroll id the same-day branch takes every payroll of
    // that date.
    std::string later_runs = "1";
    if (run_id) {
        later_runs = "r.id < ?";
        p.push_back(*run_id);
    }
    if (by_city)
        p.push_back(city);
    const db::Rows held_rows = conn.query(
        "SELECT r.id, r.pay_date, " + held +
            " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id"
            " WHERE pl.employee_id = ? AND r.status = 'final' AND r.id != ? AND " +
            held + " > 0.004 AND r.pay_date >= ? AND (r.pay_date < ? OR (r.pay_date = ? AND " +
            later_runs + "))" + city_cond + " ORDER BY r.pay_date, r.id",
        p);
    if (held_rows.empty())
        return {};
    // The withheld total runs over the whole year, not just up to pay_date. A check dated later
    // but finished sooner has already withheld some of this tax, and stopping at pay_date would
    // ask for it again.
    db::Params q{employee_id, excluded, year + "-01-01", year + "-12-31"};
    if (by_city)
        q.push_back(city);
    const auto sum = conn.query_one("SELECT COALESCE(SUM(" + taken +
                                        "), 0) FROM pay_lines pl JOIN payroll_runs r ON r.id = "
                                        "pl.run_id WHERE pl.employee_id = ? AND r.status = "
                                        "'final' AND r.id != ? AND r.pay_date >= ? AND "
                                        "r.pay_date <= ?" +
                                        city_cond,
                                    q);
    double remaining = sum ? db::value_number((*sum)[0]).value_or(0.0) : 0.0;
    std::vector<TipOwed> out;
    // With $30 and $20 held and $35 withheld, the first entry uses $30 and is dropped, and the
    // second uses the last $5 and is returned with $15 left.
    for (const auto& row : held_rows) {
        const double h = db::value_number(row[2]).value_or(0.0);
        const double use = std::min(remaining, h);
        remaining = r2(remaining - use);
        const double left = r2(h - use);
        if (left > 0.004)
            out.push_back(TipOwed{row.integer("id"), db::value_text(row[1]), h, left});
    }
    return out;
}

// The payroll id is bound twice, to pick its included employees and to leave out its own lines.
// Same-day payrolls count whatever their id, so this can name someone for whom tip_tax_owed then
// finds nothing.
std::set<std::int64_t> tip_tax_holders(db::Connection& conn, std::int64_t run_id,
                                       const std::string& pay_date) {
    const std::string year = pay_date.substr(0, 4);
    std::set<std::int64_t> out;
    for (const auto& row : conn.query(
             "SELECT DISTINCT pl.employee_id FROM pay_lines pl JOIN payroll_runs r ON r.id = "
             "pl.run_id WHERE pl.employee_id IN (SELECT employee_id FROM run_inputs WHERE "
             "run_id = ? AND include = 1) AND r.status = 'final' AND r.id != ? AND "
             "(pl.tip_fit_held > 0.004 OR pl.tip_mi_held > 0.004 OR pl.tip_city_held > 0.004) "
             "AND r.pay_date >= ? AND r.pay_date <= ?",
             {run_id, run_id, year + "-01-01", pay_date}))
        out.insert(row.integer("employee_id"));
    return out;
}

bool holds_tip_tax(db::Connection& conn, std::int64_t employee_id, std::int64_t run_id,
                   const std::string& pay_date) {
    const std::string year = pay_date.substr(0, 4);
    return conn
        .query_one("SELECT 1 FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id WHERE "
                   "pl.employee_id = ? AND r.status = 'final' AND r.id != ? AND "
                   "(pl.tip_fit_held > 0.004 OR pl.tip_mi_held > 0.004 OR pl.tip_city_held > "
                   "0.004) AND r.pay_date >= ? AND r.pay_date <= ? LIMIT 1",
                   {employee_id, run_id, year + "-01-01", pay_date})
        .has_value();
}

// Looks only at what was held, so a city whose tax has since been withheld in full is still
// listed; tip_tax_owed then returns no entry for it.
std::vector<std::string> tip_cities(db::Connection& conn, std::int64_t employee_id,
                                    const std::string& year) {
    const db::Rows rows = conn.query(
        "SELECT DISTINCT COALESCE(pl.city_name, '') FROM pay_lines pl JOIN payroll_runs r ON "
        "r.id = pl.run_id WHERE pl.employee_id = ? AND r.status = 'final' AND "
        "pl.tip_city_held > 0.004 AND r.pay_date >= ? AND r.pay_date <= ?",
        {employee_id, year + "-01-01", year + "-12-31"});
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(db::value_text(row[0]));
    return out;
}

double tip_tax_balance(db::Connection& conn, std::int64_t employee_id, const std::string& date,
                       const std::string& kind) {
    // Called only for its throw: an unknown kind stops here before any read.
    kind_columns(kind);
    const std::string year = date.substr(0, 4);
    // as of the year's last day, with no payroll left out: every check of the year counts
    const std::string end = year + "-12-31";
    // For "fit" and "mi" the single empty entry makes the loop below run once, and tip_tax_owed
    // ignores the city.
    std::vector<std::string> cities{""};
    if (kind == "city")
        cities = tip_cities(conn, employee_id, year);
    double sum = 0.0;
    // Each city is matched by itself, so tax withheld for one never lowers what is owed to
    // another.
    for (const auto& city : cities)
        for (const TipOwed& o : tip_tax_owed(conn, employee_id, end, std::nullopt, kind, city))
            sum += o.left;
    return r2(sum);
}

std::vector<std::pair<std::string, double>>
tip_tax_balances(db::Connection& conn, std::int64_t employee_id, const std::string& date) {
    static const std::pair<const char*, const char*> NAMED[] = {
        {"fit", "federal"}, {"mi", "Michigan"}, {"city", "city"}};
    std::vector<std::pair<std::string, double>> out;
    for (const auto& [kind, name] : NAMED) {
        const double balance = tip_tax_balance(conn, employee_id, date, kind);
        if (balance > 0.004)
            out.emplace_back(name, balance);
    }
    return out;
}

// Once the voided payroll is no longer 'final', its held amount leaves the sums while the tax
// later checks withheld stays. If it held $40 that a later check withheld, and another finished
// check held $10, the excess is $40 - $10 = $30.
std::vector<TipOverWithheld> tip_tax_over_withheld(db::Connection& conn, std::int64_t run_id) {
    const auto run = conn.query_one("SELECT pay_date FROM payroll_runs WHERE id = ?", {run_id});
    if (!run)
        return {};
    const std::string year = run->text("pay_date").substr(0, 4);
    const std::string from = year + "-01-01", until = year + "-12-31";
    std::vector<TipOverWithheld> out;
    for (const std::string& kind : TIP_TAX_KINDS) {
        const auto [held, taken] = kind_columns(kind);
        const bool by_city = kind == "city";
        // one line per employee and payroll: the city only tells city tax apart
        const db::Rows people = conn.query(
            std::string("SELECT DISTINCT pl.employee_id, e.first_name, e.last_name, ") +
                (by_city ? "COALESCE(pl.city_name, '')" : "''") +
                " AS city FROM pay_lines pl JOIN employees e ON e.id = pl.employee_id "
                "WHERE pl.run_id = ? AND " +
                held + " > 0.004 ORDER BY e.last_name, e.first_name, pl.employee_id, city",
            {run_id});
        for (const auto& person : people) {
            const std::int64_t emp_id = person.integer("employee_id");
            const std::string city_cond = by_city ? " AND COALESCE(pl.city_name, '') = ?" : "";
            // Both queries below share these values, so neither may add a placeholder of its own.
            db::Params p{emp_id, from, until};
            if (by_city)
                p.push_back(person.text("city"));
            const std::string lines =
                " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id WHERE "
                "pl.employee_id = ? AND r.status = 'final' AND r.pay_date >= ? AND "
                "r.pay_date <= ?" +
                city_cond;
            const auto sums = conn.query_one("SELECT COALESCE(SUM(" + taken +
                                                 "), 0), COALESCE(SUM(" + held + "), 0)" + lines,
                                             p);
            const double over = sums ? r2(number_at(*sums, 0) - number_at(*sums, 1)) : 0.0;
            if (!(over > 0.004))
                continue;
            // The newest payroll by pay date, then id, that withheld any of this tax. When no
            // single line is above $0.004 the id stays empty and the warning falls back to words.
            const auto later =
                conn.query_one("SELECT r.id" + lines + " AND " + taken +
                                   " > 0.004 ORDER BY r.pay_date DESC, r.id DESC LIMIT 1",
                               p);
            TipOverWithheld row;
            row.name = person.text("first_name") + " " + person.text("last_name");
            if (later)
                row.later_run_id = later->integer("id");
            row.amount = over;
            row.tax_words = tax_words(kind);
            out.push_back(std::move(row));
        }
    }
    return out;
}

std::string tip_over_withheld_warning(const TipOverWithheld& row, std::int64_t voided_run_id) {
    const std::string amount = money::dollars(row.amount);
    // without the later payroll's number the sentence names it in words, never "#None"
    const std::string later = row.later_run_id ? "Payroll #" + std::to_string(*row.later_run_id)
                                               : std::string("A later payroll");
    const std::string correct = row.later_run_id ? "payroll #" + std::to_string(*row.later_run_id)
                                                 : std::string("the later payroll");
    return later + " withheld " + amount + " of " + row.tax_words + " on tips that " + row.name +
           "'s voided payroll #" + std::to_string(voided_run_id) +
           " held back. That tax is no longer owed: use Void & correct on " + correct +
           " to give it back (or leave it: it counts as " + row.tax_words +
           " withheld on the W-2).";
}

// "2024-03-15" gives "03/15"; text shorter than ten characters comes back unchanged, and anything
// after the date is ignored.
std::string mmdd(const std::string& iso) {
    return iso.size() >= 10 ? iso.substr(5, 2) + "/" + iso.substr(8, 2) : iso;
}

} // namespace tw::engine
