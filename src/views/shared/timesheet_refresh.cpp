// Bringing the draft payrolls of changed Timesheet days up to date, for every page that writes
// the Timesheet (its own pages, and hours put there from the built-in time clock).
#include "views/shared/timesheet_refresh.hpp"

#include "core/errors.hpp"
#include "core/log.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/holidays.hpp"
#include "engine/run/timesheet.hpp"
#include "store/transaction.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/timesheet/drafts.hpp"
#include "views/shared/runs_sig.hpp"

namespace tw::views {

std::vector<std::string> refresh_timesheet_drafts(web::Request& rq, dates::Date start,
                                                  dates::Date end) {
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const std::string user = runs::acting_user(rq);
    std::vector<std::string> warnings;
    // Earliest pay date first, each draft in a write of its own that also names whoever changed
    // its hours its preparer.
    for (const auto& draft : tw::timesheet::drafts_for(conn, company, start, end)) {
        const std::int64_t run_id = draft.integer("id");
        std::string failure;
        bool failed = false;
        runs::change_as(conn, run_id, user, [&] {
            engine::apply_timesheet(conn, company, run_id);
            try {
                // Hours worked on a premium holiday earn it from the day they were typed on.
                engine::apply_holidays(conn, company, run_id, /*compute=*/false);
            } catch (const std::exception&) {
                log_ignored("Working out a draft's holiday rows again after a Timesheet change");
            }
            auto now = engine::get_run(conn, run_id);
            // Finished meanwhile, or never calculated: no preview to keep up to date.
            if (!now || now->text("status") != "draft" ||
                !conn.query_one("SELECT 1 FROM pay_lines WHERE run_id=? LIMIT 1", {run_id}))
                return;
            try {
                // The figuring is undone alone when it fails: the new hours stand.
                db::Transaction figuring(conn);
                engine::compute_run(conn, run_id);
                figuring.commit();
            } catch (const std::exception& e) {
                log_ignored("Figuring a draft payroll again after a Timesheet change");
                failed = true;
                // Only the program's own sentences are shown; anything else stays in the log.
                if (dynamic_cast<const UserError*>(&e) ||
                    dynamic_cast<const taxtables::NoTaxTable*>(&e))
                    failure = e.what();
            }
        });
        if (!failed)
            continue;
        try {
            runs::forget_sig(conn, run_id);
        } catch (const std::exception&) {
            log_ignored("Forgetting the preview of a draft that could not be figured again");
        }
        warnings.push_back("Payroll #" + std::to_string(run_id) +
                           " took the new hours but could not be figured again" +
                           (failure.empty() ? std::string(".") : ": " + failure) +
                           " Open it and click Calculate before you finalize it.");
    }
    return warnings;
}

void drafts_take_the_timesheet(web::Request& rq, web::Response&) {
    if (rq.method != "POST" || !rq.g.conn)
        return;
    db::Connection& conn = *rq.g.conn;
    try {
        // A page that left its transaction open has failed; its rollback is not ours to judge.
        if (conn.in_transaction())
            return;
        engine::timesheet_into_drafts(conn);
    } catch (...) {
        log_ignored("Bringing the draft payrolls up to date with the Timesheet");
    }
}

} // namespace tw::views
