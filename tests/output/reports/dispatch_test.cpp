// Making a report from a request's values: the period read with today's as the default, the
// builder of the kind, the refusals, and the note of an employer whose EIN companies share.
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "output/reports/dispatch.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw {
namespace {

// Runs report requests, given as a kind plus text arguments, through reports::build and checks the
// subtitle, title, notes or exception that comes back. The fixture adds the bundled tax tables to
// the inherited worked quarter, and its helpers fix the company and the day, so a default period
// doesn't depend on the clock. Tests change the company by updating its row, and the next build
// picks that up. Refusals come in two kinds: UnknownReport for a report that can't be identified,
// and UserError with a sentence for a value that can't be used.
class Dispatch : public testing::WorkedQuarter {
protected:
    void SetUp() override {
        // The inherited set-up has to come first: the next line installs the tables through the
        // connection that the fixture inherits.
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
    }
    // Queried afresh on every call rather than kept, so an UPDATE of companies inside a test
    // reaches the next build.
    db::Row company() { return *conn_.query_one("SELECT * FROM companies WHERE id=?", {cid}); }
    reports::Report build(std::string_view kind, const reports::Args& args,
                          const char* today = "2026-02-10") {
        // The default day, 2026-02-10, is why requests without a period below expect February, Q1
        // or 2026. The call is qualified because this helper has the same name.
        return reports::build(conn_, company(), kind, args, dates::parse_date(today));
    }
    // Both companies added through here are named Harbor Cafe, so the tests tell a demo company
    // from a real one by is_demo alone, not by name.
    std::int64_t second_company(const char* ein, bool demo = false) {
        conn_.execute("INSERT INTO companies (name, ein, is_demo) VALUES ('Harbor Cafe', ?, ?)",
                      {std::string(ein), demo ? 1 : 0});
        return conn_.last_insert_rowid();
    }
};

TEST_F(Dispatch, TheSummarysPeriodAndLabelFromTheRequestOrToday) {
    struct Case {
        reports::Args args;
        const char* subtitle;
    };
    // A missing or empty value takes today's: no arguments on February 10 give Q1 2026, and a
    // month period without a month gives February. Spaces around a year are dropped, and a period
    // word that isn't known, here weekly, is read as a quarter.
    const std::vector<Case> cases = {
        {{}, "Q1 2026  (2026-01-01 to 2026-03-31, by pay date)"},
        {{{"period", "month"}, {"month", "3"}, {"year", "2025"}},
         "March 2025  (2025-03-01 to 2025-03-31, by pay date)"},
        {{{"period", "month"}}, "February 2026  (2026-02-01 to 2026-02-28, by pay date)"},
        {{{"period", "year"}, {"year", " 2025 "}},
         "Year 2025  (2025-01-01 to 2025-12-31, by pay date)"},
        {{{"period", "weekly"}, {"quarter", "2"}, {"year", ""}},
         "Q2 2026  (2026-04-01 to 2026-06-30, by pay date)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build("summary", c.args).subtitle, c.subtitle) << c.subtitle;
}

TEST_F(Dispatch, UnknownKindsAndUnreadableValuesAreRefused) {
    // Kinds match exactly, case included, and an empty kind doesn't fall back to a default report.
    for (const char* kind : {"xyz", "register", "", "SUMMARY"})
        EXPECT_THROW(build(kind, {}), reports::UnknownReport) << kind;
    struct Case {
        const char* kind;
        reports::Args args;
        const char* sentence;
    };
    // A year has two sentences: 99999999999, too big for a 32-bit int, reads as no whole number,
    // while 1066 reads but is out of range. Month and quarter have one sentence each, so 2.5 and 5
    // are refused in the same words.
    const std::vector<Case> cases = {
        // a bad value fails every kind, also one that doesn't use it
        {"940", {{"month", "abc"}}, "Choose a month from 1 to 12."},
        {"940", {{"year", "20x6"}}, "The year must be a whole number, like 2026."},
        {"941", {{"quarter", "2.5"}}, "Choose a quarter from 1 to 4."},
        {"941", {{"quarter", "1_0"}}, "Choose a quarter from 1 to 4."},
        {"941", {{"quarter", "5"}}, "Choose a quarter from 1 to 4."},
        {"summary", {{"period", "month"}, {"month", "13"}}, "Choose a month from 1 to 12."},
        {"940", {{"year", "99999999999"}}, "The year must be a whole number, like 2026."},
        {"940", {{"year", "1066"}}, "Choose a year from 1900 to 2100."},
        // the leave report's day: anything but a date of the typed years is a sentence
        {"leave",
         {{"as_of", "20261231"}},
         "The as-of date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to "
         "2100."},
        {"leave",
         {{"as_of", "2026-02-30"}},
         "The as-of date is not a day on the calendar; check the month and day."},
        {"leave",
         {{"as_of", "9999-12-31"}},
         "The as-of date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to "
         "2100."},
    };
    for (const auto& c : cases) {
        // The sentence is compared, not just the exception's type. ADD_FAILURE doesn't end the
        // test, so the remaining cases still run after one that wasn't refused.
        try {
            build(c.kind, c.args);
            ADD_FAILURE() << "not refused: " << c.sentence;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), c.sentence);
        }
    }
}

TEST_F(Dispatch, CompaniesOfOneEinGetTheEmployerNoteOnTheEmployersFormsOnly) {
    const std::string note =
        "One employer: these companies share EIN 38-1234567, so this form covers all of them: "
        "Lakeshore Bakery + Harbor Cafe. Companies with one EIN are figured and filed together "
        "(each still has its own payrolls and reports).";
    // alone, and beside the demo company of the same EIN: no note
    second_company("381234567", true);
    // Checked while the demo company is the only other one with this EIN; the real second company
    // must not be added before this loop.
    for (const char* kind : {"941", "940"}) {
        const auto rep = build(kind, {{"quarter", "1"}});
        EXPECT_TRUE(std::find(rep.notes.begin(), rep.notes.end(), note) == rep.notes.end());
        EXPECT_TRUE(rep.employer_companies.empty());
    }
    // Three companies now hold the EIN, two of them named Harbor Cafe. The expected list names
    // Harbor Cafe once, so the demo one must still be left out.
    second_company("38-1234567");
    for (const char* kind : {"941", "940"}) {
        const auto rep = build(kind, {{"quarter", "1"}});
        // A fatal check, because calling front() on an empty vector is undefined.
        ASSERT_FALSE(rep.notes.empty()) << kind;
        EXPECT_EQ(rep.notes.front(), note) << kind;
        EXPECT_EQ(rep.employer_companies,
                  (std::vector<std::string>{"Lakeshore Bakery", "Harbor Cafe"}));
    }
    // The sharing companies are still in place here, so it is the kind of report alone that keeps
    // the note away.
    for (const char* kind : {"summary", "workcomp"}) {
        const auto rep = build(kind, {});
        EXPECT_TRUE(std::find(rep.notes.begin(), rep.notes.end(), note) == rep.notes.end());
        EXPECT_TRUE(rep.employer_companies.empty()) << kind;
    }
}

TEST_F(Dispatch, EachKindGetsItsPeriodAndChoices) {
    // Michigan 5080: as asked, else as the company files (monthly here, then quarterly)
    conn_.execute("UPDATE companies SET mi_filing_frequency='monthly' WHERE id=?", {cid});
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the subtitle free.
    EXPECT_EQ(build("mi5080", {}).subtitle.rfind("February 2026 (monthly)", 0), 0u);
    EXPECT_EQ(build("mi5080", {{"period", "quarter"}}).subtitle.rfind("Quarter 1, 2026", 0), 0u);
    // An empty period is not the same as a missing one: the company files monthly here, yet the
    // empty value gives the quarter.
    EXPECT_EQ(build("mi5080", {{"period", ""}}).subtitle.rfind("Quarter 1, 2026", 0), 0u);
    conn_.execute("UPDATE companies SET mi_filing_frequency='quarterly' WHERE id=?", {cid});
    EXPECT_EQ(build("mi5080", {}).subtitle.rfind("Quarter 1, 2026", 0), 0u);
    // The request wins over the company's own frequency, which is quarterly by now.
    EXPECT_EQ(build("mi5080", {{"period", "month"}, {"month", "1"}})
                  .subtitle.rfind("January 2026 (monthly)", 0),
              0u);
    EXPECT_EQ(build("mi5081", {{"year", "2026"}}).title.rfind("Michigan Form 5081", 0), 0u);

    // W-2: everyone when the employee is empty, else that employee's copy
    EXPECT_EQ(build("w2", {{"employee_id", ""}}).title, "W-2 / W-3 Data Worksheet");
    EXPECT_EQ(build("w2", {{"employee_id", std::to_string(emp[2])}}).title,
              "W-2 Worksheet (employee copy)");
    EXPECT_THROW(build("w2", {{"employee_id", "Park"}}), UserError);

    // the earnings record needs its employee; an empty or unreadable one is refused
    EXPECT_THROW(build("earnings", {}), reports::UnknownReport);
    // With the key present but unusable the refusal is a UserError; with the key missing
    // altogether it is UnknownReport.
    EXPECT_THROW(build("earnings", {{"employee_id", ""}}), UserError);
    EXPECT_THROW(build("earnings", {{"employee_id", "x"}}), UserError);
    // A readable id that belongs to no employee is refused like a missing one, not like an
    // unreadable one.
    EXPECT_THROW(build("earnings", {{"employee_id", "424242"}}), reports::UnknownReport);
    EXPECT_EQ(build("earnings", {{"employee_id", std::to_string(emp[0])}}).title,
              "Employee Earnings Record");

    // UIA 1028: full SSNs only for exactly "1"
    const auto shows_full = [&](const char* v) {
        // Searching the whole JSON text catches the number wherever the report might carry it, not
        // just in one column.
        const auto j = reports::to_json(build("uia1028", {{"quarter", "1"}, {"full_ssn", v}}));
        return j.dump().find("123-45-6701") != std::string::npos;
    };
    // This has to hold for the checks below to mean anything: it proves the number is in the data
    // and would be found if shown.
    EXPECT_TRUE(shows_full("1"));
    for (const char* v : {"true", "yes", "01", "", "on", " 1"})
        EXPECT_FALSE(shows_full(v)) << v;

    EXPECT_EQ(build("checks", {{"year", "2025"}}).subtitle, "2025-01-01 to 2025-12-31");
    // Without a period this report covers the year, where the summary would take the quarter.
    EXPECT_EQ(build("garnish", {}).subtitle, "Year 2026");
    EXPECT_EQ(build("garnish", {{"period", "quarter"}, {"quarter", "3"}}).subtitle, "Q3 2026");
    EXPECT_EQ(build("leave", {}).subtitle.rfind("As of 2026-02-10", 0), 0u);
    EXPECT_EQ(build("leave", {{"as_of", "2026-01-31"}}).subtitle.rfind("As of 2026-01-31", 0), 0u);
    EXPECT_EQ(build("deposits", {}).subtitle, "Calendar year 2026");
}

TEST_F(Dispatch, TheWorkersCompSpanIsThePolicyYearWhereADateIsBlankAndRefusesOneThatDoesntRead) {
    // Only the month and day count: on 2026-02-10 a policy that began 2019-07-01 is in the year
    // 2025-07-01 to 2026-06-30.
    conn_.execute("UPDATE companies SET wc_policy_start='2019-07-01' WHERE id=?", {cid});
    struct Case {
        reports::Args args;
        const char* subtitle;
    };
    // Dates given in reverse order are swapped, and each blank end is filled on its own: a start
    // of 2026-02-01 keeps the policy year's end, 2026-06-30.
    const std::vector<Case> cases = {
        {{}, "2025-07-01 to 2026-06-30 (by pay date)"},
        {{{"start", "2026-03-31"}, {"end", "2026-01-01"}},
         "2026-01-01 to 2026-03-31 (by pay date)"},
        {{{"start", "2026-02-01"}}, "2026-02-01 to 2026-06-30 (by pay date)"},
        {{{"end", "2026-03-31"}}, "2025-07-01 to 2026-03-31 (by pay date)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build("workcomp", c.args).subtitle, c.subtitle) << c.subtitle;
    // A date that doesn't read is refused, never replaced by the policy year.
    struct Refused {
        reports::Args args;
        const char* sentence;
    };
    // The sentence names the date at fault, even when the other one is good or blank. 9999-12-31
    // is a real day but lies outside the accepted years.
    const std::vector<Refused> refused = {
        {{{"start", "2025-13-01"}, {"end", "2026-03-31"}},
         "The workers' comp report's From date must be a day of the years 1900 to 2100 written "
         "like 2026-07-01."},
        {{{"start", "2026-01-01"}, {"end", "soon"}},
         "The workers' comp report's To date must be a day of the years 1900 to 2100 written "
         "like 2026-07-01."},
        {{{"end", "9999-12-31"}},
         "The workers' comp report's To date must be a day of the years 1900 to 2100 written "
         "like 2026-07-01."},
    };
    for (const auto& c : refused) {
        try {
            build("workcomp", c.args);
            ADD_FAILURE() << c.sentence;
        } catch (const UserError& e) {
            // Made a std::string because EXPECT_EQ on two C strings would compare their addresses,
            // not their text.
            EXPECT_EQ(std::string(e.what()), c.sentence);
        }
    }
}

} // namespace
} // namespace tw
