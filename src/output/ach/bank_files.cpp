#include "output/ach/bank_files.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "output/taxpay.hpp"
#include "store/fieldcrypt.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::nacha {

std::vector<PrenoteEntry> prenote_entries(db::Connection& conn, std::int64_t company_id) {
    const auto rows = conn.query(
        "SELECT b.id, b.routing, b.account, b.acct_type, e.id AS emp_id, e.first_name, "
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
        p.entry.name = text::strip(r.text("first_name") + " " + r.text("last_name"));
        p.entry.individual_id = fmt::format("EMP{:05d}", r.integer("emp_id"));
        p.entry.prenote = true;
        out.push_back(std::move(p));
    }
    return out;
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

std::string mdy(const std::string& iso) {
    if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-')
        return iso;
    return iso.substr(5, 2) + "/" + iso.substr(8, 2) + "/" + iso.substr(0, 4);
}

std::string compact(const std::string& iso) {
    return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2);
}

std::string now_or_clock(const std::optional<std::string>& now) {
    return now ? *now : local_time::now("%Y-%m-%d %H:%M");
}

// The header and batch fields of the company's direct-deposit bank file settings.
nacha::FileSpec company_spec(const db::Row& company) {
    nacha::FileSpec s;
    s.immediate_destination = db::column_text(company, "ach_immediate_destination");
    s.destination_name = db::column_text(company, "ach_destination_name");
    s.immediate_origin = db::column_text(company, "ach_immediate_origin");
    const std::string name = db::column_text(company, "name");
    const std::string origin_name = text::strip(db::column_text(company, "ach_origin_name"));
    s.origin_name = origin_name.empty() ? name : origin_name;
    s.company_name = s.origin_name;
    s.company_id = db::column_text(company, "ach_company_id");
    s.odfi_routing = db::column_text(company, "ach_odfi_routing");
    const std::string desc = text::strip(db::column_text(company, "ach_entry_description"));
    s.entry_description = desc.empty() ? "PAYROLL" : desc;
    return s;
}

// The payroll's current (not replaced) direct-deposit files, oldest first.
constexpr const char* CURRENT_FILES =
    "SELECT id, file_name, date(created_at, 'localtime') AS made_on, strftime('%H:%M', "
    "created_at, 'localtime') AS made_at FROM ach_files WHERE "
    "company_id=? AND run_id=? AND COALESCE(NULLIF(kind, ''), 'payroll')='payroll' AND "
    "COALESCE(NULLIF(status, ''), 'current')='current' ORDER BY id";

} // namespace

// Two files with the same modifier on one day look like one file sent twice to the bank.
char next_file_id_modifier(db::Connection& conn, std::int64_t company_id,
                           const std::optional<std::string>& today) {
    const std::string day = today ? *today : dates::iso(dates::local_today());
    const auto row =
        conn.query_one("SELECT COUNT(*) AS n FROM ach_files WHERE company_id=? AND kind IN "
                       "('payroll','prenote','funding') AND date(created_at,'localtime')=?",
                       {company_id, day});
    return nacha::file_id_modifier(row ? static_cast<int>(row->integer("n")) : 0);
}

std::int64_t store_bank_file(db::Transaction& tx, db::Connection& conn, std::int64_t company_id,
                             const db::Value& run_id, const std::string& kind,
                             const std::string& file_name, const nacha::Built& built) {
    const db::Value sealed = fieldcrypt::seal(conn, built.text);
    tx.execute("INSERT INTO ach_files (company_id, run_id, kind, file_name, content, entry_count, "
               "total_credit) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {company_id, run_id, kind, file_name, sealed, std::int64_t{built.entries},
                static_cast<double>(built.total_credit_cents) / 100.0});
    return conn.last_insert_rowid();
}

BankFile generate_ach(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                      const std::string& remake_reason, const std::optional<std::string>& now) {
    const std::int64_t company_id = company.integer("id");
    const std::string stamp = now_or_clock(now);
    const std::string today_text = stamp.substr(0, 10);
    const dates::Date today = dates::parse_date(today_text);

    // The lock is taken before the earlier files are looked at, so two requests at once can't
    // both find none.
    db::Transaction tx(conn);
    const auto run = conn.query_one(
        "SELECT id, status, run_type, pay_date FROM payroll_runs WHERE id=? AND company_id=?",
        {run_id, company_id});
    if (!run)
        throw UserError("Payroll not found.");
    if (run->text("status") != "final")
        throw UserError("Finalize the payroll before creating the direct deposit file.");
    if (run->text("run_type") == "imported")
        throw UserError(engine::IMPORTED_NO);
    const db::Rows earlier = conn.query(CURRENT_FILES, {company_id, run_id});
    if (!earlier.empty() && text::strip(remake_reason).empty())
        throw UserError(
            fmt::format(fmt::runtime(ACH_ALREADY_MADE), mdy(earlier.back().text("made_on"))));

    const auto deposits = conn.query(
        "SELECT d.routing, d.account, d.acct_type, d.amount, e.id AS emp_id, e.first_name, "
        "e.last_name FROM pay_deposits d JOIN pay_lines pl ON pl.id=d.line_id "
        "JOIN employees e ON e.id=pl.employee_id WHERE d.run_id=? AND d.amount>0 "
        "ORDER BY e.last_name, d.id",
        {run_id});
    if (deposits.empty())
        throw UserError("This payroll has no direct deposits.");

    // The first bank day on or after the pay date, but never before the first bank day after
    // today: a file can't settle the day it is made.
    const std::string extra = extra_holidays(conn);
    const dates::Date earliest = taxpay::next_bank_day(today + std::chrono::days(1), extra);
    const std::string pay_date = run->text("pay_date");
    const auto read_pay = dates::read_date(pay_date);
    if (!read_pay)
        throw UserError("This payroll's pay date (" + pay_date +
                        ") is not a date, so no direct deposit file can be made for it.");
    const dates::Date pay = *read_pay;
    dates::Date deposit = taxpay::next_bank_day(pay, extra);
    std::string warning;
    if (deposit < earliest) {
        deposit = earliest;
        warning = "Employees will be paid on " + mdy(dates::iso(deposit)) +
                  ", after the pay date (" + mdy(pay_date) +
                  "). Michigan law requires paying on the regular payday; consider paper checks "
                  "for this payroll.";
    } else if (deposit != pay) {
        warning = "The pay date " + mdy(pay_date) +
                  " is not a banking day, so the file asks the bank to deposit the money on " +
                  mdy(dates::iso(deposit)) +
                  ", the next banking day. Change the pay date if employees must be paid sooner.";
    }

    nacha::FileSpec spec = company_spec(company);
    spec.effective_date = dates::iso(deposit);
    spec.created = stamp;
    spec.file_id_modifier = next_file_id_modifier(conn, company_id, today_text);
    for (const auto& d : deposits) {
        nacha::Entry e;
        e.routing = d.text("routing");
        e.account = d.text("account");
        e.account_type = d.text("acct_type", "checking");
        e.amount_cents = std::llround(rounding::r2(db::number_or_zero(d, "amount")) * 100.0);
        e.name = text::strip(d.text("first_name") + " " + d.text("last_name"));
        e.individual_id = fmt::format("EMP{:05d}", d.integer("emp_id"));
        spec.entries.push_back(std::move(e));
    }
    const nacha::Built built = nacha::build_file(spec);

    BankFile out;
    // Named by the pay date, whatever day it settles: the payroll's file keeps one name.
    out.file_name = fmt::format("ACH_{}_run{}_{}.txt", company_id, run_id, compact(pay_date));
    // The earlier files seen above, and only while they are still current, are replaced first:
    // the database holds one current file per payroll.
    for (const auto& f : earlier) {
        if (tx.execute("UPDATE ach_files SET status='replaced' WHERE id=? AND "
                       "COALESCE(NULLIF(status, ''), 'current')='current'",
                       {f.integer("id")}) != 1)
            throw std::runtime_error("a direct deposit file changed while another was made");
        // Named by the same pay date, the files differ by the time they were made.
        out.replaced.push_back(f.text("file_name") + " made " + mdy(f.text("made_on")) + " " +
                               f.text("made_at"));
    }
    out.id = store_bank_file(tx, conn, company_id, run_id, "payroll", out.file_name, built);
    tx.commit();
    out.text = built.text;
    out.entries = built.entries;
    out.total_credit = static_cast<double>(built.total_credit_cents) / 100.0;
    out.effective_date = spec.effective_date;
    out.file_id_modifier = spec.file_id_modifier;
    out.warning = warning;
    out.remade = !earlier.empty();
    return out;
}

BankFile generate_prenote(db::Connection& conn, const db::Row& company,
                          const std::optional<std::string>& now,
                          const std::string& effective_date) {
    const std::int64_t company_id = company.integer("id");
    const std::string stamp = now_or_clock(now);
    const std::string today = stamp.substr(0, 10);
    const dates::Date tomorrow = dates::parse_date(today) + std::chrono::days(1);

    db::Transaction tx(conn);
    const auto waiting = nacha::prenote_entries(conn, company_id);
    if (waiting.empty())
        throw UserError("No bank accounts are waiting for a prenote.");

    // Agency details that can't be read leave only the extra holidays out of the date.
    std::string extra;
    try {
        extra = extra_holidays(conn);
    } catch (const std::exception& e) {
        log_line(std::string("Prenote date worked out without the extra holidays: ") + e.what());
    }
    dates::Date settles = taxpay::next_bank_day(tomorrow, extra);
    if (const std::string given = text::strip(effective_date); !given.empty()) {
        // A prenote settles like any entry: a day the bank can't settle on is refused.
        const auto d = dates::read_date(given);
        if (!d || *d < tomorrow || !taxpay::is_bank_day(*d, extra))
            throw UserError(fmt::format(fmt::runtime(PRENOTE_BAD_DATE), given));
        settles = *d;
    }

    nacha::FileSpec spec = company_spec(company);
    spec.entry_description = "PRENOTE";
    spec.effective_date = dates::iso(settles);
    spec.created = stamp;
    spec.file_id_modifier = next_file_id_modifier(conn, company_id, today);
    for (const auto& w : waiting)
        spec.entries.push_back(w.entry);
    const nacha::Built built = nacha::build_file(spec);

    BankFile out;
    out.file_name = fmt::format("PRENOTE_{}_{}.txt", company_id, compact(spec.effective_date));
    out.id = store_bank_file(tx, conn, company_id, db::Value{}, "prenote", out.file_name, built);
    for (const auto& w : waiting)
        if (tx.execute("UPDATE bank_accounts SET prenote_status='sent', prenote_sent_date=? "
                       "WHERE id=? AND prenote_status='pending'",
                       {today, w.bank_account_id}) != 1)
            throw std::runtime_error("a bank account changed while its prenote was made");
    tx.commit();
    out.text = built.text;
    out.entries = built.entries;
    out.effective_date = spec.effective_date;
    out.file_id_modifier = spec.file_id_modifier;
    return out;
}

} // namespace tw::services

namespace tw::nacha {

namespace {

const char* const LABEL_DESTINATION =
    "Your bank's routing number for files (Immediate destination, 9 digits)";
const char* const LABEL_ORIGIN =
    "Your ID for files (Immediate origin, 10 characters, often 1 + EIN)";
const char* const LABEL_COMPANY_ID = "Company ID from your bank (10 characters)";
const char* const LABEL_ODFI = "Your bank's routing number (Originating DFI)";

std::string quoted(const std::string& s) {
    return "\xe2\x80\x9c" + s + "\xe2\x80\x9d";
}

std::string trimmed(const db::Row& company, const char* column) {
    return text::strip(db::column_text(company, column));
}

std::int64_t digits_at(const std::string& line, std::size_t at, std::size_t width) {
    if (line.size() < at + width)
        return -1;
    std::int64_t n = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        n = n * 10 + (line[i] - '0');
    }
    return n;
}

[[noreturn]] void self_check_failed(const std::string& what) {
    throw UserError("The ACH file failed its self-check (" + what +
                    "). Nothing was saved. Please report this.");
}

// Reads the finished file back: the entries' own sums must agree with the batch and file
// controls, and the credits must come to `cents`. Answers (entries, debit cents).
std::pair<int, std::int64_t> read_back(const std::string& file, std::int64_t cents) {
    int entries = 0;
    std::int64_t debit = 0, credit = 0, hash = 0;
    std::size_t start = 0;
    bool batch_seen = false, file_seen = false;
    while (start < file.size()) {
        auto end = file.find('\n', start);
        if (end == std::string::npos)
            end = file.size();
        const std::string line = file.substr(start, end - start);
        start = end + 1;
        if (line.size() != 94)
            self_check_failed("record length");
        if (line[0] == '6') {
            const char kind = line[2];
            const std::int64_t amount = digits_at(line, 29, 10);
            const std::int64_t routing8 = digits_at(line, 3, 8);
            if (amount < 0 || routing8 < 0)
                self_check_failed("entry");
            ++entries;
            hash += routing8;
            if (kind == '7' || kind == '8')
                debit += amount;
            else
                credit += amount;
        } else if (line[0] == '8' || (line[0] == '9' && !file_seen)) {
            const bool batch = line[0] == '8';
            const std::size_t count_at = batch ? 4 : 13, count_width = batch ? 6 : 8;
            const std::size_t hash_at = batch ? 10 : 21, debit_at = batch ? 20 : 31;
            if (digits_at(line, count_at, count_width) != entries)
                self_check_failed("entry count");
            if (digits_at(line, hash_at, 10) != hash % 10'000'000'000)
                self_check_failed("entry hash");
            if (digits_at(line, debit_at, 12) != debit)
                self_check_failed("debit total");
            if (digits_at(line, debit_at + 12, 12) != credit)
                self_check_failed("credit total");
            (batch ? batch_seen : file_seen) = true;
        }
    }
    if (!batch_seen || !file_seen)
        self_check_failed("control records");
    if (credit != cents)
        self_check_failed("credit total");
    return {entries, debit};
}

} // namespace

std::string funding_sec(const db::Row& company) {
    return text::upper(trimmed(company, "fund_sec")) == "PPD" ? "PPD" : "CCD";
}

std::vector<std::string> funding_problems(const db::Row& company) {
    std::vector<std::string> out;
    const std::pair<const char*, const char*> settings[] = {
        {"ach_immediate_destination", LABEL_DESTINATION},
        {"ach_immediate_origin", LABEL_ORIGIN},
        {"ach_company_id", LABEL_COMPANY_ID},
        {"ach_odfi_routing", LABEL_ODFI},
    };
    for (const auto& [column, label] : settings)
        if (trimmed(company, column).empty())
            out.push_back("Fill in " + quoted(label) +
                          " (Company Setup > Direct deposit: bank file settings).");
    const std::string odfi = db::column_text(company, "ach_odfi_routing");
    if (!odfi.empty() && !routing_ok(text::strip(odfi)))
        out.push_back(quoted(LABEL_ODFI) + " is not a valid routing number.");

    struct Account {
        const char* routing_column;
        const char* routing_label;
        const char* account_column;
        const char* account_label;
    };
    const Account accounts[] = {
        {"fund_gen_routing", "General account routing number", "fund_gen_account",
         "General account number"},
        {"fund_pay_routing", "Payroll account routing number", "fund_pay_account",
         "Payroll account number"},
    };
    for (const auto& a : accounts) {
        const std::string routing = trimmed(company, a.routing_column);
        if (routing.empty())
            out.push_back("Fill in " + quoted(a.routing_label) +
                          " (Company Setup > Funding the payroll account).");
        else if (!routing_ok(routing))
            out.push_back(quoted(a.routing_label) +
                          " is not a valid routing number (9 digits; check it on a check or with "
                          "your bank).");
        const std::string account = trimmed(company, a.account_column);
        if (account.empty())
            out.push_back("Fill in " + quoted(a.account_label) +
                          " (Company Setup > Funding the payroll account).");
        else if (account_for_file(account).empty())
            out.push_back(quoted(a.account_label) +
                          " can have only letters, digits, spaces and dashes, 1 to 17 letters or "
                          "digits.");
    }
    // Compared as the file would carry them: a debit and a credit to one account move nothing.
    if (out.empty() &&
        trimmed(company, "fund_gen_routing") == trimmed(company, "fund_pay_routing") &&
        account_for_file(trimmed(company, "fund_gen_account")) ==
            account_for_file(trimmed(company, "fund_pay_account")))
        out.push_back("The general account and the payroll account are the same account. Check " +
                      quoted("General account number") + " and " +
                      quoted("Payroll account number") + ".");
    return out;
}

Built build_funding_file(const db::Row& company, std::int64_t amount_cents,
                         const std::string& effective_date, const std::string& now,
                         char file_id_modifier, const std::string& reference) {
    std::vector<std::string> problems = funding_problems(company);
    if (amount_cents <= 0)
        problems.push_back("The amount to move must be more than $0.00.");
    if (!problems.empty()) {
        std::string sentence;
        for (const auto& p : problems)
            sentence += (sentence.empty() ? "" : " ") + p;
        throw UserError(sentence);
    }

    FileSpec spec = services::company_spec(company);
    spec.entry_class = funding_sec(company);
    spec.entry_description = "PAYROLL FD";
    spec.effective_date = effective_date;
    spec.created = now;
    spec.file_id_modifier = file_id_modifier;
    const std::string name = db::column_text(company, "name");
    const std::string id = reference.empty() ? "PAYROLL FUND" : reference;
    auto account_name = [&](const char* column) {
        const std::string n = trimmed(company, column);
        return n.empty() ? name : n;
    };
    // The general account ("gen") pays, the payroll account ("pay") receives.
    auto entry = [&](const std::string& side, bool is_debit) {
        Entry e;
        e.routing = trimmed(company, ("fund_" + side + "_routing").c_str());
        e.account = trimmed(company, ("fund_" + side + "_account").c_str());
        e.account_type = db::column_text(company, "fund_" + side + "_type");
        e.amount_cents = amount_cents;
        e.name = account_name(("fund_" + side + "_name").c_str());
        e.individual_id = id;
        e.debit = is_debit;
        return e;
    };
    spec.entries = {entry("gen", true), entry("pay", false)};

    Built built = build_file(spec);
    const auto [entries, debit_cents] = read_back(built.text, amount_cents);
    if (entries != 2 || debit_cents != amount_cents || built.total_debit_cents != amount_cents)
        throw UserError("The transfer file failed its self-check (debit total). Nothing was "
                        "saved. Please report this.");
    return built;
}

} // namespace tw::nacha
