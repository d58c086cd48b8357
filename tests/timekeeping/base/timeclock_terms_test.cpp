// The time clock's vocabulary as the pages and the import read it: the kinds and their sets,
// the settings and their ranges, the layout defaults, and the question about earlier imports.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/test_db.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw::timeclock {
namespace {

// Builds a row in memory, without a database, holding just the three columns the question about
// earlier imports is tested with.
db::Row import_row(std::int64_t id, std::string file, std::string source) {
    // Names and values pair up by position, so this list and the braces below must keep the same
    // order: id, file name, source name.
    auto names = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"id", "file_name", "source_name"});
    return db::Row(names, {id, std::move(file), std::move(source)});
}

// Pins the table of kinds and the sets drawn from it. A kind added or removed changes the first
// count, and the second too if it can be approved.
TEST(ClockTerms, KindsAndTheirSets) {
    EXPECT_EQ(std::size(KIND_LABELS), 21u);
    EXPECT_EQ(approvable_kinds().size(), 13u);
    // Comparing whole vectors checks the order as well as the members.
    EXPECT_EQ(no_bulk_kinds(), (std::vector<std::string>{"long_shift", "duplicate", "hours_only"}));
    std::vector<std::string> dst;
    for (const Kind& k : KIND_LABELS)
        if (k.dst)
            dst.emplace_back(k.kind);
    // The names were gathered in table order, so moving one of these rows past another fails here
    // even though the set stays the same.
    EXPECT_EQ(dst, (std::vector<std::string>{"dst_change", "dst_ambiguous", "dst_invalid"}));
    // The same three the payroll's Finalize check asks about.
    for (const char* k : DST_KINDS)
        EXPECT_NE(std::find(dst.begin(), dst.end(), k), dst.end()) << k;
    // ASSERT ends the test on a missing kind, before the next line follows the result.
    ASSERT_TRUE(kind("bad_cell"));
    EXPECT_STREQ(kind("bad_cell")->label, "Hours cell unreadable (punches used)");
    EXPECT_FALSE(kind("bad_date"));
}

// Looks settings up by key and checks the limits that a stored or typed value is held to.
TEST(ClockTerms, SettingsDefaultsAndRanges) {
    EXPECT_EQ(std::size(SETTINGS), 9u);
    const Setting* round = setting("tc_round_minutes");
    ASSERT_TRUE(round);
    EXPECT_TRUE(round->whole);
    EXPECT_EQ(round->max, 30);
    const Setting* ot = setting("tc_ot_week_hours");
    ASSERT_TRUE(ot);
    EXPECT_EQ(ot->default_value, 40);
    // A week has 7 x 24 = 168 hours, so an overtime threshold above that could not be reached.
    EXPECT_EQ(ot->max, 168);
    EXPECT_FALSE(ot->whole);
    // A key that is not in the table gives an empty result that callers can test, not an
    // exception.
    EXPECT_FALSE(setting("tc_nothing"));
    // 7 lies in the range and is still no rounding the law takes.
    EXPECT_EQ(std::find(std::begin(ROUND_CHOICES), std::end(ROUND_CHOICES), 7),
              std::end(ROUND_CHOICES));
    // 8 x 1024 x 1024 is 8,388,608 bytes.
    EXPECT_EQ(MAX_BYTES, 8u * 1024 * 1024);
    EXPECT_EQ(MAX_ROWS, 20000);
}

class ClockSettingsStored : public testing::EncryptedDb {};

// A new company's stored time clock settings are the table's defaults, each within its range.
TEST_F(ClockSettingsStored, ANewCompanyStartsFromTheDefaults) {
    // Only the name is given, so each setting's column is filled by the database itself. That is
    // the value compared with the table below, and the two must be changed together.
    conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
    conn_.commit();
    const auto company = db::get_company(conn_, conn_.last_insert_rowid());
    ASSERT_TRUE(company);
    // Walking the table covers a new setting without touching this test, and the trace names the
    // key that failed.
    for (const Setting& s : SETTINGS) {
        SCOPED_TRACE(s.key);
        // A setting without a column in companies stops the test here, before its value is read.
        ASSERT_TRUE(company->has(s.key));
        EXPECT_DOUBLE_EQ(company->real(s.key), s.default_value);
        EXPECT_GE(s.default_value, s.min);
        EXPECT_LE(s.default_value, s.max);
    }
}

TEST(ClockTerms, ALayoutStartsFromTheDefaults) {
    const Mapping m = MAPPING_DEFAULTS;
    EXPECT_TRUE(m.header);
    EXPECT_EQ(m.layout, "punches");
    EXPECT_EQ(m.date_format, "auto");
    EXPECT_EQ(m.name_format, "auto");
    EXPECT_EQ(m.skip_rows, 0);
    // No column is chosen beforehand: a fresh layout has nothing mapped until a heading is guessed
    // or someone picks one.
    for (const char* key : COLUMN_FIELDS)
        EXPECT_FALSE(m.column(key)) << key;
    EXPECT_TRUE(is_choice(DATE_FORMATS, "dmy"));
    EXPECT_FALSE(is_choice(DATE_FORMATS, "ydm"));
    EXPECT_TRUE(is_choice(LAYOUTS, "hours"));
}

TEST(ClockTerms, TheQuestionNamesEachEarlierImport) {
    // The two rows take the two ways of naming an import. The first has no file name, so it is
    // called by its id and source, "file #12 (Front desk)"; the second has one, so "week2.csv"
    // stands alone.
    const EarlierImportChoice q(
        {import_row(12, "", "Front desk"), import_row(13, "week2.csv", "")});
    EXPECT_STREQ(q.what(), "This payroll already has hours from file #12 (Front desk), week2.csv "
                           "for the same employees on some of the same days. If this file is a "
                           "corrected copy of it, pick Replace the earlier file; if it comes "
                           "from another time clock, pick Add to it.");
    // The exception carries the rows themselves, in the order given, so a handler can work with
    // them and not only show the text.
    ASSERT_EQ(q.imports.size(), 2u);
    EXPECT_EQ(q.imports[1].text("file_name"), "week2.csv");
}

// The headings are given in lower case, with the dots, doubled blanks and joined words that
// exports use.
TEST(ClockTerms, HeadingsGuessTheirColumns) {
    const std::pair<const char*, const char*> cases[] = {
        {"employee id", "col_emp_id"},
        {"empid", "col_emp_id"},
        {"emp no.", "col_emp_id"},
        {"employee #", "col_emp_id"},
        {"badge", "col_emp_id"},
        {"clock no", "col_emp_id"},
        {"file #", "col_emp_id"},
        {"file", "col_emp_id"},
        {"id", "col_emp_id"},
        {"payroll id", "col_emp_id"},
        {"first name", "col_first"},
        {"first", "col_first"},
        {"lastname", "col_last"},
        {"surname", "col_last"},
        {"employee", "col_name"},
        {"employee name", "col_name"},
        {"full  name", "col_name"},
        {"staff", "col_name"},
        {"date", "col_date"},
        {"work date", "col_date"},
        {"punch date", "col_date"},
        {"in", "col_in"},
        {"time in", "col_in"},
        {"clocked in", "col_in"},
        {"punch in", "col_in"},
        {"in punch", "col_in"},
        {"start time", "col_in"},
        {"start", "col_in"},
        {"out", "col_out"},
        {"clock out", "col_out"},
        {"ended out", "col_out"},
        {"end", "col_out"},
        {"out time", "col_out"},
        {"hours", "col_hours"},
        {"total hrs", "col_hours"},
        {"hours worked", "col_hours"},
        {"total", "col_hours"},
        {"duration", "col_hours"},
        {"ot", "col_ot_hours"},
        {"o t", "col_ot_hours"},
        {"o.t. hrs.", "col_ot_hours"},
        {"overtime hours worked", "col_ot_hours"},
    };
    // A heading with no guess turns into "none", so a failure prints a readable mismatch.
    for (const auto& [heading, key] : cases)
        EXPECT_EQ(guess_column(heading).value_or("none"), key) << heading;
    // The whole heading has to fit, not just a part of it: "employee id" is known, but "employee
    // id number" is not.
    for (const char* unknown : {"employee id number", "name first", "dates", "timein out",
                                "reg hours", "notes", "", "o.t.t"})
        EXPECT_FALSE(guess_column(unknown)) << unknown;
    EXPECT_FALSE(guess_column(std::string(100000, 'o')));
    // "reg hours" is also in the list of unknown headings above: regular hours are recognized here
    // but never guessed as the hours column.
    for (const char* reg :
         {"reg", "regular", "reg.", "reg hours", "regular hrs. worked", "reg hrs"})
        EXPECT_TRUE(regular_hours_heading(reg)) << reg;
    EXPECT_FALSE(regular_hours_heading("regular overtime"));
    for (const char* total : {"total", "total hours", "total hrs worked", "duration"})
        EXPECT_TRUE(total_hours_heading(total)) << total;
    // "hours" and "total" both guess col_hours, but only "total" says that the figure is a total.
    EXPECT_FALSE(total_hours_heading("hours"));
}

} // namespace
} // namespace tw::timeclock
