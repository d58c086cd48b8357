#include "engine/run/checks.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>

#include "core/cents.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "store/form_token.hpp"
#include "store/id_lists.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::engine {
namespace {

constexpr std::int64_t FIRST_CHECK_NUMBER = 1001;

const char* const NUMBER_HELP =
    "Enter the check number written on the check (a whole number from 1 to 99,999,999).";
const char* const ALREADY_VOID = "Check already void.";

std::string period_memo(const db::Row& run) {
    return "Payroll " + db::column_text(run, "period_start") + " to " +
           db::column_text(run, "period_end");
}

std::string payee_of(const db::Row& r) {
    return db::column_text(r, "first_name") + " " + db::column_text(r, "last_name");
}

// Takes the next printed number of the company and moves its series past it. A number anywhere
// in the register (printed, handwritten, void or retired) is passed over, so a printed check
// never shares its number with another check.
std::int64_t take_check_number(db::Transaction& tx, db::Connection& conn, std::int64_t company_id) {
    auto company =
        conn.query_one("SELECT check_next_number FROM companies WHERE id=?", {company_id});
    if (!company)
        throw std::invalid_argument("issue_check: no company " + std::to_string(company_id));
    const db::Value stored = (*company)["check_next_number"];
    const auto next = db::value_number(stored);
    // A series that was never set, or set to nothing sensible, starts where new companies do.
    std::int64_t number = next && std::isfinite(*next) && *next >= 1
                              ? static_cast<std::int64_t>(*next)
                              : FIRST_CHECK_NUMBER;
    while (conn.query_one("SELECT 1 FROM checks WHERE company_id=? AND check_number=? LIMIT 1",
                          {company_id, number}))
        ++number;
    // The caller's write transaction already holds the lock; the stored value is compared again
    // so a caller without one fails rather than hand out a number twice.
    if (tx.execute("UPDATE companies SET check_next_number=? WHERE id=? AND check_next_number IS ?",
                   {number + 1, company_id, stored}) != 1)
        throw db::DatabaseError("The company's next check number changed while it was taken.",
                                SQLITE_BUSY);
    return number;
}

} // namespace

std::int64_t issue_check(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                         const db::Row& line, const std::string& issue_date,
                         std::optional<std::int64_t> reprint_of, std::optional<std::string> memo) {
    // The number is read and moved under the write lock of the caller's transaction; outside one,
    // two payrolls finished at once could print the same number.
    if (!conn.in_transaction())
        throw std::logic_error("issue_check needs the caller's write transaction");
    db::Transaction tx(conn);
    const std::int64_t number = take_check_number(tx, conn, company_id);
    std::string memo_text = memo ? *memo : "";
    if (memo_text.empty()) {
        auto run = conn.query_one("SELECT period_start, period_end FROM payroll_runs WHERE id=?",
                                  {run_id});
        if (run)
            memo_text = period_memo(*run);
    }
    db::Value reprint = std::monostate{};
    if (reprint_of)
        reprint = *reprint_of;
    tx.execute("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
               "amount, payee, issue_date, memo, reprint_of) VALUES (?,?,?,?,?,?,?,?,?,?)",
               {company_id, run_id, line["id"], line["employee_id"], number,
                db::number_or_zero(line, "check_amount"), payee_of(line), issue_date, memo_text,
                reprint});
    const std::int64_t id = conn.last_insert_rowid();
    tx.commit();
    return id;
}

std::int64_t record_handwritten_check(db::Connection& conn, std::int64_t company_id,
                                      std::int64_t line_id, const std::string& check_number,
                                      const std::string& issue_date, const std::string& amount,
                                      const std::string& memo, bool allow_duplicate,
                                      const std::optional<std::string>& once_token) {
    // One write transaction from the first test to the insert, so two people recording the same
    // line at once can't both pass the "already recorded" test.
    db::Transaction tx(conn);
    // Each waiting line has a form of its own on one page, so the token is claimed per line.
    form_token::claim_or_throw(conn, "handwritten_check:" + std::to_string(line_id), once_token);
    auto line = conn.query_one(
        "SELECT pl.id, pl.run_id, pl.employee_id, pl.check_amount, r.status, r.company_id, "
        "r.period_start, r.period_end, e.first_name, e.last_name FROM pay_lines pl "
        "JOIN payroll_runs r ON r.id=pl.run_id LEFT JOIN employees e ON e.id=pl.employee_id "
        "WHERE pl.id=?",
        {line_id});
    if (!line || line->integer("company_id", -1) != company_id)
        throw UserError("Pay line not found.");
    if (line->text("status") != "final")
        throw UserError("Checks can only be recorded for finalized payrolls.");
    const double check_amount = db::number_or_zero(*line, "check_amount");
    if (check_amount <= 0)
        throw UserError("This employee is not paid by check in this payroll.");
    if (conn.query_one("SELECT 1 FROM checks WHERE line_id=? AND status='issued' LIMIT 1",
                       {line_id}))
        throw UserError("A check is already recorded for " + payee_of(*line) +
                        " in this payroll. Void it first to replace it.");
    const auto number = money::read_check_number(check_number);
    if (!number)
        throw CheckBoxRefused("check_number", NUMBER_HELP);
    // A blank amount is the check's net pay, the amount the form shows; one typed is read as
    // every box of dollars is and must equal it.
    const bool blank_amount = amount.size() <= 400 && text::strip(amount).empty();
    if (!blank_amount) {
        const auto typed =
            cents::read_box(amount, {.label = "The check amount", .max = money::LARGEST_CHECK});
        if (!typed)
            throw CheckBoxRefused("amount", typed.sentence);
        if (std::fabs(*typed.value - money::r2(check_amount)) > 0.004)
            throw CheckBoxRefused("amount", "The check amount must equal the net pay of " +
                                                money::dollars(check_amount) +
                                                ". If the amount is wrong, void and correct the "
                                                "payroll instead of writing a different amount.");
    }
    const auto day = dates::read_typed(issue_date);
    if (!day)
        throw CheckBoxRefused("issue_date", dates::typed_refusal("Check date", issue_date));
    const std::string date = dates::iso(*day);
    if (!allow_duplicate) {
        auto same = conn.query_one("SELECT payee, issue_date, amount, status FROM checks WHERE "
                                   "company_id=? AND check_number=? ORDER BY id DESC LIMIT 1",
                                   {company_id, *number});
        if (same)
            throw DuplicateCheckNumber(
                "Check #" + std::to_string(*number) + " is already in the check register (" +
                db::column_text(*same, "payee") + ", " + db::column_text(*same, "issue_date") +
                ", " + money::dollars(db::number_or_zero(*same, "amount")) + ", " +
                db::column_text(*same, "status") + ").");
    }
    auto voided = conn.query_one(
        "SELECT id FROM checks WHERE line_id=? AND status='void' ORDER BY id DESC LIMIT 1",
        {line_id});
    db::Value reprint_of = std::monostate{};
    if (voided)
        reprint_of = (*voided)["id"];
    std::string memo_text = text::strip(memo);
    if (memo_text.empty())
        memo_text = period_memo(*line);
    tx.execute("INSERT INTO checks (company_id, run_id, line_id, employee_id, check_number, "
               "amount, payee, handwritten, issue_date, memo, reprint_of) "
               "VALUES (?,?,?,?,?,?,?,1,?,?,?)",
               {company_id, (*line)["run_id"], line_id, (*line)["employee_id"], *number,
                check_amount, payee_of(*line), date, memo_text, reprint_of});
    const std::int64_t id = conn.last_insert_rowid();
    tx.commit();
    return id;
}

std::vector<PendingLine> handwritten_pending(db::Connection& conn, std::int64_t company_id,
                                             std::optional<std::int64_t> run_id) {
    std::string sql =
        "SELECT pl.*, r.pay_date, r.period_start, r.period_end, e.first_name, e.last_name "
        "FROM pay_lines pl JOIN payroll_runs r ON r.id=pl.run_id "
        "JOIN employees e ON e.id=pl.employee_id "
        "WHERE r.company_id=? AND r.status='final' "
        "AND COALESCE(NULLIF(r.run_type, ''), 'regular')<>'imported' AND pl.check_amount>0 "
        "AND NOT EXISTS (SELECT 1 FROM checks c WHERE c.line_id=pl.id AND c.status='issued')";
    db::Params params{company_id};
    if (run_id) {
        sql += " AND r.id=?";
        params.emplace_back(*run_id);
    }
    sql += " ORDER BY r.pay_date, r.id, e.last_name, e.first_name";

    std::vector<PendingLine> out;
    std::vector<std::int64_t> ids;
    std::map<std::int64_t, std::size_t> at;
    for (auto& row : conn.query(sql, params)) {
        PendingLine p;
        p.row = row;
        p.detail = line_detail(row);
        const std::int64_t id = row.integer("id");
        at[id] = out.size();
        ids.push_back(id);
        out.push_back(std::move(p));
    }
    // Each line's latest void check, read for all the lines at once (ordered by id, so the last
    // one read for a line is its latest).
    db::for_id_chunks(conn,
                      "SELECT * FROM checks WHERE status='void' AND line_id IN (%IDS%) ORDER BY id",
                      ids, {}, {}, [&](db::Row& c) {
                          auto found = at.find(c.integer("line_id"));
                          if (found != at.end())
                              out[found->second].voided_check = c;
                      });
    return out;
}

std::optional<std::int64_t> last_handwritten_check(db::Connection& conn, std::int64_t company_id) {
    auto row = conn.query_one("SELECT check_number FROM checks WHERE company_id=? AND "
                              "handwritten=1 ORDER BY id DESC LIMIT 1",
                              {company_id});
    if (!row || row->is_null("check_number"))
        return std::nullopt;
    return row->integer("check_number");
}

namespace {

// Voids the check when it is still issued; refuses one already void or retired with a deleted
// payroll (voiding that would free its number for the printed series again).
void void_issued(db::Transaction& tx, db::Connection& conn, std::int64_t check_id,
                 const std::string& reason) {
    if (tx.execute("UPDATE checks SET status='void', void_reason=?, voided_at=CURRENT_TIMESTAMP "
                   "WHERE id=? AND status='issued'",
                   {reason, check_id}) == 1)
        return;
    if (!conn.query_one("SELECT 1 FROM checks WHERE id=?", {check_id}))
        throw UserError("Check not found.");
    throw UserError(ALREADY_VOID);
}

} // namespace

void void_check(db::Connection& conn, std::int64_t check_id, const std::string& reason) {
    db::Transaction tx(conn);
    void_issued(tx, conn, check_id, reason);
    tx.commit();
}

std::int64_t reprint_check(db::Connection& conn, std::int64_t check_id, const std::string& reason) {
    // The void and its replacement are one step: a failure leaves the old check issued rather
    // than void with nothing in its place.
    db::Transaction tx(conn);
    auto old = conn.query_one("SELECT * FROM checks WHERE id=?", {check_id});
    if (!old)
        throw UserError("Check not found.");
    if (old->text("status") != "issued")
        throw UserError(ALREADY_VOID);
    if (old->integer("handwritten") != 0)
        throw UserError(
            "Handwritten checks are replaced by voiding them and recording the new check.");
    void_issued(tx, conn, check_id, reason);
    auto line = conn.query_one(
        "SELECT pl.id, pl.employee_id, pl.check_amount, e.first_name, e.last_name "
        "FROM pay_lines pl JOIN employees e ON e.id=pl.employee_id WHERE pl.id=? AND pl.run_id=?",
        {(*old)["line_id"], (*old)["run_id"]});
    if (!line)
        throw UserError("Pay line not found.");
    const std::int64_t id =
        issue_check(conn, old->integer("company_id"), old->integer("run_id"), *line,
                    db::column_text(*old, "issue_date"), check_id, db::column_text(*old, "memo"));
    tx.commit();
    return id;
}

} // namespace tw::engine
