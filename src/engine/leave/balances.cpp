#include "engine/leave/balances.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/kept_lines.hpp"
#include "engine/base/ytd.hpp"
#include "store/id_lists.hpp"
#include "taxes/formulas/taxcalc.hpp"

namespace tw::engine {

namespace {

using YearTally = LeaveYearTally;

struct KindColumns {
    std::string accrued, used, moved, adj_kind;
};

KindColumns columns_of(LeaveKind kind) {
    const bool sick = kind == LeaveKind::sick;
    return {sick ? "sick_accrued" : "vac_accrued", sick ? "sick_used" : "vac_used",
            sick ? "sick_hours" : "vac_hours", sick ? "sick" : "vacation"};
}

int year_of(const db::Value& date) {
    const std::string text = db::value_text(date);
    auto y = numbers::read_int(text.substr(0, 4));
    if (!y || *y < 1 || *y > 9999)
        throw std::runtime_error("A stored leave date is not a date: " + text);
    return static_cast<int>(*y);
}

double finite(const db::Value& v) {
    if (std::holds_alternative<std::monostate>(v))
        return 0.0;
    auto d = db::value_number(v);
    if (!d || !std::isfinite(*d))
        throw std::runtime_error("A stored leave figure is not a finite number.");
    return *d;
}

std::int64_t integer_at(const db::Row& row, std::size_t i) {
    if (const auto* v = std::get_if<std::int64_t>(&row[i]))
        return *v;
    throw std::runtime_error("A stored leave record is not numbered.");
}

bool table_exists(db::Connection& conn, const char* table) {
    return conn
        .query_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                   {std::string(table)})
        .has_value();
}

// Ids a balance statement holds in each of its three parts, within SQLite's 999 parameters.
constexpr std::size_t TALLY_CHUNK = 300;
// The same for the statement of both kinds, whose four parts each hold them.
constexpr std::size_t BOTH_TALLY_CHUNK = 240;

// The ids in chunks of `size`, as statement parameters.
std::vector<db::Params> id_chunks(const std::vector<std::int64_t>& ids,
                                  std::size_t size = TALLY_CHUNK) {
    std::vector<db::Params> out;
    for (std::size_t at = 0; at < ids.size(); at += size)
        out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(at),
                         ids.begin() +
                             static_cast<std::ptrdiff_t>(std::min(ids.size(), at + size)));
    return out;
}

// One statement for the three sources a balance counts, each summed by year (and by employee
// with `by_employee`): finished paychecks (part 0), hand adjustments (1) and corrections of
// finished paychecks (2, left out with `corrections` false). `who` is what goes inside each
// part's `IN (...)`. Its rows: part, employee (NULL unless by employee), year, two sums.
std::string tally_sql(LeaveKind kind, bool include_as_of, const std::string& who, bool by_employee,
                      bool corrections) {
    const KindColumns col = columns_of(kind);
    const std::string on_or_before = include_as_of ? " <= ?" : " < ?";
    const std::string emp = by_employee ? "pl.employee_id" : "NULL";
    const std::string group = by_employee ? " GROUP BY 2, 3" : " GROUP BY 3";
    std::string sql = "SELECT 0, " + emp + ", substr(r.pay_date, 1, 4), SUM(pl." + col.accrued +
                      "), SUM(pl." + col.used +
                      ") FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id WHERE "
                      "r.status = 'final' AND pl.employee_id IN (" +
                      who + ") AND r.pay_date" + on_or_before + " AND r.id <> ?" + group;
    sql += " UNION ALL SELECT 1, " + std::string(by_employee ? "employee_id" : "NULL") +
           ", substr(adj_date, 1, 4), SUM(hours), NULL FROM leave_adjustments WHERE employee_id "
           "IN (" +
           who + ") AND kind = ? AND adj_date" + on_or_before + group;
    if (corrections)
        sql += " UNION ALL SELECT 2, " + std::string(by_employee ? "c.employee_id" : "NULL") +
               ", substr(c.used_date, 1, 4), SUM(c." + col.moved +
               "), NULL FROM correction_lines c JOIN payroll_runs r ON r.id = c.run_id WHERE "
               "r.status = 'final' AND c.employee_id IN (" +
               who + ") AND c.kind = 'correction' AND c.used_date" + on_or_before +
               " AND r.id <> ?" + group;
    return sql;
}

// The parameters of a tally statement: `who` (the ids, or what the IN's inside asks for) before
// each part's own, with one hand-adjustments part for each kind of `kinds`.
db::Params tally_params(std::initializer_list<LeaveKind> kinds, const db::Params& who,
                        const std::string& as_of, std::int64_t excluded, bool corrections) {
    db::Params p;
    p.reserve((2 + kinds.size()) * who.size() + 4 + 2 * kinds.size());
    p.insert(p.end(), who.begin(), who.end());
    p.push_back(as_of);
    p.push_back(excluded);
    for (LeaveKind kind : kinds) {
        p.insert(p.end(), who.begin(), who.end());
        p.push_back(columns_of(kind).adj_kind);
        p.push_back(as_of);
    }
    if (corrections) {
        p.insert(p.end(), who.begin(), who.end());
        p.push_back(as_of);
        p.push_back(excluded);
    }
    return p;
}

db::Params tally_params(LeaveKind kind, const db::Params& who, const std::string& as_of,
                        std::int64_t excluded, bool corrections) {
    return tally_params({kind}, who, as_of, excluded, corrections);
}

// One source's sums added to its year: `part` as tally_sql numbers them, `first` and `second`
// the row's two sums.
void add_tally(std::int64_t part, const db::Value& first, const db::Value& second, YearTally& t) {
    switch (part) {
    case 0:
        t.accrued += finite(first);
        t.used += finite(second);
        break;
    case 1:
        t.adjustments += finite(first);
        break;
    case 2:
        if (const double h = finite(first); h != 0.0)
            t.used += h;
        break;
    default:
        throw std::logic_error("A leave tally row names no source.");
    }
}

// A row of tally_sql added to its year.
void add_tally_row(const db::Row& row, YearTally& t) {
    add_tally(integer_at(row, 0), row[3], row[4], t);
}

// Both kinds' three sources in one statement, by employee and year: the paychecks' and the
// corrections' parts carry the sick sums then the vacation sums of the same rows, and each
// kind's hand adjustments are a part of their own (1 sick, 3 vacation), each part exactly as
// tally_sql reads it for its kind. Its rows: part, employee, year, sick sums, vacation sums.
// Without `paychecks` the paychecks' part is left out (its caller summed them). `who` is what goes
// inside each part's IN (...); empty, each part asks for the employees from one id to another
// (BETWEEN ? AND ?), and the caller keeps the rows of those it asked for.
std::string both_tally_sql(bool include_as_of, const std::string& who, bool corrections,
                           bool paychecks = true) {
    const std::string on_or_before = include_as_of ? " <= ?" : " < ?";
    const std::string among = who.empty() ? " BETWEEN ? AND ?" : " IN (" + who + ")";
    std::string sql;
    if (paychecks)
        sql = "SELECT 0, pl.employee_id, substr(r.pay_date, 1, 4), SUM(pl.sick_accrued), "
              "SUM(pl.sick_used), SUM(pl.vac_accrued), SUM(pl.vac_used) FROM pay_lines pl "
              "JOIN payroll_runs r ON r.id = pl.run_id WHERE r.status = 'final' AND "
              "pl.employee_id" +
              among + " AND r.pay_date" + on_or_before + " AND r.id <> ? GROUP BY 2, 3";
    for (const char* part : {"1", "3"})
        sql += std::string(sql.empty() ? "" : " UNION ALL ") + "SELECT " + part +
               ", employee_id, substr(adj_date, 1, 4), SUM(hours), NULL, SUM(hours), NULL FROM "
               "leave_adjustments WHERE employee_id" +
               among + " AND kind = ? AND adj_date" + on_or_before + " GROUP BY 2, 3";
    if (corrections)
        sql += " UNION ALL SELECT 2, c.employee_id, substr(c.used_date, 1, 4), SUM(c.sick_hours), "
               "NULL, SUM(c.vac_hours), NULL FROM correction_lines c JOIN payroll_runs r ON r.id "
               "= c.run_id WHERE r.status = 'final' AND c.employee_id" +
               among + " AND c.kind = 'correction' AND c.used_date" + on_or_before +
               " AND r.id <> ? GROUP BY 2, 3";
    return sql;
}

db::Params both_tally_params(const db::Params& who, const std::string& as_of, std::int64_t excluded,
                             bool corrections, bool paychecks = true) {
    db::Params p =
        tally_params({LeaveKind::sick, LeaveKind::vacation}, who, as_of, excluded, corrections);
    if (!paychecks) // the paychecks' part's own come first: the ids, the date, the payroll
        p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(who.size() + 2));
    return p;
}

using YearsByEmployee = std::map<std::int64_t, std::map<int, YearTally>>;

// The people a payroll includes, inside a tally statement's IN.
constexpr const char* RUN_PEOPLE_SQL =
    "SELECT employee_id FROM run_inputs WHERE run_id = ? AND include = 1";

// A row of both_tally_sql added to its kind's year, or to both kinds'.
void add_both_row(const db::Row& row, YearsByEmployee& sick, YearsByEmployee& vacation) {
    const std::int64_t part = integer_at(row, 0);
    const std::int64_t emp = integer_at(row, 1);
    const int year = year_of(row[2]);
    if (part != 3)
        add_tally(part, row[3], row[4], sick[emp][year]);
    if (part != 1)
        add_tally(part == 3 ? 1 : part, row[5], row[6], vacation[emp][year]);
}

// Runs `read(with_corrections)`; a database from before corrections existed has none to count,
// and is read again without them. Any other failure is an error like the others, never a
// balance without corrections.
template <typename Read> void with_corrections(db::Connection& conn, Read&& read) {
    try {
        read(true);
    } catch (const db::DatabaseError&) {
        if (table_exists(conn, "correction_lines"))
            throw;
        read(false);
    }
}

// Whether a company's own row makes the sick bank of each of its employees his record alone:
// no full EIN, a demo company, or the only company of its EIN (as employer::same_person_ids
// finds them). Only the company's EIN and flag are read, never the whole row.
bool company_alone(db::Connection& conn, const db::Value& company_id) {
    const auto co = conn.query_one("SELECT ein, is_demo FROM companies WHERE id = ?", {company_id});
    if (!co)
        return false; // the full look decides
    const std::string ein = employer::ein_digits((*co)[0]);
    const auto demo = db::value_number((*co)[1]);
    if (!employer::full_ein(ein) || (demo && *demo != 0.0))
        return true;
    int same = 0;
    for (const auto& row :
         conn.query("SELECT ein FROM companies WHERE COALESCE(is_demo, 0) = 0 ORDER BY id"))
        same += employer::ein_digits(row[0]) == ein ? 1 : 0;
    return same <= 1;
}

// The employee records of `emp`'s sick bank, as sick_person_ids answers them.
std::vector<std::int64_t> sick_bank(db::Connection& conn, const db::Row& emp) {
    if (emp.has("company_id") && !emp.is_null("company_id") &&
        company_alone(conn, emp["company_id"]))
        return {emp.integer("id")};
    return sick_person_ids(conn, emp);
}

// The employees of `ids` whose sick bank is their record alone, read for all at once.
std::set<std::int64_t> own_banks(db::Connection& conn, const std::vector<std::int64_t>& ids,
                                 const std::map<std::int64_t, const db::Row*>* rows = nullptr) {
    std::set<std::int64_t> out;
    std::optional<employer::ReadMemo> employer_reads; // every company and its people read once
    if (!employer::ReadMemo::active(conn))
        employer_reads.emplace(conn);
    // Each employer's people are grouped once and counted by person, not gathered into a bank
    // for each employee: his bank is his record alone when no other record is the same person,
    // as sick_person_ids finds them.
    std::map<std::vector<std::int64_t>, std::map<std::int64_t, std::int64_t>> records_of;
    std::map<std::int64_t, std::vector<std::int64_t>> employer_of;
    const auto alone = [&](std::int64_t id, std::int64_t company_id) {
        auto group = employer_of.find(company_id);
        if (group == employer_of.end()) {
            const auto company = employer::company_identity(conn, company_id);
            group = employer_of
                        .emplace(company_id, company ? employer::tax_ids(conn, *company)
                                                     : std::vector<std::int64_t>{})
                        .first;
        }
        if (group->second.size() <= 1)
            return true;
        auto counted = records_of.find(group->second);
        if (counted == records_of.end()) {
            const auto person = employer::shared_person_map(conn, group->second);
            std::map<std::int64_t, std::int64_t> records; // by the id standing for the person
            for (const auto& [record, who] : *person)
                ++records[who];
            std::map<std::int64_t, std::int64_t> of_record;
            for (const auto& [record, who] : *person)
                of_record.emplace_hint(of_record.end(), record, records[who]);
            counted = records_of.emplace(group->second, std::move(of_record)).first;
        }
        const auto found = counted->second.find(id);
        return found == counted->second.end() || found->second == 1;
    };
    const auto of_row = [&](const db::Row& row) {
        const auto* company_id = std::get_if<std::int64_t>(&row["company_id"]);
        if (company_id) {
            if (alone(row.integer("id"), *company_id))
                out.insert(row.integer("id"));
            return;
        }
        const auto bank = sick_person_ids(conn, row);
        if (bank.size() == 1)
            out.insert(bank.front());
    };
    // The rows the caller read already answer for their employees; the others are read.
    std::vector<std::int64_t> unread;
    for (const std::int64_t id : ids) {
        const db::Row* row = nullptr;
        if (rows)
            if (const auto found = rows->find(id); found != rows->end())
                row = found->second;
        if (row && row->has("id") && row->has("company_id"))
            of_row(*row);
        else
            unread.push_back(id);
    }
    db::for_id_chunks(conn, "SELECT id, company_id FROM employees WHERE id IN (%IDS%)", unread, {},
                      {}, [&](db::Row& row) { of_row(row); });
    return out;
}

} // namespace

std::optional<double> cap_for_year(const CarryoverCap& cap, int year) {
    if (const auto* hours = std::get_if<double>(&cap))
        return *hours;
    if (const auto* by_year = std::get_if<CarryCapsByYear>(&cap)) {
        auto it = by_year->years.find(year);
        if (it != by_year->years.end())
            return it->second;
        return by_year->fallback;
    }
    return std::nullopt;
}

namespace {

LeaveTallies tallies_header(LeaveKind kind, std::string_view as_of_date,
                            std::optional<std::int64_t> exclude_run_id, bool include_as_of) {
    (void)dates::parse_date(as_of_date); // refused as leave_summary refuses it
    LeaveTallies out;
    out.kind = kind;
    out.as_of = std::string(as_of_date);
    out.excluded = exclude_run_id.value_or(-1);
    out.include_as_of = include_as_of;
    return out;
}

// Each employee's years: one statement by employee for each entry of `who` (the parameters of
// `who_sql`, the IN's inside; an empty `who_sql` takes each entry as a list of ids).
void read_tallies(db::Connection& conn, LeaveTallies& out, const std::string& who_sql,
                  const std::vector<db::Params>& who) {
    with_corrections(conn, [&](bool corrections) {
        std::map<std::int64_t, std::map<int, YearTally>> by_employee;
        for (const auto& params : who) {
            const std::string inside = who_sql.empty() ? db::placeholders(params.size()) : who_sql;
            for (const auto& row :
                 conn.query(tally_sql(out.kind, out.include_as_of, inside, true, corrections),
                            tally_params(out.kind, params, out.as_of, out.excluded, corrections)))
                add_tally_row(row, by_employee[integer_at(row, 1)][year_of(row[2])]);
        }
        out.by_employee = std::move(by_employee);
    });
}

// read_tallies of both kinds at once (`sick` and `vacation` read for the same date, payroll
// left out and `include_as_of`): each row's part goes to its kind, or to both.
void read_both_tallies(db::Connection& conn, LeaveTallies& sick, LeaveTallies& vacation,
                       const std::string& who_sql, const std::vector<db::Params>& who) {
    with_corrections(conn, [&](bool corrections) {
        YearsByEmployee sick_years, vacation_years;
        for (const auto& params : who) {
            const std::string inside = who_sql.empty() ? db::placeholders(params.size()) : who_sql;
            for (const auto& row :
                 conn.query(both_tally_sql(sick.include_as_of, inside, corrections),
                            both_tally_params(params, sick.as_of, sick.excluded, corrections)))
                add_both_row(row, sick_years, vacation_years);
        }
        sick.by_employee = std::move(sick_years);
        vacation.by_employee = std::move(vacation_years);
    });
}

// read_both_tallies of `ids` (those `who_sql` and `who` name, as read_both_tallies takes them)
// with the paychecks' part added up from what is kept of every finished payroll through the as-of
// date (by payroll id, as the grouped read of each person's lines adds them, so each sum is the
// same double), the hand adjustments and corrections read as before. False when a payroll's lines
// can't be added up so.
bool read_both_tallies_kept(db::Connection& conn, LeaveTallies& sick, LeaveTallies& vacation,
                            const std::vector<std::int64_t>& ids, const std::string& who_sql,
                            const std::vector<db::Params>& who, const KeptRuns* through) {
    KeptRuns read;
    if (!through)
        read = kept_runs(conn, "", sick.as_of, sick.include_as_of, sick.excluded);
    const KeptRuns& runs = through ? *through : read;
    if (!runs)
        return false;
    const std::vector<std::size_t> at{*kept_figure_at("sick_accrued"), *kept_figure_at("sick_used"),
                                      *kept_figure_at("vac_accrued"), *kept_figure_at("vac_used")};
    std::vector<int> years(runs->size(), 0); // each payroll's, read once
    const std::set<std::int64_t> people(ids.begin(), ids.end());
    // Everyone's sums over the payrolls, kept while their lines are: each person's are looked up,
    // not walked again payroll by payroll.
    const std::shared_ptr<const KeptSumsByYear> summed = kept_sums_by_year(*runs, at);
    with_corrections(conn, [&](bool corrections) {
        YearsByEmployee sick_years, vacation_years;
        for (const std::int64_t emp : people) {
            if (summed) {
                const auto found = summed->by_employee.find(emp);
                if (found == summed->by_employee.end())
                    continue;
                for (const auto& [year, s] : found->second) {
                    add_tally(0, s[0], s[1], sick_years[emp][year]);
                    add_tally(0, s[2], s[3], vacation_years[emp][year]);
                }
                continue;
            }
            // A pay date without a year: walked, so the person it counts for is told of it.
            std::map<int, std::array<double, 4>> sums;
            for (std::size_t r = 0; r < runs->size(); ++r) {
                const KeptRun& run = (*runs)[r];
                const double* figures = run.lines->of(emp);
                if (!figures)
                    continue;
                if (years[r] == 0)
                    years[r] = year_of(db::Value(run.pay_date.substr(0, 4)));
                auto& year = sums.try_emplace(years[r], std::array<double, 4>{}).first->second;
                for (std::size_t i = 0; i < at.size(); ++i)
                    year[i] += figures[at[i]];
            }
            for (const auto& [year, s] : sums) {
                add_tally(0, s[0], s[1], sick_years[emp][year]);
                add_tally(0, s[2], s[3], vacation_years[emp][year]);
            }
        }
        if (!who_sql.empty()) {
            for (const auto& params : who)
                for (const auto& row : conn.query(
                         both_tally_sql(sick.include_as_of, who_sql, corrections, false),
                         both_tally_params(params, sick.as_of, sick.excluded, corrections, false)))
                    add_both_row(row, sick_years, vacation_years);
        } else if (!people.empty()) {
            // The hand adjustments and corrections are few: those of the ids from the first person
            // to the last are read in one statement, not looked up person by person, and each
            // person's rows kept.
            const db::Params range{*people.begin(), *people.rbegin()};
            for (const auto& row : conn.query(
                     both_tally_sql(sick.include_as_of, "", corrections, false),
                     both_tally_params(range, sick.as_of, sick.excluded, corrections, false)))
                if (people.count(integer_at(row, 1)))
                    add_both_row(row, sick_years, vacation_years);
        }
        sick.by_employee = std::move(sick_years);
        vacation.by_employee = std::move(vacation_years);
    });
    return true;
}

} // namespace

LeaveTallies leave_tallies_for_run(db::Connection& conn, std::int64_t run_id, LeaveKind kind,
                                   std::string_view as_of_date,
                                   std::optional<std::int64_t> exclude_run_id, bool include_as_of) {
    LeaveTallies out = tallies_header(kind, as_of_date, exclude_run_id, include_as_of);
    std::vector<std::int64_t> ids;
    for (const auto& row : conn.query(
             "SELECT employee_id FROM run_inputs WHERE run_id = ? AND include = 1", {run_id}))
        ids.push_back(integer_at(row, 0));
    out.read_for.insert(ids.begin(), ids.end());
    // Grouped by employee as well as year: each employee's sums are those of his own query.
    read_tallies(conn, out, "SELECT employee_id FROM run_inputs WHERE run_id = ? AND include = 1",
                 {{run_id}});
    if (kind == LeaveKind::sick)
        out.own_bank = own_banks(conn, ids);
    return out;
}

BothLeaveTallies both_leave_tallies_for_run(db::Connection& conn, std::int64_t run_id,
                                            std::string_view as_of_date,
                                            std::optional<std::int64_t> exclude_run_id,
                                            bool include_as_of, const KeptRuns* through) {
    BothLeaveTallies out{
        tallies_header(LeaveKind::sick, as_of_date, exclude_run_id, include_as_of),
        tallies_header(LeaveKind::vacation, as_of_date, exclude_run_id, include_as_of)};
    std::vector<std::int64_t> ids;
    for (const auto& row : conn.query(
             "SELECT employee_id FROM run_inputs WHERE run_id = ? AND include = 1", {run_id}))
        ids.push_back(integer_at(row, 0));
    out.sick.read_for.insert(ids.begin(), ids.end());
    out.vacation.read_for = out.sick.read_for;
    // Grouped by employee as well as year: each employee's sums are those of his own query.
    if (!read_both_tallies_kept(conn, out.sick, out.vacation, ids, RUN_PEOPLE_SQL, {{run_id}},
                                through))
        read_both_tallies(conn, out.sick, out.vacation, RUN_PEOPLE_SQL, {{run_id}});
    out.sick.own_bank = own_banks(conn, ids);
    return out;
}

LeaveTallies leave_tallies_for(db::Connection& conn, const std::vector<std::int64_t>& employee_ids,
                               LeaveKind kind, std::string_view as_of_date,
                               std::optional<std::int64_t> exclude_run_id, bool include_as_of) {
    LeaveTallies out = tallies_header(kind, as_of_date, exclude_run_id, include_as_of);
    out.read_for.insert(employee_ids.begin(), employee_ids.end());
    const std::vector<std::int64_t> ids(out.read_for.begin(), out.read_for.end());
    read_tallies(conn, out, "", id_chunks(ids));
    if (kind == LeaveKind::sick)
        out.own_bank = own_banks(conn, ids);
    return out;
}

BothLeaveTallies both_leave_tallies_for(db::Connection& conn,
                                        const std::vector<std::int64_t>& employee_ids,
                                        std::string_view as_of_date,
                                        std::optional<std::int64_t> exclude_run_id,
                                        bool include_as_of,
                                        const std::map<std::int64_t, const db::Row*>* employees) {
    BothLeaveTallies out{
        tallies_header(LeaveKind::sick, as_of_date, exclude_run_id, include_as_of),
        tallies_header(LeaveKind::vacation, as_of_date, exclude_run_id, include_as_of)};
    out.sick.read_for.insert(employee_ids.begin(), employee_ids.end());
    out.vacation.read_for = out.sick.read_for;
    const std::vector<std::int64_t> ids(out.sick.read_for.begin(), out.sick.read_for.end());
    const auto who = id_chunks(ids, BOTH_TALLY_CHUNK);
    // Many people's paychecks are added up from the kept lines (a page of a payroll's people);
    // one person's are read from his own lines, which costs less than reading every payroll's
    // when none is kept yet.
    if (ids.size() < 2 ||
        !read_both_tallies_kept(conn, out.sick, out.vacation, ids, "", who, nullptr))
        read_both_tallies(conn, out.sick, out.vacation, "", who);
    out.sick.own_bank = own_banks(conn, ids, employees);
    return out;
}

BothLeaveTallies both_leave_tallies_with(db::Connection& conn, std::int64_t employee_id,
                                         std::string_view as_of_date,
                                         std::optional<std::int64_t> exclude_run_id,
                                         const PaycheckLeaveSums& paychecks) {
    BothLeaveTallies out{tallies_header(LeaveKind::sick, as_of_date, exclude_run_id, true),
                         tallies_header(LeaveKind::vacation, as_of_date, exclude_run_id, true)};
    out.sick.read_for.insert(employee_id);
    out.vacation.read_for = out.sick.read_for;
    const int year = year_of(db::Value(out.sick.as_of));
    const db::Params who{employee_id};
    with_corrections(conn, [&](bool corrections) {
        YearsByEmployee sick_years, vacation_years;
        // the paychecks' part first, as its statement returns it first
        if (paychecks.lines > 0) {
            add_tally(0, paychecks.sick_accrued, paychecks.sick_used,
                      sick_years[employee_id][year]);
            add_tally(0, paychecks.vac_accrued, paychecks.vac_used,
                      vacation_years[employee_id][year]);
        }
        for (const auto& row : conn.query(
                 both_tally_sql(true, "?", corrections, false),
                 both_tally_params(who, out.sick.as_of, out.sick.excluded, corrections, false)))
            add_both_row(row, sick_years, vacation_years);
        out.sick.by_employee = std::move(sick_years);
        out.vacation.by_employee = std::move(vacation_years);
    });
    out.sick.own_bank = own_banks(conn, {employee_id});
    return out;
}

LeaveSummary leave_summary(db::Connection& conn, const db::Row& emp, LeaveKind kind,
                           std::string_view as_of_date, const CarryoverCap& carryover_cap,
                           bool frontload, std::optional<std::int64_t> exclude_run_id,
                           bool include_as_of, const LeaveTallies* read) {
    const int as_of_year =
        static_cast<int>(std::chrono::year_month_day(dates::parse_date(as_of_date)).year());
    const bool sick = kind == LeaveKind::sick;
    const std::int64_t excluded = exclude_run_id.value_or(-1);
    const std::string as_of(as_of_date);
    const std::int64_t id = emp.integer("id");

    // What the figuring read for its employees answers for one it read whose bank is his record
    // alone; any other balance is read here.
    const bool read_here =
        !(read && read->read_for.count(id) && read->kind == kind && read->as_of == as_of &&
          read->excluded == excluded && read->include_as_of == include_as_of);
    std::vector<std::int64_t> ids{id};
    if (sick && (read_here || !read->own_bank.count(id)))
        ids = sick_bank(conn, emp);

    // What was read for everyone is looked at where it is, not copied for each balance.
    std::map<int, YearTally> read_now;
    const std::map<int, YearTally>* years = &read_now;
    if (!read_here && ids.size() == 1 && ids.front() == id) {
        if (const auto found = read->by_employee.find(id); found != read->by_employee.end())
            years = &found->second;
    } else {
        // The three sources in one statement per chunk of the bank's records, added source by
        // source as separate statements would add them.
        with_corrections(conn, [&](bool corrections) {
            db::Rows rows;
            for (const auto& chunk : id_chunks(ids)) {
                auto part =
                    conn.query(tally_sql(kind, include_as_of, db::placeholders(chunk.size()), false,
                                         corrections),
                               tally_params(kind, chunk, as_of, excluded, corrections));
                rows.insert(rows.end(), std::make_move_iterator(part.begin()),
                            std::make_move_iterator(part.end()));
            }
            std::stable_sort(rows.begin(), rows.end(), [](const db::Row& x, const db::Row& y) {
                return integer_at(x, 0) < integer_at(y, 0);
            });
            std::map<int, YearTally> tallied;
            for (const auto& row : rows)
                add_tally_row(row, tallied[year_of(row[2])]);
            read_now = std::move(tallied);
        });
    }
    const std::map<int, YearTally>& tally = *years;

    const int first = tally.empty() ? as_of_year : std::min(tally.begin()->first, as_of_year);
    double running = 0;
    LeaveSummary out;
    for (int y = first; y <= as_of_year; ++y) {
        const auto found = tally.find(y);
        const YearTally t = found == tally.end() ? YearTally{} : found->second;
        const double carry = y == first || frontload
                                 ? 0.0
                                 : taxcalc::carry_over(running, cap_for_year(carryover_cap, y));
        running = carry + t.adjustments + t.accrued - t.used;
        out = {rounding::r4(carry), rounding::r4(t.adjustments), rounding::r4(t.accrued),
               rounding::r4(t.used), rounding::r4(running)};
    }
    return out;
}

BalanceDay balance_day(db::Connection& conn, std::int64_t employee_id, std::string_view today) {
    BalanceDay out{std::string(today), std::nullopt};
    const auto later = conn.query_one(
        "SELECT r.id, substr(r.pay_date, 1, 10) AS d FROM pay_lines pl JOIN payroll_runs r ON "
        "r.id = pl.run_id WHERE r.status = 'final' AND pl.employee_id = ? AND "
        "substr(r.pay_date, 1, 10) > ? ORDER BY r.pay_date DESC, r.id DESC LIMIT 1",
        {employee_id, out.as_of});
    if (later && dates::read_date(later->text("d"))) {
        out.as_of = later->text("d");
        out.run_id = later->integer("id");
    }
    return out;
}

CarryoverCap vacation_cap(const db::Row& emp) {
    if (!emp.has("vac_carryover_cap") || emp.is_null("vac_carryover_cap"))
        return std::monostate{};
    const db::Value& v = emp["vac_carryover_cap"];
    if (auto* s = std::get_if<std::string>(&v); s && text::strip(*s).empty())
        return std::monostate{};
    const auto n = db::value_number(v);
    if (!n || !std::isfinite(*n))
        throw std::invalid_argument("The employee's vacation carryover cap is not a number.");
    return *n;
}

std::optional<SickOpening> sick_opening(const db::Row& emp, int year) {
    if (emp.size() == 0 || !emp.has("sick_opening_set"))
        return std::nullopt;
    // Read as a whole number: a year stored as 2026.0 is still 2026.
    const auto& set = emp["sick_opening_set"];
    std::optional<std::int64_t> answered;
    if (auto* i = std::get_if<std::int64_t>(&set))
        answered = *i;
    else if (auto d = db::value_number(set); d && std::isfinite(*d) && *d == std::trunc(*d))
        answered = static_cast<std::int64_t>(*d);
    if (!answered || *answered == 0 || *answered != year)
        return std::nullopt;
    auto hours = [&](const char* column) {
        if (!emp.has(column) || emp.is_null(column) || emp.text(column).empty())
            return 0.0;
        auto d = db::value_number(emp[column]);
        if (!d || !std::isfinite(*d))
            throw std::invalid_argument(std::string("The employee's ") + column +
                                        " is not a number.");
        return *d;
    };
    return SickOpening{hours("sick_opening_grant"), hours("sick_used_before")};
}

} // namespace tw::engine
