#include "output/payroll/funding.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/cents.hpp"
#include "core/comma_rule.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/prior/imported.hpp"
#include "output/ach/bank_files.hpp"
#include "output/payroll/cashneed.hpp"
#include "output/payroll/documents.hpp"
#include "output/taxpay/taxpay.hpp"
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

std::string record_date(const db::Row& r) {
    std::string date = db::column_text(r, "issue_date");
    if (date.empty())
        date = db::column_text(r, "created_at").substr(0, 10);
    return dates::us(date);
}

bool is_basis(const std::string& key) {
    for (const auto& [k, label] : BASES())
        if (k == key)
            return true;
    return false;
}

const char* const ACTIVE_SELECT =
    "SELECT * FROM funding_transfers WHERE company_id=? AND run_id=? AND "
    "COALESCE(status,'')<>'void' ORDER BY id DESC LIMIT 1";

[[noreturn]] void refuse_active(const db::Row& record) {
    throw UserError(describe(record) + ". Void it first (with a reason) to replace it.");
}

// The transfer's change-history row, written in the caller's transaction so it is committed
// with the change (a failing write never fails the change).
void write_history(db::Connection& conn, std::int64_t company_id, std::int64_t funding_id,
                   const std::string& note) {
    audit::Entry e;
    e.company_id = company_id;
    e.entity = "funding";
    e.entity_id = funding_id;
    e.note = note;
    audit::log(conn, "funding", e);
}

// The payroll as the funding operations need it; refuses one of another company, one not
// finished and one paid by the old program. Call inside the write transaction.
db::Row fundable_run(db::Connection& conn, std::int64_t company_id, std::int64_t run_id) {
    const auto run = engine::get_run(conn, run_id);
    if (!run || run->integer("company_id") != company_id)
        throw UserError("Payroll not found.");
    if (db::column_text(*run, "status") != "final")
        throw UserError("Finalize the payroll first; then fund the payroll account for it.");
    if (imported::is_imported(*run))
        throw UserError(
            "This payroll was paid by your old payroll program, so there is nothing to fund.");
    return *run;
}

// The sentences one after another, as a flash would say them.

// (amount, basis): a computed basis's figure, or the typed amount with basis "other"; none, with
// the sentence beside the amount box, when the typed amount can't be read. An amount typed
// beside a figure of the payroll chosen is read too, so nothing typed is dropped unread.
std::optional<std::pair<double, std::string>>
chosen_amount(db::Connection& conn, std::int64_t run_id, const std::string& basis,
              const std::string& typed_amount, std::vector<BoxRefusal>& refused) {
    const bool blank = typed_amount.size() <= 400 && text::strip(typed_amount).empty();
    if (is_basis(basis) && blank)
        return std::pair{amounts(conn, run_id)[basis], basis};
    if (blank) {
        refused.push_back({Box::amount, "Type the amount to move (more than $0.00)."});
        return std::nullopt;
    }
    // Read as every box of dollars is: each refusal says what is wrong with what was typed.
    const auto typed = cents::read_box(typed_amount, {.label = "The amount",
                                                      .max = money::LARGEST_CHECK,
                                                      .min = 0,
                                                      .above_min = true,
                                                      .minus = true});
    if (!typed) {
        refused.push_back({Box::amount, typed.sentence});
        return std::nullopt;
    }
    if (is_basis(basis))
        return std::pair{amounts(conn, run_id)[basis], basis};
    return std::pair{*typed.value, std::string("other")};
}

// The insert asks again that the payroll is final and has no active record, and the unique
// index on active records stops a writer that got past both; false when it added nothing.
bool insert_record(db::Transaction& tx, const db::Params& values, std::int64_t run_id,
                   std::int64_t company_id, const std::string& columns,
                   const std::string& placeholders) {
    db::Params params = values;
    params.insert(params.end(), {run_id, company_id, run_id});
    try {
        return tx.execute("INSERT INTO funding_transfers (" + columns + ") SELECT " + placeholders +
                              " WHERE EXISTS (SELECT 1 FROM payroll_runs WHERE id=? AND "
                              "company_id=? AND status='final') AND NOT EXISTS (SELECT 1 FROM "
                              "funding_transfers WHERE run_id=? AND COALESCE(status,'')<>'void')",
                          params) == 1;
    } catch (const db::IntegrityError&) {
        return false;
    }
}

// After a refused insert: the record that got there first, else the payroll that stopped being
// final.
[[noreturn]] void refuse_lost_insert(db::Transaction& tx, db::Connection& conn,
                                     std::int64_t company_id, std::int64_t run_id) {
    tx.rollback();
    if (const auto current = active(conn, company_id, run_id))
        refuse_active(*current);
    throw UserError("Finalize the payroll first; then fund the payroll account for it.");
}

// An account number as the change history may show it: as a file writes it, its last 4
// characters.
std::string masked(const std::string& account) {
    return nacha::mask(nacha::dfi_account(account));
}

std::string basis_label(const std::string& key) {
    for (const auto& [k, label] : BASES())
        if (k == key)
            return label;
    return "Another amount";
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& BASES() {
    static const std::vector<std::pair<std::string, std::string>> bases = {
        {"payday", "Payday total"},
        {"payday_taxes", "Payday total plus taxes"},
        {"everything", "Everything paid from the payroll account"},
    };
    return bases;
}

std::string default_basis(const db::Row& company) {
    const std::string chosen = db::column_text(company, "fund_default");
    return is_basis(chosen) ? chosen : "payday";
}

std::map<std::string, double> amounts(db::Connection& conn, std::int64_t run_id) {
    std::map<std::string, double> out = {
        {"payday", 0.0}, {"payday_taxes", 0.0}, {"everything", 0.0}};
    const auto run = engine::get_run(conn, run_id);
    if (!run)
        return out;
    // The amounts alone: the funding needs no due dates.
    const auto cash = cashneed::totals(conn, *run);
    out["payday"] = money::r2(cash.payday);
    out["payday_taxes"] = money::r2(cash.payday + cash.taxes);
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

std::string describe(const std::optional<db::Row>& record) {
    if (!record)
        return "";
    const db::Row& r = *record;
    const std::string amount = money::dollars(db::number_or_zero(r, "amount"));
    if (db::column_text(r, "method") == "file")
        return fmt::format("Funded by transfer file on {} for {}", record_date(r), amount);
    return fmt::format("Funded by check #{} on {} for {}", db::column_text(r, "check_number"),
                       record_date(r), amount);
}

std::string print_refused(const db::Row& company) {
    return db::setting_on(company, "check_preprinted") ? PREPRINTED : "";
}

std::vector<std::string> check_problems(const db::Row& company) {
    if (db::setting_on(company, "check_micr_enabled") &&
        !db::setting_on(company, "check_preprinted") &&
        (text::strip(db::column_text(company, "fund_gen_routing")).empty() ||
         text::strip(db::column_text(company, "fund_gen_account")).empty()))
        return {MICR_NEEDS_NUMBERS};
    return {};
}

checks::Stock check_stock(const db::Row& company) {
    checks::Stock stock = checks::stock_of(company);
    const std::string name = text::strip(db::column_text(company, "fund_gen_name"));
    if (!name.empty())
        stock.name = name;
    stock.bank = text::strip(db::column_text(company, "fund_gen_bank"));
    // The paychecks' bank address and fractional routing number are the payroll bank's: the
    // general account's are not kept, so none is printed.
    stock.bank_address.clear();
    stock.fraction.clear();
    // the MICR line draws on the general account, never on the payroll account
    stock.routing = db::column_text(company, "fund_gen_routing");
    stock.account = db::column_text(company, "fund_gen_account");
    return stock;
}

std::string check_pdf(db::Connection& conn, const db::Row& company, std::int64_t funding_id,
                      pdf::DateStyle dates) {
    const std::int64_t company_id = company.integer("id");
    // A void record is not drawn again: a fresh copy of a voided check would be a second live
    // check for money the records say it no longer moves.
    const auto record =
        conn.query_one("SELECT * FROM funding_transfers WHERE id=? AND company_id=? AND "
                       "method='check' AND COALESCE(status,'')<>'void'",
                       {funding_id, company_id});
    if (!record)
        throw NotFound();
    if (const std::string why = print_refused(company); !why.empty())
        throw PrintRefused(why);

    checks::Check ck;
    ck.number = record->integer("check_number");
    ck.date = db::column_text(*record, "issue_date");
    ck.payee = db::column_text(*record, "payee");
    ck.amount = money::r2(db::number_or_zero(*record, "amount"));
    const std::string run_id = db::column_text(*record, "run_id");
    const auto run = conn.query_one("SELECT pay_date FROM payroll_runs WHERE id=? AND company_id=?",
                                    {(*record)["run_id"], company_id});
    ck.memo = fmt::format("Fund payroll #{}{}", run_id,
                          run ? ", pay date " + dates::us(db::column_text(*run, "pay_date")) : "");
    std::string bytes = checks::checks_pdf(check_stock(company), {ck}, {}, "No checks.",
                                           db::number_or_zero(company, "is_demo") != 0.0, dates);

    // Counted only once the PDF exists, in its own write so no other print is lost.
    db::Transaction tx(conn);
    if (tx.execute("UPDATE funding_transfers SET print_count = COALESCE(print_count, 0) + 1 WHERE "
                   "id=? AND company_id=? AND method='check' AND COALESCE(status,'')<>'void'",
                   {funding_id, company_id}) != 1)
        throw NotFound();
    tx.commit();
    return bytes;
}

std::int64_t record_check(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                          const std::string& number, const std::string& date,
                          const std::string& basis, const std::string& typed_amount,
                          bool handwritten) {
    const std::int64_t company_id = company.integer("id");
    std::int64_t new_id = 0;
    {
        // The write lock is held from the first read, so no other writer can fund this payroll
        // or take this check number between the checks and the insert.
        db::Transaction tx(conn);
        const db::Row run = fundable_run(conn, company_id, run_id);
        if (!handwritten)
            if (const std::string why = print_refused(company); !why.empty())
                throw UserError(why);
        if (const auto current = active(conn, company_id, run_id))
            refuse_active(*current);
        // Every box is read before any is refused, so each refused box gets its sentence.
        std::vector<BoxRefusal> refused;
        const auto check_no = money::read_check_number(number);
        if (!check_no)
            refused.push_back({Box::check_number,
                               "Type the check number from your general account's checkbook (a "
                               "whole number from 1 to 99,999,999)."});
        else if (const auto used = conn.query_one(
                     "SELECT * FROM funding_transfers WHERE company_id=? AND check_number=? AND "
                     "method IN ('check','handwritten') ORDER BY id LIMIT 1",
                     {company_id, *check_no}))
            refused.push_back(
                {Box::check_number,
                 fmt::format("General account check #{} is already recorded (payroll #{}, {}, "
                             "{}{}). Check the number.",
                             *check_no, db::column_text(*used, "run_id"),
                             dates::us(db::column_text(*used, "issue_date")),
                             money::dollars(db::number_or_zero(*used, "amount")),
                             db::column_text(*used, "status") == "void" ? ", void" : "")});
        const auto typed_day = dates::read_typed(date);
        if (!typed_day)
            refused.push_back({Box::date, dates::typed_refusal("Check date", date)});
        const auto chosen_read = chosen_amount(conn, run_id, basis, typed_amount, refused);
        if (!refused.empty())
            throw BoxesRefused(std::move(refused));
        const std::string day = dates::iso(*typed_day);
        const auto& [amount, chosen] = *chosen_read;
        std::string payee = text::strip(db::column_text(company, "fund_pay_name"));
        if (payee.empty())
            payee = db::column_text(company, "name") + " payroll account";

        if (!insert_record(tx,
                           {company_id, run_id, handwritten ? "handwritten" : "check", *check_no,
                            day, amount, chosen, payee},
                           run_id, company_id,
                           "company_id, run_id, method, check_number, issue_date, amount, basis, "
                           "payee, status",
                           "?, ?, ?, ?, ?, ?, ?, ?, 'issued'"))
            refuse_lost_insert(tx, conn, company_id, run_id);
        new_id = conn.last_insert_rowid();
        write_history(conn, company_id, new_id,
                      fmt::format("Payroll #{} (paid {}): funding check #{} from the general "
                                  "account {}, {}, {} ({}), to {}",
                                  run_id, dates::us(db::column_text(run, "pay_date")), *check_no,
                                  handwritten ? "written by hand and recorded" : "printed",
                                  dates::us(day), money::dollars(amount), basis_label(chosen),
                                  payee));
        tx.commit();
    }
    return new_id;
}

TransferFile make_file(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                       const std::string& basis, const std::string& typed_amount,
                       const std::optional<std::string>& now) {
    const std::int64_t company_id = company.integer("id");
    const std::string stamp = now ? *now : local_time::now("%Y-%m-%d %H:%M");
    TransferFile out;
    std::string pay_date;
    {
        // One write transaction from the first check to the recorded transfer, so two requests
        // can't both make a file for the payroll.
        db::Transaction tx(conn);
        const db::Row run = fundable_run(conn, company_id, run_id);
        if (!db::setting_on(company, "fund_by_file"))
            throw UserError("Tick “Fund the payroll account by bank file” in Company Setup > "
                            "Funding the payroll account first.");
        if (const auto current = active(conn, company_id, run_id))
            refuse_active(*current);
        std::vector<BoxRefusal> refused;
        const auto chosen_read = chosen_amount(conn, run_id, basis, typed_amount, refused);
        if (!chosen_read)
            throw BoxesRefused(std::move(refused));
        const auto& [amount, chosen] = *chosen_read;

        // The first banking day after today.
        const dates::Date today = dates::parse_date(stamp.substr(0, 10));
        out.settles = dates::iso(taxpay::next_bank_day(today + std::chrono::days(1),
                                                       taxpay::facts(conn).at("extra_holidays")));
        const std::int64_t cents = nacha::_cents(money::r2(amount));
        // counted in this transaction, which also stores the file: the day's files take the
        // modifiers in turn
        const char modifier = nacha::next_file_id_modifier(conn, company_id, stamp.substr(0, 10));
        const nacha::Built built = nacha::build_funding_file(
            company, cents, out.settles, stamp, modifier, fmt::format("PAYROLL {}", run_id));

        pay_date = db::column_text(run, "pay_date");
        std::string compact;
        for (char c : pay_date)
            if (c != '-')
                compact += c;
        out.file_name = fmt::format("FUND_{}_run{}_{}.txt", company_id, run_id, compact);
        out.ach_file_id = services::store_bank_file(tx, conn, company_id, run_id, "funding",
                                                    out.file_name, built);
        // the payee of a transfer is the payroll account's name as stored
        if (!insert_record(tx,
                           {company_id, run_id, out.settles, amount, chosen,
                            db::column_text(company, "fund_pay_name"), out.ach_file_id},
                           run_id, company_id,
                           "company_id, run_id, method, issue_date, amount, basis, payee, "
                           "ach_file_id, status",
                           "?, ?, 'file', ?, ?, ?, ?, ?, 'issued'"))
            refuse_lost_insert(tx, conn, company_id, run_id);
        out.funding_id = conn.last_insert_rowid();
        out.text = built.text;
        out.total_credit = built.total_credit();
        write_history(conn, company_id, out.funding_id,
                      fmt::format("Payroll #{} (paid {}): transfer file {} ({}) made to move {} "
                                  "({}) from the general account ({}) to the payroll account "
                                  "({}), settling {}",
                                  run_id, dates::us(pay_date), out.file_name,
                                  nacha::funding_sec(company), money::dollars(amount),
                                  basis_label(chosen),
                                  masked(db::column_text(company, "fund_gen_account")),
                                  masked(db::column_text(company, "fund_pay_account")),
                                  dates::us(out.settles)));
        tx.commit();
    }
    if (const auto pay = dates::read_date(pay_date); pay && dates::parse_date(out.settles) > *pay)
        out.warning = fmt::format("The money settles on {}, after the pay date ({}). Make sure "
                                  "the payroll account has enough for the checks and deposits "
                                  "of payday.",
                                  dates::us(out.settles), dates::us(pay_date));
    return out;
}

void void_record(db::Connection& conn, std::int64_t company_id, std::int64_t funding_id,
                 const std::string& reason) {
    const std::string why = text::squeeze(reason);
    if (why.empty())
        throw UserError("Type the reason for voiding it.");
    {
        db::Transaction tx(conn);
        const auto record =
            conn.query_one("SELECT * FROM funding_transfers WHERE id=? AND company_id=?",
                           {funding_id, company_id});
        if (!record)
            throw UserError("Not found.");
        if (db::column_text(*record, "status") == "void")
            throw UserError("It is already void.");
        const int changed = tx.execute("UPDATE funding_transfers SET status='void', void_reason=?, "
                                       "voided_at=CURRENT_TIMESTAMP WHERE id=? AND company_id=? "
                                       "AND COALESCE(status,'')<>'void'",
                                       {text::truncate(why, 500), funding_id, company_id});
        if (changed != 1)
            throw UserError("It is already void.");
        write_history(conn, company_id, funding_id,
                      fmt::format("Payroll #{}: {} voided: {}", db::column_text(*record, "run_id"),
                                  describe(record), why));
        tx.commit();
    }
}

bool file_voided(db::Connection& conn, std::int64_t company_id, std::int64_t ach_file_id) {
    return conn
        .query_one("SELECT 1 AS n FROM funding_transfers WHERE company_id=? AND ach_file_id=? AND "
                   "method='file' AND status='void' LIMIT 1",
                   {company_id, ach_file_id})
        .has_value();
}

} // namespace tw::funding
