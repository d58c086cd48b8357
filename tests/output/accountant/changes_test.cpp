// The changes since the last export: the payroll's fingerprint byte for byte, the reversing
// entry, the booked map, what an "only what changed" export holds and in which order, and the
// note of a date-range export that would book payrolls twice.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/digest.hpp"
#include "core/money.hpp"
#include "engine/prior/prior.hpp"
#include "engine/run/void.hpp"
#include "exported_payrolls.hpp"
#include "output/accountant/changes.hpp"
#include "output/accountant/exports.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"

namespace tw::accountant {
namespace {

// The worked totals of one payroll paid 2025-01-03: 1,000.00 of wages by direct deposit.
std::map<std::string, double> worked_totals() {
    std::map<std::string, double> t;
    for (const char* f : SUM_FIELDS)
        t[f] = 0.0;
    t["gross"] = 1000.00;
    t["fit"] = 80.00;
    t["ss"] = 62.00;
    t["medicare"] = 14.50;
    t["mi_tax"] = 42.50;
    t["total_taxes"] = 199.00;
    t["er_ss"] = 62.00;
    t["er_medicare"] = 14.50;
    t["futa"] = 6.00;
    t["suta"] = 27.00;
    t["net"] = 801.00;
    t["dd_amount"] = 801.00;
    return t;
}

TEST(Fingerprint, IsTheDigestOfPythonsSortedJsonText) {
    const std::string text = totals_text("2025-01-03", worked_totals());
    EXPECT_EQ(text.size(), 672u);
    EXPECT_EQ(text.substr(0, 109), "{\"pay_date\": \"2025-01-03\", \"totals\": {\"addl_medicare\": "
                                   "\"0.00\", \"check_amount\": \"0.00\", \"city_tax\": \"0.00\", "
                                   "\"d");
    EXPECT_EQ(text.substr(text.size() - 50),
              "tal_deductions\": \"0.00\", \"total_taxes\": \"199.00\"}}");
    EXPECT_EQ(digest::sha256_hex(text),
              "59a1515f2aea7b58823634d75cbd32f187ae850f08d0b037e5eabf58653d8157");
}

TEST(Fingerprint, KeepsTheSignOfANegativeZeroAsRoundingGivesIt) {
    // r2 of a thousandth below zero is a negative zero, written "-0.00" as Python writes it: a
    // different text, so a different fingerprint.
    const double garnish = money::r2(-0.001);
    EXPECT_EQ(fmt::format("{:.2f}", garnish), "-0.00");
    auto totals = worked_totals();
    totals["garnish"] = garnish;
    const std::string text = totals_text("2025-01-03", totals);
    EXPECT_NE(text.find("\"garnish\": \"-0.00\""), std::string::npos);
    EXPECT_EQ(digest::sha256_hex(text),
              "5848605012a04de56e081d4171af3c5266636764ef0047a8a7fa4b05133d599d");
}

TEST(Fingerprint, WritesEveryFieldAndEscapesAsPythonDoes) {
    // A field missing from the sums counts 0.00; the pay date is escaped as json.dumps does.
    std::map<std::string, double> few = {{"gross", 12.5}, {"not_a_field", 99.0}};
    const std::string text = totals_text("2025-01-03 \"caf\xc3\xa9\" \xf0\x9f\x98\x80\\\n", few);
    EXPECT_EQ(text.substr(0, 71),
              "{\"pay_date\": \"2025-01-03 \\\"caf\\u00e9\\\" \\ud83d\\ude00\\\\\\n\", "
              "\"totals\": {\"a");
    EXPECT_NE(text.find("\"gross\": \"12.50\""), std::string::npos);
    EXPECT_EQ(text.find("not_a_field"), std::string::npos);
    std::size_t fields = 0;
    for (std::size_t at = text.find("\": \""); at != std::string::npos;
         at = text.find("\": \"", at + 1))
        ++fields;
    EXPECT_EQ(fields, 32u); // the pay date and the 31 totals
}

TEST(Reversal, SwapsDebitsAndCreditsInTheSameOrderAndKeepsTheNames) {
    const JournalEntry sent{"2025-01-03",
                            "PR-12",
                            "Payroll #12",
                            {{"6000 Wages", 1000.00, 0.0},
                             {"6100 Employer taxes", 76.504, 0.0},
                             {"2100 Withholding", 0.0, 80.005},
                             {"1000 Checking", 0.0, 996.50}},
                            {}};
    const JournalEntry r =
        reversal(sent, "2025-02-28", "Reversal of payroll #12 voided 2025-02-28", "PR-12-REV");
    EXPECT_EQ(r.date, "2025-02-28");
    EXPECT_EQ(r.number, "PR-12-REV");
    EXPECT_EQ(r.memo, "Reversal of payroll #12 voided 2025-02-28");
    EXPECT_TRUE(r.totals.empty());
    struct Want {
        const char* account;
        double debit, credit;
    } want[] = {{"6000 Wages", 0.0, 1000.00},
                {"6100 Employer taxes", 0.0, 76.50},
                {"2100 Withholding", 80.01, 0.0}, // rounded half up to cents
                {"1000 Checking", 996.50, 0.0}};
    ASSERT_EQ(r.lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.lines[i].account, want[i].account);
        EXPECT_DOUBLE_EQ(r.lines[i].debit, want[i].debit) << i;
        EXPECT_DOUBLE_EQ(r.lines[i].credit, want[i].credit) << i;
    }
}

class BookedHistory : public testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Lakeshore Bakery')");
        co = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name) VALUES ('Harbor Tools')");
        other = conn_.last_insert_rowid();
        conn_.commit();
    }
    static ExportItem item(std::int64_t run, const char* action, const char* reason) {
        return {run, action, reason, std::string(64, action[0] == 'b' ? 'b' : 'r'),
                JournalEntry{"2025-01-03",
                             "PR-" + std::to_string(run),
                             "m",
                             {{"Wages", 10.0, 0.0}, {"Checking", 0.0, 10.0}},
                             {}}};
    }
    static db::Row run_row(std::int64_t id) {
        return db::Row(std::make_shared<const std::vector<std::string>>(
                           std::vector<std::string>{"id", "pay_date"}),
                       {db::Value{id}, db::Value{std::string("2025-01-03")}});
    }
    std::int64_t co = 0, other = 0;
};

TEST_F(BookedHistory, TheLatestRowOfAPayrollCountsAndABookingWinsInItsOwnExport) {
    const auto e1 = record_export(
        conn_, co, "range", "csv", "January",
        {item(10, "book", "range"), item(11, "book", "range"), item(12, "book", "range")});
    // Saved booking first, reversal after: within one export the booking still counts.
    const auto e2 = record_export(conn_, co, "changes", "csv", "Changes",
                                  {item(10, "book", "changed"), item(10, "reverse", "changed"),
                                   item(11, "reverse", "voided")},
                                  e1);
    record_export(conn_, other, "range", "csv", "January", {item(12, "reverse", "voided")});
    const BookedMap map = booked(conn_, co);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(10).action, "book");
    EXPECT_EQ(map.at(10).reason, "changed");
    EXPECT_EQ(map.at(10).export_id, e2);
    EXPECT_EQ(map.at(11).action, "reverse");
    EXPECT_EQ(map.at(11).totals_hash, std::string(64, 'r'));
    EXPECT_EQ(map.at(12).action, "book"); // the other company's rows are not this one's
    EXPECT_EQ(map.at(12).export_id, e1);
    EXPECT_EQ(
        map.at(12).made_at,
        conn_.query_one("SELECT made_at FROM acct_exports WHERE id=?", {e1})->text("made_at"));
    EXPECT_EQ(entry_from_json(map.at(12).entry).number, "PR-12");
}

TEST_F(BookedHistory, TheResendNoteNamesThePayrollsBookedAlready) {
    const auto e1 = record_export(conn_, co, "range", "csv", "January",
                                  {item(12, "book", "range"), item(14, "book", "range"),
                                   item(9, "book", "range"), item(15, "book", "range")});
    record_export(conn_, co, "changes", "csv", "Changes", {item(15, "reverse", "voided")}, e1);
    const db::Row company = *conn_.query_one("SELECT * FROM companies WHERE id=?", {co});

    Changes ch;
    VoidedRun nine;
    nine.run_id = 9;
    ch.voided.push_back(nine);
    // Payroll 13 was never exported and 15 was reversed: neither is on the books.
    EXPECT_EQ(
        resend_note(conn_, company, {run_row(12), run_row(13), run_row(14), run_row(15)}, &ch),
        "Payrolls #12, #14 in this range are already in an earlier export. Sending them "
        "again would double-book them in your books, and the voided payroll #9 would not be "
        "reversed. Choose \"Only what changed since the last export\" to send only what is "
        "new, corrected or voided.");
    EXPECT_EQ(resend_note(conn_, company, {run_row(12)}),
              "Payroll #12 in this range is already in an earlier export. Sending it again would "
              "double-book it in your books, and a payroll voided after it was exported would not "
              "be reversed. Choose \"Only what changed since the last export\" to send only what "
              "is new, corrected or voided.");
    VoidedRun more;
    more.run_id = 21;
    ch.voided.push_back(more);
    EXPECT_EQ(resend_note(conn_, company, {run_row(14)}, &ch),
              "Payroll #14 in this range is already in an earlier export. Sending it again would "
              "double-book it in your books, and the voided payrolls #9, #21 would not be "
              "reversed. Choose \"Only what changed since the last export\" to send only what is "
              "new, corrected or voided.");
    const Changes none_voided;
    EXPECT_NE(resend_note(conn_, company, {run_row(14)}, &none_voided)
                  .find("a payroll voided after it was exported would not be reversed"),
              std::string::npos);
    EXPECT_EQ(resend_note(conn_, company, {run_row(13), run_row(15)}, &ch), "");
    EXPECT_EQ(resend_note(conn_, company, {}), "");
}

// ---- What an "only what changed" export holds ---------------------------------------------------

class Changes_ : public exported_payrolls::ExportedPayrolls {
protected:
    static std::chrono::sys_days day(const char* iso) { return dates::parse_date(iso); }
    // The export items as (run, action, reason, date) texts, in their order.
    static std::vector<std::string> shown(const std::vector<ExportItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items)
            out.push_back(fmt::format("{} {} {} {}", i.run_id, i.action, i.reason, i.entry.date));
        return out;
    }
    static std::vector<std::int64_t> ids(const std::vector<db::Row>& rows) {
        std::vector<std::int64_t> out;
        for (const auto& r : rows)
            out.push_back(r.integer("id"));
        return out;
    }
    static void expect_reverses(const JournalEntry& r, const JournalEntry& sent) {
        ASSERT_EQ(r.lines.size(), sent.lines.size());
        ASSERT_FALSE(sent.lines.empty());
        for (std::size_t i = 0; i < sent.lines.size(); ++i) {
            EXPECT_EQ(r.lines[i].account, sent.lines[i].account) << i;
            EXPECT_EQ(r.lines[i].debit, sent.lines[i].credit) << i;
            EXPECT_EQ(r.lines[i].credit, sent.lines[i].debit) << i;
        }
    }
    std::int64_t range_export(const std::vector<std::int64_t>& runs, const char* start,
                              const char* end) {
        return record_export(conn_, co, "range", "package", "February 2025",
                             range_items(conn_, company_row(), run_rows(runs)), std::nullopt,
                             std::string(start), std::string(end));
    }
};

TEST_F(Changes_, ACompanyThatNeverExportedHasNothingToCompareWith) {
    paid("2025-02-07", 1000);
    const Changes ch = changes(conn_, company_row(), day("2025-03-05"));
    EXPECT_FALSE(ch.last.has_value());
    EXPECT_EQ(ch.since, "");
    EXPECT_TRUE(ch.empty);
    EXPECT_TRUE(ch.items.empty() && ch.entries.empty() && ch.runs.empty() && ch.new_runs.empty() &&
                ch.voided.empty() && ch.changed.empty() && ch.corrections.empty() &&
                ch.waiting.empty());
}

TEST_F(Changes_, AFinishedPayrollsFingerprintIsTheKnownAnswer) {
    // The worked paycheck of 1,000.00 paid 2025-01-03, summed from its pay line, and the same
    // split into two lines: the same totals, the same fingerprint.
    const auto one = paid("2025-01-03", 1000);
    const auto two = run("2025-01-03");
    line(two, 400);
    line(two, 600);
    for (const auto id : {one, two})
        EXPECT_EQ(totals_hash(conn_, run_row(id)),
                  "59a1515f2aea7b58823634d75cbd32f187ae850f08d0b037e5eabf58653d8157")
            << id;
}

TEST_F(Changes_, WithoutAnExportedPeriodEveryPayrollNeverExportedIsNew) {
    const auto old = paid("2019-06-07", 1000);
    const auto id = record_export(conn_, co, "changes", "csv", "Changes", {}, std::int64_t{0});
    const Changes ch = changes(conn_, company_row(), day("2025-03-05"));
    EXPECT_EQ(ch.last->id, id);
    EXPECT_EQ(ch.since, "0000-00-00");
    EXPECT_EQ(shown(ch.items),
              (std::vector<std::string>{fmt::format("{} book new 2019-06-07", old)}));
    // Nothing since the last export: nothing to send.
    record_export(conn_, co, "changes", "csv", "Changes", ch.items, id);
    EXPECT_TRUE(changes(conn_, company_row(), day("2025-03-05")).empty);
}

TEST_F(Changes_, RangeItemsBookEachPayrollWithItsFingerprintInTheGivenOrder) {
    const auto a = paid("2025-02-07", 1000), b = paid("2025-02-21", 1000),
               c = paid("2025-01-24", 2000);
    const auto items = range_items(conn_, company_row(), run_rows({b, c, a}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(shown(items), (std::vector<std::string>{fmt::format("{} book range 2025-02-21", b),
                                                      fmt::format("{} book range 2025-01-24", c),
                                                      fmt::format("{} book range 2025-02-07", a)}));
    // The fingerprint of the worked totals of a's 1,000.00 paycheck, paid 2025-02-07.
    auto totals = worked_totals();
    EXPECT_EQ(items[2].totals_hash, digest::sha256_hex(totals_text("2025-02-07", totals)));
    EXPECT_EQ(items[2].totals_hash, totals_hash(conn_, run_row(a)));
    EXPECT_EQ(items[0].entry.number, fmt::format("PR-{}", b));
    EXPECT_TRUE(items[0].entry.totals.empty()); // a saved entry carries names, not sums
    // a's entry with the default names: the employer's taxes are 62.00 + 14.50 + 6.00 + 27.00.
    struct Want {
        const char* account;
        double debit, credit;
    } want[] = {{"Payroll Expenses:Wages", 1000.00, 0},
                {"Payroll Expenses:Taxes", 109.50, 0},
                {"Payroll Liabilities:Federal Withholding", 0, 80.00},
                {"Payroll Liabilities:Social Security", 0, 124.00},
                {"Payroll Liabilities:Medicare", 0, 29.00},
                {"Payroll Liabilities:Michigan Withholding", 0, 42.50},
                {"Payroll Liabilities:FUTA", 0, 6.00},
                {"Payroll Liabilities:Michigan UIA", 0, 27.00},
                {"Payroll Checking", 0, 801.00}};
    const auto& lines = items[2].entry.lines;
    ASSERT_EQ(lines.size(), std::size(want));
    for (std::size_t n = 0; n < lines.size(); ++n) {
        EXPECT_EQ(lines[n].account, want[n].account) << n;
        EXPECT_DOUBLE_EQ(lines[n].debit, want[n].debit) << n;
        EXPECT_DOUBLE_EQ(lines[n].credit, want[n].credit) << n;
    }
    EXPECT_TRUE(range_items(conn_, company_row(), {}).empty());
}

// Payrolls 10 and 11 and the old program's payroll 9 exported; 11 voided at 2025-03-01 03:30
// UTC and corrected by a finished copy; then pay before the program, saved later, takes the
// FUTA base from 9's check, so 9's figures change.
TEST_F(Changes_, VoidedCorrectedAndChangedPayrollsInTheOrderTheyAreSent) {
    const auto r9 = run("2025-01-10", "final", "imported");
    const auto old_line =
        exec("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount, ss_wages, "
             "med_wages, futa_subject, futa_wages, futa, suta_subject, suta_wages, suta, detail) "
             "VALUES (?, ?, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 30, 5000, 5000, 135, "
             "'{\"imported\": {\"ss_subject\": 5000, \"futa_base\": 5000}}')",
             {r9, ann});
    const auto r10 = paid("2025-02-07", 1000);
    const auto r11 = paid("2025-02-21", 1000);
    const auto first = range_export({r9, r10, r11}, "2025-01-01", "2025-02-28");
    const auto sent = export_entries(conn_, first);
    ASSERT_EQ(sent.size(), 3u);
    const std::string made_at = last_export(conn_, co)->made_at;

    const auto r13 = engine::correct_run(conn_, r11);
    exec("UPDATE payroll_runs SET voided_at='2025-03-01 03:30:00' WHERE id=?", {r11});
    finish(r13, 1100);
    // 7,000.00 of FUTA wages paid before 2025-01-10: the old check's FUTA goes to 0.
    exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, gross, "
         "ss_wages, med_wages, futa_subject, suta_subject) VALUES (?, ?, 2025, 1, '2025-01-05', "
         "7000, 7000, 7000, 7000, 7000)",
         {co, ann});
    {
        db::Transaction tx(conn_);
        prior::recap_year(conn_, company_row(), ann, 2025);
        tx.commit();
    }
    ASSERT_EQ(conn_.query_one("SELECT futa FROM pay_lines WHERE id=?", {old_line})->real("futa"),
              0.0);

    // New names since the export: the reversals still hit the accounts the bookings hit.
    exec("UPDATE companies SET gl_accounts='{\"wages\": \"6000 Wages\"}' WHERE id=?", {co});
    const std::int64_t history = count("acct_export_runs");
    const Changes ch = changes(conn_, company_row(), day("2025-03-05"));
    EXPECT_EQ(count("acct_export_runs"), history); // reading changes nothing
    EXPECT_FALSE(conn_.in_transaction());
    ASSERT_TRUE(ch.last.has_value());
    EXPECT_EQ(ch.last->id, first);
    EXPECT_EQ(ch.since, "2025-01-01");
    EXPECT_FALSE(ch.empty);
    // By date; the voided payroll's reversal on the day of its void in Detroit, the changed
    // payroll's on today, its new booking on its pay date.
    EXPECT_EQ(shown(ch.items),
              (std::vector<std::string>{fmt::format("{} book changed 2025-01-10", r9),
                                        fmt::format("{} book correction 2025-02-21", r13),
                                        fmt::format("{} reverse voided 2025-02-28", r11),
                                        fmt::format("{} reverse changed 2025-03-05", r9)}));
    ASSERT_EQ(ch.entries.size(), 4u);
    const JournalEntry& voided = ch.entries[2];
    EXPECT_EQ(voided.number, fmt::format("PR-{}-REV", r11));
    EXPECT_EQ(voided.memo, fmt::format("Reversal of payroll #{} voided 2025-02-28", r11));
    expect_reverses(voided, sent[2]);
    const JournalEntry& changed = ch.entries[3];
    EXPECT_EQ(changed.number, fmt::format("PR-{}-REV", r9));
    EXPECT_EQ(changed.memo, fmt::format("Reversal of payroll #{} as exported {} (its totals "
                                        "changed)",
                                        r9, made_at.substr(0, 10)));
    expect_reverses(changed, sent[0]);
    EXPECT_EQ(ch.entries[1].number, fmt::format("PR-{}", r13));
    ASSERT_FALSE(ch.entries[1].lines.empty());
    EXPECT_EQ(ch.entries[1].lines[0].account, "6000 Wages");
    EXPECT_EQ(ch.entries[1].lines[0].debit, 1100.00);
    EXPECT_EQ(voided.lines[0].account, "Payroll Expenses:Wages");
    EXPECT_EQ(voided.lines[0].credit, 1000.00);
    const std::string suffix = fmt::format(" - corrects payroll #{}", r11);
    ASSERT_GE(ch.entries[1].memo.size(), suffix.size());
    EXPECT_EQ(ch.entries[1].memo.substr(ch.entries[1].memo.size() - suffix.size()), suffix);
    EXPECT_EQ(ch.items[0].totals_hash, totals_hash(conn_, run_row(r9)));
    EXPECT_NE(ch.items[0].totals_hash,
              conn_
                  .query_one("SELECT totals_hash FROM acct_export_runs WHERE export_id=? AND "
                             "run_id=?",
                             {first, r9})
                  ->text("totals_hash"));
    EXPECT_EQ(ch.items[1].totals_hash, totals_hash(conn_, run_row(r13)));
    EXPECT_EQ(ch.items[2].totals_hash, "");
    EXPECT_EQ(ch.items[3].totals_hash, "");

    ASSERT_EQ(ch.voided.size(), 1u);
    EXPECT_EQ(ch.voided[0].run_id, r11);
    ASSERT_TRUE(ch.voided[0].run.has_value());
    EXPECT_EQ(ch.voided[0].run->text("status"), "void");
    EXPECT_EQ(ch.voided[0].voided, "2025-02-28");
    EXPECT_EQ(ch.voided[0].exported, made_at);
    EXPECT_EQ(ch.voided[0].number, fmt::format("PR-{}", r11));
    ASSERT_EQ(ch.corrections.size(), 1u);
    EXPECT_EQ(ch.corrections[0].run.integer("id"), r13);
    EXPECT_EQ(ch.corrections[0].replaces, r11);
    ASSERT_EQ(ch.changed.size(), 1u);
    EXPECT_EQ(ch.changed[0].run.integer("id"), r9);
    EXPECT_EQ(ch.changed[0].exported, made_at);
    EXPECT_TRUE(ch.new_runs.empty());
    EXPECT_TRUE(ch.waiting.empty());
    EXPECT_EQ(ids(ch.runs), (std::vector<std::int64_t>{r9, r13}));

    // Recorded, the next comparison finds nothing to send.
    const auto second =
        record_export(conn_, co, "changes", "package", "Changes", ch.items, ch.last->id);
    const Changes after = changes(conn_, company_row(), day("2025-03-06"));
    EXPECT_EQ(after.last->id, second);
    EXPECT_TRUE(after.empty);
    EXPECT_TRUE(after.items.empty());
    const BookedMap map = booked(conn_, co);
    EXPECT_EQ(map.at(r9).action, "book");
    EXPECT_EQ(map.at(r11).action, "reverse");
    EXPECT_EQ(map.at(r13).action, "book");
}

// A payroll of December voided and corrected in January: the correction keeps the December pay
// date, and the Form 941 of the fourth quarter and the W-2 of the year count it, not the voided
// one. The reversal is dated the voided payroll's own pay date, so the year's journal holds the
// correction alone (1,100.00 of wages) and January's holds nothing of either; a void within the
// quarter keeps the void date (above).
TEST_F(Changes_, AVoidInALaterYearIsReversedOnThePayrollsOwnPayDate) {
    const auto dec = paid("2025-12-26", 1000);
    range_export({dec}, "2025-12-01", "2025-12-31");
    const auto fix = engine::correct_run(conn_, dec);
    exec("UPDATE payroll_runs SET voided_at='2026-01-08 15:00:00' WHERE id=?", {dec});
    finish(fix, 1100);
    const Changes ch = changes(conn_, company_row(), day("2026-01-09"));
    EXPECT_EQ(shown(ch.items),
              (std::vector<std::string>{fmt::format("{} reverse voided 2025-12-26", dec),
                                        fmt::format("{} book correction 2025-12-26", fix)}));
    ASSERT_EQ(ch.entries.size(), 2u);
    EXPECT_EQ(ch.entries[0].memo, fmt::format("Reversal of payroll #{} voided 2026-01-08", dec));
    ASSERT_EQ(ch.voided.size(), 1u);
    EXPECT_EQ(ch.voided[0].voided, "2025-12-26");
    double wages_2025 = 0;
    for (const auto& e : ch.entries)
        for (const auto& l : e.lines)
            if (l.account == "Payroll Expenses:Wages" && e.date.substr(0, 4) == "2025")
                wages_2025 += l.debit - l.credit;
    EXPECT_DOUBLE_EQ(wages_2025, 100.00); // the original's 1,000.00 out, the correction's in
}

// Every standing of the state table at once: bookings back in effect, new, left out, waiting;
// reversals of payrolls voided without a time or gone; entries without lines and bookings
// without a fingerprint left alone.
TEST_F(Changes_, EachStandingMovesAsTheStateTableSays) {
    const auto g = paid("2025-03-05", 1000); // never exported, paid today
    const auto a = paid("2025-02-07", 1000); // exported, unchanged
    const auto b = paid("2025-02-07", 1200); // exported, voided without a time
    const auto c = paid("2025-02-14", 1300); // exported, gone from the database
    const auto d = paid("2025-02-14", 1400); // exported with an entry without lines, voided
    const auto e = paid("2025-02-21", 1500); // exported without a fingerprint, changed
    const auto f = paid("2025-01-24", 1600); // never exported, paid before `since`
    const auto h = paid("2025-02-07", 1700); // exported, reversed, in effect again
    const auto i = paid("2025-02-21", 1800); // exported, voided, its correction a draft
    const auto k = paid("2025-02-14", 1900); // never exported, corrected
    auto items = range_items(conn_, company_row(), run_rows({a, b, c, e, h, i}));
    items[3].totals_hash = "";
    items.push_back({d, "book", "range", "", JournalEntry{"2025-02-14", "PR-d", "", {}, {}}});
    const auto first =
        record_export(conn_, co, "range", "csv", "February 2025", items, std::nullopt,
                      std::string("2025-02-01"), std::string("2025-02-28"));
    const auto sent = export_entries(conn_, first);
    const auto second = record_export(
        conn_, co, "changes", "csv", "Changes",
        {{h, "reverse", "voided", "",
          reversal(sent[4], "2025-02-10", "Reversal of payroll #h voided", "PR-h-REV")}},
        first);

    engine::void_run(conn_, b);
    exec("UPDATE payroll_runs SET voided_at=NULL WHERE id=?", {b});
    exec("DELETE FROM payroll_runs WHERE id=?", {c});
    engine::void_run(conn_, d);
    exec("UPDATE pay_lines SET gross=gross+100, net=net+100 WHERE run_id=?", {e});
    const auto j = engine::correct_run(conn_, i);
    exec("UPDATE payroll_runs SET voided_at='2025-03-05 15:00:00' WHERE id=?", {i});
    const auto l = engine::correct_run(conn_, k);
    finish(l, 1950);

    const Changes ch = changes(conn_, company_row(), day("2025-03-05"));
    EXPECT_EQ(ch.last->id, second);
    EXPECT_EQ(ch.since, "2025-02-01");
    EXPECT_EQ(shown(ch.items),
              (std::vector<std::string>{fmt::format("{} book new 2025-02-07", h),
                                        fmt::format("{} book new 2025-02-14", l),
                                        // the same day: reversals first, then by payroll id
                                        fmt::format("{} reverse voided 2025-03-05", b),
                                        fmt::format("{} reverse voided 2025-03-05", c),
                                        fmt::format("{} reverse voided 2025-03-05", i),
                                        fmt::format("{} book new 2025-03-05", g)}));
    ASSERT_EQ(ch.new_runs.size(), 3u);
    EXPECT_EQ(ch.new_runs[0].run.integer("id"), h);
    EXPECT_TRUE(ch.new_runs[0].again);
    EXPECT_EQ(ch.new_runs[1].run.integer("id"), l);
    EXPECT_FALSE(ch.new_runs[1].again);
    EXPECT_EQ(ch.entries[1].memo.find("corrects payroll"), std::string::npos);
    EXPECT_EQ(ch.new_runs[2].run.integer("id"), g);
    EXPECT_TRUE(ch.corrections.empty());
    EXPECT_TRUE(ch.changed.empty());
    ASSERT_EQ(ch.voided.size(), 3u);
    EXPECT_EQ(ch.voided[0].run_id, b);
    EXPECT_EQ(ch.voided[0].voided, "2025-03-05");
    EXPECT_EQ(ch.voided[1].run_id, c);
    EXPECT_FALSE(ch.voided[1].run.has_value());
    EXPECT_EQ(ch.voided[1].number, fmt::format("PR-{}", c));
    EXPECT_EQ(ch.entries[3].memo, fmt::format("Reversal of payroll #{} voided 2025-03-05", c));
    expect_reverses(ch.entries[3], sent[2]);
    EXPECT_EQ(ch.voided[2].run_id, i);
    ASSERT_EQ(ch.waiting.size(), 1u);
    EXPECT_EQ(ch.waiting[0].run.integer("id"), j);
    EXPECT_EQ(ch.waiting[0].replaces, i);
    EXPECT_EQ(ids(ch.runs), (std::vector<std::int64_t>{h, l, g}));
    (void)a;
    (void)f;

    // Once the correction is finished, the next export books it as a correction of i.
    record_export(conn_, co, "changes", "csv", "Changes", ch.items, ch.last->id);
    finish(j, 1850);
    const Changes next = changes(conn_, company_row(), day("2025-03-06"));
    EXPECT_EQ(shown(next.items),
              (std::vector<std::string>{fmt::format("{} book correction 2025-02-21", j)}));
    ASSERT_EQ(next.corrections.size(), 1u);
    EXPECT_EQ(next.corrections[0].replaces, i);
    EXPECT_TRUE(next.waiting.empty());
}

} // namespace
} // namespace tw::accountant
