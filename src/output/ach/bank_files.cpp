/*
 * Makes the bank files for direct deposits, prenotes and transfers that fund the payroll account.
 * For the first two, rows are read into entries, a settlement day and a File ID modifier are
 * chosen, the text is built, and the file is stored sealed in ach_files, all inside one
 * transaction that also updates the rows the file affects. The modifier must be counted before the
 * new file is stored, because it comes from the number of files already there. The funding
 * transfer is put together record by record from the company's settings and returned to the caller
 * without being stored here.
 */
#include "output/ach/bank_files.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/vocabulary.hpp"
#include "store/fieldcrypt.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/taxpay/calendar.hpp"
#include "taxes/taxpay/facts.hpp"
#include "timekeeping/base/timeclock.hpp"

namespace tw::nacha {

// Gives the company's local time to the minute. The zone scope lasts until the return, so the
// clock must be read while it is alive.
std::string company_now(const db::Row& company) {
    std::string zone;
    try {
        zone = timeclock::company_zone(company);
    } catch (const std::exception&) {
        zone = local_time::zone(); // a zone the database doesn't know: the clock in use
    }
    const local_time::ZoneScope clock(zone);
    return local_time::now("%Y-%m-%d %H:%M");
}

FileSpec company_spec(const db::Row& company) {
    FileSpec s;
    s.immediate_destination = db::column_text(company, "ach_immediate_destination");
    s.destination_name = db::column_text(company, "ach_destination_name");
    s.immediate_origin = db::column_text(company, "ach_immediate_origin");
    s.origin_name = db::column_text(company, "ach_origin_name");
    s.company_name = db::column_text(company, "name");
    s.company_id = db::column_text(company, "ach_company_id");
    s.odfi_routing = db::column_text(company, "ach_odfi_routing");
    const std::string desc = text::strip(db::column_text(company, "ach_entry_description"));
    s.entry_description = desc.empty() ? "PAYROLL" : desc;
    return s;
}

// Fills a FileSpec from the company's settings and then sets what depends on the kind of file.
// Pass `now` when the caller has already worked out a day from it, so the header's creation time
// and that day come from the same reading of the clock.
Built build_file(const db::Row& company, const std::vector<Entry>& entries,
                 const std::string& effective_date, const std::string& kind,
                 const std::optional<std::string>& now, char file_id_modifier) {
    if (kind != "payroll" && kind != "prenote")
        throw std::invalid_argument("a bank file is a payroll or a prenote file");
    const bool prenote = kind == "prenote";
    FileSpec spec = company_spec(company);
    spec.entry_class = "PPD";
    if (prenote)
        spec.entry_description = "PRENOTE";
    spec.effective_date = effective_date;
    spec.created = now ? *now : company_now(company);
    spec.file_id_modifier = file_id_modifier;
    spec.entries = entries;
    // The flags are set on the spec's own copy of the entries, whatever the caller put in them, so
    // one file can't mix live entries with prenotes, or hold debits among the entries handed in.
    for (auto& e : spec.entries) {
        e.prenote = prenote;
        e.debit = false;
    }
    // A prenote file is never balanced, even when the company has that setting on.
    spec.balanced = !prenote && db::setting_on(company, "ach_balanced");
    spec.offset_routing = db::column_text(company, "ach_offset_routing");
    spec.offset_account = db::column_text(company, "ach_offset_account");
    spec.offset_type = db::column_text(company, "ach_offset_type");
    return build_file(spec);
}

// Reads one entry per deposit, so an employee who splits their pay over two accounts gets two
// entries with the same individual id. Deposits of zero or less are left out, which means the list
// can be empty for a payroll that has deposit rows. The order is by last name, then by deposit id,
// so the same rows give the same file.
std::vector<Entry> payroll_entries(db::Connection& conn, std::int64_t run_id) {
    const auto rows = conn.query(
        "SELECT d.routing, d.account, d.acct_type, d.amount, e.id AS emp_id, e.first_name, "
        "e.last_name FROM pay_deposits d JOIN pay_lines pl ON pl.id=d.line_id "
        "JOIN employees e ON e.id=pl.employee_id WHERE d.run_id=? AND d.amount>0 "
        "ORDER BY e.last_name, d.id",
        {run_id});
    std::vector<Entry> out;
    for (const auto& d : rows) {
        Entry e;
        e.routing = d.text("routing");
        e.account = d.text("account");
        e.account_type = d.text("acct_type", "checking");
        e.amount_cents = _cents(db::number_or_zero(d, "amount"));
        e.name = d.text("first_name") + " " + d.text("last_name");
        // The number is padded to at least five digits: employee 42 becomes EMP00042, and 123456
        // stays whole as EMP123456.
        e.individual_id = fmt::format("EMP{:05d}", d.integer("emp_id"));
        out.push_back(std::move(e));
    }
    return out;
}

// Each entry travels with its bank account's id, so that generate_prenote can mark exactly the
// accounts it put in the file. Only active accounts still pending are picked.
std::vector<PrenoteEntry> prenote_entries(db::Connection& conn, std::int64_t company_id) {
    const auto rows = conn.query(
        "SELECT b.id, b.routing, b.account, b.acct_type, b.employee_id AS emp_id, e.first_name, "
        "e.last_name FROM bank_accounts b JOIN employees e ON e.id=b.employee_id "
        "WHERE e.company_id=? AND b.active=1 AND b.prenote_status='pending' ORDER BY b.id",
        {company_id});
    std::vector<PrenoteEntry> out;
    for (const auto& r : rows) {
        PrenoteEntry p;
        p.bank_account_id = r.integer("id");
        p.entry.routing = r.text("routing");
        p.entry.account = r.text("account");
        p.entry.account_type = r.text("acct_type", "checking");
        p.entry.name = r.text("first_name") + " " + r.text("last_name");
        p.entry.individual_id = fmt::format("EMP{:05d}", r.integer("emp_id"));
        p.entry.prenote = true;
        out.push_back(std::move(p));
    }
    return out;
}

const char* const FILE_ID_USED_UP =
    "36 bank files were already made on {}, and a bank tells one day's files apart by 36 letters "
    "only, so another file would look like one it already has. Make this file on the next day.";

// Turns the number of files already made that day into the next character. The count has no filter
// on kind or status: prenotes and replaced files use up a modifier too, since the bank may have
// received them. `today` is a local day as YYYY-MM-DD, and should be the day in the new file's
// header.
char next_file_id_modifier(db::Connection& conn, std::int64_t company_id,
                           const std::optional<std::string>& today) {
    // Counted and stored in one write transaction: two files counted before either is stored
    // would share a modifier, and the bank may drop the second as a duplicate.
    if (!conn.in_transaction())
        throw std::logic_error("the File ID modifier is counted in the file's own transaction");
    const std::string day = today ? *today : dates::iso(dates::local_today());
    std::vector<std::int64_t> ids = {company_id};
    // The count covers the files of all the company ids that employer::tax_ids returns, not just
    // this company's. If the company's row isn't found, its own id alone is used.
    if (const auto company = db::get_company(conn, company_id))
        ids = employer::tax_ids(conn, *company);
    std::string marks;
    db::Params params;
    // One placeholder is added per id, so three ids give "?,?,?". The ids must be bound first and
    // the day twice after them, in the order the query uses them.
    for (const std::int64_t id : ids) {
        marks += marks.empty() ? "?" : ",?";
        params.emplace_back(id);
    }
    params.emplace_back(day);
    params.emplace_back(day);
    // The database keeps the files' time in UTC; the day they count on is the company's, the
    // day the file's header names. A day either side holds every file of that local day.
    std::int64_t before = 0;
    // For 2024-06-10 the query reads from the start of 06-09 to the end of 06-11 in UTC. A file
    // stored at 2024-06-11 03:30 UTC was made at 23:30 on 06-10 in a zone four hours behind, so it
    // counts for 06-10; the comparison of local days below drops the rest.
    for (const auto& row :
         conn.query("SELECT created_at FROM ach_files WHERE company_id IN (" + marks +
                        ") AND created_at >= date(?, '-1 day') AND created_at "
                        "< date(?, '+2 day')",
                    params))
        if (local_time::from_utc(db::column_text(row, "created_at")).substr(0, 10) == day)
            ++before;
    // The count is used as an index from zero: with no earlier file the first character is taken,
    // with 35 the last of the 36. At 36 there is none left, and going round again would repeat a
    // modifier.
    if (before >= static_cast<std::int64_t>(FILE_ID_CHARS.size())) {
        // 2024-06-10 is shown as 06/10/2024; text of another length is shown unchanged.
        const std::string mdy =
            day.size() == 10 ? day.substr(5, 2) + "/" + day.substr(8, 2) + "/" + day.substr(0, 4)
                             : day;
        throw UserError(fmt::format(fmt::runtime(FILE_ID_USED_UP), mdy));
    }
    return file_id_modifier(static_cast<int>(before));
}

} // namespace tw::nacha

namespace tw::services {

const char* const ACH_ALREADY_MADE =
    "The direct deposit file for this payroll was already made on {}. Download that file from "
    "the payroll page; make another only if the bank never received it (sending both would pay "
    "the deposits twice), and type the reason.";

const char* const ACH_REPLACED =
    "This file replaces {}. Do not upload the earlier file to the bank: sending both would pay "
    "the deposits twice. The payroll page marks it replaced.";

const char* const PRENOTE_BAD_DATE =
    "The prenote date {} is not a banking day after today. Pick a weekday after today that is not "
    "a bank holiday, or leave the date empty for the next banking day.";

namespace {

// The user's extra holidays close the banks' calendar too.
std::string extra_holidays(db::Connection& conn) {
    return taxpay::facts(conn).at("extra_holidays");
}

// Turns 2024-06-14 into 20240614. The text must already be known to be an ISO date, because substr
// throws when it starts past the end of a shorter string.
std::string compact(const std::string& iso) {
    return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
}

std::string now_or_clock(const db::Row& company, const std::optional<std::string>& now) {
    return now ? *now : nacha::company_now(company);
}

// When a stored file was made, on the company's clock: "YYYY-MM-DD HH:MM:SS".
std::string made(const db::Row& file) {
    return local_time::from_utc(db::column_text(file, "created_at"));
}

// The payroll's current (not replaced) direct-deposit files, oldest first.
constexpr const char* CURRENT_FILES =
    "SELECT id, file_name, created_at FROM ach_files WHERE "
    "company_id=? AND run_id=? AND COALESCE(NULLIF(kind, ''), 'payroll')='payroll' AND "
    "COALESCE(NULLIF(status, ''), 'current')='current' ORDER BY id";

} // namespace

// The character returned is only a forecast when no transaction was open: another file may be
// stored after the read ends. Code that makes a file must count again inside its own write
// transaction.
char next_file_id_modifier(db::Connection& conn, std::int64_t company_id,
                           const std::optional<std::string>& today) {
    // a look at the next one outside a write reads in a transaction of its own
    std::optional<db::Transaction> read;
    // The optional keeps the transaction open until the function returns, so the company lookup
    // and the count see the same state of the database.
    if (!conn.in_transaction())
        read.emplace(conn, db::Transaction::Kind::read);
    return nacha::next_file_id_modifier(conn, company_id, today);
}

// Stores the file inside the caller's transaction and leaves the commit to the caller, so the file
// is kept or dropped together with the caller's other changes. Only the content is sealed; the
// name, count and total stay readable for lists.
std::int64_t store_bank_file(db::Transaction& tx, db::Connection& conn, std::int64_t company_id,
                             const db::Value& run_id, const std::string& kind,
                             const std::string& file_name, const nacha::Built& built) {
    const db::Value sealed = fieldcrypt::seal(conn, built.text);
    tx.execute("INSERT INTO ach_files (company_id, run_id, kind, file_name, content, entry_count, "
               "total_credit) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {company_id, run_id, kind, file_name, sealed, std::int64_t{built.entries},
                built.total_credit()});
    // The id is read straight after the insert, since another insert on this connection would
    // change it.
    return conn.last_insert_rowid();
}

// Makes a finalized payroll's deposit file and replaces its current one, if there is one. Every
// refusal is thrown before the commit, and the result is filled in from the same built file that
// was stored. A late or moved deposit day doesn't stop the file; it comes back as a warning for
// the caller to show.
BankFile generate_ach(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                      const std::string& remake_reason, const std::optional<std::string>& now) {
    const std::int64_t company_id = company.integer("id");
    // The clock is read once. The header's time, the earliest deposit day and the modifier's day
    // all come from this stamp, so a file made around midnight can't carry two different days.
    const std::string stamp = now_or_clock(company, now);
    const std::string today_text = stamp.substr(0, 10);
    const dates::Date today = dates::parse_date(today_text);

    // The lock is taken before the earlier files are looked at, so two requests at once can't
    // both find none.
    db::Transaction tx(conn);
    // Asking for the company as well as the id makes another company's payroll look the same as
    // one that doesn't exist.
    const auto run = conn.query_one(
        "SELECT id, status, run_type, pay_date FROM payroll_runs WHERE id=? AND company_id=?",
        {run_id, company_id});
    if (!run)
        throw UserError("Payroll not found.");
    if (run->text("status") != "final")
        throw UserError("Finalize the payroll before creating the direct deposit file.");
    if (run->text("run_type") == "imported")
        throw UserError(engine::IMPORTED_NO);
    // Rows whose kind or status is null or empty count as current payroll files. The order by id
    // puts the newest last, and its date is the one the refusal names.
    const db::Rows earlier = conn.query(CURRENT_FILES, {company_id, run_id});
    if (!earlier.empty() && text::strip(remake_reason).empty())
        throw UserError(fmt::format(fmt::runtime(ACH_ALREADY_MADE),
                                    dates::us(made(earlier.back()).substr(0, 10))));

    const std::vector<nacha::Entry> deposits = nacha::payroll_entries(conn, run_id);
    if (deposits.empty())
        throw UserError("This payroll has no direct deposits.");

    // The first bank day on or after the pay date, but never before the first bank day after
    // today: a file can't settle the day it is made.
    const std::string extra = extra_holidays(conn);
    // next_bank_day returns the day itself when banks are open. A file made on Friday 2024-06-14
    // starts looking at Saturday and, with no extra holidays, gets Monday 06-17 as its earliest
    // day.
    const dates::Date earliest = taxpay::next_bank_day(today + std::chrono::days(1), extra);
    const std::string pay_date = run->text("pay_date");
    const auto read_pay = dates::read_date(pay_date);
    if (!read_pay)
        throw UserError("This payroll's pay date (" + pay_date +
                        ") is not a date, so no direct deposit file can be made for it.");
    const dates::Date pay = *read_pay;
    dates::Date deposit = taxpay::next_bank_day(pay, extra);
    std::string warning;
    // Two cases give a warning. A pay date of Friday 2024-06-14 with the file made that same day
    // moves to Monday 06-17 and is late. A pay date of Saturday 06-22 with the file made on 06-17
    // moves to Monday 06-24 only because the banks are closed. The late case is tested first, so
    // its stronger warning wins when both apply.
    if (deposit < earliest) {
        deposit = earliest;
        warning = "Employees will be paid on " + dates::us(dates::iso(deposit)) +
                  ", after the pay date (" + dates::us(pay_date) +
                  "). Michigan law requires paying on the regular payday; consider paper checks "
                  "for this payroll.";
    } else if (deposit != pay) {
        warning = "The pay date " + dates::us(pay_date) +
                  " is not a banking day, so the file asks the bank to deposit the money on " +
                  dates::us(dates::iso(deposit)) +
                  ", the next banking day. Change the pay date if employees must be paid sooner.";
    }

    // This count comes before the insert below, so the new file isn't counted. The files about to
    // be replaced still are, which gives the remade file a different modifier from one made
    // earlier the same day.
    const char modifier = nacha::next_file_id_modifier(conn, company_id, today_text);
    const nacha::Built built =
        nacha::build_file(company, deposits, dates::iso(deposit), "payroll", stamp, modifier);

    BankFile out;
    // Named by the pay date, whatever day it settles: the payroll's file keeps one name.
    out.file_name = fmt::format("ACH_{}_run{}_{}.txt", company_id, run_id, compact(pay_date));
    // The earlier files seen above, and only while they are still current, are replaced first:
    // the database holds one current file per payroll.
    for (const auto& f : earlier) {
        // The status is tested again in the update itself. Anything but exactly one changed row
        // throws before the commit, so a payroll can't end up with the new file stored and an old
        // one in an unexpected state.
        if (tx.execute("UPDATE ach_files SET status='replaced' WHERE id=? AND "
                       "COALESCE(NULLIF(status, ''), 'current')='current'",
                       {f.integer("id")}) != 1)
            throw std::runtime_error("a direct deposit file changed while another was made");
        // Named by the same pay date, the files differ by the time they were made.
        out.replaced.push_back(f.text("file_name") + " made " +
                               local_time::shown_utc_stamp(db::column_text(f, "created_at")));
    }
    out.id = store_bank_file(tx, conn, company_id, run_id, "payroll", out.file_name, built);
    tx.commit();
    out.text = built.text;
    out.entries = built.entries;
    out.total_credit = built.total_credit();
    out.total_debit = built.total_debit();
    out.effective_date = built.effective_date;
    out.file_id_modifier = built.file_id_modifier;
    out.warning = warning;
    out.remade = !earlier.empty();
    return out;
}

// Makes one file for all the company's pending accounts and marks them sent in the same
// transaction. That marking is what prevents repeats: a second call finds nothing pending and is
// refused, so no reason for a remake is asked for, unlike in generate_ach.
BankFile generate_prenote(db::Connection& conn, const db::Row& company,
                          const std::optional<std::string>& now,
                          const std::string& effective_date) {
    const std::int64_t company_id = company.integer("id");
    const std::string stamp = now_or_clock(company, now);
    const std::string today = stamp.substr(0, 10);
    const dates::Date tomorrow = dates::parse_date(today) + std::chrono::days(1);

    db::Transaction tx(conn);
    const auto waiting = nacha::prenote_entries(conn, company_id);
    if (waiting.empty())
        throw UserError("No bank accounts are waiting for a prenote.");

    // Agency details that can't be read leave only the extra holidays out of the date.
    std::string extra;
    // A failure here is logged and `extra` stays empty, so the date is worked out from the banks'
    // ordinary calendar. generate_ach lets the same failure stop the file.
    try {
        extra = extra_holidays(conn);
    } catch (const std::exception& e) {
        log_line(std::string("Prenote date worked out without the extra holidays: ") + e.what());
    }
    dates::Date settles = taxpay::next_bank_day(tomorrow, extra);
    // A blank date keeps the first bank day after today.
    if (const std::string given = text::strip(effective_date); !given.empty()) {
        // A prenote settles like any entry: a day the bank can't settle on is refused.
        const auto d = dates::read_typed(given);
        if (!d)
            throw PrenoteDateRefused(dates::typed_refusal("Settlement date", given));
        // With today at Friday 2024-06-14, a typed 06-14 fails the first test and Saturday 06-15
        // fails the second. A later bank day is accepted as typed, not moved.
        if (*d < tomorrow || !taxpay::is_bank_day(*d, extra))
            throw PrenoteDateRefused(fmt::format(fmt::runtime(PRENOTE_BAD_DATE), given));
        settles = *d;
    }

    std::vector<nacha::Entry> entries;
    for (const auto& w : waiting)
        entries.push_back(w.entry);
    const char modifier = nacha::next_file_id_modifier(conn, company_id, today);
    const nacha::Built built =
        nacha::build_file(company, entries, dates::iso(settles), "prenote", stamp, modifier);

    BankFile out;
    out.file_name = fmt::format("PRENOTE_{}_{}.txt", company_id, compact(built.effective_date));
    // The run id is null because a prenote belongs to no payroll, so a search for one payroll's
    // files doesn't find it.
    out.id = store_bank_file(tx, conn, company_id, db::Value{}, "prenote", out.file_name, built);
    // Each account must still be pending when it is marked. If one isn't, the throw comes before
    // the commit, so the stored file and the other accounts' marks are not kept either.
    for (const auto& w : waiting)
        if (tx.execute("UPDATE bank_accounts SET prenote_status='sent', prenote_sent_date=? "
                       "WHERE id=? AND prenote_status='pending'",
                       {today, w.bank_account_id}) != 1)
            throw std::runtime_error("a bank account changed while its prenote was made");
    tx.commit();
    out.text = built.text;
    out.entries = built.entries;
    out.effective_date = built.effective_date;
    out.file_id_modifier = built.file_id_modifier;
    return out;
}

} // namespace tw::services

namespace tw::nacha {

namespace {

std::string quoted(const std::string& s) {
    return "\xe2\x80\x9c" + s + "\xe2\x80\x9d";
}

std::string trimmed(const db::Row& company, const char* column) {
    return text::strip(db::column_text(company, column));
}

} // namespace

// Anything except PPD, in either case and with spaces around it, counts as CCD, including a
// setting left blank.
std::string funding_sec(const db::Row& company) {
    return text::upper(trimmed(company, "fund_sec")) == "PPD" ? "PPD" : "CCD";
}

// Collects every problem it finds instead of stopping at the first, so the user can correct the
// settings in one go. An empty list means the settings passed; build_funding_file relies on that
// before it cuts up the routing numbers.
std::vector<std::string> funding_problems(const db::Row& company) {
    std::vector<std::string> out;
    for (const char* setting : {"ach_immediate_destination", "ach_immediate_origin",
                                "ach_company_id", "ach_odfi_routing"})
        if (trimmed(company, setting).empty())
            out.push_back("Fill in " + quoted(label_of(setting)) +
                          " (Company Setup > Direct deposit: bank file settings).");
    const std::string odfi = db::column_text(company, "ach_odfi_routing");
    if (!odfi.empty() && !aba_valid(odfi))
        out.push_back(quoted(label_of("ach_odfi_routing")) + " is not a valid routing number.");
    // The header has ten places for each; a longer one would make a file the bank rejects.
    for (const char* setting : {"ach_immediate_destination", "ach_immediate_origin"})
        if (trimmed(company, setting).size() > 10)
            out.push_back(quoted(label_of(setting)) +
                          " must be at most 10 characters (Company Setup > Direct deposit: bank "
                          "file settings).");

    // The column names are built from the side, so "gen" reads fund_gen_routing and
    // fund_gen_account. A blank value gets the request to fill it in and skips the validity test,
    // which would only report it twice.
    for (const char* side : {"gen", "pay"}) {
        const std::string routing_column = std::string("fund_") + side + "_routing";
        const std::string account_column = std::string("fund_") + side + "_account";
        const std::string routing = trimmed(company, routing_column.c_str());
        if (routing.empty())
            out.push_back("Fill in " + quoted(label_of(routing_column)) +
                          " (Company Setup > Funding the payroll account).");
        else if (!aba_valid(routing))
            out.push_back(quoted(label_of(routing_column)) +
                          " is not a valid routing number (9 digits; check it on a check or with "
                          "your bank).");
        const std::string account = trimmed(company, account_column.c_str());
        if (account.empty())
            out.push_back("Fill in " + quoted(label_of(account_column)) +
                          " (Company Setup > Funding the payroll account).");
        else if (!account_valid(account))
            out.push_back(quoted(label_of(account_column)) +
                          " can have only letters, digits, spaces and dashes, 1 to 17 letters or "
                          "digits.");
    }
    // Compared as the file would carry them: a debit and a credit to one account move nothing.
    if (out.empty() &&
        trimmed(company, "fund_gen_routing") == trimmed(company, "fund_pay_routing") &&
        dfi_account(db::column_text(company, "fund_gen_account")) ==
            dfi_account(db::column_text(company, "fund_pay_account")))
        out.push_back("The general account and the payroll account are the same account. Check " +
                      quoted(label_of("fund_gen_account")) + " and " +
                      quoted(label_of("fund_pay_account")) + ".");
    return out;
}

// Builds a file of two entries for the same amount, a debit to the general account and a credit to
// the payroll account. Bad settings or a bad amount give a UserError with all the problems in one
// message; a badly formed date is the calling code's mistake and throws invalid_argument. The
// caller chooses the modifier and the creation time.
Built build_funding_file(const db::Row& company, std::int64_t amount_cents,
                         const std::string& effective_date, const std::string& now,
                         char file_id_modifier, const std::string& reference) {
    std::vector<std::string> problems = funding_problems(company);
    if (amount_cents <= 0)
        problems.push_back("The amount to move must be more than $0.00.");
    // A blank type is let through here; only a filled-in value other than checking or savings is
    // refused.
    for (const char* type : {"fund_gen_type", "fund_pay_type"}) {
        const std::string t = text::lower(trimmed(company, type));
        if (!t.empty() && t != "checking" && t != "savings")
            problems.push_back("Choose checking or savings for each account in Company Setup > "
                               "Funding the payroll account.");
    }
    if (!problems.empty()) {
        std::string sentence;
        // The type problem has the same wording for both accounts, so a sentence already in the
        // message is not added again.
        for (const auto& p : problems)
            if (sentence.find(p) == std::string::npos)
                sentence += (sentence.empty() ? "" : " ") + p;
        throw UserError(sentence);
    }
    if (!dates::read_date(effective_date))
        throw std::invalid_argument("a bank file's effective date is YYYY-MM-DD");

    FileSpec spec = company_spec(company);
    spec.entry_class = funding_sec(company);
    spec.entry_description = FUNDING_DESC;
    spec.effective_date = effective_date;
    spec.created = now;
    spec.file_id_modifier = file_id_modifier;
    // The first eight digits are the routing number without its check digit; the checks above have
    // made sure that the number is valid.
    const std::string odfi8 = trimmed(company, "ach_odfi_routing").substr(0, 8);
    const std::string id = reference.empty() ? "PAYROLL FUND" : reference;
    const std::string name = db::column_text(company, "name");
    auto account_name = [&](const std::string& column) {
        const std::string n = trimmed(company, column.c_str());
        return n.empty() ? name : n;
    };
    // The general account ("gen") pays, the payroll account ("pay") receives.
    std::vector<std::string> lines = {file_header(spec), batch_header(spec, "200", odfi8)};
    std::int64_t hash = 0;
    int seq = 0;
    // The debit is written first and gets sequence 1, the credit gets 2. `seq` therefore ends as
    // the entry count that finish receives.
    for (const auto& [side, kind] :
         {std::pair{"gen", EntryKind::debit}, std::pair{"pay", EntryKind::credit}}) {
        const std::string col = std::string("fund_") + side;
        const std::string routing = trimmed(company, (col + "_routing").c_str());
        lines.push_back(entry_record(txn(db::column_text(company, col + "_type"), kind), routing,
                                     db::column_text(company, col + "_account"), amount_cents, id,
                                     account_name(col + "_name"), odfi8, ++seq));
        // The hash is the sum of the first eight digits of both routing numbers: 11111111 and
        // 22222222 give 33333333. Conversion to a number can't fail, since funding_problems has
        // accepted both.
        hash += std::stoll(routing.substr(0, 8));
    }
    Built built =
        finish(std::move(lines), "200", seq, hash, amount_cents, amount_cents,
               db::column_text(company, "ach_company_id"), odfi8, effective_date, file_id_modifier);
    // The self-check compares the credits with what was meant; the debits are compared here.
    const CheckRecord read = parse_file(built.text);
    // Moving $1,500.00 must read back as two entries with a debit total of 150000 cents.
    if (read.entries != 2 || read.debit != amount_cents)
        throw UserError("The transfer file failed its self-check (debit total). Nothing was "
                        "saved. Please report this.");
    return built;
}

} // namespace tw::nacha
