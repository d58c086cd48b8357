#include "timekeeping/timeclock/imports.hpp"

#include <initializer_list>

#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/staged_bytes.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "timekeeping/timeclock/waiting.hpp"
#include "timekeeping/workweeks/count_once.hpp"

namespace tw::timeclock {

namespace {

std::optional<std::string> opt_text(const db::Row& r, std::string_view column) {
    if (r.is_null(column))
        return std::nullopt;
    return r.text(column);
}
std::optional<std::int64_t> opt_int(const db::Row& r, std::string_view column) {
    if (r.is_null(column))
        return std::nullopt;
    return r.integer(column);
}
db::Value value_of(const std::optional<std::int64_t>& v) {
    return v ? db::Value{*v} : db::Value{};
}

Entry entry_of(const db::Row& r) {
    Entry e;
    e.id = r.integer("id");
    e.import_id = r.integer("import_id");
    e.row_no = r.integer("row_no");
    e.employee_id = opt_int(r, "employee_id");
    e.raw_employee = db::column_text(r, "raw_employee");
    e.raw_text = db::column_text(r, "raw_text");
    e.work_date = opt_text(r, "work_date");
    e.time_in = opt_text(r, "time_in");
    e.time_out = opt_text(r, "time_out");
    if (!r.is_null("hours"))
        e.hours = db::value_number(r["hours"]);
    e.problem = db::column_text(r, "problem");
    e.excluded = db::flag(r, "excluded");
    e.fixed = db::flag(r, "fixed");
    e.note = db::column_text(r, "note");
    e.src = db::column_text(r, "src");
    e.dst = db::column_text(r, "dst");
    e.hours_alt = db::column_text(r, "hours_alt");
    e.start_at = opt_text(r, "start_at");
    e.end_at = opt_text(r, "end_at");
    e.fixed_by = db::column_text(r, "fixed_by");
    e.fixed_at = db::column_text(r, "fixed_at");
    e.first_name = db::column_text(r, "first_name");
    e.last_name = db::column_text(r, "last_name");
    return e;
}

constexpr const char* ENTRY_SELECT =
    "SELECT t.*, e.first_name AS first_name, e.last_name AS last_name FROM time_entries t "
    "LEFT JOIN employees e ON e.id = t.employee_id ";

} // namespace

std::int64_t create_import(db::Connection& conn, std::int64_t company_id,
                           std::string_view file_name, const Grid& rows, const NewImport& more) {
    // The stored text is what dumps writes of an array of arrays of strings.
    std::string raw = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0)
            raw += ", ";
        raw += '[';
        for (std::size_t c = 0, w = rows.width(r); c < w; ++c) {
            const std::string_view cell = rows.cell(r, c);
            if (!text::valid_utf8(cell))
                throw ImportError_("The file could not be read as text. Save it as UTF-8 CSV "
                                   "and try again.");
            if (c > 0)
                raw += ", ";
            stored_json::append_string(raw, cell);
        }
        raw += ']';
    }
    raw += ']';
    // Refused before it is stored: a file waiting for its columns counts among what is kept
    // between pages.
    staged_bytes::fits(waiting::counted_bytes(raw.size()));
    db::Transaction tx(conn);
    tx.execute("INSERT INTO time_imports (company_id, mapping_id, source_name, file_name, raw, "
               "run_id, period_start, period_end) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               {company_id, value_of(more.mapping_id), more.source_name, std::string(file_name),
                std::move(raw), value_of(more.run_id),
                more.period ? db::Value{more.period->first} : db::Value{},
                more.period ? db::Value{more.period->second} : db::Value{}});
    const std::int64_t id = conn.last_insert_rowid();
    tx.commit();
    return id;
}

std::optional<Import> get_import(db::Connection& conn, std::int64_t company_id, std::int64_t iid,
                                 bool with_rows) {
    const auto r = conn.query_one(
        with_rows ? "SELECT * FROM time_imports WHERE id = ? AND company_id = ?"
                  : "SELECT id, company_id, mapping_id, run_id, source_name, file_name, status, "
                    "created_at, period_start, period_end, applied_at, approvals "
                    "FROM time_imports WHERE id = ? AND company_id = ?",
        {iid, company_id});
    if (!r)
        return std::nullopt;
    Import im;
    im.id = r->integer("id");
    im.company_id = r->integer("company_id");
    im.mapping_id = opt_int(*r, "mapping_id");
    im.run_id = opt_int(*r, "run_id");
    im.source_name = db::column_text(*r, "source_name");
    im.file_name = db::column_text(*r, "file_name");
    im.status = db::column_text(*r, "status");
    im.created_at = db::column_text(*r, "created_at");
    im.period_start = opt_text(*r, "period_start");
    im.period_end = opt_text(*r, "period_end");
    im.applied_at = opt_text(*r, "applied_at");
    if (with_rows) {
        const std::string raw = db::column_text(*r, "raw");
        if (auto rows = stored_json::string_rows(raw.empty() ? "[]" : raw)) {
            im.rows = std::move(*rows);
        } else {
            // Rows stored some other way (a value that isn't text), read the general way.
            for (const auto& row : stored_json::loads(raw)) {
                for (const auto& c : row)
                    im.rows.add(c.is_string() ? c.get<std::string>() : c.dump());
                im.rows.end_row();
            }
        }
    }
    const std::string approvals = db::column_text(*r, "approvals");
    im.approvals_map = stored_json::loads(approvals.empty() ? "{}" : approvals);
    if (!im.approvals_map.is_object())
        im.approvals_map = stored_json::json::object();
    return im;
}

std::vector<Entry> entries(db::Connection& conn, std::int64_t iid) {
    std::vector<Entry> out;
    for (const auto& r :
         conn.query(std::string(ENTRY_SELECT) +
                        "WHERE t.import_id = ? ORDER BY COALESCE(e.last_name, t.raw_employee), "
                        "e.first_name, t.work_date, t.time_in, t.row_no",
                    {iid}))
        out.push_back(entry_of(r));
    return out;
}

std::optional<Entry> entry(db::Connection& conn, std::int64_t iid, std::int64_t entry_id) {
    const auto r = conn.query_one(std::string(ENTRY_SELECT) + "WHERE t.id = ? AND t.import_id = ?",
                                  {entry_id, iid});
    if (!r)
        return std::nullopt;
    return entry_of(*r);
}

void claim_import(db::Transaction& tx, std::int64_t iid,
                  std::initializer_list<std::string_view> statuses, const char* refusal) {
    std::string sql = "UPDATE time_imports SET status = status WHERE id = ? AND status IN (";
    db::Params params{iid};
    for (auto s : statuses) {
        sql += params.size() > 1 ? ", ?" : "?";
        params.emplace_back(std::string(s));
    }
    sql += ")";
    if (tx.execute(sql, params) != 1)
        throw UserError(refusal);
}

void approve(db::Connection& conn, std::int64_t company_id, std::int64_t iid,
             const std::vector<std::string>& keys, std::string_view note, bool undo) {
    db::Transaction tx(conn);
    // The map is read under the write lock, so two approvals at once both stay.
    auto im = get_import(conn, company_id, iid, false);
    if (!im)
        throw UserError("That import is no longer here.");
    if (im->status == "mapping")
        throw UserError("Save the columns of this file first: it has no rows to approve yet.");
    stored_json::json map = im->approvals_map;
    for (const auto& key : keys) {
        if (undo) {
            map.erase(key);
            continue;
        }
        stored_json::json rec = stored_json::json::object();
        rec["note"] = text::truncate(text::strip_spaces(note), 200);
        rec["at"] = local_time::now("%Y-%m-%dT%H:%M:%S");
        map[key] = std::move(rec);
    }
    if (tx.execute("UPDATE time_imports SET approvals = ? WHERE id = ? AND company_id = ? AND "
                   "status IN ('review', 'superseded')",
                   {stored_json::dumps(map), iid, company_id}) != 1)
        throw UserError(IMPORT_LOCKED);
    tx.commit();
}

db::Rows counted_entries(db::Connection& conn, std::int64_t import_id) {
    return count_once(
        conn.query("SELECT * FROM time_entries WHERE import_id = ? ORDER BY id", {import_id}));
}

std::vector<ImportSummary> imports(db::Connection& conn, std::int64_t company_id,
                                   std::int64_t limit,
                                   const std::function<bool(const ImportSummary&)>& keep) {
    const db::Rows rows = conn.query(
        "SELECT ti.id, ti.source_name, ti.file_name, ti.status, ti.period_start, ti.period_end, "
        "ti.created_at, ti.applied_at, ti.run_id, "
        "(SELECT COUNT(*) FROM time_entries te WHERE te.import_id = ti.id) AS n, "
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
        s.pay_date = db::column_text(r, "pay_date");
        s.run_status = db::column_text(r, "run_status");
        if (keep && !keep(s))
            continue;
        for (const auto& e : counted_entries(conn, s.id))
            if (db::number_or_zero(e, "excluded") == 0)
                s.total += db::number_or_zero(e, "hours");
        out.push_back(std::move(s));
    }
    return out;
}

} // namespace tw::timeclock
