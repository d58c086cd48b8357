#include "engine/base/ytd.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_set>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/kept_lines.hpp"
#include "engine/base/vocabulary.hpp"
#include "store/schema.hpp"

namespace tw::engine {

namespace {

bool is_figure(std::string_view name) {
    // asked about every figure of every list of every line: a set, not a walk of the list
    static const std::unordered_set<std::string_view> figures(db::PAY_LINE_NUM_FIELDS.begin(),
                                                              db::PAY_LINE_NUM_FIELDS.end());
    return figures.count(name) != 0;
}

std::optional<std::int64_t> whole(const db::Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto d = db::value_number(v); d && std::isfinite(*d) && *d == std::trunc(*d))
        return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

// A pay-line figure pay before this program doesn't keep: its deductions are the employee's own
// it keeps, after-tax ones no box names among them (the employer's HSA money is none), and its
// net pay what is left of its gross after its taxes, those and the cash tips the employee kept
// (its charged tips were paid in the checks); any other is 0. An amount never stored counts 0,
// as the sums read it.
std::string before_figure(const std::string& name) {
    const auto sum = [](const auto& columns) {
        std::string out;
        for (std::string_view c : columns)
            out +=
                (out.empty() ? "" : " + ") + std::string("COALESCE(w.") + std::string(c) + ", 0)";
        return "(" + out + ")";
    };
    const std::string deductions = sum(db::PRIOR_DEDUCTIONS);
    if (name == "total_deductions")
        return deductions;
    if (name == "net")
        return "(COALESCE(w.gross, 0) - " + sum(db::PRIOR_TAXES) + " - " + deductions +
               " - COALESCE(w.tips_cash, 0))";
    return "0";
}

// What pay before this program holds of a figure, as the lines' sub-query reads it.
std::string prior_figure(const std::string& name, bool stored) {
    return stored ? "w." + name : before_figure(name);
}
std::string prior_figure(const std::string& name) {
    return prior_figure(name, std::find(db::PRIOR_STORED.begin(), db::PRIOR_STORED.end(), name) !=
                                  db::PRIOR_STORED.end());
}

template <class Fields> std::string build_lines_sql(const Fields& fields) {
    std::string lines = "SELECT ";
    std::string before = "SELECT ";
    for (std::string_view field : fields) {
        if (std::find(db::PAY_LINE_NUM_FIELDS.begin(), db::PAY_LINE_NUM_FIELDS.end(), field) ==
            db::PAY_LINE_NUM_FIELDS.end())
            throw std::invalid_argument("not a pay-line figure: " + std::string(field));
        const std::string name(field);
        const bool stored = std::find(db::PRIOR_STORED.begin(), db::PRIOR_STORED.end(), field) !=
                            db::PRIOR_STORED.end();
        lines += "p." + name + " AS " + name + ", ";
        before += prior_figure(name, stored) + " AS " + name + ", ";
    }
    lines += "p.employee_id AS employee_id, p.run_id AS run_id, p.city_name AS city_name, "
             "r.company_id AS company_id, r.pay_date AS pay_date, r.status AS status, "
             "0 AS is_prior, COALESCE(NULLIF(r.run_type,''),'regular') AS run_type "
             "FROM pay_lines p JOIN payroll_runs r ON r.id = p.run_id";
    before += "w.employee_id AS employee_id, 0 AS run_id, w.city_name AS city_name, "
              "w.company_id AS company_id, w.through_date AS pay_date, 'final' AS status, "
              "1 AS is_prior, 'regular' AS run_type FROM prior_wages w";
    return "(" + lines + " UNION ALL " + before + ")";
}

} // namespace

const std::string& all_lines_sql() {
    static const std::string sql = build_lines_sql(db::PAY_LINE_NUM_FIELDS);
    return sql;
}

std::string lines_sql(const std::vector<std::string_view>& fields) {
    return build_lines_sql(fields);
}

double YtdTotals::get(std::string_view field) const {
    for (const auto& [name, value] : sums)
        if (name == field)
            return value;
    return 0.0;
}

bool YtdTotals::has(std::string_view field) const {
    return std::any_of(sums.begin(), sums.end(), [&](const auto& s) { return s.first == field; });
}

void YtdTotals::set(std::string_view field, double value) {
    for (auto& [name, sum] : sums)
        if (name == field) {
            sum = value;
            return;
        }
    sums.emplace_back(std::string(field), value);
}

namespace {

// The figure names asked for, every one checked before it reaches the SQL text.
std::vector<std::string> figure_names(const std::vector<std::string>& fields) {
    std::vector<std::string> names;
    if (fields.empty())
        for (std::string_view f : db::PAY_LINE_NUM_FIELDS)
            names.emplace_back(f);
    // Only the pay line's own figure names ever reach the SQL text.
    for (const auto& f : fields) {
        if (!is_figure(f))
            throw std::invalid_argument("Not a pay-line figure: " + f);
        if (std::find(names.begin(), names.end(), f) == names.end())
            names.push_back(f);
    }
    return names;
}

std::string sums_select(const std::vector<std::string>& names) {
    std::string select;
    for (const auto& f : names)
        select += "COALESCE(SUM(pl." + f + "),0) AS " + f + ", ";
    select += "COALESCE(SUM(CASE WHEN pl.is_prior = 0 AND pl.run_type NOT IN "
              "('bonus','imported') THEN 1 ELSE 0 END),0) AS ytd_regular_checks";
    return select;
}

std::string year_of_date(std::string_view pay_date) {
    return std::to_string(
        static_cast<int>(std::chrono::year_month_day(dates::parse_date(pay_date)).year()));
}

YtdTotals totals_of(const std::optional<db::Row>& row, const std::vector<std::string>& names) {
    YtdTotals out;
    for (const auto& f : names) {
        const double sum = row ? row->real(f) : 0.0;
        if (!std::isfinite(sum))
            throw std::runtime_error("The year-to-date " + f + " is not a finite number.");
        out.sums.emplace_back(f, sum);
    }
    out.n = row ? row->integer("ytd_regular_checks") : 0;
    return out;
}

// A number of an aggregate's row at its place, as Row::real reads it by name.
double real_at(const db::Row& row, std::size_t at) {
    const db::Value& v = row[at];
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v))
        return *d;
    if (const auto* s = std::get_if<std::string>(&v))
        return std::strtod(s->c_str(), nullptr);
    return 0.0;
}

// totals_of for a row holding the sums of `names` first, in their order, then the regular
// checks: read by place, not looked up by name.
YtdTotals totals_in_order(const std::optional<db::Row>& row,
                          const std::vector<std::string>& names) {
    YtdTotals out;
    out.sums.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double sum = row ? real_at(*row, i) : 0.0;
        if (!std::isfinite(sum))
            throw std::runtime_error("The year-to-date " + names[i] + " is not a finite number.");
        out.sums.emplace_back(names[i], sum);
    }
    out.n = row ? static_cast<std::int64_t>(real_at(*row, names.size())) : 0;
    return out;
}

const char* const YTD_WHERE =
    " pl WHERE pl.status = 'final' AND pl.employee_id %EMP% AND pl.pay_date >= ? "
    "AND pl.run_id <> ? AND (pl.pay_date <= ? OR (pl.is_prior = 1 AND pl.pay_date <= ?))";

std::string ytd_where(std::string_view employee_test) {
    std::string where = YTD_WHERE;
    where.replace(where.find("%EMP%"), 5, employee_test);
    return where;
}

} // namespace

const std::vector<std::string>& ytd_step_fields() {
    static const std::vector<std::string> fields = [] {
        std::vector<std::string> out = YTD_FIELDS;
        out.emplace_back("ss");
        return out;
    }();
    return fields;
}

namespace {

// The text of the one employee's sums of `names` (checked figure names): only those figures are
// carried through the union of pay lines and pay before this program. Made once for each list.
const std::string& employee_sums_sql(const std::vector<std::string>& names) {
    static std::mutex made_mutex;
    static std::map<std::vector<std::string>, std::string> made;
    const std::lock_guard<std::mutex> lock(made_mutex);
    auto it = made.find(names);
    if (it == made.end()) {
        static const std::string where = ytd_where("= ?");
        const std::vector<std::string_view> fields(names.begin(), names.end());
        it = made.emplace(names,
                          "SELECT " + sums_select(names) + " FROM " + lines_sql(fields) + where)
                 .first;
    }
    return it->second;
}

// The same sums over the employee's pay lines alone, for an employee with no pay before this
// program: the union's own rows in its own order, without carrying them through the union.
const std::string& employee_line_sums_sql(const std::vector<std::string>& names) {
    static std::mutex made_mutex;
    static std::map<std::vector<std::string>, std::string> made;
    const std::lock_guard<std::mutex> lock(made_mutex);
    auto it = made.find(names);
    if (it == made.end()) {
        std::string select;
        for (const auto& f : names)
            select += "COALESCE(SUM(pl." + f + "),0) AS " + f + ", ";
        select += "COALESCE(SUM(CASE WHEN COALESCE(NULLIF(r.run_type,''),'regular') NOT IN "
                  "('bonus','imported') THEN 1 ELSE 0 END),0) AS ytd_regular_checks";
        it = made.emplace(names, "SELECT " + select +
                                     " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
                                     "WHERE r.status = 'final' AND pl.employee_id = ? AND "
                                     "r.pay_date >= ? AND pl.run_id <> ? AND r.pay_date <= ?")
                 .first;
    }
    return it->second;
}

} // namespace

YtdTotals ytd_totals(db::Connection& conn, std::int64_t employee_id, std::string_view pay_date,
                     std::optional<std::int64_t> exclude_run_id,
                     const std::vector<std::string>& fields) {
    const std::vector<std::string> names = figure_names(fields);
    const std::string year = year_of_date(pay_date);
    const std::int64_t excluded = exclude_run_id && *exclude_run_id ? *exclude_run_id : -1;
    const bool prior =
        conn.query_one("SELECT 1 FROM prior_wages WHERE employee_id = ? LIMIT 1", {employee_id})
            .has_value();
    const auto row =
        prior ? conn.query_one(employee_sums_sql(names), {employee_id, year + "-01-01", excluded,
                                                          std::string(pay_date), year + "-12-31"})
              : conn.query_one(employee_line_sums_sql(names),
                               {employee_id, year + "-01-01", excluded, std::string(pay_date)});
    return totals_of(row, names);
}

std::optional<YtdTotals> YtdForRun::find(std::int64_t employee_id, std::string_view date,
                                         std::optional<std::int64_t> exclude_run_id,
                                         const std::vector<std::string>& asked) const {
    const std::int64_t ex = exclude_run_id && *exclude_run_id ? *exclude_run_id : -1;
    if (date != pay_date || ex != excluded || asked != fields)
        return std::nullopt;
    if (const auto found = by_employee.find(employee_id); found != by_employee.end())
        return found->second;
    return totals_of(std::nullopt, figure_names(fields));
}

namespace {

// The figures past the table's 63rd column that the year's sums ask for: SQLite reads no column
// that far from an index alone, so they are summed apart, over the few lines that hold one (the
// partial index ix_lines_late_ded, whose condition is LATE_HELD word for word).
constexpr std::array<std::string_view, 4> LATE_FIGURES{"ded_roth401k", "ded_roth403b", "ded_hsa",
                                                       "er_hsa"};
constexpr std::string_view LATE_HELD =
    " AND (pl.ded_roth401k <> 0 OR pl.ded_roth403b <> 0 OR pl.ded_hsa <> 0 OR pl.er_hsa <> 0)";

bool is_late(std::string_view f) {
    return std::find(LATE_FIGURES.begin(), LATE_FIGURES.end(), f) != LATE_FIGURES.end();
}

// The year's sums of the payroll's people added up from what is kept of the year's finished
// payrolls (engine/base/kept_lines) and their pay before this program, read row by row: each
// figure added in the order the grouped read of the lines adds it (the payrolls by id, then pay
// before this program as stored), so each sum is the same double. None when a figure asked for is
// not kept or a payroll's lines can't be added up so: they are read as before.
std::optional<std::map<std::int64_t, YtdTotals>>
kept_year_sums(db::Connection& conn, std::int64_t run_id, const std::string& pay_date,
               const std::string& year, std::int64_t excluded,
               const std::vector<std::string>& names, const KeptRuns* through_pay_date) {
    std::vector<std::size_t> at;
    for (const auto& f : names) {
        const auto place = kept_figure_at(f);
        if (!place)
            return std::nullopt;
        at.push_back(*place);
    }
    const std::string january = year + "-01-01";
    KeptRuns read;
    if (!through_pay_date)
        read = kept_runs(conn, january, pay_date, true, excluded);
    const KeptRuns& runs = through_pay_date ? *through_pay_date : read;
    if (!runs)
        return std::nullopt;
    // The payroll's people, each with his pay before this program of the year (none: a row of
    // NULLs), in the order it is stored.
    std::string people_sql = "SELECT ri.employee_id, w.rowid";
    for (const auto& f : names)
        people_sql += ", " + prior_figure(f);
    people_sql += " FROM (SELECT DISTINCT employee_id FROM run_inputs WHERE run_id = ? AND "
                  "include = 1) ri LEFT JOIN prior_wages w ON w.employee_id = ri.employee_id AND "
                  "w.through_date >= ? AND (w.through_date <= ? OR w.through_date <= ?) "
                  "ORDER BY ri.employee_id, w.rowid";
    std::map<std::int64_t, std::vector<db::Row>> people;
    for (auto& row : conn.query(people_sql, {run_id, january, pay_date, year + "-12-31"})) {
        auto& prior = people[row.integer("employee_id")];
        if (!std::holds_alternative<std::monostate>(row[1]))
            prior.push_back(std::move(row));
    }
    std::map<std::int64_t, YtdTotals> out;
    for (const auto& [emp, prior] : people) {
        std::vector<double> sums(names.size(), 0.0);
        bool any = false;
        std::int64_t regular = 0;
        for (const KeptRun& run : *runs) {
            if (run.pay_date < january)
                continue; // an earlier year's
            const double* figures = run.lines->of(emp);
            if (!figures)
                continue;
            any = true;
            for (std::size_t i = 0; i < at.size(); ++i)
                sums[i] += figures[at[i]];
            if (run.run_type != "bonus" && run.run_type != "imported")
                ++regular;
        }
        for (const db::Row& row : prior) {
            any = true;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const db::Value& v = row[2 + i];
                if (const auto* d = std::get_if<double>(&v))
                    sums[i] += *d;
                else if (const auto* n = std::get_if<std::int64_t>(&v))
                    sums[i] += static_cast<double>(*n);
                else if (!std::holds_alternative<std::monostate>(v))
                    return std::nullopt; // a figure typed as text: summed by SQLite
            }
        }
        if (!any)
            continue;
        YtdTotals totals;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!std::isfinite(sums[i]))
                throw std::runtime_error("The year-to-date " + names[i] +
                                         " is not a finite number.");
            totals.sums.emplace_back(names[i], sums[i]);
        }
        totals.n = regular;
        out.emplace(emp, std::move(totals));
    }
    return out;
}

} // namespace

YtdForRun ytd_totals_for_run(db::Connection& conn, std::int64_t run_id, std::string_view pay_date,
                             std::optional<std::int64_t> exclude_run_id,
                             const std::vector<std::string>& fields,
                             const KeptRuns* through_pay_date) {
    const std::vector<std::string> names = figure_names(fields);
    const std::string year = year_of_date(pay_date);
    YtdForRun out;
    out.pay_date = std::string(pay_date);
    out.excluded = exclude_run_id && *exclude_run_id ? *exclude_run_id : -1;
    out.fields = fields;
    if (auto kept = kept_year_sums(conn, run_id, out.pay_date, year, out.excluded, names,
                                   through_pay_date)) {
        out.by_employee = std::move(*kept);
        return out;
    }
    static const std::string where =
        ytd_where("IN (SELECT employee_id FROM run_inputs WHERE run_id = ? AND include = 1)");
    const db::Params params{run_id, year + "-01-01", out.excluded, out.pay_date, year + "-12-31"};
    // The year's lines read from the index of their figures; the late figures only from the
    // lines that hold one. A line holding none adds nothing to their sums.
    std::vector<std::string> early, late;
    for (const auto& f : names)
        (is_late(f) ? late : early).push_back(f);
    const std::vector<std::string_view> carried(early.begin(), early.end());
    for (const auto& row :
         conn.query("SELECT pl.employee_id AS ytd_employee, " + sums_select(early) + " FROM " +
                        lines_sql(carried) + where + " GROUP BY pl.employee_id",
                    params))
        out.by_employee.emplace(row.integer("ytd_employee"), totals_of(row, early));
    std::map<std::int64_t, YtdTotals> late_sums;
    if (!late.empty()) {
        const std::vector<std::string_view> held(late.begin(), late.end());
        for (const auto& row : conn.query(
                 "SELECT pl.employee_id AS ytd_employee, " + sums_select(late) + " FROM " +
                     lines_sql(held) + where + std::string(LATE_HELD) + " GROUP BY pl.employee_id",
                 params))
            late_sums.emplace(row.integer("ytd_employee"), totals_of(row, late));
    }
    // Each employee's sums in the order asked.
    for (auto& [emp, totals] : out.by_employee) {
        const auto held = late_sums.find(emp);
        YtdTotals all;
        all.n = totals.n;
        for (const auto& f : names)
            all.sums.emplace_back(f, is_late(f)
                                         ? (held == late_sums.end() ? 0.0 : held->second.get(f))
                                         : totals.get(f));
        totals = std::move(all);
    }
    return out;
}

namespace {

// Every figure any of the lists asks for, each once, in the order first asked.
std::vector<std::string> names_of_lists(const std::vector<std::vector<std::string>>& lists) {
    std::vector<std::string> all;
    for (const auto& list : lists)
        for (auto& f : figure_names(list))
            if (std::find(all.begin(), all.end(), f) == all.end())
                all.push_back(std::move(f));
    return all;
}

// The totals of one list taken out of those read for every list.
YtdTotals part_of(const YtdTotals& all, const std::vector<std::string>& names) {
    YtdTotals out;
    for (const auto& f : names)
        out.sums.emplace_back(f, all.get(f));
    out.n = all.n;
    return out;
}

std::vector<YtdForRun> split_lists(std::map<std::int64_t, YtdTotals> read,
                                   std::string_view pay_date, std::int64_t excluded,
                                   const std::vector<std::vector<std::string>>& lists) {
    std::vector<YtdForRun> out;
    for (const auto& list : lists) {
        YtdForRun one;
        one.pay_date = std::string(pay_date);
        one.excluded = excluded;
        one.fields = list;
        const std::vector<std::string> names = figure_names(list);
        for (const auto& [emp, totals] : read)
            one.by_employee.emplace(emp, part_of(totals, names));
        out.push_back(std::move(one));
    }
    return out;
}

} // namespace

std::vector<YtdForRun> ytd_totals_for_run(db::Connection& conn, std::int64_t run_id,
                                          std::string_view pay_date,
                                          std::optional<std::int64_t> exclude_run_id,
                                          const std::vector<std::vector<std::string>>& lists,
                                          const KeptRuns* through_pay_date) {
    YtdForRun all = ytd_totals_for_run(conn, run_id, pay_date, exclude_run_id,
                                       names_of_lists(lists), through_pay_date);
    return split_lists(std::move(all.by_employee), pay_date, all.excluded, lists);
}

std::vector<YtdForRun> ytd_totals_of_employee(db::Connection& conn, std::int64_t employee_id,
                                              std::string_view pay_date,
                                              std::optional<std::int64_t> exclude_run_id,
                                              const std::vector<std::vector<std::string>>& lists) {
    std::map<std::int64_t, YtdTotals> read;
    read.emplace(employee_id,
                 ytd_totals(conn, employee_id, pay_date, exclude_run_id, names_of_lists(lists)));
    const std::int64_t excluded = exclude_run_id && *exclude_run_id ? *exclude_run_id : -1;
    return split_lists(std::move(read), pay_date, excluded, lists);
}

namespace {

// Two one-row parts over the employee's finished lines, the payroll left out. The year's lines:
// the sums of `names`, the regular checks, every line counted, then each question over them; every
// year's lines: whether one was paid before January 1, then each question over them. Each part
// reads its rows once, in the order the employee's lines are kept, as the year's sums alone and
// the sick and vacation tallies read them.
std::string make_employee_year_sql(const std::vector<std::string>& names,
                                   const std::vector<std::string>& in_year,
                                   const std::vector<std::string>& any_year) {
    static const std::string lines =
        " FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id WHERE r.status = 'final' "
        "AND pl.employee_id = ?1 AND pl.run_id <> ?2";
    std::string year;
    for (const auto& f : names)
        year += "COALESCE(SUM(pl." + f + "),0), ";
    year += "COALESCE(SUM(CASE WHEN COALESCE(NULLIF(r.run_type,''),'regular') NOT IN "
            "('bonus','imported') THEN 1 ELSE 0 END),0), COUNT(*)";
    for (const auto& q : in_year)
        year += ", COALESCE(MAX(CASE WHEN (" + q + ") THEN 1 ELSE 0 END),0)";
    std::string every = "MIN(r.pay_date) < ?3";
    for (const auto& q : any_year)
        every += ", MAX(CASE WHEN (" + q + ") THEN 1 ELSE 0 END)";
    return "SELECT * FROM (SELECT " + year + lines +
           " AND r.pay_date >= ?3 AND r.pay_date <= ?4) y, (SELECT " + every + lines + ") a";
}

// The statement of each list of names and questions, with the names it sums: made once for each.
struct YearStatement {
    std::vector<std::string> names;              // every list's names, each once
    std::vector<std::vector<std::string>> parts; // each list's own names
    std::string sql;
};

const YearStatement& employee_year_sql(const std::vector<std::vector<std::string>>& lists,
                                       const std::vector<std::string>& in_year,
                                       const std::vector<std::string>& any_year) {
    using Key = std::tuple<std::vector<std::vector<std::string>>, std::vector<std::string>,
                           std::vector<std::string>>;
    static std::mutex made_mutex;
    static std::map<Key, YearStatement, std::less<>> made;
    const std::lock_guard<std::mutex> lock(made_mutex);
    // Looked up by reference: every line asks, and only the first of each list is copied.
    auto it = made.find(std::tie(lists, in_year, any_year));
    if (it == made.end()) {
        YearStatement made_now;
        made_now.names = names_of_lists(lists);
        for (const auto& list : lists)
            made_now.parts.push_back(figure_names(list));
        made_now.sql = make_employee_year_sql(made_now.names, in_year, any_year);
        it = made.emplace(Key{lists, in_year, any_year}, std::move(made_now)).first;
    }
    return it->second;
}

} // namespace

std::optional<EmployeeYear> employee_year(db::Connection& conn, std::int64_t employee_id,
                                          std::string_view pay_date, std::int64_t exclude_run_id,
                                          const std::vector<std::vector<std::string>>& lists,
                                          const std::vector<std::string>& in_year,
                                          const std::vector<std::string>& any_year,
                                          const db::Params& question_params) {
    const YearStatement& made = employee_year_sql(lists, in_year, any_year);
    const std::string year = year_of_date(pay_date);
    if (conn.query_one("SELECT 1 FROM prior_wages WHERE employee_id = ? LIMIT 1", {employee_id}))
        return std::nullopt;
    const std::int64_t excluded = exclude_run_id ? exclude_run_id : -1;
    db::Params params{employee_id, excluded, year + "-01-01", std::string(pay_date)};
    params.insert(params.end(), question_params.begin(), question_params.end());
    const auto row = conn.query_one(made.sql, params);
    EmployeeYear out;
    const YtdTotals all = totals_in_order(row, made.names);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        YtdForRun one;
        one.pay_date = std::string(pay_date);
        one.excluded = excluded;
        one.fields = lists[i];
        one.by_employee.emplace(employee_id, part_of(all, made.parts[i]));
        out.ytd.push_back(std::move(one));
    }
    const auto flag = [&](std::size_t at) {
        return row && db::value_number((*row)[at]).value_or(0) != 0;
    };
    std::size_t at = made.names.size() + 1;
    out.lines = row ? static_cast<std::int64_t>(real_at(*row, at)) : 0;
    for (std::size_t i = 0; i < in_year.size(); ++i)
        out.any.push_back(flag(++at));
    // The pay date's own year as its text begins, or the year's lines may not be all of them.
    out.only_this_year = !flag(++at) && pay_date.substr(0, year.size() + 1) == year + "-";
    for (std::size_t i = 0; i < any_year.size(); ++i)
        out.any.push_back(flag(++at));
    return out;
}

YtdTotals add_same_person_ytd(db::Connection& conn, const db::Row& company,
                              std::int64_t employee_id, std::int64_t run_id,
                              std::string_view pay_date, const YtdTotals& ytd) {
    auto others = employer::same_person_ids(conn, company, employee_id);
    std::erase(others, employee_id);
    if (others.empty())
        return ytd;
    YtdTotals out = ytd;
    for (std::int64_t other : others) {
        const auto theirs = ytd_totals(conn, other, pay_date, run_id, WAGE_LIMIT_FIELDS);
        for (const auto& f : WAGE_LIMIT_FIELDS)
            out.set(f, rounding::r2(out.get(f) + theirs.get(f)));
    }
    return out;
}

std::vector<std::int64_t> sick_person_ids(db::Connection& conn, const db::Row& emp) {
    const std::int64_t id = emp.integer("id");
    std::optional<std::int64_t> company_id;
    if (emp.has("company_id") && !emp.is_null("company_id")) {
        company_id = whole(emp["company_id"]);
    } else if (auto row = conn.query_one("SELECT company_id FROM employees WHERE id = ?", {id})) {
        company_id = whole((*row)["company_id"]);
    }
    if (!company_id)
        return {id};
    const auto company = employer::company_identity(conn, *company_id);
    if (!company)
        return {id};
    std::vector<std::int64_t> ids{id};
    for (std::int64_t other : employer::same_person_ids(conn, *company, id))
        if (other != id)
            ids.push_back(other);
    return ids;
}

} // namespace tw::engine
