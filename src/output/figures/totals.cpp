#include "output/figures/totals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include <sys/stat.h>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/ytd.hpp"
#include "engine/corrections/cash_wages.hpp"
#include "output/figures/record.hpp"
#include "store/commits.hpp"
#include "store/read_only.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"

namespace tw::reports {

int quarter_of(std::string_view iso) {
    if (iso.size() < 7 || iso[5] < '0' || iso[5] > '9' || iso[6] < '0' || iso[6] > '9')
        throw std::invalid_argument("Not a date: " + std::string(iso));
    const int month = (iso[5] - '0') * 10 + (iso[6] - '0');
    // Floor division, so a month of 00 falls in quarter 0 rather than 1.
    return month == 0 ? 0 : (month - 1) / 3 + 1;
}

std::pair<std::string, std::string> quarter_range(int year, int quarter) {
    static constexpr const char* LAST[] = {"03-31", "06-30", "09-30", "12-31"};
    if (quarter < 1 || quarter > 4)
        throw std::invalid_argument("No such quarter");
    return {fmt::format("{:04d}-{:02d}-01", year, (quarter - 1) * 3 + 1),
            fmt::format("{:04d}-{}", year, LAST[quarter - 1])};
}

bool is_501c3(db::Connection& conn, const Scope& company_ids, int year) {
    const Scope scope = ids(company_ids);
    if (scope.empty())
        return false;
    const auto row = conn.query_one("SELECT org_501c3, org_501c3_year FROM companies WHERE id=?",
                                    {scope.front()});
    return row && db::org_501c3_in(*row, db::Value{static_cast<std::int64_t>(year)});
}

std::array<double, 4> fourth_to_line12(std::array<double, 4> figure, double line12) {
    figure[3] = rounding::r2(line12 - (figure[0] + figure[1] + figure[2]));
    // A liability is never negative on the return: when the others' rounding went over line 12,
    // the cents over come off the latest earlier quarter that has them, so the four still add
    // up to line 12.
    if (figure[3] <= 0.0) {
        double over = rounding::r2(-figure[3]);
        figure[3] = 0.0; // never -0.00 either
        for (int q = 2; q >= 0 && over > 0.0; --q)
            if (figure[q] >= over) {
                figure[q] = rounding::r2(figure[q] - over);
                over = 0.0;
            }
        for (int q = 2; q >= 0 && over > 0.0; --q) { // no one quarter has them all
            const double take = std::min(over, figure[q]);
            figure[q] = rounding::r2(figure[q] - take);
            over = rounding::r2(over - take);
        }
    }
    return figure;
}

namespace {

// The FUTA rate and credit reduction of a table's data, read where it is; no default rate: a
// table without one is refused by the lookup.
template <class Json> std::pair<double, double> rates_of(const Json& tt) {
    const double rate = tt.at("futa").at("rate").template get<double>();
    const auto& futa = tt.at("futa");
    const double cr =
        futa.contains("credit_reduction_rate") && futa["credit_reduction_rate"].is_number()
            ? futa["credit_reduction_rate"].template get<double>()
            : 0.0;
    return {rate, cr};
}

// Those of `tt`, or when it is null of the table the year's paychecks were figured with.
template <class Json>
std::pair<double, double> futa_rates(db::Connection& conn, const Scope& company_ids, int year,
                                     const Json* tt) {
    if (tt)
        return rates_of(*tt);
    const auto [first, last] = year_range(year);
    return rates_of(tt_for_span(conn, company_ids, first, last).data);
}

std::array<double, 4> futa_of_wages(const std::array<double, 4>& wages, double rate, double cr) {
    std::array<double, 4> figure{};
    for (int q = 0; q < 4; ++q)
        figure[q] = rounding::r2_times(rounding::r2(wages[q]), rate);
    const double w = rounding::r2(wages[0] + wages[1] + wages[2] + wages[3]);
    const double line12 = rounding::r2(rounding::r2_times(w, rate) + rounding::r2_times(w, cr));
    return fourth_to_line12(figure, line12);
}

} // namespace

void repaid_futa_wages(db::Connection& conn, const Scope& company_ids, int year,
                       std::array<double, 4>& wages) {
    const std::string first = quarter_range(year, 1).first, last = quarter_range(year, 4).second;
    bool any = false;
    for (const auto& w : corrections::same_year_cash(conn, ids(company_ids), first, last)) {
        // Off the quarter repaid in as far as its wages go, the rest off the latest earlier
        // quarter that has them: no quarter's liability is below zero on the return.
        double left = w.get("futa_wages");
        for (int q = quarter_of(w.paid_date); q >= 1 && left > 0.0; --q) {
            double& x = wages[std::size_t(q - 1)];
            const double take = std::min(left, std::max(0.0, x));
            x -= take;
            left -= take;
        }
        any = true;
    }
    if (any)
        for (auto& x : wages)
            x = rounding::half_even_on_binary(x, 4);
}

std::array<double, 4> futa_quarters_of(db::Connection& conn, const Scope& company_ids, int year,
                                       const std::array<double, 4>& wages,
                                       const nlohmann::ordered_json* tt) {
    if (is_501c3(conn, company_ids, year))
        return {0.0, 0.0, 0.0, 0.0};
    const auto [rate, cr] = futa_rates(conn, company_ids, year, tt);
    return futa_of_wages(wages, rate, cr);
}

std::array<double, 4> futa_quarters(db::Connection& conn, const Scope& company_ids, int year,
                                    const nlohmann::json* tt, bool include_prior) {
    if (is_501c3(conn, company_ids, year))
        return {0.0, 0.0, 0.0, 0.0};
    const auto [rate, cr] = futa_rates(conn, company_ids, year, tt);
    const std::string source =
        include_prior ? engine::lines_sql({"futa_wages"})
                      : std::string("(SELECT pl.futa_wages, r.company_id, r.pay_date, r.status "
                                    "FROM pay_lines pl JOIN payroll_runs r ON r.id=pl.run_id)");
    const InScope scope = in(company_ids);
    std::array<double, 4> wages{};
    // The four quarters in one pass over the lines, each summed to four places as every report
    // sum is: a plain sum of cents can fall a hair short of a half cent (502.49999999999994 for
    // 502.50) and lose it in the product.
    std::string sql = "SELECT ";
    db::Params params;
    for (int q = 1; q <= 4; ++q) {
        const auto [s, e] = quarter_range(year, q);
        sql += fmt::format("{}ROUND(COALESCE(SUM(CASE WHEN pl.pay_date BETWEEN ? AND ? THEN "
                           "pl.futa_wages END),0), 4) AS q{}",
                           q > 1 ? ", " : "", q);
        params.emplace_back(s);
        params.emplace_back(e);
    }
    params.insert(params.end(), scope.params.begin(), scope.params.end());
    params.emplace_back(quarter_range(year, 1).first);
    params.emplace_back(quarter_range(year, 4).second);
    const auto row = kept_row(conn,
                              sql + " FROM " + source + " pl WHERE pl.company_id " + scope.sql +
                                  " AND pl.status='final' AND pl.pay_date BETWEEN ? AND ?",
                              params);
    for (int q = 0; q < 4; ++q)
        wages[q] = row ? db::number_or_zero(*row, fmt::format("q{}", q + 1)) : 0.0;
    repaid_futa_wages(conn, company_ids, year, wages);
    return futa_of_wages(wages, rate, cr);
}

double Totals::get(const std::string& field) const {
    const auto it = sums.find(field);
    return it == sums.end() ? 0.0 : it->second;
}

namespace {

// Wages repaid outside payroll in the year they were paid come off the figures of the day they
// were repaid, as a repayment taken off a later check of the year would.
void take_off(std::map<std::string, double>& sums, const corrections::CashWages& w) {
    for (auto& [f, v] : sums)
        if (const double down = w.get(f); down != 0.0)
            v = rounding::half_even_on_binary(v - down, 4);
}

} // namespace

namespace {

// The sums of finished regular and bonus payrolls, kept for the life of the process under their
// lines' first and last ids: a finished payroll's lines never change (voiding or deleting it
// takes it out of the finished ones; figuring it again makes new lines, with higher ids).
// Old-program checks kept as past payrolls are refigured in place, so they are summed afresh
// each time. Ids are never reused in one database file; whatever puts another file in its place
// (a restore over the running data) must empty this store.
struct RunMemo {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const RunSums>> by_key;
};
RunMemo& memo() {
    static RunMemo m;
    return m;
}
constexpr std::size_t MEMO_LIMIT = 20000;

// Only known figure names ever reach the statements.
std::vector<std::string> known_fields(const std::vector<std::string>& fields) {
    std::vector<std::string> wanted;
    for (auto f : db::PAY_LINE_NUM_FIELDS)
        if (fields.empty() || std::find(fields.begin(), fields.end(), f) != fields.end())
            wanted.emplace_back(f);
    return wanted;
}

RunSums sum_run(db::Connection& conn, std::int64_t run_id, const std::vector<std::string>& wanted) {
    std::string sql = "SELECT pl.employee_id AS employee_id, COUNT(*) AS line_count";
    for (const auto& f : wanted)
        sql += fmt::format(", COALESCE(SUM(pl.{0}), 0) AS {0}", f);
    sql += " FROM " + engine::all_lines_sql() +
           " pl WHERE pl.run_id = ? AND pl.is_prior = 0 GROUP BY pl.employee_id ORDER BY "
           "pl.employee_id";
    RunSums r;
    for (const auto& row : conn.query(sql, {run_id})) {
        r.people.push_back(row.integer("employee_id"));
        r.lines += row.integer("line_count");
        for (const auto& f : wanted)
            r.sums[f] += db::number_or_zero(row, f);
    }
    return r;
}

std::shared_ptr<const RunSums> kept_sums(db::Connection& conn, std::int64_t run_id,
                                         std::int64_t first_line, std::int64_t last_line,
                                         const std::vector<std::string>& wanted) {
    const std::string key = fmt::format("{}\n{}\n{}:{}\n{}", conn.path(), run_id, first_line,
                                        last_line, text::join(wanted, ","));
    {
        std::lock_guard lock(memo().mutex);
        if (const auto it = memo().by_key.find(key); it != memo().by_key.end())
            return it->second;
    }
    auto made = std::make_shared<const RunSums>(sum_run(conn, run_id, wanted));
    std::lock_guard lock(memo().mutex);
    if (memo().by_key.size() >= MEMO_LIMIT)
        memo().by_key.clear();
    memo().by_key.emplace(key, made);
    return made;
}

} // namespace

std::shared_ptr<const RunSums> finished_run_sums(db::Connection& conn, std::int64_t run_id,
                                                 std::int64_t first_line, std::int64_t last_line,
                                                 const std::vector<std::string>& fields) {
    return kept_sums(conn, run_id, first_line, last_line, known_fields(fields));
}

namespace {

std::vector<DatedRunSums> runs_sums(db::Connection& conn, std::int64_t company_id,
                                    const std::string& start, const std::string& end,
                                    const std::vector<std::string>& wanted) {
    std::vector<DatedRunSums> out;
    // The span's finished payrolls come from their index, each with its lines' first and last
    // id (two seeks in the lines' index); each one's lines are summed once.
    for (const auto& run : conn.query(
             fmt::format("SELECT r.id AS id, r.pay_date AS pay_date, "
                         "COALESCE(NULLIF(r.run_type, ''), 'regular') AS run_type, {} "
                         "FROM payroll_runs r WHERE r.company_id = ? AND r.status = 'final' AND "
                         "r.pay_date >= ? AND r.pay_date <= ?",
                         LINE_ENDS_SQL),
             {company_id, start, end})) {
        if (run.is_null("first_line"))
            continue; // a payroll without lines adds nothing
        const std::int64_t id = run.integer("id");
        DatedRunSums d;
        d.pay_date = db::column_text(run, "pay_date");
        d.sums =
            db::column_text(run, "run_type") == "imported"
                ? std::make_shared<const RunSums>(sum_run(conn, id, wanted))
                : kept_sums(conn, id, run.integer("first_line"), run.integer("last_line"), wanted);
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace

std::vector<DatedRunSums> finished_runs_sums(db::Connection& conn, std::int64_t company_id,
                                             const std::string& start, const std::string& end,
                                             const std::vector<std::string>& fields) {
    return runs_sums(conn, company_id, start, end, known_fields(fields));
}

std::pair<Totals, Totals> totals_with_part(db::Connection& conn, std::int64_t company_id,
                                           const std::string& start, const std::string& end,
                                           const std::string& part_start,
                                           const std::vector<std::string>& fields) {
    const std::vector<std::string> wanted = known_fields(fields);

    std::map<std::string, double> whole_sums, part_sums;
    std::vector<std::int64_t> whole_people, part_people;
    Totals whole, part;
    // The people paid so far, ascending; each payroll's own (ascending too) are merged in.
    std::vector<std::int64_t> merged;
    const auto join = [&merged](std::vector<std::int64_t>& into,
                                const std::vector<std::int64_t>& people) {
        merged.clear();
        std::set_union(into.begin(), into.end(), people.begin(), people.end(),
                       std::back_inserter(merged));
        into.swap(merged);
    };
    auto add = [&](const std::map<std::string, double>& sums,
                   const std::vector<std::int64_t>& people, std::int64_t lines, bool in_part) {
        join(whole_people, people);
        whole.line_count += lines;
        for (const auto& [f, v] : sums)
            whole_sums[f] += v;
        if (in_part) {
            join(part_people, people);
            part.line_count += lines;
            for (const auto& [f, v] : sums)
                part_sums[f] += v;
        }
    };

    for (const DatedRunSums& run : runs_sums(conn, company_id, start, end, wanted))
        add(run.sums->sums, run.sums->people, run.sums->lines, run.pay_date >= part_start);

    // Pay from before this program is read afresh: it can be typed again at any time.
    std::string prior = "SELECT pl.employee_id AS employee_id, (pl.pay_date >= ?) AS in_part";
    for (const auto& f : wanted)
        prior += fmt::format(", COALESCE(SUM(pl.{0}), 0) AS {0}", f);
    prior += " FROM " + engine::all_lines_sql() +
             " pl WHERE pl.is_prior = 1 AND pl.company_id = ? AND pl.pay_date >= ? AND "
             "pl.pay_date <= ? GROUP BY pl.employee_id, in_part";
    for (const auto& row : conn.query(prior, {part_start, company_id, start, end})) {
        std::map<std::string, double> sums;
        for (const auto& f : wanted)
            sums[f] = db::number_or_zero(row, f);
        add(sums, {row.integer("employee_id")}, 0, row.integer("in_part") != 0);
    }

    for (const auto& f : wanted) {
        // To 4 places on the binary value, as report totals have always been rounded.
        whole.sums[f] = rounding::half_even_on_binary(whole_sums[f], 4);
        part.sums[f] = rounding::half_even_on_binary(part_sums[f], 4);
    }
    for (const auto& w : corrections::same_year_cash(conn, {company_id}, start, end)) {
        take_off(whole.sums, w);
        if (w.paid_date >= part_start)
            take_off(part.sums, w);
    }
    whole.emp_count = static_cast<std::int64_t>(whole_people.size());
    part.emp_count = static_cast<std::int64_t>(part_people.size());
    return {std::move(whole), std::move(part)};
}

Totals totals(db::Connection& conn, std::int64_t company_id, const std::string& start,
              const std::string& end, const std::vector<std::string>& fields) {
    return totals_with_part(conn, company_id, start, end, start, fields).first;
}

namespace {

// The data as it stands for this process: the commits its connections made and the file's
// identity and last change (a restore or another program's write puts another state in place).
std::optional<std::string> data_state(db::Connection& conn) {
    if (conn.in_transaction() && !db::read_only::held(conn.handle()))
        return std::nullopt; // a write's own statements see what it has not committed
    struct stat st {};
    if (::stat(conn.path().c_str(), &st) != 0)
        return std::nullopt;
    return fmt::format("{}|{}|{}:{}|{}.{}", conn.path(), db::commits_made(), st.st_dev, st.st_ino,
                       st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

struct RowsRead {
    std::string key; // the file's state, the statement and its values
    std::shared_ptr<const db::Rows> rows;
};
struct RowsMemo {
    std::mutex mutex;
    std::vector<RowsRead> latest_first;
};
constexpr std::size_t ROWS_KEPT = 16;

} // namespace

db::Rows kept_rows(db::Connection& conn, const std::string& sql, const db::Params& params) {
    // Read before the rows: a commit made meanwhile leaves what is read under a state gone.
    const auto state = data_state(conn);
    if (!state)
        return conn.query(sql, params);
    std::string key = *state + "\n" + sql;
    for (const auto& v : params)
        key += "\x1f" + db::value_text(v) + "\x1e" + std::to_string(v.index());
    static RowsMemo memo;
    {
        std::lock_guard lock(memo.mutex);
        for (auto it = memo.latest_first.begin(); it != memo.latest_first.end(); ++it)
            if (it->key == key) {
                std::rotate(memo.latest_first.begin(), it, it + 1);
                return *memo.latest_first.front().rows;
            }
    }
    auto rows = std::make_shared<const db::Rows>(conn.query(sql, params));
    std::lock_guard lock(memo.mutex);
    memo.latest_first.insert(memo.latest_first.begin(), {std::move(key), rows});
    if (memo.latest_first.size() > ROWS_KEPT)
        memo.latest_first.resize(ROWS_KEPT);
    return *rows;
}

std::optional<db::Row> kept_row(db::Connection& conn, const std::string& sql,
                                const db::Params& params) {
    db::Rows rows = kept_rows(conn, sql, params);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

namespace {

std::vector<std::string> field_list(const std::vector<std::string>& fields) {
    if (!fields.empty())
        return fields;
    return {db::PAY_LINE_NUM_FIELDS.begin(), db::PAY_LINE_NUM_FIELDS.end()};
}

// The pay-line relation carrying only the figures a statement sums (and `also`): the rows are
// the same as engine::all_lines_sql's, but the lines' other figures aren't carried through the
// union for every line. A name that isn't a pay-line figure throws std::invalid_argument.
std::string lines_of(const std::vector<std::string>& names,
                     std::initializer_list<std::string_view> also = {}) {
    std::vector<std::string_view> cols;
    const auto add = [&cols](std::string_view f) {
        if (std::find(cols.begin(), cols.end(), f) == cols.end())
            cols.push_back(f);
    };
    for (const auto& f : names)
        add(f);
    for (auto f : also)
        add(f);
    return engine::lines_sql(cols);
}

Totals totals_of(const db::Row& row, const std::vector<std::string>& names) {
    Totals t;
    if (row.has("grp"))
        t.group = db::column_text(row, "grp");
    for (const auto& f : names)
        t.sums[f] = db::number_or_zero(row, f);
    t.emp_count = row.integer("emp_count");
    t.line_count = row.integer("line_count");
    return t;
}

// The one statement of the scope's totals, grouped by `group` (an expression on `pl`) when one
// is given. Only fixed expressions of this file reach `group`.
db::Rows totals_rows(db::Connection& conn, const Scope& company_ids, const std::string& start,
                     const std::string& end, const std::vector<std::string>& names,
                     const char* group) {
    const InScope scope = in(company_ids);
    const std::string sums = sum_sql(names); // refuses any other name first
    std::string sql = "SELECT ";
    if (group)
        sql += std::string(group) + " AS grp, ";
    sql += sums + (names.empty() ? "" : ", ") +
           "COUNT(DISTINCT pl.employee_id) AS emp_count, COALESCE(SUM(1 - pl.is_prior),0) AS "
           "line_count FROM " +
           lines_of(names) + " pl JOIN employees e ON e.id=pl.employee_id WHERE " +
           "pl.company_id " + scope.sql + " AND pl.status='final' AND pl.pay_date BETWEEN ? AND ?";
    if (group)
        sql += " GROUP BY grp ORDER BY grp";
    db::Params params = scope.params;
    params.emplace_back(start);
    params.emplace_back(end);
    return kept_rows(conn, sql, params);
}

} // namespace

Totals totals(db::Connection& conn, const Scope& company_ids, const std::string& start,
              const std::string& end, const std::vector<std::string>& fields) {
    const auto names = field_list(fields);
    const auto rows = totals_rows(conn, company_ids, start, end, names, nullptr);
    Totals t = rows.empty() ? Totals{} : totals_of(rows.front(), names);
    for (const auto& w : corrections::same_year_cash(conn, ids(company_ids), start, end))
        take_off(t.sums, w);
    return t;
}

std::vector<Totals> totals_by_month(db::Connection& conn, const Scope& company_ids,
                                    const std::string& start, const std::string& end,
                                    const std::vector<std::string>& fields) {
    const auto names = field_list(fields);
    std::vector<Totals> out;
    for (const auto& row :
         totals_rows(conn, company_ids, start, end, names, "substr(pl.pay_date,1,7)"))
        out.push_back(totals_of(row, names));
    for (const auto& w : corrections::same_year_cash(conn, ids(company_ids), start, end)) {
        const std::string month = w.paid_date.substr(0, 7);
        auto it = std::find_if(out.begin(), out.end(),
                               [&month](const Totals& t) { return t.group >= month; });
        if (it == out.end() || it->group != month) {
            Totals none; // a month with no paycheck, only the repayment
            none.group = month;
            for (const auto& f : names)
                none.sums[f] = 0.0;
            it = out.insert(it, std::move(none));
        }
        take_off(it->sums, w);
    }
    return out;
}

namespace {

// A city's name as two spellings of it compare: blanks at the ends dropped, letters in capitals.
std::string city_key(const std::string& city) {
    std::string key = text::strip(city);
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// One line per city, ascending as read: two spellings of one city ("Detroit", "DETROIT ") are one
// line under the first, and wages and tax whose line names no city (earlier pay kept before a
// city was asked for) belong to the person's one city, the one their other lines name or, with
// none, the one their record names; with two cities or none they keep a line of their own.
std::vector<Locality> one_line_per_city(const std::vector<Locality>& read,
                                        const std::string& record_city) {
    std::vector<Locality> out;
    std::optional<Locality> unnamed;
    const auto add_to = [](Locality& into, const Locality& more) {
        into.wages = rounding::r2(into.wages + more.wages);
        into.tax = rounding::r2(into.tax + more.tax);
    };
    for (const auto& place : read) {
        const std::string key = city_key(place.city);
        if (key.empty()) {
            if (unnamed)
                add_to(*unnamed, place);
            else
                unnamed = place;
            continue;
        }
        const auto same = std::find_if(out.begin(), out.end(),
                                       [&](const Locality& l) { return city_key(l.city) == key; });
        if (same == out.end())
            out.push_back(place);
        else
            add_to(*same, place);
    }
    if (!unnamed)
        return out;
    if (out.empty() && !city_key(record_city).empty()) {
        unnamed->city = text::strip(record_city);
        out.push_back(*unnamed);
    } else if (out.size() == 1) {
        add_to(out.front(), *unnamed);
    } else {
        out.insert(out.begin(), *unnamed);
    }
    return out;
}

std::vector<EmployeeTotals>
read_employee_records(db::Connection& conn, const Scope& company_ids, const std::string& start,
                      const std::string& end, const std::vector<std::string>& names,
                      const std::optional<std::vector<std::int64_t>>& only, bool with_cities) {
    const InScope scope = in(company_ids);
    db::Params params = scope.params;
    params.emplace_back(start);
    params.emplace_back(end);
    std::string where =
        " pl.company_id " + scope.sql + " AND pl.status='final' AND pl.pay_date BETWEEN ? AND ?";
    if (only) {
        // Those records' own lines alone, sought by payroll and employee together.
        const InScope records = in(*only);
        where += " AND pl.employee_id " + records.sql;
        params.insert(params.end(), records.params.begin(), records.params.end());
    }
    const std::string sums = sum_sql(names); // refuses any other name first
    const std::string source = lines_of(names, {"city_wages", "city_tax"});
    std::vector<EmployeeTotals> out;
    std::map<std::int64_t, std::string> record_city;
    for (const auto& row : conn.query(
             "SELECT e.id AS employee_id, e.company_id AS company_id, e.first_name AS "
             "first_name, e.last_name AS last_name, e.employee_number AS employee_number, e.ssn "
             "AS ssn, e.address AS address, e.city AS city, e.state AS state, e.zip AS zip, "
             "MAX(pl.city_name) AS city_name, MAX(pl.pay_date) AS last_paid, e.city_name AS "
             "record_city" +
                 (sums.empty() ? "" : ", " + sums) + " FROM " + source +
                 " pl JOIN employees e ON e.id=pl.employee_id WHERE" + where +
                 " GROUP BY e.id ORDER BY e.last_name, e.first_name, e.id",
             params)) {
        // Read by position, in the select list's order: one row per person, some 90 figures.
        const auto text = [&row](std::size_t i) { return db::value_text(row[i]); };
        EmployeeTotals t;
        t.employee_id = row.integer("employee_id");
        t.company_id = row.integer("company_id");
        t.first_name = text(2);
        t.last_name = text(3);
        t.employee_number = text(4);
        t.ssn = text(5);
        t.address = text(6);
        t.city = text(7);
        t.state = text(8);
        t.zip = text(9);
        t.city_name = text(10);
        t.last_paid = text(11);
        record_city[t.employee_id] = text(12);
        t.sums.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto v = db::value_number(row[13 + i]);
            t.sums.emplace_back(names[i], v && std::isfinite(*v) ? *v : 0.0);
        }
        out.push_back(std::move(t));
    }
    // Wages repaid outside payroll in their own year come off the record of the one repaid.
    const auto repaid = corrections::same_year_cash(conn, ids(company_ids), start, end);
    const auto record_of = [&out](std::int64_t employee_id) -> EmployeeTotals* {
        for (auto& t : out)
            if (t.employee_id == employee_id)
                return &t;
        return nullptr;
    };
    for (const auto& w : repaid)
        if (EmployeeTotals* t = record_of(w.employee_id))
            for (auto& [f, v] : t->sums)
                if (const double down = w.get(f); down != 0.0)
                    v = rounding::half_even_on_binary(v - down, 4);
    if (!with_cities)
        return out;
    // Every employee's cities from one statement, ascending city.
    std::map<std::int64_t, std::vector<Locality>> cities;
    for (const auto& row : conn.query(
             "SELECT pl.employee_id AS eid, pl.city_name AS city, ROUND(SUM(pl.city_wages),4) "
             "AS w, ROUND(SUM(pl.city_tax),4) AS t FROM " +
                 source + " pl WHERE" + where +
                 " AND (pl.city_tax<>0 OR pl.city_wages<>0) GROUP BY pl.employee_id, "
                 "pl.city_name ORDER BY pl.city_name",
             params))
        cities[row.integer("eid")].push_back({db::column_text(row, "city"),
                                              rounding::r2(db::number_or_zero(row, "w")),
                                              rounding::r2(db::number_or_zero(row, "t"))});
    for (auto& t : out)
        if (const auto it = cities.find(t.employee_id); it != cities.end())
            t.localities = one_line_per_city(it->second, record_city[t.employee_id]);
    for (const auto& w : repaid) {
        EmployeeTotals* t = record_of(w.employee_id);
        const double down = w.get("city_wages");
        if (!t || down == 0.0)
            continue;
        for (auto& place : t->localities)
            if (place.city == w.city_name)
                place.wages = rounding::r2(place.wages - down);
    }
    return out;
}

// The records read last, kept while the data stands as it was read (no commit since, the same
// file): the parts of one page, and the pages of one year that follow each other (the worksheet,
// the copies, the file), read the year's lines once between them. A few entries, the latest
// used kept; only a reader outside a write sees them, as its statements see the data committed.
struct RecordsRead {
    std::string key; // the file's state, the scope, the span and the records asked for
    std::vector<std::string> names;
    bool with_cities = false;
    std::shared_ptr<const std::vector<EmployeeTotals>> records;
};
struct RecordsMemo {
    std::mutex mutex;
    std::vector<RecordsRead> latest_first;
};
RecordsMemo& records_memo() {
    static RecordsMemo m;
    return m;
}
constexpr std::size_t RECORDS_KEPT = 4;

// Of records read with `have` figures, the ones of `names` in that order; none when one is
// missing.
std::optional<std::vector<EmployeeTotals>>
projected(const RecordsRead& read, const std::vector<std::string>& names, bool with_cities) {
    if (with_cities && !read.with_cities)
        return std::nullopt;
    std::vector<std::size_t> at;
    at.reserve(names.size());
    for (const auto& n : names) {
        const auto it = std::find(read.names.begin(), read.names.end(), n);
        if (it == read.names.end())
            return std::nullopt;
        at.push_back(static_cast<std::size_t>(it - read.names.begin()));
    }
    std::vector<EmployeeTotals> out = *read.records;
    for (auto& t : out) {
        std::vector<std::pair<std::string, double>> sums;
        sums.reserve(at.size());
        for (const std::size_t i : at)
            sums.push_back(t.sums[i]);
        t.sums = std::move(sums);
        if (!with_cities)
            t.localities.clear();
    }
    return out;
}

} // namespace

std::vector<EmployeeTotals> employee_records(db::Connection& conn, const Scope& company_ids,
                                             const std::string& start, const std::string& end,
                                             const std::vector<std::string>& fields,
                                             const std::optional<std::vector<std::int64_t>>& only,
                                             bool with_cities) {
    const auto names = field_list(fields);
    sum_sql(names); // refuses any other name first
    // Read before the lines: a commit made meanwhile leaves what is read under a state gone.
    const auto state = data_state(conn);
    if (!state)
        return read_employee_records(conn, company_ids, start, end, names, only, with_cities);
    std::string key = fmt::format("{}\n{}\n{}\n", *state, start, end);
    for (const std::int64_t id : ids(company_ids))
        key += fmt::format("{},", id);
    key += "\n";
    if (only)
        for (const std::int64_t id : *only)
            key += fmt::format("{},", id);
    else
        key += "all";
    auto& memo = records_memo();
    {
        std::lock_guard lock(memo.mutex);
        for (auto it = memo.latest_first.begin(); it != memo.latest_first.end(); ++it)
            if (it->key == key)
                if (auto out = projected(*it, names, with_cities)) {
                    std::rotate(memo.latest_first.begin(), it, it + 1);
                    return std::move(*out);
                }
    }
    auto read = std::make_shared<const std::vector<EmployeeTotals>>(
        read_employee_records(conn, company_ids, start, end, names, only, with_cities));
    std::lock_guard lock(memo.mutex);
    memo.latest_first.insert(memo.latest_first.begin(), {key, names, with_cities, read});
    if (memo.latest_first.size() > RECORDS_KEPT)
        memo.latest_first.resize(RECORDS_KEPT);
    return *read;
}

std::vector<EmployeeTotals> by_employee(db::Connection& conn, const Scope& company_ids,
                                        const std::string& start, const std::string& end,
                                        const std::vector<std::string>& fields, bool with_cities) {
    auto out = employee_records(conn, company_ids, start, end, fields, std::nullopt, with_cities);
    if (ids(company_ids).size() > 1)
        return merge_people(conn, company_ids, out);
    return out;
}

} // namespace tw::reports
