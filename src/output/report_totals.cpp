#include "output/report_totals.hpp"

#include <fmt/format.h>

#include <algorithm>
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

// What one finished payroll's lines add up to, per figure, with the people it paid.
struct RunSums {
    std::map<std::string, double> sums;
    std::set<std::int64_t> people;
    std::int64_t lines = 0;
};

// The sums of finished regular and bonus payrolls, kept for the life of the process under their
// lines' count and newest id: a finished payroll's lines never change (voiding or deleting it
// takes it out of the finished ones; figuring it again makes new lines). Old-program checks kept
// as past payrolls are refigured in place, so they are summed afresh each time.
struct RunMemo {
    std::mutex mutex;
    std::map<std::string, RunSums> by_key;
};
RunMemo& memo() {
    static RunMemo m;
    return m;
}
constexpr std::size_t MEMO_LIMIT = 20000;

RunSums sum_run(db::Connection& conn, std::int64_t run_id, const std::vector<std::string>& wanted) {
    std::string sql = "SELECT employee_id, COUNT(*) AS line_count";
    for (const auto& f : wanted)
        sql += fmt::format(", COALESCE(SUM({0}), 0) AS {0}", f);
    sql += " FROM pay_lines WHERE run_id = ? GROUP BY employee_id";
    RunSums r;
    for (const auto& row : conn.query(sql, {run_id})) {
        r.people.insert(row.integer("employee_id"));
        r.lines += row.integer("line_count");
        for (const auto& f : wanted)
            r.sums[f] += db::number_or_zero(row, f);
    }
    return r;
}

} // namespace

std::pair<Totals, Totals> totals_with_part(db::Connection& conn, std::int64_t company_id,
                                           const std::string& start, const std::string& end,
                                           const std::string& part_start,
                                           const std::vector<std::string>& fields) {
    // Only known figure names ever reach the statements.
    std::vector<std::string> wanted;
    for (auto f : db::PAY_LINE_NUM_FIELDS)
        if (fields.empty() || std::find(fields.begin(), fields.end(), f) != fields.end())
            wanted.emplace_back(f);
    const std::set<std::string_view> prior_has(db::PRIOR_STORED.begin(), db::PRIOR_STORED.end());
    const std::string figures = text::join(wanted, ",");

    std::map<std::string, double> whole_sums, part_sums;
    std::set<std::int64_t> whole_people, part_people;
    Totals whole, part;
    auto add = [&](const std::map<std::string, double>& sums, const std::set<std::int64_t>& people,
                   std::int64_t lines, bool in_part) {
        whole_people.insert(people.begin(), people.end());
        whole.line_count += lines;
        for (const auto& [f, v] : sums)
            whole_sums[f] += v;
        if (in_part) {
            part_people.insert(people.begin(), people.end());
            part.line_count += lines;
            for (const auto& [f, v] : sums)
                part_sums[f] += v;
        }
    };

    // Each payroll's lines as they stand (how many, the newest id), read from the lines' index
    // alone: a payroll figured again gets new lines, so sums kept for the old ones never serve.
    std::map<std::int64_t, std::string> line_marks;
    for (const auto& row :
         conn.query("SELECT run_id, COUNT(*) AS n, MAX(id) AS last FROM pay_lines WHERE run_id IN "
                    "(SELECT id FROM payroll_runs WHERE company_id = ? AND status = 'final' AND "
                    "pay_date >= ? AND pay_date <= ?) GROUP BY run_id",
                    {company_id, start, end}))
        line_marks[row.integer("run_id")] =
            fmt::format("{}:{}", row.integer("n"), row.integer("last"));

    // The span's finished payrolls come from their index; each one's lines are summed once.
    for (const auto& run :
         conn.query("SELECT id, pay_date, COALESCE(NULLIF(run_type, ''), 'regular') AS run_type "
                    "FROM payroll_runs WHERE company_id = ? AND status = 'final' AND pay_date >= ? "
                    "AND pay_date <= ?",
                    {company_id, start, end})) {
        const std::int64_t id = run.integer("id");
        const auto mark = line_marks.find(id);
        if (mark == line_marks.end())
            continue; // a payroll without lines adds nothing
        const bool in_part = db::column_text(run, "pay_date") >= part_start;
        if (db::column_text(run, "run_type") == "imported") {
            const RunSums fresh = sum_run(conn, id, wanted);
            add(fresh.sums, fresh.people, fresh.lines, in_part);
            continue;
        }
        const std::string key =
            fmt::format("{}\n{}\n{}\n{}", conn.path(), id, mark->second, figures);
        std::optional<RunSums> kept;
        {
            std::lock_guard lock(memo().mutex);
            if (const auto it = memo().by_key.find(key); it != memo().by_key.end())
                kept = it->second;
        }
        if (!kept) {
            kept = sum_run(conn, id, wanted);
            std::lock_guard lock(memo().mutex);
            if (memo().by_key.size() >= MEMO_LIMIT)
                memo().by_key.clear();
            memo().by_key.emplace(key, *kept);
        }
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
