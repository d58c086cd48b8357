// The export history: what an export records and reads back, the refusal of an export worked out
// against a last export that has moved, and a database time stamp as the company's date.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "output/accountant/changes.hpp"
#include "output/accountant/exports.hpp"
#include "store/db.hpp"
#include "support/rows.hpp"
#include "support/test_db.hpp"

namespace tw::accountant {
namespace {

// The fixture holds one company without any export. A test that has to show that histories are
// kept apart adds a second company itself with company().
class ExportHistory : public testing::EncryptedDb {
protected:
    void SetUp() override {
        EncryptedDb::SetUp();
        co = company("Lakeshore Bakery");
    }
    // The id is read right after the insert, before a later insert on the connection replaces it.
    // The commit leaves no transaction open, which the in_transaction() checks below rely on.
    std::int64_t company(const std::string& name) {
        conn_.execute("INSERT INTO companies (name) VALUES (?)", {name});
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // Takes the number before the date, while JournalEntry holds the date first; both are strings,
    // so a swapped call would still compile. The memo follows from the number: PR-12 gives
    // "Payroll PR-12".
    static JournalEntry entry(const std::string& number, const std::string& date,
                              std::vector<JournalLine> lines) {
        return {date, number, "Payroll " + number, std::move(lines), {}};
    }
    std::int64_t co = 0;
};

// Payroll 12 as exported: 1,000.00 of wages, its taxes and the take-home pay.
const std::vector<JournalLine> PAYROLL_12 = {
    {"Payroll Expenses:Wages", 1000.00, 0.0},
    {"Payroll Expenses:Taxes", 76.50, 0.0},
    {"Payroll Liabilities:Federal Withholding", 0.0, 80.00},
    {"Payroll Liabilities:Social Security", 0.0, 124.00},
    {"Payroll Liabilities:Medicare", 0.0, 29.00},
    {"Payroll Liabilities:Michigan", 0.0, 42.50},
    {"Payroll Checking", 0.0, 801.00},
};

// Line i is held against line i, so the order of the lines counts. The totals are not compared;
// entry() leaves them empty.
void expect_same_entry(const JournalEntry& got, const JournalEntry& want) {
    EXPECT_EQ(got.date, want.date);
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.memo, want.memo);
    // This ASSERT ends only the helper, not the calling test, and keeps the loop from indexing
    // past the end of a shorter list.
    ASSERT_EQ(got.lines.size(), want.lines.size());
    for (std::size_t i = 0; i < want.lines.size(); ++i) {
        EXPECT_EQ(got.lines[i].account, want.lines[i].account) << i;
        // Amounts are compared as exact doubles: what was stored as text has to read back as the
        // same number, not merely the same cent.
        EXPECT_EQ(got.lines[i].debit, want.lines[i].debit) << i;
        EXPECT_EQ(got.lines[i].credit, want.lines[i].credit) << i;
    }
}

TEST_F(ExportHistory, ACompanyThatNeverExportedHasNoLastExport) {
    EXPECT_FALSE(last_export(conn_, co).has_value());
    // No export has the id 99; an unknown id gives an empty list, not an exception.
    EXPECT_TRUE(export_entries(conn_, 99).empty());
}

TEST_F(ExportHistory, TheLastExportIsTheHighestIdWhateverItsTime) {
    const auto other = company("Harbor Tools");
    const auto first = record_export(conn_, co, "range", "csv", "March 2026", {}, std::nullopt,
                                     "2026-03-01", "2026-03-31");
    record_export(conn_, other, "range", "iif", "April 2026", {});
    const auto second = record_export(conn_, co, "range", "package", "April 2026", {});
    // The later export made "earlier" by the clock still is the last one.
    conn_.execute("UPDATE acct_exports SET made_at='2001-01-01 00:00:00' WHERE id=?", {second});
    conn_.commit();
    const auto last = last_export(conn_, co);
    ASSERT_TRUE(last.has_value());
    EXPECT_GT(second, first);
    EXPECT_EQ(last->id, second);
    EXPECT_EQ(last->what, "package");
    EXPECT_EQ(last->label, "April 2026");
    EXPECT_FALSE(last->period_start.has_value());
    // The highest id of the whole table belongs to the other company, so the search has to stay
    // within the company asked for.
    EXPECT_EQ(last_export(conn_, other)->what, "iif");
}

TEST_F(ExportHistory, AnExportIsRecordedWithItsItemsInTheOrderSent) {
    const JournalEntry booked12 = entry("PR-12", "2026-03-13", PAYROLL_12);
    // reversal() keeps the accounts and swaps the sides: the wages debit of 1,000.00 becomes a
    // credit of 1,000.00, as the end of the test checks. Date, memo and number are given anew.
    const JournalEntry reversed9 = reversal(entry("PR-9", "2026-02-27", PAYROLL_12), "2026-03-02",
                                            "Reversal of payroll #9 voided 2026-03-02", "PR-9-REV");
    // The reversal stands first and carries an empty totals hash, the booking a hash of 64
    // characters. Order and hashes have to be stored as given.
    const std::vector<ExportItem> items = {
        {9, "reverse", "voided", "", reversed9},
        {12, "book", "new", std::string(64, 'a'), booked12},
    };
    const auto id = record_export(conn_, co, "range", "qbo", "Payroll #12", items, std::nullopt,
                                  "2026-03-13", "2026-03-13");
    const auto row = conn_.query_one("SELECT * FROM acct_exports WHERE id=?", {id});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->integer("company_id"), co);
    EXPECT_EQ(row->text("scope"), "range");
    EXPECT_EQ(row->text("what"), "qbo");
    EXPECT_EQ(row->text("label"), "Payroll #12");
    EXPECT_EQ(row->text("period_start"), "2026-03-13");
    EXPECT_EQ(row->text("period_end"), "2026-03-13");
    EXPECT_EQ(row->integer("entry_count"), 2);
    // Written as local time to the second.
    const std::string made = row->text("made_at");
    // "YYYY-MM-DD HH:MM:SS" has 10 + 1 + 8 = 19 characters; a fraction of a second or a zone would
    // make it longer.
    ASSERT_EQ(made.size(), 19u) << made;
    EXPECT_TRUE(dates::read_date(made.substr(0, 10)).has_value()) << made;

    // ORDER BY id gives the order of insertion, which SQL doesn't promise without it.
    const auto rows = conn_.query(
        "SELECT run_id, action, reason, totals_hash FROM acct_export_runs WHERE export_id=? "
        "ORDER BY id",
        {id});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].integer("run_id"), 9);
    EXPECT_EQ(rows[0].text("action"), "reverse");
    EXPECT_EQ(rows[0].text("reason"), "voided");
    EXPECT_EQ(rows[0].text("totals_hash"), "");
    EXPECT_EQ(rows[1].integer("run_id"), 12);
    EXPECT_EQ(rows[1].text("totals_hash"), std::string(64, 'a'));

    // Read back word for word, names as they were sent, even after the names were changed.
    conn_.execute("UPDATE companies SET gl_accounts='{\"wages\": \"6000 Wages\"}' WHERE id=?",
                  {co});
    conn_.commit();
    // The names come from what was stored with the export, not from the company's present
    // accounts: wages still read "Payroll Expenses:Wages" although the company now calls them
    // "6000 Wages".
    const auto back = export_entries(conn_, id);
    ASSERT_EQ(back.size(), 2u);
    expect_same_entry(back[0], reversed9);
    expect_same_entry(back[1], booked12);
    EXPECT_EQ(back[0].lines[0].account, "Payroll Expenses:Wages");
    EXPECT_EQ(back[0].lines[0].credit, 1000.00);
    EXPECT_EQ(back[0].lines[0].debit, 0.0);
}

TEST_F(ExportHistory, AnExportWithoutItemsIsStillRecorded) {
    // A changes export has to name the export it was compared with. 0 says there was none, which
    // is true here, so the export goes through even without items.
    const auto id = record_export(conn_, co, "changes", "iif", "Changes since the export of x", {},
                                  std::int64_t{0});
    EXPECT_EQ(last_export(conn_, co)->id, id);
    EXPECT_EQ(last_export(conn_, co)->entry_count, 0);
    EXPECT_FALSE(last_export(conn_, co)->period_start.has_value());
    EXPECT_EQ(conn_.query("SELECT id FROM acct_export_runs").size(), 0u);
    EXPECT_TRUE(export_entries(conn_, id).empty());
}

// record_export holds the id it is given against the company's last export and throws UserError
// when they differ. The changes export made against `first` becomes the last one itself, so the
// same call with `first` no longer fits, and neither does 0, which stands for no export.
TEST_F(ExportHistory, AChangesExportComparedWithAnOlderLastExportWritesNothing) {
    const auto first = record_export(conn_, co, "range", "csv", "March 2026", {});
    const std::vector<ExportItem> items = {
        {12, "book", "new", std::string(64, 'b'), entry("PR-12", "2026-03-13", PAYROLL_12)}};
    // Worked out against the first export: it goes through once, then the last export moved.
    const auto second = record_export(conn_, co, "changes", "csv", "Changes", items, first);
    for (const std::int64_t seen : {first, std::int64_t{0}}) {
        try {
            record_export(conn_, co, "changes", "package", "Changes", items, seen);
            ADD_FAILURE() << "recorded against export " << seen;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(),
                         "Another export was made just now; open the accountant's page again.");
        }
    }
    EXPECT_EQ(last_export(conn_, co)->id, second);
    // Two exports from the two calls that went through, but one entry row: the range export had no
    // items.
    EXPECT_EQ(conn_.query("SELECT id FROM acct_exports").size(), 2u);
    EXPECT_EQ(conn_.query("SELECT id FROM acct_export_runs").size(), 1u);
    EXPECT_FALSE(conn_.in_transaction());
    // Another company's exports don't move this one's last export.
    const auto other = company("Harbor Tools");
    record_export(conn_, other, "range", "csv", "March 2026", {});
    // The other company's export now has the highest id in the table, and `second` is still
    // accepted as this company's last one.
    EXPECT_NO_THROW(record_export(conn_, co, "changes", "csv", "Changes", {}, second));
}

TEST_F(ExportHistory, RefusesWhatNoPageMakes) {
    struct Case {
        const char* scope;
        const char* what;
        const char* start;
        const char* action;
        bool compared;
    } cases[] = {
        {"everything", "csv", nullptr, "book", false}, // no such scope
        {"range", "xlsx", nullptr, "book", false},     // the workbook alone is no export
        {"range", "csv", "2026-3-1", "book", false},   // a period day not YYYY-MM-DD
        {"range", "csv", nullptr, "rebook", false},    // no such action
        {"changes", "csv", nullptr, "book", false},    // a changes export names what it compared
    };
    // Each row breaks one rule and is otherwise acceptable, so a check that goes missing shows up
    // as its own failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " " + c.what);
        std::optional<std::string> start;
        if (c.start)
            start = c.start;
        const std::vector<ExportItem> items = {
            {12, c.action, "range", "", entry("PR-12", "2026-03-13", PAYROLL_12)}};
        // The one text serves as start and end of the period. `compared` is false throughout,
        // which is wrong only for the "changes" row, as a range export is compared with nothing.
        EXPECT_THROW(record_export(conn_, co, c.scope, c.what, "x", items,
                                   c.compared ? std::optional<std::int64_t>(0) : std::nullopt,
                                   start, start),
                     std::invalid_argument);
    }
    EXPECT_EQ(conn_.query("SELECT id FROM acct_exports").size(), 0u);
}

TEST_F(ExportHistory, AFailedRowLeavesNoHalfExport) {
    // A company that doesn't exist: the export row is refused, and with it every entry row.
    EXPECT_THROW(
        record_export(conn_, 987, "range", "csv", "x",
                      {{12, "book", "range", "", entry("PR-12", "2026-03-13", PAYROLL_12)}}),
        db::DatabaseError);
    EXPECT_EQ(conn_.query("SELECT id FROM acct_exports").size(), 0u);
    EXPECT_EQ(conn_.query("SELECT id FROM acct_export_runs").size(), 0u);
    EXPECT_FALSE(conn_.in_transaction());
}

TEST_F(ExportHistory, EntriesWrittenByAnEarlierVersionReadBack) {
    // As Python's json.dumps wrote them: floats with ".0", integers, non-ASCII escaped.
    const JournalEntry e = entry_from_json(
        R"({"date": "2025-01-03", "number": "PR-12", "memo": "Payroll #12, caf\u00e9", )"
        R"("lines": [["Payroll Expenses:Wages", 1000.0, 0.0], ["Payroll Checking", 0, 801]]})");
    EXPECT_EQ(e.date, "2025-01-03");
    EXPECT_EQ(e.number, "PR-12");
    EXPECT_EQ(e.memo, "Payroll #12, caf\xc3\xa9");
    ASSERT_EQ(e.lines.size(), 2u);
    EXPECT_EQ(e.lines[1].account, "Payroll Checking");
    // The JSON integers 0 and 801 are read as doubles and are written back as 0.0 and 801.0.
    EXPECT_EQ(e.lines[1].debit, 0.0);
    EXPECT_EQ(e.lines[1].credit, 801.0);
    // Written back in the same form.
    EXPECT_EQ(entry_json(e), R"({"date": "2025-01-03", "number": "PR-12", "memo": "Payroll #12, )"
                             R"(caf\u00e9", "lines": [["Payroll Expenses:Wages", 1000.0, 0.0], )"
                             R"(["Payroll Checking", 0.0, 801.0]]})");
    // No text and an empty object both give an entry without lines, unlike the malformed texts
    // below.
    EXPECT_TRUE(entry_from_json("").lines.empty());
    EXPECT_TRUE(entry_from_json("{}").lines.empty());
    // An entry read wrong would be reversed wrong: such text is refused.
    for (const char* bad :
         {R"({"lines": [["Wages", "1000.00", 0]]})", R"({"lines": [["Wages", 1]]})",
          R"({"lines": {"Wages": 1}})", R"([1, 2])", "{not json"}) {
        SCOPED_TRACE(bad);
        // Refused in turn: an amount written as a string, a line of two members instead of three,
        // lines given as an object, an array at the top, and text that is no JSON.
        EXPECT_THROW(entry_from_json(bad), std::runtime_error);
    }
}

// Stamps are in UTC and local_date gives the day in the company's zone: 03:30 on 1 March is 22:30
// the day before in Detroit (UTC-5) but 12:30 the same day in Tokyo (UTC+9). The Chicago row shows
// that blanks around the name are dropped: as an unknown zone it would give 2025-03-01. A stamp or
// zone that can't be read gives the text's own date, not an error.
TEST(LocalDate, ADatabaseStampIsTheCompanysDate) {
    struct Case {
        const char* stamp;
        const char* tz_name; // nullptr: the company row has none
        const char* want;
    } cases[] = {
        {"2025-03-01 03:30:00", "America/Detroit", "2025-02-28"}, // 22:30 EST the day before
        {"2025-03-01 03:30:00", "", "2025-02-28"},                // empty: America/Detroit
        {"2025-03-01 03:30:00", nullptr, "2025-02-28"},
        {"2025-03-01 03:30:00", "  America/Chicago ", "2025-02-28"},
        {"2025-03-01 03:30:00", "Asia/Tokyo", "2025-03-01"},
        {"2025-06-01 02:30:00", "America/Detroit", "2025-05-31"}, // 22:30 EDT
        {"2025-11-02 05:30:00", "America/Detroit", "2025-11-02"}, // 01:30 EDT, before the change
        {"2025-11-02 03:59:59", "America/Detroit", "2025-11-01"}, // 23:59:59 EDT
        {"2025-03-01 05:00:00", "America/Detroit", "2025-03-01"}, // midnight EST
        {"2025-03-01 03:30:00.250000", "America/Detroit", "2025-02-28"}, // first 19 characters
        // A zone the time zone database doesn't know, or no zone at all: the stamp's own date.
        {"2025-03-01 03:30:00", "Mars/Olympus_Mons", "2025-03-01"},
        {"2025-03-01 03:30:00", "../../etc/passwd", "2025-03-01"},
        {"2025-03-01 03:30:00", "localtime", "2025-03-01"},
        // Not the database's form: its first ten characters.
        {"2025-03-01T03:30:00", "America/Detroit", "2025-03-01"},
        {"2025-02-30 03:30:00", "America/Detroit", "2025-02-30"},
        {"2025-03-01 24:30:00", "America/Detroit", "2025-03-01"},
        {"2025-03-01", "America/Detroit", "2025-03-01"},
        {"yesterday", "America/Detroit", "yesterday"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stamp) + " in " + (c.tz_name ? c.tz_name : "(none)"));
        // The second row has no tz_name column at all, which local_date has to bear as well as an
        // empty value.
        const db::Row company = c.tz_name ? testing::text_row({{"id", "1"}, {"tz_name", c.tz_name}})
                                          : testing::text_row({{"id", "1"}});
        EXPECT_EQ(local_date(c.stamp, company), c.want);
    }
    const db::Row detroit = testing::text_row({{"tz_name", "America/Detroit"}});
    // An empty stamp gives today's date, not an empty text.
    EXPECT_EQ(local_date("", detroit), dates::iso(dates::local_today()));
}

} // namespace
} // namespace tw::accountant
