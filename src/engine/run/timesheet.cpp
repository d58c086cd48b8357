#include "engine/run/timesheet.hpp"

#include <optional>

#include "engine/base/facts.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/transaction.hpp"
#include "timekeeping/timesheet.hpp"
#include "timekeeping/timesheet_drafts.hpp"

namespace tw::engine {
namespace {

struct DraftPeriod {
    db::Row run;
    timesheet::Period period;
};

// The payroll and its period cut the way its hours are typed; nothing when the payroll is not a
// draft (or claimed) regular payroll.
std::optional<DraftPeriod> draft_period(db::Connection& conn, const db::Row& company,
                                        std::int64_t run_id, timesheet::Holding holding) {
    auto run = get_run(conn, run_id);
    if (!run ||
        run->text("status") != (holding == timesheet::Holding::claimed ? "finalizing" : "draft"))
        return std::nullopt;
    const std::string type = run->text("run_type");
    if (!type.empty() && type != "regular")
        return std::nullopt;
    const db::Row co = paygroups::company_for_run(conn, *run, company);
    const Date ps = parse_date(run->text("period_start").substr(0, 10));
    const Date pe = parse_date(run->text("period_end").substr(0, 10));
    timesheet::Period period{company.integer("id"), ps, pe, read_company(co).frequency(),
                             period_segments(conn, co, ps, pe)};
    return DraftPeriod{*std::move(run), std::move(period)};
}

// Runs inside the caller's transaction, so the status read here still holds at the writes.
// Nothing when the payroll is not a draft regular payroll.
std::optional<std::vector<std::int64_t>>
into_draft(db::Connection& conn, const db::Row& company, std::int64_t run_id,
           timesheet::Holding holding = timesheet::Holding::draft) {
    auto dp = draft_period(conn, company, run_id, holding);
    if (!dp)
        return std::nullopt;
    return timesheet::apply_to_run(conn, dp->run, dp->period, holding);
}

} // namespace

TimesheetApplied timesheet_into_draft(db::Connection& conn, const db::Row& company,
                                      std::int64_t run_id) {
    // Mostly the boxes already hold the Timesheet (a page shown again): read, and answer
    // without waiting for the write lock. Otherwise read again under it and write.
    const auto seen = draft_period(conn, company, run_id, timesheet::Holding::draft);
    if (seen)
        if (auto used = timesheet::applied_already(conn, seen->run, seen->period))
            return {*std::move(used), false};
    db::Transaction tx(conn);
    TimesheetApplied out;
    if (auto dp = draft_period(conn, company, run_id, timesheet::Holding::draft)) {
        // A draft that needed the Timesheet a moment ago has changed boxes now, whoever wrote
        // them; one that just became a draft again is compared afresh.
        std::optional<std::vector<std::int64_t>> already;
        if (!seen)
            already = timesheet::applied_already(conn, dp->run, dp->period);
        if (already) {
            out.used = *std::move(already);
        } else {
            out.used = timesheet::apply_to_run(conn, dp->run, dp->period);
            out.changed = true;
        }
    }
    tx.commit();
    return out;
}

std::vector<std::int64_t> apply_timesheet(db::Connection& conn, const db::Row& company,
                                          std::int64_t run_id) {
    return timesheet_into_draft(conn, company, run_id).used;
}

void apply_timesheet_claimed(db::Connection& conn, std::int64_t run_id) {
    auto run = get_run(conn, run_id);
    if (!run)
        return;
    auto company = db::get_company(conn, run->integer("company_id"));
    if (!company)
        return;
    db::Transaction tx(conn);
    into_draft(conn, *company, run_id, timesheet::Holding::claimed);
    tx.commit();
}

std::vector<std::int64_t> apply_timesheet_to_drafts(db::Connection& conn, const db::Row& company,
                                                    dates::Date first, dates::Date last) {
    std::vector<std::int64_t> done;
    for (const auto& run : timesheet::drafts_for(conn, company, first, last)) {
        const std::int64_t id = run.integer("id");
        db::Transaction tx(conn);
        const bool draft = into_draft(conn, company, id).has_value();
        tx.commit();
        if (draft)
            done.push_back(id);
    }
    return done;
}

std::vector<std::int64_t> apply_timesheet_to_drafts(db::Connection& conn, const db::Row& company,
                                                    std::string_view first, std::string_view last) {
    return apply_timesheet_to_drafts(conn, company, dates::parse_date(first),
                                     dates::parse_date(last));
}

} // namespace tw::engine
