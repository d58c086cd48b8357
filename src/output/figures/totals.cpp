#include "output/figures/totals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

#include "core/decimal.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/kept_lines.hpp"
#include "engine/base/ytd.hpp"
#include "engine/corrections/cash_wages.hpp"
#include "output/figures/record.hpp"
#include "store/commits.hpp"
#include "store/read_only.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"
#include "store/tables_seen.hpp"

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
    // Each quarter summed to four places as every report sum is: a plain sum of cents can fall
    // a hair short of a half cent (502.49999999999994 for 502.50) and lose it in the product.
    std::array<double, 4> wages{};
    for (const auto& d :
         sums_by_pay_date(conn, company_ids, quarter_range(year, 1).first,
                          quarter_range(year, 4).second, {"futa_wages"}, include_prior))
        wages[std::size_t(quarter_of(d.pay_date) - 1)] += d.sums.sums.front();
    for (auto& w : wages)
        w = rounding::half_even_on_binary(w, 4);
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
// payroll's key (engine::kept_run_key: the file, the settled count of lines changed where they
// stand, the payroll and its lines' ends) and the figures asked for. Old-program checks kept as
// past payrolls are refigured in place, so they are summed afresh each time.
engine::KeptOfPayrolls<RunSums>& memo() {
    static engine::KeptOfPayrolls<RunSums> m;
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
    // Inside a write that has changed a pay line, or while another's change to one where it
    // stands is open, the lines are read for this reader alone.
    const auto run_key = engine::kept_run_key(conn, run_id, first_line, last_line);
    if (!run_key)
        return std::make_shared<const RunSums>(sum_run(conn, run_id, wanted));
    const std::string key = *run_key + "\n" + text::join(wanted, ",");
    {
        std::lock_guard lock(memo().mutex);
        if (auto kept = memo().find(key))
            return kept;
    }
    auto made = std::make_shared<const RunSums>(sum_run(conn, run_id, wanted));
    if (!engine::may_keep(key))
        return made; // a change began while they were read: kept for nobody
    std::lock_guard lock(memo().mutex);
    memo().put(key, made, 1, MEMO_LIMIT);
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

// The pay-line figures a sum reads, said to whoever notes the stored values output reads
// (db::testing::NamesRead) as reading them by name from a row would: the sums kept or added up
// from the payrolls' people read them without a row.
void say_figures_read(const std::vector<std::string>& names) {
    const db::Row said(std::make_shared<const std::vector<std::string>>(names),
                       std::vector<db::Value>(names.size()));
    for (const auto& n : names)
        said.has(n);
}

} // namespace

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

} // namespace

namespace {
std::vector<Totals> totals_from_runs(db::Connection& conn, const Scope& company_ids,
                                     const std::string& start, const std::string& end,
                                     const std::vector<std::string>& names, bool by_month);

std::vector<Totals> kept_totals(db::Connection& conn, const Scope& company_ids,
                                const std::string& start, const std::string& end,
                                const std::vector<std::string>& names, bool by_month) {
    static StandingMemo<std::vector<Totals>> memo;
    std::string asked = fmt::format("{}\n{}\n{}\n", start, end, by_month ? 1 : 0);
    for (const std::int64_t id : ids(company_ids))
        asked += fmt::format("{},", id);
    asked += "\n" + text::join(names, ",");
    return while_standing(memo, conn, asked, [&] {
        return totals_from_runs(conn, company_ids, start, end, names, by_month);
    });
}
} // namespace

Totals totals(db::Connection& conn, const Scope& company_ids, const std::string& start,
              const std::string& end, const std::vector<std::string>& fields) {
    const auto names = field_list(fields);
    say_figures_read(names);
    Totals t = std::move(kept_totals(conn, company_ids, start, end, names, false).front());
    for (const auto& w : corrections::same_year_cash(conn, ids(company_ids), start, end))
        take_off(t.sums, w);
    return t;
}

std::vector<Totals> totals_by_month(db::Connection& conn, const Scope& company_ids,
                                    const std::string& start, const std::string& end,
                                    const std::vector<std::string>& fields) {
    const auto names = field_list(fields);
    say_figures_read(names);
    std::vector<Totals> out = kept_totals(conn, company_ids, start, end, names, true);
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

// What one finished regular or bonus payroll's lines add up to for each person it paid: every
// figure as the database adds it (not rounded), the greatest city name of the lines, and the city
// wages and tax of the lines that have them by city name. Kept for the life of the process, a
// bounded number of people, under the payroll's first and last line ids and the count of lines
// changed in place: new lines have new ids, and a line changed or removed where it stands changes
// the count.
struct PersonRun {
    std::int64_t employee_id = 0;
    std::int64_t lines = 0;
    std::optional<std::string> city_name;
    std::array<double, db::PAY_LINE_NUM_FIELDS.size()> sums{};
    // The Additional Medicare wages of the lines that store them (or no tax), and the tax of the
    // lines that store the tax alone (ADDL_PARTS_SQL).
    double addl_wages = 0, addl_tax_only = 0;
};
struct CityRun {
    std::int64_t employee_id = 0;
    std::optional<std::string> city;
    double wages = 0, tax = 0;
    bool withheld = false; // one of its lines withheld city tax (above zero)
};
struct RunPeople {
    std::vector<PersonRun> people; // ascending employee id
    std::vector<CityRun> cities;
    std::optional<std::int64_t> tax_table; // of its latest line that names the table it used
};
engine::KeptOfPayrolls<RunPeople>& run_people_memo() {
    static engine::KeptOfPayrolls<RunPeople> m;
    return m;
}
// A year of 1,500 people paid every other week; past it the store starts again.
constexpr std::size_t RUN_PEOPLE_LIMIT = 40000;

std::optional<std::string> optional_text(const db::Value& v) {
    if (std::holds_alternative<std::monostate>(v))
        return std::nullopt;
    return db::value_text(v);
}

// The two parts of the Additional Medicare wages the returns count, on the alias `pl`: a line
// that stores the tax but not the wages counts its tax over the rate.
constexpr const char* ADDL_PARTS_SQL =
    ", SUM(CASE WHEN pl.addl_med_wages > 0 OR pl.addl_medicare = 0 THEN pl.addl_med_wages ELSE 0 "
    "END), SUM(CASE WHEN pl.addl_med_wages > 0 OR pl.addl_medicare = 0 THEN 0 ELSE "
    "pl.addl_medicare END)";

// The payrolls' people, read in two statements for all of them (their sums, their cities).
std::map<std::int64_t, RunPeople> read_run_people(db::Connection& conn,
                                                  const std::vector<std::int64_t>& runs) {
    std::map<std::int64_t, RunPeople> out;
    std::string sums;
    for (auto f : db::PAY_LINE_NUM_FIELDS)
        sums += fmt::format(", SUM(pl.{})", f);
    sums += ADDL_PARTS_SQL;
    // At most a few hundred payrolls a statement: SQLite takes 999 values.
    constexpr std::size_t CHUNK = 400;
    for (std::size_t at = 0; at < runs.size(); at += CHUNK) {
        const std::vector<std::int64_t> part(
            runs.begin() + static_cast<std::ptrdiff_t>(at),
            runs.begin() + static_cast<std::ptrdiff_t>(std::min(runs.size(), at + CHUNK)));
        const InScope which = in(part);
        for (const auto& row :
             conn.query("SELECT pl.run_id AS run_id, pl.employee_id AS employee_id, "
                        "MAX(pl.city_name), COUNT(*) AS n" +
                            sums + " FROM pay_lines pl WHERE pl.run_id " + which.sql +
                            " GROUP BY pl.run_id, pl.employee_id ORDER BY pl.run_id, "
                            "pl.employee_id",
                        which.params)) {
            PersonRun p;
            p.employee_id = row.integer("employee_id");
            p.city_name = optional_text(row[2]);
            p.lines = row.integer("n");
            for (std::size_t i = 0; i < p.sums.size(); ++i) {
                const auto v = db::value_number(row[4 + i]);
                p.sums[i] = v ? *v : 0.0;
            }
            p.addl_wages = db::value_number(row[4 + p.sums.size()]).value_or(0.0);
            p.addl_tax_only = db::value_number(row[5 + p.sums.size()]).value_or(0.0);
            out[row.integer("run_id")].people.push_back(std::move(p));
        }
        for (const auto& row : conn.query(
                 "SELECT run_id, employee_id, city_name, SUM(city_wages) AS w, SUM(city_tax) AS t, "
                 "MAX(CAST(COALESCE(NULLIF(city_tax, ''), 0) AS REAL) > 0) AS withheld FROM "
                 "pay_lines WHERE run_id " +
                     which.sql +
                     " AND (city_tax<>0 OR city_wages<>0) GROUP BY run_id, employee_id, "
                     "city_name",
                 which.params))
            out[row.integer("run_id")].cities.push_back(
                {row.integer("employee_id"), optional_text(row[2]), db::number_or_zero(row, "w"),
                 db::number_or_zero(row, "t"), db::number_or_zero(row, "withheld") != 0});
        for (const auto& row : conn.query(
                 "SELECT pl.run_id AS run_id, pl.tax_table_id AS t FROM pay_lines pl WHERE pl.id "
                 "IN (SELECT MAX(x.id) FROM pay_lines x WHERE x.run_id " +
                     which.sql + " AND x.tax_table_id IS NOT NULL GROUP BY x.run_id)",
                 which.params))
            out[row.integer("run_id")].tax_table = row.integer("t");
    }
    return out;
}

// One finished payroll of this program with its people.
struct KeptRun {
    std::string pay_date;
    std::shared_ptr<const RunPeople> people;
    std::int64_t run_id = 0;
};

// The scope's finished payrolls of this program paid in the span, from their index (by pay date,
// then id), each one's people summed once: the old program's checks are left out, as they are
// refigured in place.
std::vector<KeptRun> kept_runs(db::Connection& conn, const InScope& scope, const std::string& start,
                               const std::string& end) {
    db::Params run_params = scope.params;
    run_params.emplace_back(start);
    run_params.emplace_back(end);
    std::vector<std::string> keys;
    std::vector<std::int64_t> run_ids;
    std::vector<KeptRun> out;
    // Inside a write that has changed a pay line (what it has not committed a rollback can undo
    // under the same line ids), or while another's change to a line where it stands is open, the
    // lines are read for this reader alone and kept for nobody.
    const auto state = engine::kept_lines_state(conn);
    for (const auto& run : conn.query(
             fmt::format("SELECT r.id AS id, r.pay_date AS pay_date, {} FROM payroll_runs r WHERE "
                         "r.company_id {} AND r.status = 'final' AND r.pay_date BETWEEN ? AND ? "
                         "AND COALESCE(NULLIF(r.run_type, ''), 'regular') <> 'imported' ORDER BY "
                         "r.pay_date, r.id",
                         LINE_ENDS_SQL, scope.sql),
             run_params)) {
        if (run.is_null("first_line"))
            continue; // a payroll without lines adds nothing
        run_ids.push_back(run.integer("id"));
        if (state)
            keys.push_back(engine::kept_run_key(conn, *state, run.integer("id"), run["first_line"],
                                                run["last_line"])
                               .value_or(""));
        out.push_back({db::column_text(run, "pay_date"), nullptr, run.integer("id")});
    }
    if (!state) {
        auto read = read_run_people(conn, run_ids);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i].people = std::make_shared<const RunPeople>(std::move(read[run_ids[i]]));
        return out;
    }
    std::vector<std::int64_t> missing;
    auto& memo = run_people_memo();
    {
        std::lock_guard lock(memo.mutex);
        for (std::size_t i = 0; i < out.size(); ++i)
            if (auto kept = keys[i].empty() ? nullptr : memo.find(keys[i]))
                out[i].people = std::move(kept);
            else
                missing.push_back(run_ids[i]);
    }
    if (missing.empty())
        return out;
    auto read = read_run_people(conn, missing);
    // A change to a line where it stands begun while they were read: kept for nobody.
    const bool keep = engine::may_keep(*state);
    std::lock_guard lock(memo.mutex);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].people)
            continue;
        auto made = std::make_shared<const RunPeople>(std::move(read[run_ids[i]]));
        if (keep && !keys[i].empty()) // an empty key: read for this reader alone
            memo.put(keys[i], made, made->people.size(), RUN_PEOPLE_LIMIT);
        out[i].people = std::move(made);
    }
    return out;
}

// ", SUM(pl.a), SUM(pl.b)": the sums of the lines' columns a reading adds up.
std::string sums_of_columns(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += fmt::format(", SUM(pl.{})", n);
    return out;
}

// The old program's checks (refigured in place) and pay before this program (typed again at any
// time): read afresh each time.
constexpr const char* AFRESH = " AND (pl.is_prior = 1 OR pl.run_type = 'imported')";

// Which of these employee ids have a record: the scope's records, then any other by its id.
std::set<std::int64_t> with_records(db::Connection& conn, const InScope& scope,
                                    const std::set<std::int64_t>& paid) {
    std::set<std::int64_t> out;
    if (paid.empty())
        return out;
    for (const auto& e :
         conn.query("SELECT id FROM employees WHERE company_id " + scope.sql, scope.params))
        if (const std::int64_t id = e.integer("id"); paid.contains(id))
            out.insert(id);
    std::vector<std::int64_t> elsewhere;
    for (const std::int64_t id : paid)
        if (!out.contains(id))
            elsewhere.push_back(id);
    for (std::size_t at = 0; at < elsewhere.size(); at += 400) {
        const std::vector<std::int64_t> part(
            elsewhere.begin() + static_cast<std::ptrdiff_t>(at),
            elsewhere.begin() + static_cast<std::ptrdiff_t>(std::min(elsewhere.size(), at + 400)));
        const InScope which = in(part);
        for (const auto& e :
             conn.query("SELECT id FROM employees WHERE id " + which.sql, which.params))
            out.insert(e.integer("id"));
    }
    return out;
}

std::vector<std::size_t> figure_places(const std::vector<std::string>& names) {
    std::vector<std::size_t> at;
    for (const auto& n : names)
        at.push_back(static_cast<std::size_t>(
            std::find(db::PAY_LINE_NUM_FIELDS.begin(), db::PAY_LINE_NUM_FIELDS.end(), n) -
            db::PAY_LINE_NUM_FIELDS.begin()));
    return at;
}

// The scope's totals of `names` over its finished lines and pay before this program, whole or
// one per month that has pay (ascending): the payrolls' kept people added up, each sum to four
// places as the database rounds it.
std::vector<Totals> totals_from_runs(db::Connection& conn, const Scope& company_ids,
                                     const std::string& start, const std::string& end,
                                     const std::vector<std::string>& names, bool by_month) {
    sum_sql(names); // refuses any other name first
    const InScope scope = in(company_ids);
    const std::vector<std::size_t> at = figure_places(names);
    struct Group {
        std::vector<double> sums;
        std::set<std::int64_t> people;
        std::int64_t lines = 0;
    };
    struct Part {
        std::string group;
        std::int64_t employee_id = 0, lines = 0;
        std::vector<double> sums;
    };
    std::vector<Part> parts;
    std::set<std::int64_t> paid;
    for (const KeptRun& run : kept_runs(conn, scope, start, end)) {
        const std::string group = by_month ? run.pay_date.substr(0, 7) : std::string();
        for (const PersonRun& r : run.people->people) {
            Part p{group, r.employee_id, r.lines, std::vector<double>(names.size())};
            for (std::size_t k = 0; k < at.size(); ++k)
                p.sums[k] = r.sums[at[k]];
            paid.insert(r.employee_id);
            parts.push_back(std::move(p));
        }
    }
    db::Params params = scope.params;
    params.emplace_back(start);
    params.emplace_back(end);
    const std::string plain_sums = sums_of_columns(names);
    for (const auto& row :
         conn.query(std::string("SELECT ") + (by_month ? "substr(pl.pay_date,1,7)" : "''") +
                        ", pl.employee_id, COALESCE(SUM(1 - pl.is_prior),0)" + plain_sums +
                        " FROM " + lines_of(names) + " pl WHERE pl.company_id " + scope.sql +
                        " AND pl.status='final' AND pl.pay_date BETWEEN ? AND ?" + AFRESH +
                        " GROUP BY 1, 2",
                    params)) {
        Part p{db::value_text(row[0]), row.integer("employee_id"),
               static_cast<std::int64_t>(db::value_number(row[2]).value_or(0)),
               std::vector<double>(names.size())};
        for (std::size_t k = 0; k < names.size(); ++k)
            p.sums[k] = db::value_number(row[3 + k]).value_or(0.0);
        paid.insert(p.employee_id);
        parts.push_back(std::move(p));
    }
    const std::set<std::int64_t> known = with_records(conn, scope, paid);
    std::map<std::string, Group> groups;
    if (!by_month)
        groups[""].sums.assign(names.size(), 0.0); // a whole span always has its one record
    for (const Part& p : parts) {
        if (!known.contains(p.employee_id))
            continue; // a line whose record is gone, as the join with the records leaves it out
        Group& g = groups[p.group];
        if (g.sums.empty())
            g.sums.assign(names.size(), 0.0);
        for (std::size_t k = 0; k < names.size(); ++k)
            g.sums[k] += p.sums[k];
        g.people.insert(p.employee_id);
        g.lines += p.lines;
    }
    std::vector<Totals> out;
    for (const auto& [group, g] : groups) {
        Totals t;
        t.group = group;
        for (std::size_t k = 0; k < names.size(); ++k)
            t.sums[names[k]] = rounding::half_even_on_binary(g.sums[k], 4);
        t.emp_count = static_cast<std::int64_t>(g.people.size());
        t.line_count = g.lines;
        out.push_back(std::move(t));
    }
    return out;
}

// One person's year as it is added up from the payrolls and what is read afresh.
struct PersonYear {
    std::optional<std::string> city_name;
    std::string last_paid;
    std::vector<double> sums;
    std::map<std::optional<std::string>, std::pair<double, double>> cities;
};

void take_max(std::optional<std::string>& into, const std::optional<std::string>& more) {
    if (more && (!into || *more > *into))
        into = more;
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
    std::set<std::int64_t> wanted;
    if (only) {
        // Those records' own lines alone, sought by payroll and employee together.
        const InScope records = in(*only);
        where += " AND pl.employee_id " + records.sql;
        params.insert(params.end(), records.params.begin(), records.params.end());
        wanted.insert(only->begin(), only->end());
    }
    sum_sql(names); // refuses any other name first
    const std::vector<std::size_t> at = figure_places(names);
    std::map<std::int64_t, PersonYear> year;
    const auto person = [&](std::int64_t id) -> PersonYear* {
        if (only && !wanted.contains(id))
            return nullptr;
        PersonYear& p = year[id];
        if (p.sums.empty())
            p.sums.assign(names.size(), 0.0);
        return &p;
    };

    const std::vector<KeptRun> kept = kept_runs(conn, scope, start, end);
    for (const KeptRun& run : kept) {
        const std::string& pay_date = run.pay_date;
        for (const PersonRun& r : run.people->people) {
            PersonYear* p = person(r.employee_id);
            if (!p)
                continue;
            take_max(p->city_name, r.city_name);
            if (pay_date > p->last_paid)
                p->last_paid = pay_date;
            for (std::size_t k = 0; k < at.size(); ++k)
                p->sums[k] += r.sums[at[k]];
        }
        if (with_cities)
            for (const CityRun& c : run.people->cities)
                if (PersonYear* p = person(c.employee_id)) {
                    auto& [w, t] = p->cities[c.city];
                    w += c.wages;
                    t += c.tax;
                }
    }

    // The old program's checks (refigured in place) and pay before this program (typed again at
    // any time) are read afresh.
    const std::string afresh = AFRESH;
    const std::string source = lines_of(names, {"city_wages", "city_tax"});
    const std::string plain_sums = sums_of_columns(names);
    for (const auto& row : conn.query("SELECT pl.employee_id, MAX(pl.city_name), MAX(pl.pay_date)" +
                                          plain_sums + " FROM " + source + " pl WHERE" + where +
                                          afresh + " GROUP BY pl.employee_id",
                                      params)) {
        PersonYear* p = person(row.integer("employee_id"));
        if (!p)
            continue;
        take_max(p->city_name, optional_text(row[1]));
        if (const std::string d = db::value_text(row[2]); d > p->last_paid)
            p->last_paid = d;
        for (std::size_t k = 0; k < names.size(); ++k)
            if (const auto v = db::value_number(row[3 + k]))
                p->sums[k] += *v;
    }
    if (with_cities)
        for (const auto& row : conn.query(
                 "SELECT pl.employee_id AS eid, pl.city_name AS city, SUM(pl.city_wages) AS w, "
                 "SUM(pl.city_tax) AS t FROM " +
                     source + " pl WHERE" + where + afresh +
                     " AND (pl.city_tax<>0 OR pl.city_wages<>0) GROUP BY pl.employee_id, "
                     "pl.city_name",
                 params))
            if (PersonYear* p = person(row.integer("eid"))) {
                auto& [w, t] = p->cities[optional_text(row[1])];
                w += db::number_or_zero(row, "w");
                t += db::number_or_zero(row, "t");
            }

    // What each person paid is known by, from the scope's records.
    std::vector<EmployeeTotals> out;
    std::set<std::int64_t> found;
    std::map<std::int64_t, std::string> record_city;
    std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::int64_t,
                           EmployeeTotals>>
        sorted;
    const auto add_record = [&](const db::Row& e) {
        const std::int64_t id = e.integer("id");
        const auto it = year.find(id);
        if (it == year.end() || !found.insert(id).second)
            return;
        PersonYear& p = it->second;
        EmployeeTotals t;
        t.employee_id = id;
        t.company_id = e.integer("company_id");
        t.first_name = db::column_text(e, "first_name");
        t.last_name = db::column_text(e, "last_name");
        t.employee_number = db::column_text(e, "employee_number");
        t.ssn = db::column_text(e, "ssn");
        t.address = db::column_text(e, "address");
        t.city = db::column_text(e, "city");
        t.state = db::column_text(e, "state");
        t.zip = db::column_text(e, "zip");
        t.city_name = p.city_name.value_or("");
        t.last_paid = p.last_paid;
        record_city[id] = db::column_text(e, "city_name");
        t.sums.reserve(names.size());
        for (std::size_t k = 0; k < names.size(); ++k) {
            const double v = rounding::half_even_on_binary(p.sums[k], 4);
            t.sums.emplace_back(names[k], std::isfinite(v) ? v : 0.0);
        }
        sorted.emplace_back(e.is_null("last_name") ? std::nullopt : std::optional(t.last_name),
                            e.is_null("first_name") ? std::nullopt : std::optional(t.first_name),
                            id, std::move(t));
    };
    const std::string columns = "id, company_id, first_name, last_name, employee_number, ssn, "
                                "address, city, state, zip, city_name";
    if (!year.empty())
        for (const auto& e :
             conn.query("SELECT " + columns + " FROM employees WHERE company_id " + scope.sql,
                        scope.params))
            add_record(e);
    // A record paid in the scope but kept under another company is sought by its id; one with no
    // record isn't reported, as the lines' join with the records leaves it out.
    std::vector<std::int64_t> elsewhere;
    for (const auto& [id, p] : year)
        if (!found.contains(id))
            elsewhere.push_back(id);
    if (!elsewhere.empty()) {
        const InScope which = in(elsewhere);
        for (const auto& e : conn.query(
                 "SELECT " + columns + " FROM employees WHERE id " + which.sql, which.params))
            add_record(e);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    for (auto& s : sorted)
        out.push_back(std::move(std::get<3>(s)));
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
    // Every employee's cities, ascending city, each to four places and then to the cent.
    std::map<std::int64_t, std::vector<Locality>> cities;
    for (const auto& [id, p] : year)
        for (const auto& [city, sums] : p.cities)
            cities[id].push_back({city.value_or(""),
                                  rounding::r2(rounding::half_even_on_binary(sums.first, 4)),
                                  rounding::r2(rounding::half_even_on_binary(sums.second, 4))});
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
    std::string key;              // the file's state, the scope, the span and the records asked for
    std::set<std::string> tables; // what reading them read, told again to a recorder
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
    say_figures_read(names);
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
                    db::note_tables_read(conn, it->tables);
                    std::rotate(memo.latest_first.begin(), it, it + 1);
                    return std::move(*out);
                }
    }
    std::set<std::string> tables;
    std::shared_ptr<const std::vector<EmployeeTotals>> read;
    {
        const db::TablesRead seen(conn, tables);
        read = std::make_shared<const std::vector<EmployeeTotals>>(
            read_employee_records(conn, company_ids, start, end, names, only, with_cities));
    }
    std::lock_guard lock(memo.mutex);
    memo.latest_first.insert(memo.latest_first.begin(),
                             {key, std::move(tables), names, with_cities, read});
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

namespace {

// The scope's finished pay and pay before this program of a span added up by pay date (the
// record 0) or by employee record (the date ""): the payrolls' kept people, then the old
// program's checks and, `with_earlier`, pay before this program read afresh.
using SumsKey = std::pair<std::string, std::int64_t>;
std::map<SumsKey, PaySums> add_up(db::Connection& conn, const Scope& company_ids,
                                  const std::string& start, const std::string& end,
                                  const std::vector<std::string>& names, bool with_earlier,
                                  bool by_record) {
    sum_sql(names); // refuses any other name first
    const InScope scope = in(company_ids);
    const std::vector<std::size_t> at = figure_places(names);
    std::map<SumsKey, PaySums> out;
    const auto group = [&](std::string date, std::int64_t record) -> PaySums& {
        PaySums& g = by_record ? out[{std::string(), record}] : out[{std::move(date), 0}];
        if (g.sums.empty())
            g.sums.assign(names.size(), 0.0);
        return g;
    };
    for (const KeptRun& run : kept_runs(conn, scope, start, end))
        for (const PersonRun& r : run.people->people) {
            PaySums& g = group(run.pay_date, r.employee_id);
            g.lines += r.lines;
            g.addl_wages += r.addl_wages;
            g.addl_tax_only += r.addl_tax_only;
            for (std::size_t k = 0; k < at.size(); ++k)
                g.sums[k] += r.sums[at[k]];
        }
    db::Params params = scope.params;
    params.emplace_back(start);
    params.emplace_back(end);
    const std::string plain_sums = sums_of_columns(names);
    for (const auto& row : conn.query(
             std::string("SELECT ") +
                 (by_record ? "'' AS d, pl.employee_id AS e" : "pl.pay_date AS d, 0 AS e") +
                 ", MAX(pl.is_prior), COALESCE(SUM(1 - pl.is_prior),0)" + ADDL_PARTS_SQL +
                 plain_sums + " FROM " + lines_of(names, {"addl_med_wages", "addl_medicare"}) +
                 " pl WHERE pl.company_id " + scope.sql +
                 " AND pl.status='final' AND pl.pay_date BETWEEN ? AND ?" + AFRESH +
                 (with_earlier ? "" : " AND pl.is_prior = 0") + " GROUP BY 1, 2",
             params)) {
        PaySums& g = group(db::value_text(row[0]), row.integer("e"));
        g.earlier = g.earlier || db::value_number(row[2]).value_or(0) != 0;
        g.lines += static_cast<std::int64_t>(db::value_number(row[3]).value_or(0));
        g.addl_wages += db::value_number(row[4]).value_or(0.0);
        g.addl_tax_only += db::value_number(row[5]).value_or(0.0);
        for (std::size_t k = 0; k < names.size(); ++k)
            g.sums[k] += db::value_number(row[6 + k]).value_or(0.0);
    }
    return out;
}

std::string sums_asked(const Scope& company_ids, const std::string& start, const std::string& end,
                       const std::vector<std::string>& names, bool with_earlier) {
    std::string asked = fmt::format("{}\n{}\n{}\n", start, end, with_earlier ? 1 : 0);
    for (const std::int64_t id : ids(company_ids))
        asked += fmt::format("{},", id);
    return asked + "\n" + text::join(names, ",");
}

} // namespace

std::vector<PayDateSums> sums_by_pay_date(db::Connection& conn, const Scope& company_ids,
                                          const std::string& start, const std::string& end,
                                          const std::vector<std::string>& fields,
                                          bool with_earlier) {
    say_figures_read(fields);
    static StandingMemo<std::vector<PayDateSums>> memo;
    return while_standing(
        memo, conn, sums_asked(company_ids, start, end, fields, with_earlier), [&] {
            std::vector<PayDateSums> out;
            for (auto& [key, g] :
                 add_up(conn, company_ids, start, end, fields, with_earlier, false))
                out.push_back({key.first, std::move(g)});
            return out;
        });
}

std::map<std::int64_t, PaySums> sums_by_record(db::Connection& conn, const Scope& company_ids,
                                               const std::string& start, const std::string& end,
                                               const std::vector<std::string>& fields) {
    say_figures_read(fields);
    static StandingMemo<std::map<std::int64_t, PaySums>> memo;
    return while_standing(memo, conn, sums_asked(company_ids, start, end, fields, true), [&] {
        std::map<std::int64_t, PaySums> out;
        for (auto& [key, g] : add_up(conn, company_ids, start, end, fields, true, true))
            out.emplace(key.second, std::move(g));
        return out;
    });
}

std::optional<std::int64_t> latest_tax_table(db::Connection& conn, const Scope& company_ids,
                                             const std::string& start, const std::string& end) {
    const InScope scope = in(company_ids);
    // The latest payroll (by pay date, then id) that names one: the kept payrolls' own, and the
    // old program's checks (refigured in place) sought afresh, each from its last line.
    std::optional<std::tuple<std::string, std::int64_t, std::int64_t>> latest;
    for (const KeptRun& run : kept_runs(conn, scope, start, end))
        if (run.people->tax_table)
            latest.emplace(run.pay_date, run.run_id, *run.people->tax_table);
    db::Params params = scope.params;
    params.emplace_back(start);
    params.emplace_back(end);
    for (const auto& row : conn.query(
             "SELECT t.pay_date AS pay_date, t.run_id AS run_id, t.id AS id FROM (SELECT "
             "r.pay_date AS pay_date, r.id AS run_id, (SELECT pl.tax_table_id FROM pay_lines pl "
             "WHERE pl.run_id = r.id AND pl.tax_table_id IS NOT NULL ORDER BY pl.id DESC LIMIT 1) "
             "AS id FROM payroll_runs r WHERE r.company_id " +
                 scope.sql +
                 " AND r.status = 'final' AND r.pay_date BETWEEN ? AND ? AND "
                 "COALESCE(NULLIF(r.run_type, ''), 'regular') = 'imported') t WHERE t.id IS NOT "
                 "NULL",
             params)) {
        std::tuple<std::string, std::int64_t, std::int64_t> one{
            db::column_text(row, "pay_date"), row.integer("run_id"), row.integer("id")};
        if (!latest || std::tie(std::get<0>(one), std::get<1>(one)) >
                           std::tie(std::get<0>(*latest), std::get<1>(*latest)))
            latest = std::move(one);
    }
    if (!latest)
        return std::nullopt;
    return std::get<2>(*latest);
}

std::vector<std::string> withheld_cities(db::Connection& conn, std::int64_t company_id,
                                         const std::string& start, const std::string& end) {
    const InScope scope = in(ids(company_id));
    std::set<std::string> out;
    const auto add = [&out](const std::optional<std::string>& city) {
        if (std::string name = text::strip(city.value_or("")); !name.empty())
            out.insert(std::move(name));
    };
    // The payrolls of this program from what is kept of them; the old program's checks
    // (refigured in place) read afresh.
    for (const KeptRun& run : kept_runs(conn, scope, start, end))
        for (const CityRun& c : run.people->cities)
            if (c.withheld)
                add(c.city);
    db::Params params = scope.params;
    params.emplace_back(start);
    params.emplace_back(end);
    for (const auto& row : kept_rows(
             conn,
             "SELECT DISTINCT l.city_name AS city FROM pay_lines l JOIN payroll_runs r ON r.id = "
             "l.run_id WHERE r.company_id " +
                 scope.sql +
                 " AND r.status = 'final' AND r.pay_date BETWEEN ? AND ? AND "
                 "COALESCE(NULLIF(r.run_type, ''), 'regular') = 'imported' AND "
                 "CAST(COALESCE(NULLIF(l.city_tax, ''), 0) AS REAL) > 0",
             params))
        add(optional_text(row[0]));
    return {out.begin(), out.end()};
}

} // namespace tw::reports
