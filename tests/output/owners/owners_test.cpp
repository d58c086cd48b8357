// Self-employed owners' profiles, entries and estimated-tax payments: typed numbers and dates read
// by strict grammars, a profile's form read field group by field group with its checks in order
// and nothing written on a refusal, the lists in their order, deleting only the owner's own rows,
// and the W-2 wages of the business's finished payrolls.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "output/owners/owners.hpp"
#include "store/transaction.hpp"
#include "support/statements.hpp"
#include "support/test_db.hpp"
#include "support/test_thread.hpp"
#include "worked_quarter.hpp"

namespace tw::selfemp {
namespace {

// The sentence a call refuses with, or "" when it doesn't.
template <class Call> std::string refusal(Call&& call) {
    // Only UserError becomes a sentence. Another kind of exception passes through and fails the
    // test, so a fault inside the program can't be mistaken for a refusal. The text is copied into
    // the returned string before the exception is destroyed.
    try {
        call();
    } catch (const UserError& e) {
        return e.what();
    }
    return "";
}

// Takes the year from the same local day the program's own dates use, so the default tax year can
// be compared without a fixed year in the test.
int this_year() {
    return static_cast<int>(std::chrono::year_month_day{dates::local_today()}.year());
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(OwnersReadCount, ReadsDigitsAloneWithinABillion) {
    // An empty optional marks text that must be refused, which keeps a refusal apart from the
    // number 0 that an empty box reads as.
    struct Case {
        const char* typed;
        std::optional<std::int64_t> read; // none: refused
    };
    // The upper end is inclusive: 1000000000 is read and 1000000001 refused. An empty or blank box
    // reads as 0, so a caller that needs a number to be typed has to check for that itself.
    const std::vector<Case> cases = {
        {"", 0},
        {"   ", 0},
        {"\u00a0 12\u2003", 12}, // Unicode blanks at the ends are blanks
        {"2026", 2026},
        {"0", 0},
        {"1000000000", 1000000000},
        {"1000000001", std::nullopt},
        // A count takes no sign, "$", point, comma or exponent, as every count box reads.
        {"+5", std::nullopt},
        {"-0", std::nullopt},
        {"-5", std::nullopt},
        {"$2", std::nullopt},
        {"1e1", std::nullopt},
        {"2.026e3", std::nullopt},
        {"5.0", std::nullopt},
        {"1,000", std::nullopt},
        {"12,5", std::nullopt},
        {"1 000", std::nullopt},
        {"1_000", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"0x10", std::nullopt},
        {"\uff11\uff12\uff13", std::nullopt}, // full-width digits
        {"\u0664\u0662", std::nullopt},       // Arabic-Indic digits
        {"four", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.read) {
            // Starts at -1, which no case expects, so a call that neither threw nor gave a number
            // would fail the comparison below.
            std::int64_t got = -1;
            EXPECT_EQ(refusal([&] { got = read_count(c.typed, "Exemptions"); }), "") << c.typed;
            EXPECT_EQ(got, *c.read) << c.typed;
        } else {
            // a comma where the point belongs is said to be why
            const bool comma = std::string(c.typed) == "12,5";
            // Only "12,5" earns the longer sentence. "1,000" is refused as well, since a count
            // takes no comma, but its comma does separate thousands and so isn't explained.
            EXPECT_EQ(refusal([&] { read_count(c.typed, "Exemptions"); }),
                      comma ? "Exemptions: enter a whole number. A comma may only separate "
                              "thousands: type a decimal point, like 1,234.50."
                            : "Exemptions: enter a whole number.")
                << c.typed;
        }
    }
}

// An owner's dates are read as every date box reads one, of the years the owners' pages list.
TEST(OwnersReadDate, ReadsTheFormsEveryDateBoxTakesOfTheListedYears) {
    // The refusals come in three kinds: text of another form or a year outside the range, a
    // well-formed date that isn't on the calendar, and an empty box. Each has its own sentence, so
    // the user learns which of them to correct.
    const std::string forms = "Date paid must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
                              "years 2000 to 2100.";
    const std::string no_day = "Date paid is not a day on the calendar; check the month and day.";
    const std::string blank = "Date paid: enter a date.";
    struct Case {
        const char* typed;
        const char* read; // "" refused
        std::string why = {};
    };
    // Whatever form was typed, the result is YYYY-MM-DD with leading zeros and the month read
    // first: 4/5/2026 becomes 2026-04-05, April 5. The ISO form must already have its zeros, so
    // 2026-4-15 is refused where 4/15/2026 would pass. The years 2000 and 2100 are both within the
    // range.
    const std::vector<Case> cases = {
        {" 2026-04-15 ", "2026-04-15"},
        {"04/15/2026", "2026-04-15"},
        {"4/5/2026", "2026-04-05"},
        {"2024-02-29", "2024-02-29"},
        {"2000-01-01", "2000-01-01"},
        {"2100-12-31", "2100-12-31"},
        {"20260105", "", forms},
        {"2026-W02-1", "", forms},
        {"2026W163", "", forms},
        {"2026-W16", "", forms},
        {"2026-4-15", "", forms},
        {"2026-02-30", "", no_day},
        {"2025-02-29", "", no_day},
        {"", "", blank},
        {"  ", "", blank},
        {"2026-105", "", forms},
        {"\uff12\uff10\uff12\uff16-04-15", "", forms}, // full-width digits
        {"2026-04-15T10:00", "", forms},
        {"0001-01-01", "", forms}, // a slip of the keyboard
        {"9999-12-31", "", forms},
        {"1999-12-31", "", forms}, // a year no owner's page shows
    };
    for (const auto& c : cases) {
        std::string got;
        // got is assigned only when read_date returns, so after a refusal it stays empty and why
        // holds the sentence.
        const std::string why = refusal([&] { got = read_date(c.typed, "Date paid"); });
        EXPECT_EQ(why, c.why) << c.typed;
        // Looks at the first character of the expected date: a refused row has "" there, so its
        // zero terminator skips the comparison.
        if (*c.read) {
            EXPECT_EQ(got, c.read) << c.typed;
        }
    }
}

// Holds two companies in a test database. Most profiles go to maple_; cedar_ is there to show that
// one company's calls neither see nor change the other's rows.
class Owners : public testing::EncryptedDb {
protected:
    // The base class has to run first because it opens conn_, which the inserts below use. Each
    // row id is read straight after its own insert, as the next insert would replace it. The
    // commit lets a second connection, such as the one in the thread test, see the companies.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Maple Ridge Bakery LLC')");
        maple_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO companies (name) VALUES ('Cedar Cafe')");
        cedar_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Saves through save_owner without an id, which makes it an addition and returns the new row's
    // id. A company of 0 means maple_, as row ids start at 1.
    std::int64_t add(const Form& form, std::int64_t company = 0) {
        return save_owner(conn_, company ? company : maple_, form);
    }
    // Reads the raw row by id alone, without a company, so a test can see the columns as stored
    // and look at a row that get_owner would hide. The id must exist, since the result is
    // dereferenced unchecked.
    db::Row stored(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM owners WHERE id=?", {id});
    }
    // A table name can't be bound as a parameter, so it is joined into the SQL text. The callers
    // pass literals.
    std::int64_t count(const char* table) {
        return conn_.query_one(std::string("SELECT COUNT(*) AS n FROM ") + table)->integer("n");
    }
    // Reads the profile the way the program does, as one of maple_'s. An id belonging to cedar_
    // would give an empty optional, which must not be dereferenced.
    Owner owner(std::int64_t id) { return *get_owner(conn_, maple_, id); }
    std::int64_t maple_ = 0, cedar_ = 0;
};

TEST_F(Owners, AddingWithOnlyANameStoresTheColumnDefaultsAndThisYear) {
    // The blanks around the name are cut off before it is stored, as the first check below shows.
    const std::int64_t id = add({{"owner_name", "  Dana Whitfield "}});
    ASSERT_GT(id, 0);
    const db::Row r = stored(id);
    EXPECT_EQ(r.text("owner_name"), "Dana Whitfield");
    EXPECT_EQ(r.integer("company_id"), maple_);
    // The year isn't a column default: save_owner writes this year itself when the form gives
    // none, which is why tax_year appears in the INSERT that a later test compares.
    EXPECT_EQ(r.integer("tax_year"), this_year());
    EXPECT_EQ(r.integer("active"), 1);
    EXPECT_EQ(r.text("filing_status"), "single");
    EXPECT_EQ(r.real("ownership_pct"), 100.0);
    EXPECT_EQ(r.integer("mi_exemptions"), 1);
    EXPECT_EQ(r.integer("city_resident"), 1);
    EXPECT_EQ(r.integer("use_qbi"), 0);
    EXPECT_EQ(r.integer("qbi_sstb"), 0);
    EXPECT_EQ(r.text("city_due_dates"), "04-15,06-15,09-15,01-15");
    EXPECT_EQ(r.integer("remind_days"), 30);
    // No value and 0 are different answers for last year's tax: left out it is NULL, while a typed
    // 0 is stored as 0.0, as the next test shows.
    EXPECT_TRUE(r.is_null("prior_year_tax"));
    EXPECT_TRUE(r.is_null("mi_prior_year_tax"));
    // A fresh profile has no change time. Other tests rely on this to tell whether a save wrote
    // anything.
    EXPECT_TRUE(r.is_null("updated_at"));
    EXPECT_FALSE(r.is_null("created_at"));

    // The same row read through get_owner: the 1 and 0 flags become bools, and a NULL column
    // becomes an empty optional instead of 0.
    const Owner o = owner(id);
    EXPECT_EQ(o.owner_name, "Dana Whitfield");
    EXPECT_TRUE(o.active);
    EXPECT_TRUE(o.city_resident);
    // The column's default and the program's constant are kept in two places. The raw text was
    // compared above and the constant is compared here, so changing one without the other fails.
    EXPECT_EQ(o.city_due_dates, DEFAULT_CITY_DUE_DATES);
    EXPECT_FALSE(o.prior_year_tax.has_value());
    EXPECT_FALSE(o.updated_at.has_value());
}

TEST_F(Owners, TypedProfileValuesAreStoredAsTheFormMeansThem) {
    // A case posts one or two boxes and looks at a single column, with the rest of the profile
    // left to its defaults.
    struct Case {
        const char* what;
        Form form; // an addition, the name added
        const char* column;
        // Given in the column's own type: a 64-bit integer for counts and flags, a double for
        // amounts and percentages, a string for text.
        db::Value stored;
    };
    // A Value made without an argument stands for SQL NULL, the expected result for an optional
    // amount left empty.
    const db::Value null;
    // A new married couple filing jointly gets 2 Michigan exemptions when the box is absent, empty
    // or still at 1; a typed 3 is kept. City dates are checked but stored as typed: the month and
    // day only have to lie in range, so 02-31 passes, and what follows a second hyphen is not
    // looked at. A box without the _flags marker keeps its default when absent; with the marker,
    // even an empty one, absence means unticked.
    const std::vector<Case> cases = {
        {"a status with blanks around it",
         {{"filing_status", " single "}},
         "filing_status",
         std::string("single")},
        {"a new married couple, no exemptions",
         {{"filing_status", "married_jointly"}},
         "mi_exemptions",
         std::int64_t{2}},
        {"a new married couple, exemptions empty",
         {{"filing_status", "married_jointly"}, {"mi_exemptions", ""}},
         "mi_exemptions",
         std::int64_t{2}},
        {"a new married couple, exemptions 1",
         {{"filing_status", "married_jointly"}, {"mi_exemptions", "1"}},
         "mi_exemptions",
         std::int64_t{2}},
        {"a new married couple, exemptions 3",
         {{"filing_status", "married_jointly"}, {"mi_exemptions", "3"}},
         "mi_exemptions",
         std::int64_t{3}},
        {"single, no exemptions", {{"filing_status", "single"}}, "mi_exemptions", std::int64_t{1}},
        {"ownership empty", {{"ownership_pct", "  "}}, "ownership_pct", 100.0},
        {"ownership 50", {{"ownership_pct", "50"}}, "ownership_pct", 50.0},
        {"ownership 100", {{"ownership_pct", "100"}}, "ownership_pct", 100.0},
        {"a profit with dollars and commas",
         {{"expected_profit", "$1,234.50"}},
         "expected_profit",
         1234.5},
        {"a profit empty", {{"expected_profit", ""}}, "expected_profit", 0.0},
        {"a loss", {{"expected_profit", "-500"}}, "expected_profit", -500.0},
        {"a loss with dollars and commas",
         {{"expected_profit", "-$1,234.50"}},
         "expected_profit",
         -1234.5},
        {"a profit of a billion", {{"expected_profit", "1000000000"}}, "expected_profit", 1e9},
        {"a loss of a billion", {{"expected_profit", "-1000000000"}}, "expected_profit", -1e9},
        {"credits with blanks of other kinds around them",
         {{"credits", "\u00a0 12.5\u2003"}},
         "credits",
         12.5},
        {"credits of blanks", {{"credits", "\u00a0"}}, "credits", 0.0},
        {"last year's tax empty", {{"prior_year_tax", " "}}, "prior_year_tax", null},
        {"last year's tax 0", {{"prior_year_tax", "0"}}, "prior_year_tax", 0.0},
        {"Michigan's last year empty", {{"mi_prior_year_tax", ""}}, "mi_prior_year_tax", null},
        {"a year 2000", {{"tax_year", "2000"}}, "tax_year", std::int64_t{2000}},
        {"a year 2100", {{"tax_year", "2100"}}, "tax_year", std::int64_t{2100}},
        {"a year empty", {{"tax_year", ""}}, "tax_year", std::int64_t{this_year()}},
        {"two seniors", {{"senior_count", "2"}}, "senior_count", std::int64_t{2}},
        {"four aged or blind", {{"aged_blind_count", "4"}}, "aged_blind_count", std::int64_t{4}},
        {"no reminder days", {{"remind_days", "0"}}, "remind_days", std::int64_t{0}},
        {"a loss of other income", {{"other_income", "-300"}}, "other_income", -300.0},
        {"last year's AGI a loss", {{"prior_year_agi", "-1000"}}, "prior_year_agi", -1000.0},
        {"no credits", {{"credits", "0"}}, "credits", 0.0},
        {"city dates",
         {{"city_due_dates", "04-30,06-30,09-30,01-31"}},
         "city_due_dates",
         std::string("04-30,06-30,09-30,01-31")},
        {"city dates kept with their blanks",
         {{"city_due_dates", "04-30, 06-30, 09-30, 01-31"}},
         "city_due_dates",
         std::string("04-30, 06-30, 09-30, 01-31")},
        {"a day the month lacks",
         {{"city_due_dates", "02-31,06-30,09-30,01-31"}},
         "city_due_dates",
         std::string("02-31,06-30,09-30,01-31")},
        {"one-digit months and days",
         {{"city_due_dates", "4-3,6-30,9-30,1-31"}},
         "city_due_dates",
         std::string("4-3,6-30,9-30,1-31")},
        {"pieces after a second hyphen",
         {{"city_due_dates", "04-30-2026,06-30,09-30,01-31"}},
         "city_due_dates",
         std::string("04-30-2026,06-30,09-30,01-31")},
        {"city dates empty", {{"city_due_dates", ""}}, "city_due_dates", std::string()},
        {"a note of 250 characters",
         {{"note", repeated("\u00e9", 250)}},
         "note",
         repeated("\u00e9", 200)},
        {"a ticked box of any value", {{"use_qbi", "on"}}, "use_qbi", std::int64_t{1}},
        {"an unticked box posted empty", {{"active", ""}}, "active", std::int64_t{0}},
        {"no marker, no flags", {}, "city_resident", std::int64_t{1}},
        {"the marker, no flags", {{"_flags", "1"}}, "city_resident", std::int64_t{0}},
        {"the marker, no flags, active", {{"_flags", ""}}, "active", std::int64_t{0}},
        {"the marker and one box",
         {{"_flags", "1"}, {"qbi_sstb", "1"}},
         "qbi_sstb",
         std::int64_t{1}},
    };
    for (const auto& c : cases) {
        Form form = c.form;
        // A valid name goes into a copy of the form, since the table is const, so that the box
        // under test is the only thing that could be refused.
        form["owner_name"] = "Dana Whitfield";
        std::int64_t id = 0;
        // Stops the test if the form is refused. Otherwise id would still be 0, and reading that
        // row below would dereference an empty result.
        ASSERT_EQ(refusal([&] { id = add(form); }), "") << c.what;
        // The owners added by earlier cases stay in the table. That does no harm, because the row
        // is looked up by the id just returned.
        EXPECT_EQ(stored(id)[c.column], c.stored) << c.what;
    }
}

// Every box that can't be saved is said at once, each by the label the form shows it with, in
// the form's order; nothing is stored.
TEST_F(Owners, EveryRefusedBoxIsSaidByItsLabelAndNothingIsStored) {
    // Sentences used by several cases are named once, so a change of wording is made in one place
    // and the combined cases can join them with a blank.
    const std::string name = "Enter the owner's name.";
    const std::string dates =
        "City due dates: four month-day dates separated by commas, e.g. 04-30,06-30,09-30,01-31.";
    const std::string pct = "Ownership %: enter more than 0 and at most 100.";
    const std::string year = "Tax year: enter a year from 2000 to 2100.";
    // The form is given without a name where the name isn't the point. The loop adds one then, so
    // the expected text holds only what the case is about.
    struct Case {
        const char* what;
        Form form;
        std::string refusal;
    };
    // The sentences follow the order of the page and not that of the posted fields: credits is
    // given before expected_profit, yet the profit's sentence comes first, and a bad year is named
    // before a bad percentage. Ends of ranges meet the accepted values of the test above:
    // 1000000000 is stored and 1000000000.01 refused, 2 seniors are stored and 5 refused.
    const std::vector<Case> cases = {
        {"no name", {}, name},
        {"a name of blanks", {{"owner_name", " \u00a0\t "}}, name},
        {"a status with a capital",
         {{"filing_status", "Single"}},
         "Filing status: pick one of the choices."},
        {"a profit basis not in the list",
         {{"profit_basis", "cash"}},
         "Figure net profit from: pick one of the choices."},
        {"a projection not in the list",
         {{"projection", "Manual"}},
         "Full-year amount: pick one of the choices."},
        {"a deduction mode not in the list",
         {{"deduction_mode", "both"}},
         "Deduction: pick one of the choices."},
        {"an empty safe harbor",
         {{"safe_harbor", ""}},
         "Pay enough to cover: pick one of the choices."},
        {"ownership 0", {{"ownership_pct", "0"}}, pct},
        {"ownership -5", {{"ownership_pct", "-5"}}, pct},
        {"ownership 100.5", {{"ownership_pct", "100.5"}}, pct},
        {"ownership with its percent sign",
         {{"ownership_pct", "50%"}},
         "Ownership %: enter a number."},
        {"a profit in parentheses",
         {{"expected_profit", "(100)"}},
         "Expected yearly net profit must be typed without parentheses, like 12.50 or -12.50."},
        {"a profit of 1e12",
         {{"expected_profit", "1e12"}},
         "Expected yearly net profit must be written out in digits, like 1500.00, without an "
         "exponent."},
        // Dollars and cents: more places are refused, never kept or rounded.
        {"a profit of more places",
         {{"expected_profit", "1234.567"}},
         "Expected yearly net profit must be in dollars and cents, at most two places after the "
         "point, like 2.68."},
        {"a profit over a billion",
         {{"expected_profit", "1000000000.01"}},
         "Expected yearly net profit must be at most $1,000,000,000.00."},
        {"a loss beyond a billion",
         {{"other_income", "-1000000000.01"}},
         "Other income for the year must be at least -$1,000,000,000.00."},
        {"wages of nan",
         {{"w2_ss_wages", "nan"}},
         "W-2 social security wages from a job must be an amount in dollars and cents, like "
         "1,234.50."},
        {"a tax of 1_000",
         {{"prior_year_tax", "1_000"}},
         "Last year's total federal tax must be an amount in dollars and cents, like 1,234.50."},
        {"ownership with an exponent", {{"ownership_pct", "5e1"}}, "Ownership %: enter a number."},
        {"ownership with a decimal comma",
         {{"ownership_pct", "12,5"}},
         "Ownership %: enter a number. A comma may only separate thousands: type a decimal "
         "point, like 1,234.50."},
        {"a year in words", {{"tax_year", "twenty"}}, "Tax year: enter a year from 2000 to 2100."},
        {"a year in full-width digits",
         {{"tax_year", "\uff12\uff10\uff12\uff16"}},
         "Tax year: enter a year from 2000 to 2100."},
        // A count or year is digits alone, as every count box reads: no exponent, "$" or sign.
        {"a year with an exponent",
         {{"tax_year", "2.026e3"}},
         "Tax year: enter a year from 2000 to 2100."},
        {"a year written 2026.0",
         {{"tax_year", "2026.0"}},
         "Tax year: enter a year from 2000 to 2100."},
        {"exemptions with an exponent",
         {{"mi_exemptions", "1e1"}},
         "Michigan exemptions: enter a whole number from 0 to 99."},
        {"exemptions in dollars",
         {{"mi_exemptions", "$2"}},
         "Michigan exemptions: enter a whole number from 0 to 99."},
        {"exemptions with a plus",
         {{"mi_exemptions", "+5"}},
         "Michigan exemptions: enter a whole number from 0 to 99."},
        {"reminders with an exponent",
         {{"remind_days", "1e1"}},
         "Remind me this many days ahead: enter a whole number from 0 to 366."},
        {"ownership with a plus", {{"ownership_pct", "+5"}}, "Ownership %: enter a number."},
        // Counts are whole numbers within what they count; amounts other than a loss are not
        // below zero.
        {"a year with a fraction",
         {{"tax_year", "2026.9"}},
         "Tax year: enter a year from 2000 to 2100."},
        {"five seniors",
         {{"senior_count", "5"}},
         "People 65 or older (enhanced deduction): enter a whole number from 0 to 2."},
        {"minus one senior",
         {{"senior_count", "-1"}},
         "People 65 or older (enhanced deduction): enter a whole number from 0 to 2."},
        {"minus 1.5 aged or blind",
         {{"aged_blind_count", "-1.5"}},
         "Age 65 or blind boxes: enter a whole number from 0 to 4."},
        {"five aged or blind",
         {{"aged_blind_count", "5"}},
         "Age 65 or blind boxes: enter a whole number from 0 to 4."},
        {"minus two Michigan exemptions",
         {{"mi_exemptions", "-2"}},
         "Michigan exemptions: enter a whole number from 0 to 99."},
        {"minus one city exemption",
         {{"city_exemptions", "-1"}},
         "City exemptions: enter a whole number from 0 to 99."},
        {"minus a week of reminders",
         {{"remind_days", "-7"}},
         "Remind me this many days ahead: enter a whole number from 0 to 366."},
        {"negative wages",
         {{"w2_ss_wages", "-1"}},
         "W-2 social security wages from a job must be 0 or more, without a minus sign."},
        {"negative credits",
         {{"credits", "-$250.00"}},
         "Tax credits must be 0 or more, without a minus sign."},
        {"negative withholding",
         {{"fed_withholding", "-0.01"}},
         "Expected federal withholding must be 0 or more, without a minus sign."},
        {"a negative tax last year",
         {{"prior_year_tax", "-5"}},
         "Last year's total federal tax must be 0 or more, without a minus sign."},
        {"a year 1999", {{"tax_year", "1999"}}, year},
        {"a year 2101", {{"tax_year", "2101"}}, year},
        {"three city dates", {{"city_due_dates", "04-30,06-30,09-30"}}, dates},
        {"five city dates", {{"city_due_dates", "04-30,06-30,09-30,01-31,02-28"}}, dates},
        {"a month 13", {{"city_due_dates", "13-01,06-30,09-30,01-31"}}, dates},
        {"a day 0", {{"city_due_dates", "04-00,06-30,09-30,01-31"}}, dates},
        {"a day 32", {{"city_due_dates", "04-32,06-30,09-30,01-31"}}, dates},
        {"a date with a slash", {{"city_due_dates", "04/30,06-30,09-30,01-31"}}, dates},
        {"a date in words", {{"city_due_dates", "April 30,06-30,09-30,01-31"}}, dates},
        {"an empty date", {{"city_due_dates", "04-30,,09-30,01-31"}}, dates},
        {"a date without its day", {{"city_due_dates", "04-,06-30,09-30,01-31"}}, dates},
        {"a signed month", {{"city_due_dates", "+4-30,06-30,09-30,01-31"}}, dates},
        {"a month 1_0", {{"city_due_dates", "1_0-30,06-30,09-30,01-31"}}, dates},
        // Every refused box at once, in the order the form shows them.
        {"a missing name, a bad status and a bad number",
         {{"owner_name", ""}, {"filing_status", "x"}, {"credits", "x"}},
         name + " Filing status: pick one of the choices. Tax credits must be an amount in dollars "
                "and cents, like 1,234.50."},
        {"a bad number and a missing name",
         {{"owner_name", ""}, {"credits", "x"}},
         name + " Tax credits must be an amount in dollars and cents, like 1,234.50."},
        {"two numbers in the form's order",
         {{"credits", "x"}, {"expected_profit", "y"}},
         "Expected yearly net profit must be an amount in dollars and cents, like 1,234.50. Tax "
         "credits must be an amount in dollars and cents, like 1,234.50."},
        {"a number and an optional one",
         {{"prior_year_tax", "x"}, {"city_withholding", "y"}},
         "Last year's total federal tax must be an amount in dollars and cents, like 1,234.50. "
         "Expected city withholding must be an amount in dollars and cents, like 1,234.50."},
        {"an optional number and a whole one",
         {{"tax_year", "x"}, {"mi_prior_year_tax", "y"}},
         "Tax year: enter a year from 2000 to 2100. Last year's Michigan tax must be an amount in "
         "dollars and cents, like 1,234.50."},
        {"an empty name, bad city dates and ownership",
         {{"owner_name", ""}, {"city_due_dates", "x"}, {"ownership_pct", "0"}},
         name + " " + pct + " " + dates},
        {"ownership and the year",
         {{"ownership_pct", "0"}, {"tax_year", "1999"}},
         year + " " + pct},
    };
    for (const auto& c : cases) {
        Form form = c.form;
        // The name is left alone in two situations: the form posts one itself, perhaps blank, or
        // the refusal expected is exactly the missing name. "no name" is therefore saved as an
        // empty form, while "ownership 0" gets a valid name and fails on its percentage alone.
        if (!form.count("owner_name") && c.refusal != name)
            form["owner_name"] = "Dana Whitfield";
        EXPECT_EQ(refusal([&] { add(form); }), c.refusal) << c.what;
    }
    // Counted once after the loop, since a row left behind by one of the refused additions would
    // still be there.
    EXPECT_EQ(count("owners"), 0);

    // Refused on a change: the stored profile is as it was, and was not even marked changed.
    const std::int64_t id = add({{"owner_name", "Dana Whitfield"}, {"note", "first"}});
    // The same table runs again as changes to a stored profile, so additions and changes have to
    // refuse with the same sentences.
    for (const auto& c : cases) {
        // Passes over the empty form only. The case with a name of blanks does post the field, so
        // it is still refused on a change.
        if (c.refusal == name && !c.form.count("owner_name"))
            continue; // a change without a name field keeps the stored name
        Form form = c.form;
        // A valid note travels with the bad box. If a save wrote the good fields before it met the
        // bad one, the stored note would read "changed".
        form["note"] = "changed";
        EXPECT_EQ(refusal([&] { save_owner(conn_, maple_, form, id); }), c.refusal) << c.what;
    }
    // One look after the whole loop is enough: a single partial write would have replaced the note
    // or name, or set updated_at, and nothing in the loop puts them back.
    const db::Row r = stored(id);
    EXPECT_EQ(r.text("note"), "first");
    EXPECT_EQ(r.text("owner_name"), "Dana Whitfield");
    EXPECT_TRUE(r.is_null("updated_at"));
}

// Follows one profile through several saves, so each step starts from what the previous one
// stored.
TEST_F(Owners, AChangeWritesOnlyTheFieldsTheFormHolds) {
    // The values differ from the defaults on purpose: a year, an amount or a count that fell back
    // to its default would be noticed below.
    const std::int64_t id = add({{"owner_name", "Dana Whitfield"},
                                 {"tax_year", "2026"},
                                 {"credits", "250"},
                                 {"prior_year_tax", "15000"},
                                 {"aged_blind_count", "1"},
                                 {"use_qbi", "1"},
                                 {"note", "keep me"}});
    // Passing the id makes this a change. An empty box means something different by kind of field,
    // so amounts, an optional amount, the year and a count are posted empty together and then
    // compared.
    const std::int64_t same = save_owner(conn_, maple_,
                                         {{"credits", ""},
                                          {"prior_year_tax", ""},
                                          {"tax_year", " "},
                                          {"aged_blind_count", ""},
                                          {"owner_name", "Dana W. Whitfield"}},
                                         id);
    EXPECT_EQ(same, id);
    const db::Row r = stored(id);
    EXPECT_EQ(r.text("owner_name"), "Dana W. Whitfield");
    EXPECT_EQ(r.real("credits"), 0.0);           // a number posted empty is 0
    EXPECT_TRUE(r.is_null("prior_year_tax"));    // an optional one posted empty has no value
    EXPECT_EQ(r.integer("tax_year"), 2026);      // a whole number posted empty stays
    EXPECT_EQ(r.integer("aged_blind_count"), 1); // likewise
    EXPECT_EQ(r.integer("use_qbi"), 1);          // flags stay without the marker
    EXPECT_EQ(r.text("note"), "keep me");        // a field not posted stays
    // This save did write, so the change time is now set. It is cleared again further down to make
    // the next writes visible.
    EXPECT_FALSE(r.is_null("updated_at"));

    // The whole profile form carries the marker: a box not posted is unticked.
    save_owner(conn_, maple_, {{"_flags", "1"}, {"active", "1"}}, id);
    EXPECT_EQ(stored(id).integer("use_qbi"), 0);
    // The active box was posted, so it stays ticked. city_resident was 1 by default and not
    // posted, so the marker turns it to 0.
    EXPECT_EQ(stored(id).integer("active"), 1);
    EXPECT_EQ(stored(id).integer("city_resident"), 0);

    // A form holding nothing to write still answers the id and changes nothing.
    conn_.execute("UPDATE owners SET updated_at=NULL WHERE id=?", {id});
    // updated_at was set to NULL just before this commit. Two saves within the same second could
    // carry equal times, whereas NULL turning into any time shows a write for certain.
    conn_.commit();
    // A field the program doesn't know is passed over without a refusal, and as nothing is left to
    // write, the row isn't marked as changed.
    EXPECT_EQ(save_owner(conn_, maple_, {{"unknown", "x"}}, id), id);
    EXPECT_TRUE(stored(id).is_null("updated_at"));
    // Another company's profile is not changed, and its id still comes back.
    EXPECT_EQ(save_owner(conn_, cedar_, {{"note", "not mine"}}, id), id);
    // The call for cedar_ above returned the id as if it had worked, so the returned id does not
    // prove a write; only the stored row tells.
    EXPECT_EQ(stored(id).text("note"), "keep me");
    // Reading is bound to the company in the same way: the profile exists, but not for cedar_.
    EXPECT_FALSE(get_owner(conn_, cedar_, id).has_value());
}

// A figure an earlier version stored with more places comes back in its box as it stands, so a
// save of the page never stops on a box not touched; typed anew, it is dollars and cents.
TEST_F(Owners, AFigureStoredWithMorePlacesIsTakenBackAsItStands) {
    const std::int64_t id = add({{"owner_name", "Dana Whitfield"}});
    // Written with SQL because save_owner would refuse such figures when they are typed. This puts
    // the row in the state the test needs.
    conn_.execute("UPDATE owners SET expected_profit=1234.567, credits=0.125 WHERE id=?", {id});
    conn_.commit();
    // Both figures come back as text equal in value to what the row holds, so they pass although
    // they have three places. The note shows that the rest of the form is saved too.
    EXPECT_EQ(refusal([&] {
                  save_owner(
                      conn_, maple_,
                      {{"expected_profit", "1234.567"}, {"credits", "0.125"}, {"note", "kept"}},
                      id);
              }),
              "");
    // Compared exactly: the figure must not be rounded to 1234.57 on its way through the form.
    EXPECT_EQ(stored(id).real("expected_profit"), 1234.567);
    EXPECT_EQ(stored(id).real("credits"), 0.125);
    EXPECT_EQ(stored(id).text("note"), "kept");
    // One thousandth away from the stored 1234.567, the figure counts as newly typed and the
    // two-place rule applies. The note posted with it must not be written either, which the check
    // of "kept" below confirms.
    EXPECT_EQ(refusal([&] {
                  save_owner(conn_, maple_, {{"expected_profit", "1234.568"}, {"note", "no"}}, id);
              }),
              "Expected yearly net profit must be in dollars and cents, at most two places after "
              "the point, like 2.68.");
    // Another owner's figure is no figure of this one.
    const std::int64_t other = add({{"owner_name", "Lee Park"}});
    // The allowance is made against the row being saved. Lee's stored credits are 0, so 0.125 is
    // refused here even though Dana's row holds that very figure.
    EXPECT_EQ(refusal([&] {
                  save_owner(conn_, maple_, {{"credits", "0.125"}}, other);
              }),
              "Tax credits must be in dollars and cents, at most two places after the point, "
              "like 2.68.");
    EXPECT_EQ(stored(id).text("note"), "kept");
    EXPECT_EQ(stored(other).real("credits"), 0.0);
}

// A couple filing jointly has 2 exemptions as the usual count, and the other statuses tried here
// have 1. The cases cover when a new status may replace the stored count and when it must leave
// it.
TEST_F(Owners, MichiganExemptionsFollowAChangedStatusOnlyWhileUntouched) {
    struct Case {
        const char* what;
        const char* stored_status;
        // This is what was posted, which isn't always what the row then holds: a couple posted
        // with 1 is stored with 2, as the test of typed values shows. That case therefore starts
        // from 2, and the change to single brings it down to 1.
        const char* stored_count; // as posted when the profile was added
        Form change;
        std::int64_t after;
    };
    // The count follows the status while the stored one is the usual for the old status and the
    // form posts none, an empty box or the same number: single with 1 becomes married with 2. A
    // stored 3 counts as chosen and stays, and a 4 typed on the same form wins over the rule. With
    // no status posted, the typed count is simply stored.
    const std::vector<Case> cases = {
        {"single to married, 1 shown",
         "single",
         "1",
         {{"filing_status", "married_jointly"}, {"mi_exemptions", "1"}},
         2},
        {"single to married, nothing shown",
         "single",
         "1",
         {{"filing_status", "married_jointly"}},
         2},
        {"single to married, empty shown",
         "single",
         "1",
         {{"filing_status", "married_jointly"}, {"mi_exemptions", " "}},
         2},
        {"married to single, 2 shown",
         "married_jointly",
         "2",
         {{"filing_status", "single"}, {"mi_exemptions", "2"}},
         1},
        {"married to head of household",
         "married_jointly",
         "2",
         {{"filing_status", "head_of_household"}},
         1},
        {"single to head of household", "single", "1", {{"filing_status", "head_of_household"}}, 1},
        {"a count chosen before", "single", "3", {{"filing_status", "married_jointly"}}, 3},
        {"a count changed on the same form",
         "single",
         "1",
         {{"filing_status", "married_jointly"}, {"mi_exemptions", "4"}},
         4},
        {"a married couple who chose 1", "married_jointly", "1", {{"filing_status", "single"}}, 1},
        {"the same status again",
         "single",
         "1",
         {{"filing_status", "single"}, {"mi_exemptions", ""}},
         1},
        {"no status posted", "single", "1", {{"mi_exemptions", "5"}}, 5},
    };
    for (const auto& c : cases) {
        // A new owner for each case, so that no case starts from the status and count left by the
        // one before.
        const std::int64_t id = add({{"owner_name", "Dana Whitfield"},
                                     {"filing_status", c.stored_status},
                                     {"mi_exemptions", c.stored_count}});
        ASSERT_EQ(refusal([&] { save_owner(conn_, maple_, c.change, id); }), "") << c.what;
        EXPECT_EQ(stored(id).integer("mi_exemptions"), c.after) << c.what;
    }
}

// The stored status that decides the Michigan exemptions is read under the write lock: a change
// saved meanwhile in another window is the one compared, so the profile never ends single with
// a married couple's two exemptions.
TEST_F(Owners, TheStoredStatusIsReadInsideTheSavesOwnTransaction) {
    // Repeated because the overlap depends on how the two threads are scheduled; a single round
    // could pass by luck.
    for (int round = 0; round < 20; ++round) {
        const std::int64_t id =
            add({{"owner_name", "Dana Whitfield"}, {"filing_status", "single"}});
        std::promise<void> held;
        // The future has to be taken before the promise is moved into the thread's lambda, after
        // which the local promise is empty.
        auto was_held = held.get_future();
        // The promise goes with the thread: should its work throw, the wait below ends at once.
        tw::testing::TestThread other([&, held = std::move(held)]() mutable {
            // A connection of its own to the same database file, as another window would have.
            // Sharing conn_ would put both changes on one connection, and neither would have to
            // wait for the other.
            db::Connection c = db::connect(db_path_, testing::TEST_DB_KEY);
            db::Transaction tx(c);
            // Makes the profile a married couple's but doesn't commit yet, so the transaction
            // keeps the write lock while the main thread begins its save.
            tx.execute("UPDATE owners SET filing_status='married_jointly', mi_exemptions=2 WHERE "
                       "id=?",
                       {id});
            // Signalled after the update and not before it, so that the save below can't start
            // until the lock is held.
            held.set_value();
            // Keeps the lock a while longer, which gives save_owner time to start and run into it.
            // A save that read the status before waiting for the lock would read the old one in
            // this gap.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            tx.commit();
        });
        // wait returns both when the value is set and when the promise is destroyed without one.
        // get would throw in the second case, before the thread had been joined.
        was_held.wait();
        // The form posts only the status. Read too early, the stored status is single with 1,
        // nothing seems to change, and the 2 written by the other thread would remain. Read under
        // the lock it is married with 2, so the count goes back to 1.
        save_owner(conn_, maple_, {{"filing_status", "single"}}, id);
        // Joined before the row is read, so the other thread is finished and can't still be at
        // work when the next round starts.
        other.join();
        const db::Row r = stored(id);
        EXPECT_EQ(r.text("filing_status"), "single") << "round " << round;
        EXPECT_EQ(r.integer("mi_exemptions"), 1) << "round " << round;
    }
}

TEST_F(Owners, ColumnsComeOnlyFromTheFieldGroups) {
    // A row of another company, which the posted ids below could hit if they were taken as columns
    // or as the row to change.
    const std::int64_t other = add({{"owner_name", "Lee Park"}}, cedar_);
    std::int64_t id = 0;
    // Records the SQL that the lambda runs on conn_, so the text of the statements can be checked
    // as well as their effect.
    const auto run = testing::statements_run(conn_, [&] {
        // Next to the name, the form posts real columns that no box offers and keys that are
        // pieces of SQL. Had a key been joined into the statement, it would show in the recorded
        // text.
        id = add({{"owner_name", "Dana Whitfield"},
                  {"id", "999"},
                  {"company_id", std::to_string(cedar_)},
                  {"updated_at", "2020-01-01 00:00:00"},
                  {"created_at", "2020-01-01 00:00:00"},
                  {"note) VALUES (1); DROP TABLE owners; --", "x"},
                  {"owner_name=owner_name, company_id", "1"}});
    });
    ASSERT_NE(id, 999);
    const db::Row r = stored(id);
    EXPECT_EQ(r.integer("company_id"), maple_);
    EXPECT_TRUE(r.is_null("updated_at"));
    // The creation time comes from the database and not from the posted value.
    EXPECT_NE(r.text("created_at"), "2020-01-01 00:00:00");
    std::vector<std::string> inserts;
    for (const auto& sql : run) {
        EXPECT_EQ(sql.find("DROP"), std::string::npos) << sql;
        // rfind with position 0 can match only at the start, so this picks statements that begin
        // with INSERT and not those that merely contain the word.
        if (sql.rfind("INSERT", 0) == 0)
            inserts.push_back(sql);
    }
    // Exactly one insert with three columns: the posted name, the year filled in by the program
    // and the company from the call's argument. The values stand as placeholders, so typed text
    // never becomes part of the SQL.
    EXPECT_EQ(inserts, std::vector<std::string>{"INSERT INTO owners (owner_name, tax_year, "
                                                "company_id) VALUES (?, ?, ?)"});
    // Lee's and Dana's rows, and no third from the posted fragments.
    EXPECT_EQ(count("owners"), 2);

    // On a change, too, the company and the row come from the arguments. Posting cedar_ as the
    // company must not move the profile there.
    save_owner(conn_, maple_, {{"company_id", std::to_string(cedar_)}, {"id", "1"}}, id);
    EXPECT_EQ(stored(id).integer("company_id"), maple_);
    // The posted id 1 is Lee's row, the first one stored here, and it still has its name.
    EXPECT_EQ(stored(other).text("owner_name"), "Lee Park");
}

TEST_F(Owners, ProfilesAreListedNewestYearFirstThenByNameInByteOrder) {
    add({{"owner_name", "Alpha"}, {"tax_year", "2025"}});
    // Posting the active box empty unticks it, so this profile is left out of the list of active
    // ones below.
    add({{"owner_name", "beta"}, {"tax_year", "2026"}, {"active", ""}});
    add({{"owner_name", "Gamma"}, {"tax_year", "2026"}});
    // Has the newest year too but belongs to cedar_, so it would show up at once if the list
    // weren't limited to one company.
    add({{"owner_name", "Someone Else"}, {"tax_year", "2026"}}, cedar_);
    // Joins year and name into one string per profile, so that both sort keys appear in a single
    // comparison.
    auto names = [](const std::vector<Owner>& list) {
        std::vector<std::string> out;
        for (const auto& o : list)
            out.push_back(std::to_string(o.tax_year) + " " + o.owner_name);
        return out;
    };
    // "Gamma" comes before "beta" because a capital G has a lower byte value than a small b. An
    // order that ignored case would swap the two. "Alpha" is last, since the year is compared
    // before the name.
    EXPECT_EQ(names(list_owners(conn_, maple_)),
              (std::vector<std::string>{"2026 Gamma", "2026 beta", "2025 Alpha"}));
    // The third argument limits the list to active profiles. The order of the rest stays the same.
    EXPECT_EQ(names(list_owners(conn_, maple_, true)),
              (std::vector<std::string>{"2026 Gamma", "2025 Alpha"}));
    // A company with no profiles, or none by that number, gives an empty list and not a refusal.
    EXPECT_TRUE(list_owners(conn_, 9999).empty());
    EXPECT_FALSE(get_owner(conn_, maple_, 9999).has_value());
}

// Adds two owners of the same company, so the tests can show that rows are kept apart by owner and
// not merely by company.
class OwnerRows : public Owners {
protected:
    void SetUp() override {
        Owners::SetUp();
        // Saved and read back, so dana_ carries the id and year of a stored profile. The year is
        // fixed at 2026, because payments take it from the owner and the expected values must not
        // depend on the day the tests run.
        dana_ = owner(add({{"owner_name", "Dana Whitfield"}, {"tax_year", "2026"}}));
        lee_ = owner(add({{"owner_name", "Lee Park"}, {"tax_year", "2026"}}));
    }
    // A complete, acceptable entry form with the given fields laid over it, so a case names only
    // what it changes. A field can be replaced or added this way but not removed, so the cases
    // that need one absent erase it afterwards.
    static Form entry(const Form& changed = {}) {
        Form f = {{"entry_kind", "income"},
                  {"entry_date", "2026-03-15"},
                  {"entry_amount", "1500"},
                  {"entry_note", "March sales"}};
        for (const auto& [k, v] : changed)
            f[k] = v;
        return f;
    }
    // The payment form works like entry() above. Extra fields such as form_token can be added
    // through the argument.
    static Form payment(const Form& changed = {}) {
        Form f = {{"pay_agency", "irs"},        {"pay_quarter", "1"},
                  {"pay_date", "2026-04-14"},   {"pay_amount", "3750"},
                  {"pay_method", "direct_pay"}, {"pay_confirmation", "DP-1234"},
                  {"pay_note", "first quarter"}};
        for (const auto& [k, v] : changed)
            f[k] = v;
        return f;
    }
    Owner dana_, lee_;
};

TEST_F(OwnerRows, EntriesNameEveryBoxToChangeAndAreStoredInCents) {
    // Follows the amount's own sentence only when the amount is below zero or exactly zero, the
    // two ways someone might try to enter a refund.
    const std::string hint = " Enter a refund or return as a business expense or income.";
    const std::string empty = "Amount is empty: type an amount, like 1,234.50.";
    const std::string words = "Amount must be an amount in dollars and cents, like 1,234.50.";
    // For a number that is readable but has more than two places; text that isn't a number at all
    // gets the sentence above.
    const std::string finer =
        "Amount must be in dollars and cents, at most two places after the point, like 2.68.";
    struct Case {
        const char* what;
        // Posted exactly as it stands. Unlike in the profile tests, the loop adds nothing, so
        // absent fields are really absent.
        Form form; // the whole form
        std::string refusal;
        // The expected amount, date and note matter only to accepted forms, so refused cases leave
        // them at their defaults.
        double amount = 0;
        std::string date = {}, note = {};
    };
    // Refusals come in the order kind, date, amount, and all bad boxes are named at once. The kind
    // must match exactly, so " income" is refused although dates may have blanks around them. The
    // entry's date may lie outside the owner's tax year; the totals sort out the years later.
    // 0.005 is refused and not rounded up to a cent.
    const std::vector<Case> cases = {
        {"neither a kind nor an amount",
         {{"entry_date", "x"}},
         "Pick the kind of entry. Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
         "years 2000 to 2100. " +
             empty},
        {"a kind with a capital", entry({{"entry_kind", "Income"}}), "Pick the kind of entry."},
        {"a kind with a blank before it", entry({{"entry_kind", " income"}}),
         "Pick the kind of entry."},
        {"a kind not in the list", entry({{"entry_kind", "gift"}}), "Pick the kind of entry."},
        {"no date", entry({{"entry_date", ""}}), "Date: enter a date."},
        {"a week date", entry({{"entry_date", "2026-W11-7"}}),
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 2000 to 2100."},
        {"a bad date and a bad amount", entry({{"entry_date", "soon"}, {"entry_amount", "x"}}),
         "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 2000 to 2100. " +
             words},
        {"a bad kind, a bad date and a bad amount",
         entry({{"entry_kind", "gift"}, {"entry_date", "2026-02-30"}, {"entry_amount", "1e3"}}),
         "Pick the kind of entry. Date is not a day on the calendar; check the month and day. "
         "Amount must be written out in digits, like "
         "1500.00, without an exponent."},
        {"an amount in words", entry({{"entry_amount", "lots"}}), words},
        {"an amount of nan", entry({{"entry_amount", "nan"}}), words},
        {"an amount over a billion", entry({{"entry_amount", "1000000000.01"}}),
         "Amount must be at most $1,000,000,000.00."},
        {"minus 25", entry({{"entry_amount", "-25"}}),
         "Amount must be 0 or more, without a minus sign." + hint},
        {"an amount of 0", entry({{"entry_amount", "0.00"}}),
         "Amount must be more than $0.00." + hint},
        {"an empty amount", entry({{"entry_amount", ""}}), empty},
        {"no amount field",
         [] {
             // Takes the field out of the form entirely. The refusal must be the same as for an
             // amount box posted empty.
             Form f = entry();
             f.erase("entry_amount");
             return f;
         }(),
         empty},
        // More than two places after the point is refused, never rounded.
        {"less than half a cent", entry({{"entry_amount", "0.004"}}), finer},
        {"dollars and commas, half a cent over", entry({{"entry_amount", "$1,234.565"}}), finer},
        {"half a cent", entry({{"entry_amount", "0.005"}}), finer},
        {"dollars and commas", entry({{"entry_amount", "$1,234.56"}}), "", 1234.56, "2026-03-15",
         "March sales"},
        {"a billion", entry({{"entry_amount", "1,000,000,000"}}), "", 1e9, "2026-03-15",
         "March sales"},
        {"a date as a person types it", entry({{"entry_date", "4/15/2026"}}), "", 1500,
         "2026-04-15", "March sales"},
        {"another year than the owner's", entry({{"entry_date", "2025-12-31"}}), "", 1500,
         "2025-12-31", "March sales"},
        {"a note of 250 characters", entry({{"entry_note", repeated("\u00e9", 250)}}), "", 1500,
         "2026-03-15", repeated("\u00e9", 200)},
        {"a note kept untrimmed", entry({{"entry_note", "  cash  "}}), "", 1500, "2026-03-15",
         "  cash  "},
        {"no note",
         [] {
             // A note that wasn't posted is no reason to refuse; the row gets an empty one.
             Form f = entry();
             f.erase("entry_note");
             return f;
         }(),
         "", 1500, "2026-03-15", ""},
    };
    for (const auto& c : cases) {
        // Starts each case with an empty table, so the rows read afterwards come from this case
        // alone.
        conn_.execute("DELETE FROM owner_entries");
        conn_.commit();
        EXPECT_EQ(refusal([&] { add_entry(conn_, dana_, c.form); }), c.refusal) << c.what;
        const auto rows = entries(conn_, dana_.id);
        // A refused form must leave no row behind, and with no row there is nothing further to
        // compare.
        if (!c.refusal.empty()) {
            EXPECT_TRUE(rows.empty()) << c.what;
            continue;
        }
        // Stops here if the count is wrong, since rows[0] below would read past the end of an
        // empty list.
        ASSERT_EQ(rows.size(), 1u) << c.what;
        // Exact comparison works because the typed amount has two places and is stored without
        // arithmetic: "$1,234.56" must give the same double as the literal 1234.56.
        EXPECT_EQ(rows[0].amount, c.amount) << c.what;
        EXPECT_EQ(rows[0].entry_date, c.date) << c.what;
        // A note is cut to 200 characters instead of being refused, and its outer blanks are kept,
        // unlike those of an owner's name.
        EXPECT_EQ(rows[0].note, c.note) << c.what;
        EXPECT_EQ(rows[0].owner_id, dana_.id) << c.what;
    }
}

TEST_F(OwnerRows, PaymentsNameEveryBoxToChangeAndKeepTheOwnersTaxYear) {
    // The expected quarter, method and confirmation are compared only for accepted forms; the
    // agency and tax year are the same for all of them and are checked in the loop.
    struct Case {
        const char* what;
        Form form;
        std::string refusal;
        int quarter = 0;
        std::string method = {}, confirmation = {};
    };
    const std::string number = "Payment number must be 1, 2, 3 or 4.";
    // The order here is agency, payment number, date, amount, method. The amount's limit is
    // $99,999,999.99, lower than the billion an entry may hold. A method may be left empty but not
    // be unknown, and it isn't matched to the agency: mi_epay passes for the IRS. A confirmation
    // is cut to 80 characters, while a blank around the payment number does no harm.
    const std::vector<Case> cases = {
        {"no agency and nothing else",
         {},
         "Pick who the payment went to. " + number +
             " Date paid: enter a date. Amount paid is empty: type an amount, like 1,234.50."},
        {"an agency with capitals", payment({{"pay_agency", "IRS"}}),
         "Pick who the payment went to."},
        {"a bad agency and a bad number", payment({{"pay_agency", "irs "}, {"pay_quarter", "x"}}),
         "Pick who the payment went to. Payment number must be 1, 2, 3 or 4."},
        {"payment 0.5", payment({{"pay_quarter", "0.5"}}), number},
        {"payment 5", payment({{"pay_quarter", "5"}}), number},
        {"payment -1", payment({{"pay_quarter", "-1"}}), number},
        {"no payment number", payment({{"pay_quarter", ""}}), number},
        {"payment four in words", payment({{"pay_quarter", "four"}}), number},
        // A count is digits alone: 4.7 is no payment number, never cut to 4.
        {"payment 4.7", payment({{"pay_quarter", "4.7"}}), number},
        {"payment 1e0", payment({{"pay_quarter", "1e0"}}), number},
        {"payment +1", payment({{"pay_quarter", "+1"}}), number},
        {"a bad number and a bad date", payment({{"pay_quarter", "9"}, {"pay_date", "x"}}),
         number + " Date paid must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 2000 "
                  "to 2100."},
        {"no date", payment({{"pay_date", ""}}), "Date paid: enter a date."},
        {"a bad date and a bad amount", payment({{"pay_date", "2026-13-01"}, {"pay_amount", "0"}}),
         "Date paid is not a day on the calendar; check the month and day. Amount paid must be "
         "more than $0.00."},
        {"an amount of 0", payment({{"pay_amount", "0"}}), "Amount paid must be more than $0.00."},
        {"a negative amount", payment({{"pay_amount", "-10"}}),
         "Amount paid must be 0 or more, without a minus sign."},
        {"more than one check's worth", payment({{"pay_amount", "100,000,000.00"}}),
         "Amount paid must be at most $99,999,999.99."},
        {"less than half a cent", payment({{"pay_amount", "0.001"}}),
         "Amount paid must be in dollars and cents, at most two places after the point, like "
         "2.68."},
        {"an amount of inf", payment({{"pay_amount", "inf"}}),
         "Amount paid must be an amount in dollars and cents, like 1,234.50."},
        {"a bad amount and a bad method", payment({{"pay_amount", ""}, {"pay_method", "cash"}}),
         "Amount paid is empty: type an amount, like 1,234.50. Pick how it was paid."},
        {"a method not in the list", payment({{"pay_method", "bitcoin"}}), "Pick how it was paid."},
        {"payment 2 with a blank", payment({{"pay_quarter", " 2 "}}), "", 2, "direct_pay",
         "DP-1234"},
        {"no method", payment({{"pay_method", ""}}), "", 1, "", "DP-1234"},
        {"Michigan's method for the IRS", payment({{"pay_method", "mi_epay"}}), "", 1, "mi_epay",
         "DP-1234"},
        {"a confirmation of 100 characters", payment({{"pay_confirmation", repeated("7", 100)}}),
         "", 1, "direct_pay", repeated("7", 80)},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so the single row expected below can only be this case's.
        conn_.execute("DELETE FROM owner_payments");
        conn_.commit();
        EXPECT_EQ(refusal([&] { add_payment(conn_, dana_, c.form); }), c.refusal) << c.what;
        const auto rows = payments(conn_, dana_.id);
        // As with entries, a refusal has to leave the table empty, even where most of the form was
        // valid.
        if (!c.refusal.empty()) {
            EXPECT_TRUE(rows.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].quarter, c.quarter) << c.what;
        EXPECT_EQ(rows[0].method, c.method) << c.what;
        EXPECT_EQ(rows[0].confirmation, c.confirmation) << c.what;
        // The accepted cases all keep the agency of the base form, so one fixed value serves for
        // them.
        EXPECT_EQ(rows[0].agency, "irs") << c.what;
        // The form has no field for the year, so it must come from the owner's profile.
        EXPECT_EQ(rows[0].tax_year, 2026) << c.what;
    }

    // The fourth installment paid in January of the next year still counts for the owner's year;
    // two payments of one agency and number are both kept.
    conn_.execute("DELETE FROM owner_payments");
    conn_.commit();
    // Paid in 2027 for 2026, with an amount in dollars and commas and a note of 250 letters to be
    // cut to 200.
    add_payment(conn_, dana_,
                payment({{"pay_quarter", "4"},
                         {"pay_date", "2027-01-14"},
                         {"pay_amount", "$1,234.57"},
                         {"pay_note", repeated("n", 250)}}));
    // Stored second but dated four days earlier, so it must be listed first: rows[0] is this one
    // and rows[1] the one above. The agency and number repeat on purpose, as a second payment
    // toward the same installment is allowed.
    add_payment(conn_, dana_, payment({{"pay_quarter", "4"}, {"pay_date", "1/10/2027"}}));
    const auto rows = payments(conn_, dana_.id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].paid_date, "2027-01-10");
    EXPECT_EQ(rows[1].paid_date, "2027-01-14");
    // Still the owner's year, though the payment date falls in 2027.
    EXPECT_EQ(rows[1].tax_year, 2026);
    EXPECT_EQ(rows[1].amount, 1234.57);
    EXPECT_EQ(rows[1].note, repeated("n", 200));
    EXPECT_EQ(rows[0].quarter, 4);
}

TEST_F(OwnerRows, ListsGoByDateThenByTheOrderStored) {
    EXPECT_TRUE(entries(conn_, dana_.id).empty());
    EXPECT_TRUE(payments(conn_, dana_.id).empty());
    // The notes are lettered by the order expected in the list and stored as c, a, d, b, so a list
    // in storage order would be seen at once. c and d share a date, which leaves storage order to
    // decide between them.
    add_entry(conn_, dana_, entry({{"entry_date", "2026-05-01"}, {"entry_note", "c"}}));
    add_entry(conn_, dana_, entry({{"entry_date", "2026-02-01"}, {"entry_note", "a"}}));
    add_entry(conn_, dana_, entry({{"entry_date", "2026-05-01"}, {"entry_note", "d"}}));
    add_entry(conn_, dana_, entry({{"entry_date", "2026-03-01"}, {"entry_note", "b"}}));
    // Has the earliest date of all, so it would lead Dana's list if entries weren't limited to the
    // owner.
    add_entry(conn_, lee_, entry({{"entry_date", "2026-01-01"}, {"entry_note", "Lee's"}}));
    // Stored as y, x, z with y and z on the same day, which tests both sort keys for payments too.
    add_payment(conn_, dana_, payment({{"pay_date", "2026-06-15"}, {"pay_note", "y"}}));
    add_payment(conn_, dana_, payment({{"pay_date", "2026-04-15"}, {"pay_note", "x"}}));
    add_payment(conn_, dana_, payment({{"pay_date", "2026-06-15"}, {"pay_note", "z"}}));
    std::string notes;
    for (const auto& e : entries(conn_, dana_.id))
        notes += e.note;
    // The joined notes check the order, the number of rows and the absence of Lee's entry in one
    // comparison.
    EXPECT_EQ(notes, "abcd");
    notes.clear();
    for (const auto& p : payments(conn_, dana_.id))
        notes += p.note;
    EXPECT_EQ(notes, "xyz");
}

TEST_F(OwnerRows, DeletingTouchesOnlyTheOwnersOwnRow) {
    // One entry and one payment for both owners, so each deletion below has a row it should remove
    // and others it must not touch.
    add_entry(conn_, dana_, entry());
    add_entry(conn_, lee_, entry());
    add_payment(conn_, dana_, payment());
    add_payment(conn_, lee_, payment());
    // at(0) throws if the list is empty, so a row that wasn't stored stops the test here instead
    // of giving a meaningless id.
    const std::int64_t dana_entry = entries(conn_, dana_.id).at(0).id;
    const std::int64_t lee_entry = entries(conn_, lee_.id).at(0).id;
    const std::int64_t dana_payment = payments(conn_, dana_.id).at(0).id;
    const std::int64_t lee_payment = payments(conn_, lee_.id).at(0).id;

    // Another owner's ids, an id no row has, and an entry's id on the payments: nothing goes.
    delete_row(conn_, dana_, OwnerTable::entries, lee_entry);
    // Lee belongs to the same company, so it is the owner that has to be compared; a check of the
    // company alone would let this deletion through.
    delete_row(conn_, dana_, OwnerTable::payments, lee_payment);
    delete_row(conn_, dana_, OwnerTable::entries, 9999);
    delete_row(conn_, dana_, OwnerTable::payments, 0);
    // A number that names no member of the enum has to be refused with a message, so that no table
    // is picked by accident. The ids above that matched nothing were passed over in silence.
    EXPECT_EQ(refusal([&] { delete_row(conn_, dana_, static_cast<OwnerTable>(7), dana_entry); }),
              "bad table");
    // Counts the rows of both owners together, so a deletion under either name would show.
    EXPECT_EQ(count("owner_entries"), 2);
    EXPECT_EQ(count("owner_payments"), 2);

    // Now the owner's own id, which does remove the row. Lee's entry stays.
    delete_row(conn_, dana_, OwnerTable::entries, dana_entry);
    EXPECT_TRUE(entries(conn_, dana_.id).empty());
    EXPECT_EQ(entries(conn_, lee_.id).size(), 1u);
    // The tables number their rows separately, so Dana's first entry and first payment share an
    // id. Deleting the entry must leave the payment alone, which shows that the table argument is
    // obeyed.
    EXPECT_EQ(payments(conn_, dana_.id).size(), 1u);
    delete_row(conn_, dana_, OwnerTable::payments, dana_payment);
    EXPECT_TRUE(payments(conn_, dana_.id).empty());
    EXPECT_EQ(payments(conn_, lee_.id).size(), 1u);
}

TEST_F(OwnerRows, TheTotalsReadTheStoredEntries) {
    // The two amounts are chosen because 0.1 + 0.2 in doubles is 0.30000000000000004 and not 0.3.
    for (const char* a : {"0.10", "0.20"})
        add_entry(conn_, dana_, entry({{"entry_amount", a}, {"entry_date", "2026-01-10"}}));
    add_entry(
        conn_, dana_,
        entry(
            {{"entry_kind", "expense"}, {"entry_amount", "40.25"}, {"entry_date", "2026-02-01"}}));
    add_entry(
        conn_, dana_,
        entry({{"entry_kind", "draw"}, {"entry_amount", "500"}, {"entry_date", "2026-03-01"}}));
    // One entry for each of the remaining kinds, all with different amounts, so a sum put under
    // the wrong kind would be noticed.
    add_entry(conn_, dana_,
              entry({{"entry_kind", "other_income"},
                     {"entry_amount", "1200"},
                     {"entry_date", "2026-03-01"}}));
    // The day before the tax year begins. It must reach the mapped list but stay out of the 2026
    // totals.
    add_entry(conn_, dana_, entry({{"entry_amount", "999"}, {"entry_date", "2025-12-31"}}));
    const std::vector<Entry> mapped = totals_entries(entries(conn_, dana_.id));
    // All six entries are mapped, whatever their year: the conversion doesn't select, and
    // entry_totals picks the year afterwards.
    ASSERT_EQ(mapped.size(), 6u);
    // The list keeps the order of entries(), by date, so the one stored last comes first.
    EXPECT_EQ(mapped[0].entry_date, "2025-12-31");
    EXPECT_EQ(mapped[0].kind, "income");
    EXPECT_EQ(mapped[0].amount, 999.0);
    const Totals t = entry_totals(mapped, 2026);
    // Exactly 0.3 means the total was brought back to cents, and that the 999 from 2025 was left
    // out.
    EXPECT_EQ(t.income, 0.3);
    EXPECT_EQ(t.expense, 40.25);
    EXPECT_EQ(t.draw, 500.0);
    EXPECT_EQ(t.other_income, 1200.0);
    // The latest date among the entries of that year; the 2025 entry could not change it.
    EXPECT_EQ(t.last_date, "2026-03-01");
}

// The worked quarter pays box 1 wages of 11,177.70 on each of its seven finished regular
// payrolls and 250,000.00 on its bonus: 328,243.90 in 2026, as its W-2s say; its draft counts
// nowhere.
class OwnersW2Wages : public testing::WorkedQuarter {
protected:
    // To the cent, as the estimate reads them.
    double wages(std::int64_t company, int year) {
        // A sum of many doubles can differ from the literal in its last digits, so it is rounded
        // to cents before the exact comparisons below.
        return rounding::r2(business_w2_wages(conn_, company, year));
    }
    // Adds a payroll with one pay line and returns its id, so a test can remove it again. A
    // company of 0 means the worked quarter's own, and without a period end the pay date serves as
    // both ends of the period. The status is written straight into the row, so a test can set one
    // without going through the steps that lead to it.
    std::int64_t run(const std::string& pay_date, const std::string& status, double fit_wages,
                     std::int64_t company = 0, const std::string& type = "regular",
                     const std::string& period_end = "") {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, ?)",
                      {company ? company : cid, period_end.empty() ? pay_date : period_end,
                       period_end.empty() ? pay_date : period_end, pay_date, status, type});
        // Read before the pay line is added, since another insert would change it, and the line
        // needs the run's id.
        const std::int64_t id = conn_.last_insert_rowid();
        Line l;
        // The taxable wages are what the sum reads; the gross is set equal to keep the line
        // plausible.
        l.gross = l.fit_wages = fit_wages;
        line(id, emp[0], l);
        // Commits the run together with its line, so the wages are counted from a complete
        // payroll.
        conn_.commit();
        return id;
    }
};

TEST_F(OwnersW2Wages, OnlyFinishedPayrollsOfTheCompanyPaidInTheYearCount) {
    // The starting figure: 7 x 11,177.70 = 78,243.90, and with the bonus of 250,000.00 that makes
    // 328,243.90. The quarter's draft adds nothing.
    EXPECT_EQ(wages(cid, 2026), 328243.90);

    struct Case {
        const char* what;
        const char* pay_date;
        const char* status;
        double y2026; // the 2026 wages once the run is added
    };
    // Only the finished payroll paid in 2026 adds its 1,234.56: 328,243.90 + 1,234.56 =
    // 329,478.46. The other cases change either the status or the year and must leave the figure
    // alone. The two pay dates outside 2026 lie close to its ends.
    const std::vector<Case> cases = {
        {"a finished payroll", "2026-05-01", "final", 329478.46},
        {"a voided payroll", "2026-05-01", "void", 328243.90},
        {"a draft", "2026-05-01", "draft", 328243.90},
        {"a payroll being finalized", "2026-05-01", "finalizing", 328243.90},
        {"a finished payroll paid next year", "2027-01-02", "final", 328243.90},
        {"a finished payroll paid last year", "2025-12-31", "final", 328243.90},
    };
    for (const auto& c : cases) {
        const std::int64_t id = run(c.pay_date, c.status, 1234.56);
        EXPECT_EQ(wages(cid, 2026), c.y2026) << c.what;
        // The lines go before the run they belong to, so none is left naming a deleted run. With
        // both gone, the next case starts from the same wages again.
        conn_.execute("DELETE FROM pay_lines WHERE run_id=?", {id});
        conn_.execute("DELETE FROM payroll_runs WHERE id=?", {id});
        conn_.commit();
    }

    // The year is the pay date's, not the period's; the old program's checks count as finished.
    run("2027-01-02", "final", 2000, 0, "regular", "2026-12-31");
    // An imported run is counted by its status like any other: 2,000 + 500 gives the 2,500.00
    // below.
    run("2027-02-05", "final", 500, 0, "imported");
    // The first of the two runs covers a period ending in 2026 but was paid on January 2, 2027, so
    // its 2,000 belongs here and the 2026 figure beneath stays as it was.
    EXPECT_EQ(wages(cid, 2027), 2500.0);
    EXPECT_EQ(wages(cid, 2026), 328243.90);

    // Voiding one of the quarter's finished payrolls takes its 11,177.70 out.
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id=?", {runs[1]});
    conn_.commit();
    // 328,243.90 less 11,177.70 is 317,066.20, so the wages are summed anew from the rows and
    // follow a status changed later.
    EXPECT_EQ(wages(cid, 2026), 317066.20);

    // Another company's payrolls, even one sharing the EIN, are its own; a year without pay is 0.
    conn_.execute("INSERT INTO companies (name, ein) VALUES ('Lakeshore Two', '38-1234567')");
    const std::int64_t sister = conn_.last_insert_rowid();
    conn_.commit();
    // The pay line names the same employee as the other runs, emp[0]. The 800 still counts for
    // this company, because the run decides whose wages they are.
    run("2026-06-05", "final", 800, sister);
    EXPECT_EQ(wages(sister, 2026), 800.0);
    EXPECT_EQ(wages(cid, 2026), 317066.20);
    EXPECT_EQ(wages(cid, 2024), 0.0);
    // A company number that no row has gives 0, not an error, just as a year without payrolls
    // does.
    EXPECT_EQ(wages(9999, 2026), 0.0);
}

} // namespace
} // namespace tw::selfemp

namespace tw::selfemp {
namespace {

// add_payment answers whether it recorded the payment, so a form sent twice can be told apart from
// a new one without a refusal.
TEST_F(OwnerRows, OneFormTokenRecordsOnePayment) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    // The token travels as an ordinary form field, added to the payment by the helper. Its first
    // use records the row and returns true.
    EXPECT_TRUE(add_payment(conn_, dana_, payment({{"form_token", token}})));
    // The same form again records nothing and says so; another token records another payment.
    EXPECT_FALSE(add_payment(conn_, dana_, payment({{"form_token", token}})));
    // Still one row after the second post, so the false returned above really means nothing was
    // written.
    EXPECT_EQ(count("owner_payments"), 1);
    // The same payment in all but its token: it is the token that is compared, not the agency,
    // amount or date, so two equal payments can both be recorded.
    EXPECT_TRUE(
        add_payment(conn_, dana_, payment({{"form_token", "fedcba9876543210fedcba9876543210"}})));
    // A post without a token of that shape (a hand-made one) is not guarded.
    EXPECT_TRUE(add_payment(conn_, dana_, payment({{"form_token", "not-a-token"}})));
    // The same malformed token again, and it records again, since such a value is treated as if no
    // token had been sent.
    EXPECT_TRUE(add_payment(conn_, dana_, payment({{"form_token", "not-a-token"}})));
    // One for each of the two well-formed tokens and two for the malformed one.
    EXPECT_EQ(count("owner_payments"), 4);
}

} // namespace
} // namespace tw::selfemp
