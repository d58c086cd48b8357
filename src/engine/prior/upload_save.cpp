// Saving an upload's plan as pay before this program: every quarter, the leave answers and the
// change history in one transaction, so a failure leaves nothing half saved.
#include <fmt/format.h>

#include <algorithm>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "engine/prior/imported.hpp"
#include "engine/prior/imported_plan.hpp"
#include "engine/prior/upload_plan.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace tw::prior_import {

namespace {

// Whether the quarter holds pay before this program or finished old-program checks for the
// employee, read under the write lock so "fill" never overwrites what another save just wrote.
void remember(std::vector<std::int64_t>& ids, std::int64_t id) {
    // A linear search keeps each id once, in the order first met, so an employee with both saved
    // quarters and leave answers is listed a single time.
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

} // namespace

// Takes the persons in plan.found order, quarter by quarter, then the leave of them all in one
// call. The results gather in `out` while the database work waits for the commit at the end.
SaveResult save_plan(db::Connection& conn, const db::Row& company, const Plan& plan,
                     const std::string& mode, const std::string& filename,
                     std::optional<dates::Date> today) {
    const std::int64_t company_id = company.integer("id");
    const bool fill = mode == "fill";
    SaveResult out;

    // Opened before the first quarter_held read, so the check and the write that depends on it
    // belong to the same transaction. An exception on the way leaves before the commit.
    db::Transaction tx(conn);
    for (const std::size_t i : plan.found) {
        const PlannedPerson& p = plan.people[i];
        const std::int64_t emp = *p.employee_id;
        imported::SavedPerson result;
        result.name = p.name;
        std::vector<std::string> replaced;
        for (const auto& q : p.quarters) {
            // A quarter with an error is left out of both `saved` and `kept`, so the result
            // doesn't mention it.
            if (q.error)
                continue;
            const std::string label = fmt::format("{} Q{}", q.year, q.q);
            // Asked afresh here; q.existing dates from when the plan was built and may be out of
            // date.
            const bool held = imported::quarter_held(conn, emp, q.year, q.q);
            if (held && fill) {
                result.kept.push_back(label);
                continue;
            }
            auto [vals, months] = quarter_vals(q);
            // Clearing comes before the import, so old rows or checks can't be counted beside the
            // new figures. It runs even when nothing was held.
            imported::remove_employee_quarter(conn, emp, q.year, q.q);
            // Several quarters can report the same later payday, so each is added once; the list
            // is sorted after the last quarter.
            for (auto& d : prior::import_period(conn, company, emp, q.year, q.q, vals,
                                                months ? *months : std::map<int, prior::Period>{}))
                if (std::find(result.later_paydays.begin(), result.later_paydays.end(), d) ==
                    result.later_paydays.end())
                    result.later_paydays.push_back(std::move(d));
            result.saved.push_back(label);
            // Reached with `held` true only when replacing, since "fill" has already moved on.
            if (held)
                replaced.push_back(label);
        }
        // A person whose quarters were all kept or in error gets no history row here and isn't put
        // up for refiguring by this step.
        if (!result.saved.empty()) {
            audit::Entry e;
            e.company_id = company_id;
            e.entity = "prior_wages";
            e.entity_id = emp;
            e.employee_id = emp;
            // With Q1 new and Q2 replaced, the note ends "2025 Q1, 2025 Q2 (replaced 2025 Q2)": a
            // replaced quarter appears in both lists.
            e.note = fmt::format("Pay before Tallyworth uploaded from {}: {}{}", filename,
                                 text::join(result.saved, ", "),
                                 replaced.empty()
                                     ? std::string()
                                     : fmt::format(" (replaced {})", text::join(replaced, ", ")));
            // Throws when the row can't be written, so pay isn't committed without its history.
            audit::log_or_throw(conn, "import", e);
            remember(out.refigure, emp);
        }
        std::sort(result.later_paydays.begin(), result.later_paydays.end());
        // Added even when nothing was saved: the leave notes below find their person by position.
        out.people.push_back(std::move(result));
    }

    // Gets every matched person, also those whose quarters were kept, and runs before the commit
    // so that leave and pay stand or fall together.
    const auto leave = imported::save_leave(conn, company, runs_people(plan),
                                            today ? *today : dates::local_today(), filename);
    for (const auto& [emp, messages] : leave) {
        audit::Entry e;
        e.company_id = company_id;
        e.entity = "employee";
        e.entity_id = emp;
        e.employee_id = emp;
        e.note = text::join(messages, "; ");
        audit::log_or_throw(conn, "import", e);
        remember(out.refigure, emp);
    }
    tx.commit();

    // out.people[k] and plan.found[k] are the same person because the first loop adds exactly one
    // result per position. Skipping a person there would put notes under the wrong name.
    for (std::size_t k = 0; k < plan.found.size(); ++k)
        if (const auto it = leave.find(*plan.people[plan.found[k]].employee_id); it != leave.end())
            out.people[k].leave_notes = it->second;
    return out;
}

SaveResult save_upload(db::Connection& conn, const db::Row& company, const Plan& plan,
                       const std::string& mode, const std::string& filename,
                       std::optional<dates::Date> today) {
    // Narrows the mode to two words, so an empty or unknown one means "replace" on both paths.
    const std::string kept = mode == "fill" ? "fill" : "replace";
    if (!plan.as_runs)
        return save_plan(conn, company, plan, kept, filename, today);
    SaveResult out;
    out.people = imported::save_plan(conn, company, runs_people(plan), kept, filename,
                                     today ? *today : dates::local_today());
    // Every matched person is listed, whether or not a quarter was saved, unlike save_plan, which
    // lists only those it changed.
    for (const std::size_t i : plan.found)
        if (const auto id = plan.people[i].employee_id)
            remember(out.refigure, *id);
    return out;
}

} // namespace tw::prior_import
