#include "engine/run/void.hpp"

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/corrections/paid_with.hpp"
#include "engine/leave/esta.hpp"
#include "engine/prior/imported.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/holidaypay/rows.hpp"

namespace tw::engine {

void refresh_sick_size(db::Connection& conn, std::int64_t company_id, const std::string& pay_date) {
    // The change is already committed: a refresh that fails must not make it look undone, so
    // the failure is logged and the next payroll's refresh catches up.
    try {
        auto company = db::get_company(conn, company_id);
        if (!company)
            return;
        const auto table = taxtables::table_for_date(conn, pay_date);
        esta_refresh(conn, *company, table.data, dates::read_date(pay_date));
    } catch (const taxtables::NoTaxTable&) {
        // Nothing to measure the size against until a table is installed.
    } catch (const std::exception&) {
        log_ignored("Updating the sick-time employer size after a payroll left the finished ones");
    }
}

namespace {

// The payroll finished and voidable, read under the write lock; refused otherwise.
db::Row voidable(db::Connection& conn, std::int64_t run_id) {
    auto run = get_run(conn, run_id);
    if (!run || run->text("status") != "final")
        throw UserError(ONLY_FINAL_VOIDED);
    if (imported::is_imported(*run))
        throw UserError(IMPORTED_NO);
    return *run;
}

// Voids the payroll inside the caller's transaction; answers its row as it was before.
db::Row void_in(db::Transaction& tx, db::Connection& conn, std::int64_t run_id,
                const std::string& note, const InsideWrite& check) {
    db::Row run = voidable(conn, run_id);
    if (check)
        check(conn);
    const std::string old_note = run.text("note");
    const std::string new_note = old_note.empty() ? note : old_note + " " + note;
    // The status in the WHERE: a run voided since it was read is never voided twice.
    if (tx.execute("UPDATE payroll_runs SET status='void', voided_at=CURRENT_TIMESTAMP, note=? "
                   "WHERE id=? AND status='final'",
                   {new_note, run_id}) != 1)
        throw UserError(ONLY_FINAL_VOIDED);
    // Checks voided one by one keep their own reason; retired numbers stay retired.
    tx.execute("UPDATE checks SET status='void', void_reason=?, voided_at=CURRENT_TIMESTAMP "
               "WHERE run_id=? AND status='issued'",
               {std::string(PAYROLL_VOIDED), run_id});
    // What the payroll's bank files pay no longer stands: a direct-deposit or funding file
    // uploaded beside the correction's would pay everyone twice.
    tx.execute("UPDATE ach_files SET status='superseded' WHERE run_id=? AND "
               "COALESCE(NULLIF(kind, ''), 'payroll') IN ('payroll', 'funding') AND "
               "COALESCE(NULLIF(status, ''), 'current')='current'",
               {run_id});
    if (auto company = db::get_company(conn, run.integer("company_id")))
        esta_recount_weeks(conn, *company, dates::parse_date(run.text("period_start")),
                           dates::parse_date(run.text("period_end")));
    return run;
}

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// Every column of the payroll's boxes but the payroll itself, as the table has them now, so
// columns added later are copied too.
std::vector<std::string> input_columns(db::Connection& conn) {
    std::vector<std::string> out;
    for (const auto& c : conn.query_stored("PRAGMA table_info(run_inputs)"))
        if (c.text("name") != "run_id")
            out.push_back(quoted(c.text("name")));
    return out;
}

} // namespace

void void_run(db::Connection& conn, std::int64_t run_id, const std::string& note,
              const std::optional<std::string>& token, const InsideWrite& check) {
    db::Row run;
    {
        db::Transaction tx(conn);
        form_token::claim_or_throw(conn, "void", token);
        run = void_in(tx, conn, run_id, note, check);
        tx.commit();
    }
    refresh_sick_size(conn, run.integer("company_id"), run.text("pay_date"));
}

std::int64_t correct_run(db::Connection& conn, std::int64_t run_id,
                         const std::optional<std::string>& token, const InsideWrite& check) {
    std::int64_t copy_id = 0;
    db::Row run;
    {
        db::Transaction tx(conn);
        form_token::claim_or_throw(conn, "correct", token);
        if (auto first = get_run(conn, run_id); first && imported::is_imported(*first))
            throw UserError(IMPORTED_NO);
        run = void_in(tx, conn, run_id, VOIDED_FOR_CORRECTION, check);

        const std::string run_type =
            run.text("run_type").empty() ? "regular" : run.text("run_type");
        tx.execute(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, note, "
            "replaces_run_id, run_type, pay_group_id, hol_settings) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {run["company_id"], run["period_start"], run["period_end"], run["pay_date"],
             "Correction of run #" + std::to_string(run_id), run_id, run_type, run["pay_group_id"],
             run["hol_settings"]});
        copy_id = conn.last_insert_rowid();

        std::string cols;
        for (const auto& c : input_columns(conn))
            cols += ", " + c;
        tx.execute("INSERT INTO run_inputs (run_id" + cols + ") SELECT ?" + cols +
                       " FROM run_inputs WHERE run_id=?",
                   {copy_id, run_id});
        // The ticks were given for figures the copy no longer has, and what was copied from the
        // last payroll was already seen on the voided one.
        tx.execute("UPDATE run_inputs SET review_ok='', copied='', paid_with='' WHERE run_id=?",
                   {copy_id});
        // Each check is paid again with what it was paid with: a raise, a move or a new W-4
        // since then is no part of the correction unless the owner puts it there.
        for (const auto& l :
             conn.query("SELECT * FROM pay_lines WHERE run_id=? ORDER BY id", {run_id})) {
            const auto emp =
                conn.query_one("SELECT * FROM employees WHERE id=?", {l.integer("employee_id")});
            if (!emp)
                continue;
            tx.execute("UPDATE run_inputs SET paid_with=? WHERE run_id=? AND employee_id=?",
                       {paid_with::to_stored(paid_with::of_line(l, *emp)), copy_id,
                        l.integer("employee_id")});
        }
        holidays::copy_rows(conn, run_id, copy_id);
        // The time off and clock hours it paid belong to the correction now; their creation
        // times stay, so an undo of the correction can tell them from rows added to the copy.
        tx.execute("UPDATE time_off_applied SET run_id=? WHERE run_id=?", {copy_id, run_id});
        tx.execute("UPDATE time_imports SET run_id=? WHERE run_id=?", {copy_id, run_id});
        form_token::note_made(conn, "correct", token, copy_id);
        tx.commit();
    }
    refresh_sick_size(conn, run.integer("company_id"), run.text("pay_date"));
    return copy_id;
}

} // namespace tw::engine
