#include "output/report_totals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "store/schema.hpp"

namespace tw::reports {

int quarter_of(std::string_view iso) {
    if (iso.size() < 7 || iso[5] < '0' || iso[5] > '1' || iso[6] < '0' || iso[6] > '9')
        throw std::invalid_argument("Not a date: " + std::string(iso));
    const int month = (iso[5] - '0') * 10 + (iso[6] - '0');
    if (month < 1 || month > 12)
        throw std::invalid_argument("Not a date: " + std::string(iso));
    return (month - 1) / 3 + 1;
}

std::pair<std::string, std::string> quarter_range(int year, int quarter) {
    static constexpr const char* LAST[] = {"03-31", "06-30", "09-30", "12-31"};
    if (quarter < 1 || quarter > 4)
        throw std::invalid_argument("No such quarter");
    return {fmt::format("{:04d}-{:02d}-01", year, (quarter - 1) * 3 + 1),
            fmt::format("{:04d}-{}", year, LAST[quarter - 1])};
}

double Totals::get(const std::string& field) const {
    const auto it = sums.find(field);
    return it == sums.end() ? 0.0 : it->second;
}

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
    std::string sql = "SELECT employee_id, COUNT(*) AS line_count";
    for (const auto& f : wanted)
        sql += fmt::format(", COALESCE(SUM({0}), 0) AS {0}", f);
    sql += " FROM pay_lines WHERE run_id = ? GROUP BY employee_id ORDER BY employee_id";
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

std::pair<Totals, Totals> totals_with_part(db::Connection& conn, std::int64_t company_id,
                                           const std::string& start, const std::string& end,
                                           const std::string& part_start,
                                           const std::vector<std::string>& fields) {
    const std::vector<std::string> wanted = known_fields(fields);
    const std::set<std::string_view> prior_has(db::PRIOR_STORED.begin(), db::PRIOR_STORED.end());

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
        const bool in_part = db::column_text(run, "pay_date") >= part_start;
        if (db::column_text(run, "run_type") == "imported") {
            const RunSums fresh = sum_run(conn, id, wanted);
            add(fresh.sums, fresh.people, fresh.lines, in_part);
            continue;
        }
        const auto kept =
            kept_sums(conn, id, run.integer("first_line"), run.integer("last_line"), wanted);
        add(kept->sums, kept->people, kept->lines, in_part);
    }

    // Pay from before this program is read afresh: it can be typed again at any time.
    std::string prior = "SELECT pw.employee_id AS employee_id, (pw.through_date >= ?) AS in_part";
    for (const auto& f : wanted)
        if (prior_has.count(f))
            prior += fmt::format(", COALESCE(SUM(pw.{0}), 0) AS {0}", f);
    prior += " FROM prior_wages pw WHERE pw.company_id = ? AND pw.through_date >= ? AND "
             "pw.through_date <= ? GROUP BY pw.employee_id, in_part";
    for (const auto& row : conn.query(prior, {part_start, company_id, start, end})) {
        std::map<std::string, double> sums;
        for (const auto& f : wanted)
            if (prior_has.count(f))
                sums[f] = db::number_or_zero(row, f);
        add(sums, {row.integer("employee_id")}, 0, row.integer("in_part") != 0);
    }

    for (const auto& f : wanted) {
        // To 4 places on the binary value, as report totals have always been rounded.
        whole.sums[f] = rounding::half_even_on_binary(whole_sums[f], 4);
        part.sums[f] = rounding::half_even_on_binary(part_sums[f], 4);
    }
    whole.emp_count = static_cast<std::int64_t>(whole_people.size());
    part.emp_count = static_cast<std::int64_t>(part_people.size());
    return {std::move(whole), std::move(part)};
}

Totals totals(db::Connection& conn, std::int64_t company_id, const std::string& start,
              const std::string& end, const std::vector<std::string>& fields) {
    return totals_with_part(conn, company_id, start, end, start, fields).first;
}

} // namespace tw::reports
