/*
 * Decides whether a finished payroll may be removed outright, and removes it in one transaction.
 * The rules give a reason or empty text, and a second reading lists the checks and e-mails that
 * have already gone out. The delete applies both again under the write lock, then settles the
 * check numbers, records the deletion and notes it on funding transfers before the payroll row
 * goes. What follows the delete works from the copy of the row read at the start.
 */
#include "engine/run/delete_final.hpp"

#include <algorithm>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/esta.hpp"
#include "engine/line/proration.hpp"
#include "engine/prior/imported.hpp"
#include "engine/run/void.hpp"
#include "store/transaction.hpp"

namespace tw::engine {

namespace {

// Serves three cases: the payroll isn't final, isn't found, or is no longer final when the DELETE
// runs.
constexpr const char* ONLY_FINISHED = "Only a finished payroll can be deleted this way.";

// A stored date as month/day/year; text that is no date is shown as it stands.
std::string mdy_text(const std::string& iso) {
    const auto d = dates::read_date(iso);
    return d ? dates::us(*d) : iso;
}

bool exists(db::Connection& conn, const std::string& sql, const db::Params& params) {
    return conn.query_one(sql, params).has_value();
}

// Words of the reason joined by single blanks: line breaks and runs of blanks typed in the box
// count as one blank, and blanks alone as no reason.
std::string normalise_reason(const std::string& reason) {
    // Reading by words skips all white space: "  wrong", a line break and " hours " become "wrong
    // hours".
    std::istringstream in(reason);
    std::string word, out;
    while (in >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

std::string joined(const std::vector<std::int64_t>& numbers) {
    std::vector<std::string> parts;
    for (auto n : numbers)
        parts.push_back(std::to_string(n));
    return text::join(parts, ", ");
}

// A value that isn't a number reads as 0 and a fraction is cut off. For the next check number, 0
// can't be one above a positive number, so nothing is given back then.
std::int64_t whole(const db::Value& v) {
    const auto n = db::value_number(v);
    return n ? static_cast<std::int64_t>(*n) : 0;
}

} // namespace

// The first text is a short cause to fit into a sentence, the second the full refusal. The tests
// run in order and the first that hits answers, so a payroll blocked for several reasons names
// just one.
std::pair<std::string, std::string> delete_final_why(db::Connection& conn, const db::Row& run) {
    const std::int64_t run_id = run.integer("id");
    if (run.text("status") != "final")
        return {"it isn't finished", ONLY_FINISHED};
    if (imported::is_imported(run))
        return {"it came from your old payroll program", IMPORTED_NO};

    // Later means a later pay date or, on the same date, a higher id: of #12 and #14 both paid on
    // May 2, #14 blocks #12 but not the reverse. Imported payrolls don't block. A null or empty
    // run_type is read as 'regular', since comparing null would drop the row. The nearest later
    // payroll is the one named.
    const std::string pay_date = run.text("pay_date");
    if (auto later = conn.query_one(
            "SELECT id, pay_date FROM payroll_runs WHERE company_id=? AND status='final' "
            "AND id<>? AND COALESCE(NULLIF(run_type,''),'regular')<>'imported' "
            "AND (pay_date>? OR (pay_date=? AND id>?)) ORDER BY pay_date, id LIMIT 1",
            {run.integer("company_id"), run_id, pay_date, pay_date, run_id})) {
        const std::string id = later->text("id");
        const std::string paid = later->text("pay_date");
        return {"it isn't the latest payroll (payroll #" + id + ", paid " + mdy_text(paid) +
                    ", was finished after it)",
                "Payroll #" + id + " (paid " + paid +
                    ") was finished after this one, so this one can't be deleted (only the latest "
                    "payroll can). Use Void & correct instead."};
    }
    // A funding file alone doesn't block. A file with no kind counts as a direct deposit, the
    // cautious reading.
    if (exists(conn,
               "SELECT 1 FROM ach_files WHERE run_id=? AND COALESCE(kind,'')<>'funding' LIMIT 1",
               {run_id}))
        return {"a direct deposit file was made for it",
                "A direct deposit file was made for this payroll, so money may already have been "
                "sent: it can't be deleted. Void it instead (and ask your bank about reversing "
                "the deposit)."};
    if (exists(conn, "SELECT 1 FROM acct_export_runs WHERE run_id=? LIMIT 1", {run_id}))
        return {"it was sent to your accountant",
                "This payroll was in an export for your accountant, so it can't be deleted. Void "
                "it instead: the next export then reverses it."};
    // Only an import that is applied blocks; one linked to the payroll with another status does
    // not.
    if (exists(conn, "SELECT 1 FROM time_imports WHERE run_id=? AND status='applied' LIMIT 1",
               {run_id}))
        return {"its hours came from a time clock file",
                "This payroll's hours came from a time clock file, so it can't be deleted. Use "
                "Void & correct instead."};
    // Two empty texts mean the payroll may be deleted; delete_final_run tests the second.
    return {"", ""};
}

std::string delete_final_block(db::Connection& conn, const db::Row& run) {
    return delete_final_why(conn, run).second;
}

// A check has gone out once it was written by hand or printed at least once, whatever its status
// now, so a voided one is still listed. Of the e-mails, only those logged as sent count.
GivenOut delete_given_out(db::Connection& conn, std::int64_t run_id) {
    GivenOut out;
    for (const auto& c :
         conn.query("SELECT check_number, payee, handwritten, print_count, status FROM checks "
                    "WHERE run_id=? AND (handwritten=1 OR print_count>0) ORDER BY check_number, id",
                    {run_id})) {
        // A handwritten check that was also printed is described as written by hand.
        const bool by_hand = c.integer("handwritten") == 1;
        out.checks.push_back({c.integer("check_number"), c.text("payee"), by_hand,
                              c.integer("print_count"), c.text("status"),
                              by_hand ? "written by hand" : "printed"});
    }
    // One entry per employee: the rows come by name, then oldest first, so the last row of an
    // employee is the latest e-mail.
    std::optional<db::Value> current;
    for (const auto& m :
         conn.query("SELECT l.employee_id, e.first_name, e.last_name, l.to_address, l.sent_at "
                    "FROM email_log l LEFT JOIN employees e ON e.id=l.employee_id "
                    "WHERE l.run_id=? AND l.status='sent' ORDER BY COALESCE(e.last_name,''), "
                    "COALESCE(e.first_name,''), l.employee_id, l.sent_at, l.id",
                    {run_id})) {
        GivenOutEmail mail{m.text("first_name") + " " + m.text("last_name"), m.text("to_address"),
                           local_time::from_utc(m.text("sent_at"))};
        // Comparing with the row before is enough because the order keeps an employee's rows
        // together. It goes by id, not name, so two people of the same name keep separate entries.
        // For one mailed on Monday and again on Tuesday, Tuesday's address and time replace
        // Monday's.
        if (current && *current == m["employee_id"])
            out.emails.back() = std::move(mail);
        else
            out.emails.push_back(std::move(mail));
        current = m["employee_id"];
    }
    out.any = !out.checks.empty() || !out.emails.empty();
    return out;
}

// Each refusal is thrown before the commit. In the result at most one of `retired` and
// `given_back` is filled; both stay empty when there were no checks or the numbers could not be
// handed back.
DeleteResult delete_final_run(db::Connection& conn, std::int64_t run_id, const std::string& reason,
                              bool given_out_ok, const std::string& backup_file,
                              const InsideWrite& check) {
    DeleteResult result;
    db::Row run;
    {
        // The write lock first: a payroll finished, exported or sent to the bank meanwhile is
        // seen by the rules below, and nothing else changes until the delete is committed.
        db::Transaction tx(conn);
        auto found = get_run(conn, run_id);
        if (!found)
            throw UserError(ONLY_FINISHED);
        run = *found;
        if (const std::string block = delete_final_block(conn, run); !block.empty())
            throw UserError(block);

        // Read under the lock as well, so a check printed after the page was shown still calls for
        // the reason and the tick.
        const GivenOut given = delete_given_out(conn, run_id);
        const std::string why = normalise_reason(reason);
        // The reason is tested in its normalised form, so blanks don't pass. If nothing went out
        // it may stay empty, and is then recorded so.
        if (given.any && why.empty())
            throw UserError(DELETE_REASON_NEEDED);
        if (given.any && !given_out_ok)
            throw UserError(std::string("Tick \"") + DELETE_GIVEN_OUT_TICK + "\" to delete it.");
        // The caller's own test runs after the rules and before the first write, so by throwing it
        // stops the delete with nothing changed.
        if (check)
            check(conn);

        const std::int64_t company_id = run.integer("company_id");
        const auto company = db::get_company(conn, company_id);
        std::vector<std::int64_t> numbers;
        // The ascending order matters: front() and back() are taken below as the lowest and
        // highest number.
        for (const auto& c : conn.query(
                 "SELECT check_number FROM checks WHERE run_id=? ORDER BY check_number", {run_id}))
            numbers.push_back(c.integer("check_number"));

        if (!numbers.empty() && given.any) {
            // Paper with these numbers is out there: the register keeps them, detached from the
            // payroll, so the series never hands them out again.
            const std::string void_reason =
                text::truncate("deleted with payroll #" + std::to_string(run_id) + ": " + why, 500);
            // One printed check or one sent e-mail retires all the payroll's numbers, unprinted
            // checks included. This must precede the DELETE, while run_id still finds the rows;
            // clearing run_id and line_id then unties them from what is deleted.
            tx.execute("UPDATE checks SET status='deleted', void_reason=?, "
                       "voided_at=CURRENT_TIMESTAMP, run_id=NULL, line_id=NULL WHERE run_id=?",
                       {void_reason, run_id});
            result.retired = numbers;
        } else if (!numbers.empty() && company) {
            const std::int64_t lowest = numbers.front();
            const std::int64_t highest = numbers.back();
            const std::int64_t next = whole((*company)["check_next_number"]);
            // Retired checks have a null run_id, which `run_id<>?` alone would pass over, so they
            // are asked for by name. With no other checks MAX still answers one row, holding null.
            const auto other =
                conn.query_one("SELECT MAX(check_number) AS m FROM checks WHERE company_id=? "
                               "AND (run_id IS NULL OR run_id<>?)",
                               {company_id, run_id});
            const bool others_below = !other || other->is_null("m") || other->integer("m") < lowest;
            // Numbers go back only when this payroll holds the end of the series. With checks 101
            // to 103, a next number of 104 and no other check above 100, the next becomes 101. If
            // the next is already 110, or another check has number 102, it stays, since going back
            // could give a number out twice.
            if (next == highest + 1 && others_below) {
                tx.execute("UPDATE companies SET check_next_number=? WHERE id=?",
                           {lowest, company_id});
                result.given_back = numbers;
            }
        }

        // Gathered before the payroll is deleted, with each employee once however many lines they
        // have.
        nlohmann::ordered_json employees = nlohmann::ordered_json::array();
        for (const auto& l : conn.query("SELECT DISTINCT employee_id FROM pay_lines WHERE run_id=? "
                                        "ORDER BY employee_id",
                                        {run_id}))
            employees.push_back(l.integer("employee_id"));
        // Only retired numbers are recorded; numbers given back are free for other checks and
        // aren't listed. A row already kept under the same unique key is replaced instead of
        // stopping the delete.
        tx.execute("INSERT OR REPLACE INTO deleted_payrolls (run_id, company_id, period_start, "
                   "period_end, pay_date, reason, check_numbers, backup_file, employees) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {run_id, company_id, run["period_start"], run["period_end"], run["pay_date"],
                    why, joined(result.retired), backup_file, stored_json::dumps(employees)});

        // Transfers that aren't void are kept and marked. Stripping removes the leading blank when
        // the note was empty, so payroll 12 gives just "Payroll #12 was deleted."
        for (const auto& f : conn.query("SELECT id, note FROM funding_transfers WHERE "
                                        "company_id=? AND run_id=? AND COALESCE(status,'')<>'void'",
                                        {company_id, run_id}))
            tx.execute("UPDATE funding_transfers SET note=? WHERE id=?",
                       {text::strip(f.text("note") + " Payroll #" + std::to_string(run_id) +
                                    " was deleted."),
                        f["id"]});

        // The status in the WHERE: a payroll voided since the rules were read is never deleted.
        if (tx.execute("DELETE FROM payroll_runs WHERE id=? AND status='final'", {run_id}) != 1)
            throw UserError(ONLY_FINISHED);
        // After the DELETE, so the recount of these weeks no longer finds the payroll, and before
        // the commit, so the two take effect together. Without a company row it is skipped.
        if (company)
            esta_recount_weeks(conn, *company, dates::parse_date(run.text("period_start")),
                               dates::parse_date(run.text("period_end")));
        tx.commit();
    }
    // Runs once the delete is committed, with the company and pay date from the copy, as the row
    // itself is gone.
    refresh_sick_size(conn, run.integer("company_id"), run.text("pay_date"));
    return result;
}

} // namespace tw::engine
