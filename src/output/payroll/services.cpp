/*
 * Runs the follow-up steps of a finished payroll through one process-wide set of function objects,
 * and turns what each step returns or throws into category and message pairs. Mail comes first and
 * the backup second. Each call has its own try block, so a standard exception from one becomes a
 * warning and control still reaches the next.
 */
#include "output/payroll/services.hpp"

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace tw::services {

// The object is built on the first call and the same reference comes back afterwards, so a
// function assigned through it is what after_finalize later finds.
Hooks& hooks() {
    static Hooks bound;
    return bound;
}

std::vector<std::pair<std::string, std::string>> after_finalize(db::Connection& conn,
                                                                const db::Row& company,
                                                                std::int64_t run_id,
                                                                const std::string& db_path) {
    std::vector<std::pair<std::string, std::string>> out;
    const Hooks& h = hooks();

    const bool auto_send = company.has("email_auto_send") &&
                           numbers::truthy(db::value_json(company["email_auto_send"]));
    if (auto_send && h.send_run) {
        // The status is read from the database, not taken from the caller: a payroll that is
        // missing or not final sends nothing and adds no message.
        auto run = conn.query_one("SELECT status FROM payroll_runs WHERE id=?", {run_id});
        if (run && run->text("status") == "final") {
            try {
                const MailResult r = h.send_run(conn, company, run_id);
                // One unknown result is enough for a warning: 5 sent, 0 failed and 1 unknown is
                // not a success.
                if (r.count != 0)
                    out.emplace_back(
                        r.failed == 0 && r.unknown == 0 ? "success" : "warning",
                        "Emailed pay stubs: " + std::to_string(r.sent) + " sent, " +
                            std::to_string(r.failed) + " failed." +
                            (r.unknown == 0 ? "" : " " + mailer::unknown_sentence(r.unknown)) +
                            (r.error.empty() ? "" : " " + r.error));
                // Held stubs get a message of their own, even when the count above is 0.
                if (r.held != 0)
                    out.emplace_back("warning",
                                     text::counted(r.held, "pay stub") +
                                         (r.held == 1 ? " was" : " were") +
                                         " not emailed: those employees already "
                                         "received a stub for this pay date from the payroll that "
                                         "was deleted. Use Email pay stubs to send them a "
                                         "corrected copy.");
            } catch (const std::exception& e) {
                // Whatever stopped the e-mail, the payroll is finished and its backup still runs.
                log_line("Pay stubs of payroll #" + std::to_string(run_id) +
                         " were not emailed after finalizing: " + e.what());
                out.emplace_back("warning", std::string("Pay stubs were not emailed: ") + e.what());
            }
        }
    }

    // Only the exact text "1" turns the backup on.
    if (h.run_backup && !db_path.empty() && db::get_setting(conn, "backup_auto_finalize") == "1") {
        try {
            const BackupResult r =
                h.run_backup(conn, db_path, "after payroll #" + std::to_string(run_id));
            out.emplace_back(r.ok ? "success" : "warning",
                             "Backup: " + text::join(r.messages, "; "));
        } catch (const std::exception& e) {
            out.emplace_back("warning", std::string("Automatic backup failed: ") + e.what());
        }
    }
    return out;
}

} // namespace tw::services
