/*
 * Answers which years and quarters hold checks of the old payroll program, adds such checks up,
 * removes them, and supplies the wage bases of their year. Nearly all of it is SQL over pay_lines
 * joined to payroll_runs, where the conditions IS_IMPORTED and NOT_IMPORTED tell the two kinds of
 * payroll apart; both need the payroll aliased as r. Years and quarters become pairs of first and
 * last day that bound the pay date, both ends included. Nothing is cached but SQL text, so each
 * answer reflects the database as the given connection sees it.
 */
#include "engine/prior/imported.hpp"

#include <array>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/stored_json.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"
#include "taxes/tables/store.hpp"

namespace tw::imported {

namespace {

// The Social Security Administration's contribution and benefit base, FIRST_YEAR on.
constexpr std::array<double, 26> SS_BASES = {
    76200,  80400,  84900,  87000,  87900,  90000,  94200,  97500,  102000,
    106800, 106800, 106800, 110100, 113700, 117000, 118500, 118500, 127200,
    128400, 132900, 137700, 142800, 147000, 160200, 168600, 176100,
};

// Bounds are text in YYYY-MM-DD form, whose alphabetical order is also date order, so BETWEEN
// works on them.
std::string year_start(int year) {
    return std::to_string(year) + "-01-01";
}
std::string year_end(int year) {
    return std::to_string(year) + "-12-31";
}

// The first and last day of a quarter (1 to 4) as YYYY-MM-DD.
std::pair<std::string, std::string> quarter_bounds(int year, int quarter) {
    const auto [first, last] = dates::quarter_bounds(year, quarter);
    return {dates::iso(first), dates::iso(last)};
}

// A number member of a JSON object, or nothing.
std::optional<double> json_number(const nlohmann::ordered_json& object, const char* key) {
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    // A number stored as a string counts as absent, and the caller's fallback applies.
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

} // namespace

// The year's distance from FIRST_YEAR is the index: 2000 reads entry 0, 76200, and 2025 reads
// entry 25, 176100. A year such as 2026 gives 0, which bases takes as "no figure", so the list
// must stay gapless and in year order.
double ss_base(int year) {
    if (year < FIRST_YEAR || year >= FIRST_YEAR + static_cast<int>(SS_BASES.size()))
        return 0;
    return SS_BASES[static_cast<std::size_t>(year - FIRST_YEAR)];
}

bool is_imported(const db::Row& run) {
    return db::column_text(run, "run_type") == RUN_TYPE;
}

std::vector<std::string> later_in_app(db::Connection& conn, std::int64_t emp_id,
                                      const std::vector<int>& years) {
    // The set drops repeated years and walks them upward. As each query sorts its own dates, the
    // joined list is in date order and holds no date twice: 2023, 2021, 2023 is read as 2021, then
    // 2023.
    const std::set<int> distinct(years.begin(), years.end());
    std::vector<std::string> out;
    for (int year : distinct)
        for (const auto& r :
             conn.query(std::string("SELECT DISTINCT r.pay_date FROM payroll_runs r "
                                    "JOIN pay_lines pl ON pl.run_id=r.id WHERE "
                                    "pl.employee_id=? AND r.status='final' AND ") +
                            NOT_IMPORTED + " AND r.pay_date BETWEEN ? AND ? ORDER BY r.pay_date",
                        {emp_id, year_start(year), year_end(year)}))
            out.push_back(r.text("pay_date"));
    return out;
}

// Starts from built-in figures, lets the table in force at the year's end replace them, then
// corrects the social security base for a past year. The rate and base for uia depend on the
// company and are set last.
YearBases bases(db::Connection& conn, const db::Row& company, int year) {
    // The built-in figures stand in for a year without a table, or whose table lacks them.
    YearBases b{184500, 200000, 7000, 0.006, 0, 0};
    double qualified = 9000, delinquent = 9500;
    std::int64_t table_year = 0;
    try {
        const auto t = taxtables::table_for_date(conn, year_end(year));
        b.ss_wage_base = t.figures.fica.ss_wage_base;
        b.addl_medicare_threshold = t.figures.fica.addl_medicare_threshold;
        b.futa_wage_base = t.figures.futa.wage_base;
        b.futa_rate = t.figures.futa.rate;
        qualified = t.figures.suta.wage_base_qualified;
        delinquent = t.figures.suta.wage_base_delinquent;
        // Stays 0 when the table names no year, which then counts as a table of another year. For
        // 2023, a table marked 2025 has its social security base replaced by 160200, while one
        // marked 2023 keeps its own. The other figures stay as the table gave them.
        if (auto y = json_number(t.data, "year"))
            table_year = static_cast<std::int64_t>(*y);
    } catch (const taxtables::NoTaxTable&) {
        // No table at all: the built-in figures.
    } catch (const taxtables::TaxTableError&) {
        // A table without these figures: the built-in ones. Anything else (the database
        // failing, a stored row that can't be read) reaches the caller, whose transaction then
        // writes nothing figured on made-up bases.
    }
    // A past year without its own table still caps social security at its own base.
    if (const double past = ss_base(year); past > 0 && table_year != year)
        b.ss_wage_base = past;
    // Any mode other than "delinquent", an empty one included, takes the qualified base.
    b.uia_wage_base =
        db::column_text(company, "suta_wage_base_mode") == "delinquent" ? delinquent : qualified;
    b.uia_rate = db::suta_rate_for(conn, company, std::int64_t{year});
    return b;
}

// The two figures fall back separately, so a detail that kept just one of them still supplies it
// and the other comes from its column.
BeforeCaps before_caps(const db::Row& check) {
    const std::string text = check.text("detail");
    const auto detail = text.empty() ? nlohmann::ordered_json::object() : stored_json::loads(text);
    // The detail is const, and reading an absent key of a const JSON object with [] is undefined,
    // so contains has to be asked first.
    const auto own = detail.is_object() && detail.contains("imported")
                         ? detail["imported"]
                         : nlohmann::ordered_json::object();
    return {json_number(own, "ss_subject").value_or(db::number_or_zero(check, "ss_wages")),
            json_number(own, "futa_base").value_or(db::number_or_zero(check, "futa_subject"))};
}

// The lines are read before anything is deleted, because they name the payrolls to look at
// afterwards. Status isn't a condition here, unlike in the queries that report checks. Several
// statements run in turn, which is why the caller's transaction must enclose them.
int remove_employee_quarter(db::Connection& conn, std::int64_t employee_id, int year, int quarter) {
    const auto [first, last] = quarter_bounds(year, quarter);
    const auto lines = conn.query(std::string("SELECT pl.id, pl.run_id FROM pay_lines pl JOIN "
                                              "payroll_runs r ON r.id=pl.run_id WHERE "
                                              "pl.employee_id=? AND ") +
                                      IS_IMPORTED + " AND r.pay_date BETWEEN ? AND ?",
                                  {employee_id, first, last});
    // A set, so a payroll that held several of the lines is tried once.
    std::set<std::int64_t> runs;
    for (const auto& l : lines) {
        conn.execute("DELETE FROM pay_lines WHERE id=?", {l["id"]});
        runs.insert(l.integer("run_id"));
    }
    // Runs after the lines are gone, or NOT EXISTS would still find them. A payroll that also pays
    // other employees keeps their lines and so stays.
    for (auto run_id : runs)
        conn.execute("DELETE FROM payroll_runs WHERE id=? AND run_type=? AND NOT EXISTS "
                     "(SELECT 1 FROM pay_lines WHERE run_id=?)",
                     {run_id, std::string(RUN_TYPE), run_id});
    return static_cast<int>(lines.size());
}

namespace {

// The pay lines of the company's finished old-program payrolls paid in a span: the company, the
// first and the last day are its parameters.
const std::string& company_checks() {
    // Begins at FROM so that callers can put their own SELECT list before it and a LIMIT after it.
    // Values must be bound in the order company, first day, last day.
    static const std::string sql =
        std::string(" FROM pay_lines pl JOIN payroll_runs r ON r.id=pl.run_id WHERE "
                    "r.company_id=? AND r.status='final' AND ") +
        IS_IMPORTED + " AND r.pay_date BETWEEN ? AND ?";
    return sql;
}

// Whether the company has an old-program check paid from `first` to `last`; stops at the first.
bool any_between(db::Connection& conn, std::int64_t company_id, const std::string& first,
                 const std::string& last) {
    return conn
        .query_one("SELECT 1 AS x" + company_checks() + " LIMIT 1", {company_id, first, last})
        .has_value();
}

} // namespace

// Starts from pay lines, so a finished payroll that doesn't pay this employee is no match.
bool employee_has_year(db::Connection& conn, std::int64_t emp_id, int year) {
    return conn
        .query_one(std::string("SELECT 1 AS x FROM pay_lines pl JOIN payroll_runs r ON "
                               "r.id=pl.run_id WHERE pl.employee_id=? AND r.status='final' AND ") +
                       IS_IMPORTED + " AND r.pay_date BETWEEN ? AND ? LIMIT 1",
                   {emp_id, year_start(year), year_end(year)})
        .has_value();
}

// Several dates can fall in one quarter; the set folds them together and sorts them: January 15,
// March 31 and August 6 give 1 and 3.
std::vector<int> employee_quarters(db::Connection& conn, std::int64_t emp_id, int year) {
    std::set<int> qs;
    for (const auto& r : conn.query(
             std::string("SELECT DISTINCT r.pay_date FROM pay_lines pl JOIN payroll_runs r ON "
                         "r.id=pl.run_id WHERE pl.employee_id=? AND r.status='final' AND ") +
                 IS_IMPORTED + " AND r.pay_date BETWEEN ? AND ?",
             {emp_id, year_start(year), year_end(year)}))
        qs.insert(dates::quarter_of(r.text("pay_date")));
    return {qs.begin(), qs.end()};
}

bool quarter_has(db::Connection& conn, std::int64_t company_id, int year, int quarter) {
    const auto [first, last] = quarter_bounds(year, quarter);
    return any_between(conn, company_id, first, last);
}

// Adds income tax withheld to both the employee's and the employer's shares of social security and
// Medicare. A check with fit 100, ss and er_ss 62 each, medicare and er_medicare 14.50 each and no
// additional Medicare gives 253. Rounding is done once, on the sum. A quarter without checks gives
// 0 through COALESCE.
double quarter_liability(db::Connection& conn, std::int64_t company_id, int year, int quarter) {
    const auto [first, last] = quarter_bounds(year, quarter);
    const auto row = conn.query_one("SELECT COALESCE(SUM(pl.fit + pl.ss + pl.er_ss + pl.medicare "
                                    "+ pl.er_medicare + pl.addl_medicare),0) AS liab" +
                                        company_checks(),
                                    {company_id, first, last});
    return row ? money::r2(db::number_or_zero(*row, "liab")) : 0.0;
}

bool has_any(db::Connection& conn, std::int64_t company_id, std::optional<int> year) {
    // Year 0 is read like no year at all and falls through to the query without dates.
    if (year && *year != 0)
        return any_between(conn, company_id, year_start(*year), year_end(*year));
    return conn
        .query_one(std::string("SELECT 1 AS x FROM pay_lines pl JOIN payroll_runs r ON "
                               "r.id=pl.run_id WHERE r.company_id=? AND r.status='final' AND ") +
                       IS_IMPORTED + " LIMIT 1",
                   {company_id})
        .has_value();
}

// The two halves find the quarter differently: prior_wages by its year and quarter columns, checks
// by their pay date. The employee's id is therefore bound twice, in the order of the question
// marks.
bool quarter_held(db::Connection& conn, std::int64_t emp_id, int year, int quarter) {
    const auto [first, last] = quarter_bounds(year, quarter);
    const auto row = conn.query_one(
        std::string("SELECT EXISTS (SELECT 1 FROM prior_wages WHERE employee_id=? AND year=? AND "
                    "quarter=?) OR EXISTS (SELECT 1 FROM pay_lines pl JOIN payroll_runs r ON "
                    "r.id=pl.run_id WHERE pl.employee_id=? AND r.status='final' AND ") +
            IS_IMPORTED + " AND r.pay_date BETWEEN ? AND ?) AS held",
        {emp_id, std::int64_t{year}, std::int64_t{quarter}, emp_id, first, last});
    return row && row->integer("held") != 0;
}

std::optional<std::map<std::string, double>> quarter_sums(db::Connection& conn, std::int64_t emp_id,
                                                          int year, int quarter) {
    // Built once from PRIOR_STORED, the same list that names the columns when the row is read
    // below, so the two can't drift apart.
    static const std::string sql = [] {
        std::string s = "SELECT COUNT(*) AS n";
        for (std::string_view f : db::PRIOR_STORED)
            s += ", COALESCE(SUM(pl." + std::string(f) + "),0) AS " + std::string(f);
        s += " FROM pay_lines pl JOIN payroll_runs r ON r.id=pl.run_id WHERE pl.employee_id=? "
             "AND r.status='final' AND ";
        s += IS_IMPORTED;
        s += " AND r.pay_date BETWEEN ? AND ?";
        return s;
    }();
    const auto [first, last] = quarter_bounds(year, quarter);
    const auto row = conn.query_one(sql, {emp_id, first, last});
    // A sum without GROUP BY returns a row even when nothing matched, so the count is what tells
    // "no checks" from checks that add up to zero.
    if (!row || row->integer("n") == 0)
        return std::nullopt;
    std::map<std::string, double> out;
    for (std::string_view f : db::PRIOR_STORED)
        out[std::string(f)] = money::r2(db::number_or_zero(*row, f));
    return out;
}

std::optional<std::string> first_real_pay_date(db::Connection& conn, std::int64_t company_id) {
    const auto row = conn.query_one(std::string("SELECT MIN(r.pay_date) AS d FROM payroll_runs r "
                                                "WHERE r.company_id=? AND r.status='final' AND ") +
                                        NOT_IMPORTED,
                                    {company_id});
    // MIN over no payrolls still returns one row, with a null date, so a test for the row alone
    // wouldn't do.
    if (!row || row->is_null("d") || row->text("d").empty())
        return std::nullopt;
    return row->text("d");
}

std::optional<std::string> outside_cutoff(db::Connection& conn, std::int64_t company_id) {
    // Without this test a company that never had old checks would get its own first pay date as a
    // cutoff.
    if (!has_any(conn, company_id))
        return std::nullopt;
    // Old checks and nothing of its own yet: every period so far was the old program's.
    return first_real_pay_date(conn, company_id).value_or("9999-12-31");
}

} // namespace tw::imported
