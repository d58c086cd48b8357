/*
 * Works out how much a payroll needs moved into the payroll account, and keeps the record of the
 * check that moves it. A check is recorded only for a final payroll that has no active record; to
 * replace one, it must first be voided with a reason, and the voided row stays in the history.
 * Both changes run in a transaction on `funding_transfers`, checking first and writing second, and
 * repeat the key conditions in the SQL itself. The audit entry is written after that transaction
 * has ended.
 */
#include "output/funding.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/imported.hpp"
#include "engine/run_lifecycle.hpp"
#include "output/cashneed.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::funding {

namespace {

const char* const PREPRINTED =
    "Your check paper already has the payroll account's numbers printed on it, so a funding check "
    "printed on it would be drawn on the payroll account itself. Write the funding check from "
    "your general checkbook and record it here.";

const char* const MICR_NEEDS_NUMBERS =
    "Fill in “General account routing number” and “General account number”: your checks print "
    "the MICR line, and a funding check must carry the general account's numbers.";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Runs of white space become single blanks; none at either end.
std::string single_spaced(const std::string& typed) {
    // A gap is only remembered when seen and written when the next character arrives, so blanks at
    // the end are dropped and those at the start are skipped because `out` is still empty.
    std::string out;
    bool gap = false;
    for (char c : typed) {
        if (is_space(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty())
            out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

// A missing column is false. A value that reads as a number is judged by being nonzero; otherwise
// the words "false", "no" and "off", in any case, and empty text are false and other text is true.
bool truthy(const db::Row& row, const char* column) {
    if (!row.has(column))
        return false;
    const auto v = db::value_number(row[column]);
    if (v)
        return *v != 0.0;
    const std::string t = text::lower(text::strip(db::column_text(row, column)));
    return !t.empty() && t != "0" && t != "false" && t != "no" && t != "off";
}

// "MM/DD/YYYY" of a date; any other text unchanged.
std::string mdy(const std::string& value) {
    if (!dates::read_date(value))
        return value;
    // The slices count on the year standing first, as in 2025-03-07, which gives 03/07/2025.
    return value.substr(5, 2) + "/" + value.substr(8, 2) + "/" + value.substr(0, 4);
}

std::string record_date(const db::Row& r) {
    std::string date = db::column_text(r, "issue_date");
    // A record without an issue date shows the day it was created, which is the first ten
    // characters of the timestamp.
    if (date.empty())
        date = db::column_text(r, "created_at").substr(0, 10);
    return mdy(date);
}

// A whole number above 0, or nothing.
std::optional<std::int64_t> whole_number(const std::string& typed) {
    const std::string t = text::strip(typed);
    if (t.empty())
        return std::nullopt;
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole text must be used up, so "12a" is refused, as are a number too large for 64 bits,
    // 0 and negatives. "0012" is accepted as 12.
    if (ec != std::errc() || end != t.data() + t.size() || n <= 0)
        return std::nullopt;
    return n;
}

// The key "other" is not in the list, so `record_check` takes it, like an unknown key, to mean a
// typed amount.
bool is_basis(const std::string& key) {
    for (const auto& [k, label] : BASES())
        if (k == key)
            return true;
    return false;
}

// A null status counts as active. Without COALESCE the comparison with null would not be true, and
// such a row would be passed over.
const char* const ACTIVE_SELECT =
    "SELECT * FROM funding_transfers WHERE company_id=? AND run_id=? AND "
    "COALESCE(status,'')<>'void' ORDER BY id DESC LIMIT 1";

[[noreturn]] void refuse_active(const db::Row& record) {
    throw UserError(describe(record) + ". Void it first (with a reason) to replace it.");
}

// The entry is filed under the payroll, not the funding record, so it belongs to the payroll's own
// history. It is set to commit, which is why both callers wait until their own transaction is
// closed.
void write_history(db::Connection& conn, std::int64_t company_id, std::int64_t run_id,
                   const std::string& note) {
    audit::Entry e;
    e.company_id = company_id;
    e.entity = "payroll";
    e.entity_id = run_id;
    e.note = note;
    e.commit = true;
    audit::log(conn, "funding", e);
}

} // namespace

// The keys are what gets stored as a record's basis and must match those of `amounts`; the labels
// are for display.
const std::vector<std::pair<std::string, std::string>>& BASES() {
    static const std::vector<std::pair<std::string, std::string>> bases = {
        {"payday", "Payday total"},
        {"payday_taxes", "Payday total plus taxes"},
        {"everything", "Everything paid from the payroll account"},
    };
    return bases;
}

// A stored choice that is empty or no longer in the list falls back to the payday total.
std::string default_basis(const db::Row& company) {
    const std::string chosen = db::column_text(company, "fund_default");
    return is_basis(chosen) ? chosen : "payday";
}

// The three keys are present even when the payroll isn't found; they are then 0.
std::map<std::string, double> amounts(db::Connection& conn, std::int64_t run_id) {
    std::map<std::string, double> out = {
        {"payday", 0.0}, {"payday_taxes", 0.0}, {"everything", 0.0}};
    const auto run = engine::get_run(conn, run_id);
    if (!run)
        return out;
    const auto company = db::get_company(conn, run->integer("company_id"));
    const auto cash = cashneed::build(conn, company ? *company : db::Row(), *run);
    double taxes = 0.0;
    // Taxes are added up from the cash-need rows. With 5,000 for payday, 1,200 in tax rows and a
    // total of 6,500, the three amounts are 5,000, 6,200 and 6,500.
    for (const auto& row : cash.rows)
        if (row.group == "tax")
            taxes += row.amount;
    out["payday"] = money::r2(cash.payday_total);
    // The sum is rounded once, after adding, so rounding the parts can't put it a cent off.
    out["payday_taxes"] = money::r2(cash.payday_total + taxes);
    out["everything"] = money::r2(cash.total);
    return out;
}

std::optional<db::Row> active(db::Connection& conn, std::int64_t company_id, std::int64_t run_id) {
    return conn.query_one(ACTIVE_SELECT, {company_id, run_id});
}

db::Rows history(db::Connection& conn, std::int64_t company_id, std::int64_t run_id) {
    return conn.query("SELECT * FROM funding_transfers WHERE company_id=? AND run_id=? ORDER BY "
                      "id DESC",
                      {company_id, run_id});
}

std::string money_text(double amount) {
    return text::group_thousands(money::format_cents(amount));
}

// The text serves the refusal message and the audit notes as well, and they go on after it, so it
// has no full stop. Any method other than "file" is worded as a check, handwritten ones included;
// no record gives an empty string.
std::string describe(const std::optional<db::Row>& record) {
    if (!record)
        return "";
    const db::Row& r = *record;
    const std::string amount = money_text(db::number_or_zero(r, "amount"));
    if (db::column_text(r, "method") == "file")
        return fmt::format("Funded by transfer file on {} for ${}", record_date(r), amount);
    return fmt::format("Funded by check #{} on {} for ${}", db::column_text(r, "check_number"),
                       record_date(r), amount);
}

// An empty string means printing is allowed. `record_check` asks this only for checks that are to
// be printed.
std::string print_refused(const db::Row& company) {
    return truthy(company, "check_preprinted") ? PREPRINTED : "";
}

std::vector<std::string> check_problems(const db::Row& company) {
    // Both numbers are needed, so one empty field is enough for the message. Preprinted paper is
    // left out because `print_refused` already turns it down.
    if (truthy(company, "check_micr_enabled") && !truthy(company, "check_preprinted") &&
        (text::strip(db::column_text(company, "fund_gen_routing")).empty() ||
         text::strip(db::column_text(company, "fund_gen_account")).empty()))
        return {MICR_NEEDS_NUMBERS};
    return {};
}

std::optional<double> read_amount(const std::string& typed) {
    std::string t;
    // Commas and dollar signs are dropped wherever they stand, so "$1,234.50" reads as 1234.5. The
    // second strip removes a blank left behind the dollar sign, as in "$ 50", which the parser
    // would not accept.
    for (char c : text::strip(typed))
        if (c != ',' && c != '$')
            t += c;
    t = text::strip(t);
    if (t.empty() || t[0] == '+')
        return std::nullopt;
    double x = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    // Text left over, as in "50 dollars", refuses the whole amount. The parser accepts "inf" and
    // "nan", hence the finite test. A negative amount gets through here and is turned down by
    // `record_check`.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(x))
        return std::nullopt;
    return money::r2(x);
}

std::int64_t record_check(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                          const std::string& number, const std::string& date,
                          const std::string& basis, const std::string& typed_amount,
                          bool handwritten) {
    // The company comes from the caller's row, and the payroll must belong to it; one from another
    // company gets the same answer as one that doesn't exist.
    const std::int64_t company_id = company.integer("id");
    std::int64_t new_id = 0;
    std::string note;
    {
        // The write lock is held from the first read, so no other writer can fund this payroll
        // or take this check number between the checks and the insert.
        db::Transaction tx(conn);
        const auto run = engine::get_run(conn, run_id);
        if (!run || run->integer("company_id") != company_id)
            throw UserError("Payroll not found.");
        if (db::column_text(*run, "status") != "final")
            throw UserError("Finalize the payroll first; then fund the payroll account for it.");
        if (imported::is_imported(*run))
            throw UserError(
                "This payroll was paid by your old payroll program, so there is nothing to fund.");
        // A handwritten check uses no check paper of the payroll account, so preprinted paper is
        // no obstacle to recording it.
        if (!handwritten)
            if (const std::string why = print_refused(company); !why.empty())
                throw UserError(why);
        if (const auto current = active(conn, company_id, run_id))
            refuse_active(*current);
        const auto check_no = whole_number(number);
        if (!check_no)
            throw UserError(
                "Type the check number from your general account's checkbook (a whole number).");
        const std::string day = text::strip(date);
        if (!dates::read_date(day))
            throw UserError("Enter the check date.");
        std::string chosen = basis;
        double amount = 0.0;
        // For a known basis the amount is worked out here, inside the transaction, and the typed
        // one is ignored, so the record agrees with the payroll as it stands now.
        if (is_basis(chosen)) {
            amount = amounts(conn, run_id)[chosen];
        } else {
            chosen = "other";
            const auto typed = read_amount(typed_amount);
            // The amount is already rounded to cents, so a typed 0.004 has become 0 and is
            // refused.
            if (!typed || *typed <= 0.0 || money::is_zero(*typed))
                throw UserError("Type the amount to move (more than $0.00).");
            amount = *typed;
        }
        // Void records count too: a number once used for a check stays used. Printed and
        // handwritten checks share one series, while transfer files are left out.
        if (const auto used = conn.query_one(
                "SELECT * FROM funding_transfers WHERE company_id=? AND check_number=? AND "
                "method IN ('check','handwritten') ORDER BY id LIMIT 1",
                {company_id, *check_no}))
            throw UserError(fmt::format(
                "General account check #{} is already recorded (payroll #{}, {}, ${}{}). Check "
                "the number.",
                *check_no, db::column_text(*used, "run_id"),
                mdy(db::column_text(*used, "issue_date")),
                money_text(db::number_or_zero(*used, "amount")),
                db::column_text(*used, "status") == "void" ? ", void" : ""));
        std::string payee = text::strip(db::column_text(company, "fund_pay_name"));
        if (payee.empty())
            payee = db::column_text(company, "name") + " payroll account";

        // The insert asks again that the payroll is final and has no active record, and the
        // unique index on active records stops a writer that got past both.
        int added = 0;
        // A clash with the unique index is treated like an insert that added no row, so both end
        // in the same explanation below.
        try {
            added = tx.execute(
                "INSERT INTO funding_transfers (company_id, run_id, method, check_number, "
                "issue_date, amount, basis, payee, status) SELECT ?, ?, ?, ?, ?, ?, ?, ?, "
                "'issued' WHERE EXISTS (SELECT 1 FROM payroll_runs WHERE id=? AND company_id=? "
                "AND status='final') AND NOT EXISTS (SELECT 1 FROM funding_transfers WHERE "
                "run_id=? AND COALESCE(status,'')<>'void')",
                {company_id, run_id, handwritten ? "handwritten" : "check", *check_no, day, amount,
                 chosen, payee, run_id, company_id, run_id});
        } catch (const db::IntegrityError&) {
            added = 0;
        }
        if (added != 1) {
            tx.rollback();
            // After the rollback the table is read again to tell the two causes apart: an active
            // record is named in the message; without one, the payroll is taken to be no longer
            // final.
            if (const auto current = active(conn, company_id, run_id))
                refuse_active(*current);
            throw UserError("Finalize the payroll first; then fund the payroll account for it.");
        }
        // This must be read before anything else is inserted on the connection; the audit entry
        // later could replace the value.
        new_id = conn.last_insert_rowid();
        tx.commit();
        // The row is read back, so the note describes what was stored, including the date as
        // `describe` prints it.
        note = fmt::format(
            "Payroll #{}: {} recorded", run_id,
            describe(conn.query_one("SELECT * FROM funding_transfers WHERE id=?", {new_id})));
    }
    write_history(conn, company_id, run_id, note);
    return new_id;
}

void void_record(db::Connection& conn, std::int64_t company_id, std::int64_t funding_id,
                 const std::string& reason) {
    // The reason is tidied before the test, so one made only of blanks or line breaks counts as
    // empty.
    const std::string why = single_spaced(reason);
    if (why.empty())
        throw UserError("Type the reason for voiding it.");
    std::string note;
    std::int64_t run_id = 0;
    {
        db::Transaction tx(conn);
        const auto record =
            conn.query_one("SELECT * FROM funding_transfers WHERE id=? AND company_id=?",
                           {funding_id, company_id});
        if (!record)
            throw UserError("Not found.");
        if (db::column_text(*record, "status") == "void")
            throw UserError("It is already void.");
        // The status is tested again in the update, so a record can be voided once only and its
        // first reason and time are never overwritten. The stored reason is cut to 500; the audit
        // note below gets it whole.
        const int changed = tx.execute("UPDATE funding_transfers SET status='void', void_reason=?, "
                                       "voided_at=CURRENT_TIMESTAMP WHERE id=? AND company_id=? "
                                       "AND COALESCE(status,'')<>'void'",
                                       {text::truncate(why, 500), funding_id, company_id});
        if (changed != 1)
            throw UserError("It is already void.");
        tx.commit();
        // The payroll's number is taken from the record, since the caller gives only the funding
        // id, and kept outside the block for the audit entry.
        run_id = record->integer("run_id");
        note = fmt::format("Payroll #{}: {} voided: {}", db::column_text(*record, "run_id"),
                           describe(record), why);
    }
    write_history(conn, company_id, run_id, note);
}

} // namespace tw::funding
