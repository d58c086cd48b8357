/*
 * Collects a company's corrections with their place and standing, then sorts copies of them into
 * to-do lists. all_records does nearly all the reading, under one snapshot; lists chooses by
 * status, stage and deadline, and goes back to the database only to see how much of a refund is
 * already held. One day is passed through both, so standings and deadlines agree.
 */
#include "engine/run/correction_lists.hpp"

#include <chrono>

#include "core/rounding.hpp"
#include "engine/run/correct.hpp"
#include "store/transaction.hpp"

namespace tw::corrections {

std::vector<Record> all_records(db::Connection& conn, const db::Row& company,
                                std::optional<dates::Date> today) {
    const dates::Date day = today.value_or(dates::local_today());
    std::vector<Record> out;
    // One state of the payrolls for every record, however many are finalized meanwhile.
    const db::ReadSnapshot snapshot(conn);
    // The names get aliases so they can't collide with a column of `c.*`, from which correction_of
    // builds the record. A correction without its employee row is left out by the join.
    for (const auto& row : conn.query("SELECT c.*, e.first_name AS emp_first, e.last_name AS "
                                      "emp_last FROM pay_corrections c JOIN employees e ON "
                                      "e.id=c.employee_id WHERE c.company_id=? ORDER BY c.id DESC",
                                      {company.integer("id")})) {
        Record r;
        r.correction = correction_of(row);
        r.name = row.text("emp_first") + " " + row.text("emp_last");
        const engine::Place place = engine::where(conn, r.correction.id);
        r.where_kind = place.word;
        r.where = engine::where_text(conn, r.correction.id);
        r.op = overpayment_for(conn, r.correction.id);
        if (r.op)
            r.state = state(conn, company, *r.op, day);
        r.text = correction_text(r.correction);
        out.push_back(std::move(r));
    }
    return out;
}

Lists lists(db::Connection& conn, const db::Row& company, std::optional<dates::Date> today) {
    const dates::Date day = today.value_or(dates::local_today());
    const std::string on = dates::iso(day);
    const std::string soon = dates::iso(day + std::chrono::days(SOON_DAYS));
    Lists out;
    out.all = all_records(conn, company, day);
    for (const Record& r : out.all) {
        // A correction that isn't open stands in `all` only.
        if (r.correction.status != "open")
            continue;
        if (r.where_kind == "waiting" || r.where_kind == "draft")
            out.waiting.push_back(r);
        // The remaining lists concern overpayments, so a correction without one can stand in
        // `waiting` alone.
        if (!r.op || !r.state)
            continue;
        const std::string& stage = r.state->stage;
        if (stage == "notice")
            out.notice.push_back(r);
        if (stage == "waiting" || stage == "recovering" || stage == "consent")
            out.repaying.push_back(r);
        if (stage == "prior_year")
            out.employee_only.push_back(r);
        if (stage == "disputed")
            out.disputed.push_back(r);
        // Both ends count: a deadline of today and one exactly SOON_DAYS ahead are listed,
        // yesterday's is not. This is a separate test, not a further stage, so a record being
        // repaid can be listed here as well.
        if (r.state->balance > 0.004 && stage != "paid" && stage != "cancelled" &&
            stage != "forgiven" && on <= r.op->deadline && r.op->deadline <= soon)
            out.deadline.push_back(r);
        // A refund a draft already carries is on its way: the list is of refunds no payroll
        // carries yet.
        if (stage == "cancelled" && r.state->refund_owed > 0.004 &&
            rounding::r2(r.state->refund_owed - sums(conn, r.op->id).refund_held) > 0.004)
            out.refunds.push_back(r);
    }
    return out;
}

} // namespace tw::corrections
