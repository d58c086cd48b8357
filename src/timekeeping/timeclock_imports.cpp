#include "timekeeping/timeclock_imports.hpp"

#include "store/row_numbers.hpp"

namespace tw::timeclock {

std::vector<ImportSummary> imports(db::Connection& conn, std::int64_t company_id,
                                   std::int64_t limit) {
    const db::Rows rows = conn.query(
        "SELECT ti.id, ti.source_name, ti.file_name, ti.status, ti.period_start, ti.period_end, "
        "ti.created_at, ti.applied_at, ti.run_id, "
        "(SELECT COUNT(*) FROM time_entries te WHERE te.import_id = ti.id) AS n, "
        "(SELECT COALESCE(SUM(te.hours), 0) FROM time_entries te WHERE te.import_id = ti.id "
        "AND COALESCE(te.excluded, 0) = 0) AS total, "
        "r.pay_date, r.status AS run_status "
        "FROM time_imports ti LEFT JOIN payroll_runs r ON r.id = ti.run_id "
        "WHERE ti.company_id = ? ORDER BY ti.id DESC LIMIT ?",
        {company_id, limit});
    std::vector<ImportSummary> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        ImportSummary s;
        s.id = r.integer("id");
        s.source_name = db::column_text(r, "source_name");
        s.file_name = db::column_text(r, "file_name");
        s.status = db::column_text(r, "status");
        s.period_start = db::column_text(r, "period_start");
        s.period_end = db::column_text(r, "period_end");
        s.created_at = db::column_text(r, "created_at");
        s.applied_at = db::column_text(r, "applied_at");
        if (!r.is_null("run_id"))
            s.run_id = r.integer("run_id");
        s.n = r.integer("n");
        s.total = db::number_or_zero(r, "total");
        s.pay_date = db::column_text(r, "pay_date");
        s.run_status = db::column_text(r, "run_status");
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace tw::timeclock
