#include "timekeeping/timesheet.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "store/transaction.hpp"

namespace tw::timesheet {
namespace {

double r(double x) {
    // Stored Timesheet hours are whole hundredths: this only clears the sums' noise.
    return rounding::half_even_on_binary(x, 2);
}

} // namespace

std::optional<Totals> run_totals(db::Connection& conn, const Period& period,
                                 std::int64_t employee_id) {
    const std::string first = dates::iso(period.start), last = dates::iso(period.end);
    auto rows = conn.query("SELECT work_date, worked, sick, vacation FROM timesheet_days WHERE "
                           "company_id=? AND employee_id=? AND work_date>=? AND work_date<=? "
                           "ORDER BY work_date",
                           {period.company_id, employee_id, first, last});
    if (rows.empty())
        return std::nullopt;
    Totals t;
    t.days = static_cast<int>(rows.size());
    const std::string freq = period.frequency.empty() ? "weekly" : period.frequency;
    if (freq == "semimonthly" || freq == "monthly") {
        double total = 0;
        for (const auto& [a, b] : period.pieces) {
            const std::string lo = dates::iso(a), hi = dates::iso(b);
            double sum = 0;
            bool any = false;
            for (const auto& row : rows) {
                std::string d = row.text("work_date");
                if (d >= lo && d <= hi) {
                    sum += row.real("worked");
                    any = true;
                }
            }
            t.pieces.push_back(r(sum));
            t.piece_has_days.push_back(any);
            total += t.pieces.back();
        }
        t.wk1 = r(total);
    } else {
        const std::string middle = dates::iso(period.start + std::chrono::days{6});
        for (const auto& row : rows) {
            if (freq == "biweekly" && row.text("work_date") > middle)
                t.wk2 += row.real("worked");
            else
                t.wk1 += row.real("worked");
        }
        t.wk1 = r(t.wk1);
        t.wk2 = r(t.wk2);
    }
    for (const auto& row : rows) {
        t.sick += row.real("sick");
        t.vacation += row.real("vacation");
    }
    t.sick = r(t.sick);
    t.vacation = r(t.vacation);
    return t;
}

std::vector<std::int64_t> apply_to_run(db::Connection& conn, const db::Row& run,
                                       const Period& period, Holding holding) {
    const std::string status = holding == Holding::claimed ? "finalizing" : "draft";
    std::string type = run.text("run_type");
    if (run.text("status") != status || !(type.empty() || type == "regular"))
        return {};
    const std::int64_t run_id = run.integer("id");
    // The row handed in may be older than this transaction: each write names the payroll only
    // while it still has that status, so one finished meanwhile is never changed.
    const std::string still_draft =
        " AND run_id IN (SELECT id FROM payroll_runs WHERE id=? AND status='" + status + "')";
    std::vector<std::int64_t> used;
    db::Transaction tx(conn);
    auto lines = conn.query("SELECT ri.employee_id, ri.ts_used, e.vac_method FROM run_inputs ri "
                            "JOIN employees e ON e.id=ri.employee_id WHERE ri.run_id=?",
                            {run_id});
    for (const auto& line : lines) {
        const std::int64_t emp = line.integer("employee_id");
        auto totals = run_totals(conn, period, emp);
        if (!totals) {
            if (line.integer("ts_used") != 0 &&
                tx.execute("UPDATE run_inputs SET ts_used=0 WHERE run_id=? AND employee_id=?" +
                               still_draft,
                           {run_id, emp, run_id}) != 1) {
                tx.rollback();
                return {};
            }
            continue;
        }
        used.push_back(emp);
        if (line.integer("ts_used") == 0)
            tx.execute("DELETE FROM time_off_applied WHERE run_id=? AND request_id IN "
                       "(SELECT id FROM time_off_requests WHERE employee_id=?)" +
                           still_draft,
                       {run_id, emp, run_id});
        std::string week_hours;
        if (!totals->pieces.empty()) {
            nlohmann::ordered_json arr = nlohmann::ordered_json::array();
            for (std::size_t i = 0; i < totals->pieces.size(); ++i)
                if (i < totals->piece_has_days.size() && !totals->piece_has_days[i])
                    arr.push_back(0);
                else
                    arr.push_back(totals->pieces[i]);
            week_hours = stored_json::dumps(arr);
        }
        const bool weeks_avg = line.text("vac_method") == "weeks_avg";
        std::string sql = "UPDATE run_inputs SET ts_used=1, hours_wk1=?, hours_wk2=?, "
                          "week_hours=?, sick_hours=?, sick_unit='hours', sick_days=0, "
                          "ot_hours=NULL, ot_weeks='', sched_base='', sched_last='', copied=''";
        db::Params params{totals->wk1, totals->wk2, week_hours, totals->sick};
        if (!weeks_avg) {
            sql += ", vacation_hours=?, vacation_unit='hours', vacation_days=0, vacation_weeks=0";
            params.push_back(totals->vacation);
        }
        sql += " WHERE run_id=? AND employee_id=?" + still_draft;
        params.push_back(run_id);
        params.push_back(emp);
        params.push_back(run_id);
        if (tx.execute(sql, params) != 1) {
            tx.rollback();
            return {};
        }
    }
    tx.commit();
    return used;
}

} // namespace tw::timesheet
