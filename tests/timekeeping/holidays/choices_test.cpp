// The library form, the custom-days form and the one-year date corrections: what each stores,
// and that a refused form writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "support/test_db.hpp"
#include "timekeeping/holidays/choices.hpp"
#include "timekeeping/holidays/dates.hpp"

namespace tw::holidays {
namespace {

// Drives the holiday save functions with hand-built forms and then reads the tables back, partly
// by plain SQL and partly through choices, customs and overrides. Form field names end in a number
// that ties the fields of one entry together: a catalogue position for library holidays, a row
// number for custom ones. Tests that touch the database share this fixture's connection and its
// two companies, the second being there to show that a save for company 1 leaves other rows alone.
// The parsing and wording functions are tested without a database. Seed rows are committed before
// a save is called, and the saves are expected to leave no transaction open.
class HolidayChoices : public testing::EncryptedDb {
protected:
    // The base SetUp has to run first, since the inserts already use the connection. Both
    // companies are committed so that a test body starts outside a transaction.
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme'), (2, 'Other')");
        conn_.commit();
    }
    // The company's library rows as "key paid premium weekend", in key order.
    std::vector<std::string> library_rows(std::int64_t company = 1) {
        std::vector<std::string> out;
        // The numbers are read as text, so a premium of one shows as "1.0" and a paid flag as "0"
        // or "1"; the expected strings must be spelled that way. ORDER BY makes the comparison of
        // whole vectors independent of insertion order.
        for (const auto& r : conn_.query("SELECT hkey, paid, premium, weekend FROM "
                                         "company_holidays WHERE company_id=? ORDER BY hkey",
                                         {company}))
            out.push_back(r.text("hkey") + " " + r.text("paid") + " " + r.text("premium") + " " +
                          r.text("weekend"));
        return out;
    }
    int custom_count(std::int64_t company) {
        // A COUNT query gives one row even when nothing matches, so the result is dereferenced
        // without a check.
        return int(conn_
                       .query_one("SELECT COUNT(*) AS n FROM custom_holidays WHERE company_id=?",
                                  {company})
                       ->integer("n"));
    }
};

// The catalogue position of a library key, as the form's field names carry it.
std::string pos(const char* key) {
    // The key must be one the catalogue knows: the result of order is dereferenced unchecked, so a
    // misspelt key here is undefined behaviour and not a failed expectation.
    return std::to_string(*holiday_dates::order(key));
}

TEST(HolidayPremium, OnlyTheFiveRatesAreTaken) {
    struct Case {
        const char* raw;
        // Zero can serve as the mark because it is not itself a rate that is taken.
        double rate; // 0: refused
    } cases[] = {{"abc", 0},  {"", 1.0},  {"2", 2.0}, {" 1.5 ", 1.5}, {"3.0", 3.0},
                 {"1.25", 0}, {"nan", 0}, {"inf", 0}, {"-1", 0},      {"2.50", 2.5}};
    for (const auto& c : cases) {
        if (c.rate == 0) {
            try {
                read_premium(c.raw);
                // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
                ADD_FAILURE() << c.raw << " was taken";
            } catch (const UserError& e) {
                EXPECT_STREQ(e.what(), "The premium must be one of 1.0, 1.5, 2.0, 2.5 or 3.0.");
            }
        } else {
            // Exact comparison of doubles is fine here, as multiples of one half have an exact
            // binary form.
            EXPECT_EQ(read_premium(c.raw), c.rate) << c.raw;
        }
    }
}

TEST_F(HolidayChoices, TheLibraryFormReplacesEveryRow) {
    // Company 1 starts with two rows that the next save must remove. The row of company 2 has the
    // same key as one of them, so a delete by key alone would be noticed. Premium and weekend are
    // left to the column defaults, which show up below as "1.0 company".
    conn_.execute("INSERT INTO company_holidays (company_id, hkey, paid) VALUES (1, 'gone', 1), "
                  "(1, 'labor', 1), (2, 'labor', 1)");
    conn_.commit();
    save_library(conn_, 1, {});
    EXPECT_TRUE(library_rows().empty()) << "a form without fields leaves no rows";
    EXPECT_EQ(library_rows(2), std::vector<std::string>{"labor 1 1.0 company"});

    // The last argument names holidays to tick on top of the form. With an empty form the six rows
    // come from it alone, each paid and otherwise at its defaults.
    save_library(conn_, 1, {}, holiday_dates::usual_six());
    EXPECT_EQ(library_rows(),
              (std::vector<std::string>{"christmas 1 1.0 company", "independence 1 1.0 company",
                                        "labor 1 1.0 company", "memorial 1 1.0 company",
                                        "new_year 1 1.0 company", "thanksgiving 1 1.0 company"}));

    // A holiday gets a row when at least one of its settings differs from the default. Christmas,
    // for example, has no paid field but a premium of 2, which gives "christmas 0 2.0 company". An
    // empty paid field counts as unticked, and a weekend choice that doesn't fit the holiday falls
    // back to "company" without an error.
    const Form form = {
        {"hol_paid_" + pos("easter"), ""},        // unticked, and at every default: no row
        {"hol_rule_" + pos("easter"), "company"}, // not a Sunday choice: its default
        {"hol_paid_" + pos("pentecost"), ""},     // kept for its own weekend choice
        {"hol_rule_" + pos("pentecost"), "none"},
        {"hol_rule_" + pos("independence"), "no_day_off"},
        {"hol_premium_" + pos("christmas"), "2"},
        {"hol_paid_" + pos("juneteenth"), "0"},      // any text ticks
        {"hol_rule_" + pos("juneteenth"), "monday"}, // a Sunday choice on another holiday
        {"hol_paid_" + pos("new_year"), ""},         // the preset ticks it anyway
    };
    save_library(conn_, 1, form, {"new_year"});
    EXPECT_EQ(library_rows(),
              (std::vector<std::string>{"christmas 0 2.0 company", "independence 0 1.0 no_day_off",
                                        "juneteenth 1 1.0 company", "new_year 1 1.0 company",
                                        "pentecost 0 1.0 none"}));
    // The save commits its own work; the caller has nothing left to finish.
    EXPECT_FALSE(conn_.in_transaction());

    const auto before = library_rows();
    // The first field is acceptable and the second is not. Because a save replaces the company's
    // rows, a refusal that came after the delete had been kept would lose the earlier choices,
    // which the comparison with the rows read before would show.
    EXPECT_THROW(
        save_library(conn_, 1, {{"hol_paid_0", "1"}, {"hol_premium_" + pos("labor"), "1.25"}}),
        UserError);
    EXPECT_EQ(library_rows(), before);

    // The same five rows, now read through choices, which keys them by holiday.
    const auto read = choices(conn_, 1);
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read.at("christmas").premium, 2.0);
    EXPECT_FALSE(read.at("christmas").paid);
    EXPECT_EQ(read.at("pentecost").weekend, "none");
}

// The wording function must cope with incomplete or odd values, since it raises no error for them:
// a missing month or day reads as 1, a missing weekday as Monday, an ordinal it doesn't know as
// "First" and a missing date as "?". Weekdays count from Monday as 0, so 4 is Friday, and an
// ordinal of -1 means the last one in the month.
TEST(HolidayCustomDays, RuleInWords) {
    CustomDay fixed;
    fixed.month = 12;
    fixed.day = 25;
    CustomDay july;
    july.month = 7;
    july.day = 4;
    CustomDay blank_fixed;
    CustomDay last;
    last.rule = "nth";
    last.nth = -1;
    last.weekday = 4;
    last.month = 5;
    CustomDay third;
    third.rule = "nth";
    third.nth = 3;
    third.month = 1;
    CustomDay odd;
    odd.rule = "nth";
    odd.nth = 7;
    odd.weekday = 2;
    odd.month = 3;
    CustomDay once;
    once.rule = "once";
    once.once_date = "2026-11-27";
    CustomDay undated;
    undated.rule = "once";
    for (const auto& [c, words] :
         std::vector<std::pair<CustomDay, std::string>>{{fixed, "December 25 every year"},
                                                        {july, "July 4 every year"},
                                                        {blank_fixed, "January 1 every year"},
                                                        {last, "Last Friday of May"},
                                                        {third, "Third Monday of January"},
                                                        {odd, "First Wednesday of March"},
                                                        {once, "2026-11-27 only"},
                                                        {undated, "? only"}})
        EXPECT_EQ(custom_rule_text(c), words);
}

TEST(HolidayCustomDays, OneRowOfTheForm) {
    // Builds the fields of form row 3, so {"month", "2"} becomes "cust_month_3". The number must
    // match the "3" handed to custom_from below, or the row would look blank.
    auto row = [](std::vector<std::pair<std::string, std::string>> fields) {
        Form f;
        for (auto& [k, v] : fields)
            f["cust_" + k + "_3"] = v;
        return f;
    };
    const std::string bad = "Plant Day: the date isn't complete or doesn't exist (check the "
                            "month, day, weekday or date).";
    const std::string once = "Plant Day: the date must be a date written MM/DD/YYYY or YYYY-MM-DD, "
                             "in the years 2000 to 2100.";
    // Rows that give no rule are read as a fixed month and day. February 29 passes although most
    // years lack it, while April 31 exists in no year and is refused. The form is stricter than
    // the wording function: a fifth week is an error here, not a "First".
    struct Case {
        const char* what;
        Form form;
        std::string error; // empty: kept
        std::string words; // custom_rule_text of what was kept
    } cases[] = {
        {"February 29 is a day of a leap year",
         row({{"name", " Plant Day "}, {"month", "2"}, {"day", "29"}}), "",
         "February 29 every year"},
        {"April 31", row({{"name", "Plant Day"}, {"month", "4"}, {"day", "31"}}), bad, ""},
        {"an empty day", row({{"name", "Plant Day"}, {"month", "4"}}), bad, ""},
        {"a month of 13", row({{"name", "Plant Day"}, {"month", "13"}, {"day", "1"}}), bad, ""},
        {"a day that is not a whole number",
         row({{"name", "Plant Day"}, {"month", "4"}, {"day", "3.5"}}), bad, ""},
        {"an empty ordinal is the first",
         row({{"name", "Plant Day"}, {"rule", "nth"}, {"month", "5"}, {"weekday", "4"}}), "",
         "First Friday of May"},
        {"an empty weekday is Monday",
         row({{"name", "Plant Day"}, {"rule", "nth"}, {"month", "5"}, {"nth", "-1"}}), "",
         "Last Monday of May"},
        {"a fifth week",
         row({{"name", "Plant Day"}, {"rule", "nth"}, {"month", "5"}, {"nth", "5"}}), bad, ""},
        {"weekday 7",
         row({{"name", "Plant Day"}, {"rule", "nth"}, {"month", "5"}, {"weekday", "7"}}), bad, ""},
        {"a month named in words", row({{"name", "Plant Day"}, {"rule", "nth"}, {"month", "May"}}),
         bad, ""},
        {"one date", row({{"name", "Plant Day"}, {"rule", "once"}, {"date", "2026-11-27"}}), "",
         "2026-11-27 only"},
        {"one date as a person types it",
         row({{"name", "Plant Day"}, {"rule", "once"}, {"date", "11/27/2026"}}), "",
         "2026-11-27 only"},
        // A date no year of the Holidays page shows, or of another reader's form, is refused.
        {"one date left empty", row({{"name", "Plant Day"}, {"rule", "once"}}), once, ""},
        {"one date of the year 1",
         row({{"name", "Plant Day"}, {"rule", "once"}, {"date", "0001-01-05"}}), once, ""},
        {"one date of the year 9999",
         row({{"name", "Plant Day"}, {"rule", "once"}, {"date", "9999-01-05"}}), once, ""},
        {"one date before the pages' years",
         row({{"name", "Plant Day"}, {"rule", "once"}, {"date", "1999-12-31"}}), once, ""},
        {"one week date", row({{"name", "Plant Day"}, {"rule", "once"}, {"date", "2026-W48-5"}}),
         once, ""},
        {"one date that is no date",
         row({{"name", "Plant Day"}, {"rule", "once"}, {"date", "2026-02-30"}}),
         "Plant Day: the date is not a day on the calendar; check the month and day.", ""},
        {"an unknown rule", row({{"name", "Plant Day"}, {"rule", "easter"}}),
         "Plant Day: pick how the date is set.", ""},
        {"a premium outside the rates, said without the name",
         row({{"name", "Plant Day"}, {"premium", "1.25"}, {"month", "1"}, {"day", "1"}}),
         "The premium must be one of 1.0, 1.5, 2.0, 2.5 or 3.0.", ""},
    };
    for (const auto& c : cases) {
        try {
            const auto day = custom_from(c.form, "3");
            // A failed ASSERT leaves the whole test, which keeps the lines after it from
            // dereferencing an empty result.
            ASSERT_TRUE(day) << c.what;
            // Reached when the row was kept. If the case expected a refusal, its error text is not
            // empty and this fails, so a missing exception can't go unnoticed.
            EXPECT_EQ(c.error, "") << c.what;
            // The first case posts the name with spaces around it, so this also checks that they
            // are trimmed.
            EXPECT_EQ(day->name, "Plant Day") << c.what;
            EXPECT_EQ(custom_rule_text(*day), c.words) << c.what;
        } catch (const UserError& e) {
            // The other half of the check: a case that should be kept has an empty error, so an
            // unexpected UserError fails here with its message shown.
            EXPECT_EQ(e.what(), c.error) << c.what;
        }
    }

    // The name is looked at before the rest, so neither the unknown rule nor month 99 raises an
    // error.
    EXPECT_FALSE(custom_from(row({{"name", "  "}, {"rule", "bogus"}, {"month", "99"}}), "3"))
        << "a row without a name is blank whatever else it holds";
    // An unknown weekend choice falls back to "company", unlike an unknown rule or premium, which
    // is refused. The ordinal is dropped because this row is a fixed date.
    const auto plain = custom_from(row({{"name", "Plant Day"},
                                        {"month", "8"},
                                        {"day", "1"},
                                        {"weekend", "sometimes"},
                                        {"nth", "2"}}),
                                   "3");
    EXPECT_FALSE(plain->paid) << "no paid box is unpaid, whatever the column's default";
    EXPECT_EQ(plain->weekend, "company");
    EXPECT_FALSE(plain->nth) << "parts of another rule are not kept";
    EXPECT_EQ(plain->premium, 1.0);
}

TEST_F(HolidayChoices, TheCustomDaysFormChecksEveryRowBeforeWriting) {
    // The ids are set by hand so that the forms below can post them. Holiday 9 belongs to company
    // 2.
    conn_.execute("INSERT INTO custom_holidays (id, company_id, name, month, day) VALUES "
                  "(7, 1, 'Founders Day', 3, 10), (8, 1, 'Old Day', 4, 1), (9, 2, 'Theirs', 5, 5)");
    conn_.commit();

    // Row 10 comes after row 9: rows go by their number, not their text.
    const std::string name100(100, 'N');
    // Rows 9 and 10 are both faulty, and sorting by text would put "10" before "9" and swap the
    // two errors. Row 10 is also ticked for deletion, yet its unknown rule is still reported.
    const Form refused = {
        {"cust_name_9", "Bad One"},  {"cust_month_9", "2"}, {"cust_day_9", "30"},
        {"cust_name_10", name100},   {"cust_rule_10", "x"}, {"cust_delete_10", "1"},
        {"cust_name_2", "Fine Day"}, {"cust_month_2", "6"}, {"cust_day_2", "1"},
    };
    // Errors in the rows come back in the result, collected over all rows, and are not thrown. The
    // second one quotes the name at its full 100 characters, as the cut to 80 shows only in what
    // is stored.
    const auto no = save_customs(conn_, 1, refused);
    EXPECT_EQ(no.errors, (std::vector<std::string>{
                             "Bad One: the date isn't complete or doesn't exist (check the "
                             "month, day, weekday or date).",
                             name100 + ": pick how the date is set."}));
    EXPECT_EQ(no.added + no.updated + no.deleted, 0);
    EXPECT_EQ(custom_count(1), 2) << "not even the good row is written";

    const Form form = {
        // holiday 7, its id posted with a space: the same holiday, updated
        {"cust_id_0", "7 "},
        {"cust_name_0", "Founders Day"},
        {"cust_month_0", "3"},
        {"cust_day_0", "11"},
        {"cust_paid_0", "1"},
        {"cust_premium_0", "1.5"},
        // holiday 8, its name cleared: deleted
        {"cust_id_1", "8"},
        {"cust_name_1", ""},
        // another company's holiday id: a new holiday of this company
        {"cust_id_2", "9"},
        {"cust_name_2", "Summer Day"},
        {"cust_rule_2", "nth"},
        {"cust_month_2", "7"},
        {"cust_nth_2", "-1"},
        {"cust_weekday_2", "4"},
        // a new row ticked for deletion, and a blank one: passed over
        {"cust_name_3", "Never Mind"},
        {"cust_month_3", "1"},
        {"cust_day_3", "2"},
        {"cust_delete_3", "1"},
        {"cust_name_4", ""},
        {"cust_month_4", "1"},
        // a long name is cut to 80 characters
        {"cust_name_5", name100},
        {"cust_rule_5", "once"},
        {"cust_date_5", "2026-11-27"},
        {"cust_paid_5", "on"},
    };
    // Rows 2 and 5 are added, row 0 is updated and row 1 deleted. Company 1 had two holidays, so 2
    // + 2 - 1 leaves the three counted below.
    const auto saved = save_customs(conn_, 1, form);
    EXPECT_TRUE(saved.errors.empty());
    EXPECT_EQ(saved.added, 2);
    EXPECT_EQ(saved.updated, 1);
    EXPECT_EQ(saved.deleted, 1);
    EXPECT_FALSE(conn_.in_transaction());

    const auto days = customs(conn_, 1);
    ASSERT_EQ(days.size(), 3u);
    // The id is unchanged, which shows that the holiday was updated in place and not deleted and
    // added again.
    EXPECT_EQ(days[0].id, 7);
    EXPECT_EQ(custom_rule_text(days[0]), "March 11 every year");
    EXPECT_TRUE(days[0].paid);
    EXPECT_EQ(days[0].premium, 1.5);
    EXPECT_EQ(days[1].name, "Summer Day");
    EXPECT_FALSE(days[1].paid);
    EXPECT_EQ(custom_rule_text(days[1]), "Last Friday of July");
    EXPECT_EQ(days[2].name, std::string(80, 'N'));
    EXPECT_EQ(days[2].once_date, "2026-11-27");
    // A holiday on one date keeps its month empty; the date alone describes it.
    EXPECT_FALSE(days[2].month);
    EXPECT_EQ(customs(conn_, 2).size(), 1u);
    EXPECT_EQ(customs(conn_, 2)[0].name, "Theirs") << "another company's holiday is untouched";
}

TEST_F(HolidayChoices, SavingTheCustomDaysAsTheyStandChangesNone) {
    conn_.execute("INSERT INTO custom_holidays (id, company_id, name, month, day, paid, premium) "
                  "VALUES (7, 1, 'Founders Day', 3, 10, 1, 1.5)");
    // Premium and weekend are left to their column defaults. The form below doesn't post them for
    // this holiday, and the values it reads for missing fields must equal those defaults for the
    // row to count as unchanged.
    conn_.execute("INSERT INTO custom_holidays (id, company_id, name, rule, month, nth, weekday, "
                  "paid) VALUES (8, 1, 'Summer Day', 'nth', 7, -1, 4, 0)");
    conn_.commit();
    // Holiday 8 has no paid field, which reads as unpaid and so matches its stored 0.
    Form form = {
        {"cust_id_0", "7"},     {"cust_name_0", "Founders Day"},
        {"cust_month_0", "3"},  {"cust_day_0", "10"},
        {"cust_paid_0", "1"},   {"cust_premium_0", "1.5"},
        {"cust_id_1", "8"},     {"cust_name_1", "Summer Day"},
        {"cust_rule_1", "nth"}, {"cust_month_1", "7"},
        {"cust_nth_1", "-1"},   {"cust_weekday_1", "4"},
    };
    // A posted id is not enough to count as an update; the values are compared with the stored row
    // first.
    const auto same = save_customs(conn_, 1, form);
    EXPECT_TRUE(same.errors.empty());
    EXPECT_EQ(same.added + same.updated + same.deleted, 0) << "nothing typed differs";

    // Holiday 8 is posted again as it stands, so a count of 1 shows that the comparison is made
    // row by row.
    form["cust_day_0"] = "11";
    const auto one = save_customs(conn_, 1, form);
    EXPECT_EQ(one.updated, 1) << "only the day moved counts as changed";
    EXPECT_EQ(custom_rule_text(customs(conn_, 1)[0]), "March 11 every year");
}

TEST_F(HolidayChoices, ADateCorrectionForOneYear) {
    // Gives an empty result when there is no such row, which the check after clearing relies on.
    auto row = [&](const char* key, int year) {
        return conn_.query_one("SELECT odate, skip, note FROM holiday_overrides WHERE "
                               "company_id=1 AND hkey=? AND year=?",
                               {std::string(key), std::int64_t(year)});
    };
    // A correction may fall in the year before or after its own, here from 2025-12-31 to
    // 2027-01-01, the nearest days on either side. Saving the same holiday and year again replaces
    // the earlier correction.
    save_override(conn_, 1, "passover", 2026, "2025-12-31");
    EXPECT_EQ(row("passover", 2026)->text("odate"), "2025-12-31");
    save_override(conn_, 1, "passover", 2026, "2027-01-01", false, "Rabbi's letter");
    EXPECT_EQ(row("passover", 2026)->text("odate"), "2027-01-01");
    EXPECT_EQ(row("passover", 2026)->text("note"), "Rabbi's letter");

    // The first days outside the range on each side: 2024 and 2028 are two years away from 2026.
    for (const char* odd : {"2024-12-31", "2028-01-01"}) {
        try {
            save_override(conn_, 1, "passover", 2026, odd);
            ADD_FAILURE() << odd;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "The date should be in or next to 2026.");
        }
    }
    // An ISO week date is refused here as it is in the custom days form.
    EXPECT_THROW(save_override(conn_, 1, "passover", 2026, "2026-W11-2"), UserError);
    EXPECT_EQ(row("passover", 2026)->text("odate"), "2027-01-01") << "a refusal writes nothing";

    // Skipping the holiday needs no date, so the stored date is empty. The note is cut to 200
    // characters without an error.
    save_override(conn_, 1, "easter", 2027, "", true, std::string(300, 'n'));
    EXPECT_EQ(row("easter", 2027)->text("odate"), "");
    EXPECT_EQ(row("easter", 2027)->integer("skip"), 1);
    EXPECT_EQ(row("easter", 2027)->text("note"), std::string(200, 'n'));
    save_override(conn_, 1, "easter", 2027, "", false);
    EXPECT_FALSE(row("easter", 2027)) << "no date and no skip clears it";
    EXPECT_FALSE(conn_.in_transaction());

    // Easter 2027 was cleared above, so just the Passover correction is left. The map is keyed by
    // holiday and year together, which lets one holiday have a correction in several years.
    const auto all = overrides(conn_, 1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at({"passover", 2026}).odate, "2027-01-01");
}

} // namespace
} // namespace tw::holidays
