// Companies of one EIN kept in step: the shared tax details and UIA rates copied from one company
// to the others, with a change-history row per company whose details changed; where they still
// differ; the question whether a separate entity needs an EIN of its own; the label; the
// placeholder EIN of zeros that joins nothing; a whole pay group moved to a new pay frequency.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "balances_db.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/rules/workcomp.hpp"
#include "rows.hpp"
#include "store/db.hpp"
#include "store/fieldcrypt.hpp"

namespace db = tw::db;
namespace employer = tw::employer;
using Names = std::vector<std::string>;

namespace {

// The functions under test take the company as a row already read, so the tests call `company_row`
// again at each call; a row kept from before an UPDATE would still hold the old values.
class InStep : public tw::testing::BalancesDb {
protected:
    // The query must give an integer in its first column, as COUNT(*) does; `std::get` throws on a
    // value of another type.
    std::int64_t count(const std::string& sql) {
        return std::get<std::int64_t>(conn_.query(sql)[0][0]);
    }
    // The column name is joined into the SQL because a placeholder can stand only for a value.
    // Numbers come back as text, so callers compare with "0.031" or "1". The company must exist,
    // since the first row is read without a check.
    std::string col(std::int64_t id, const std::string& column) {
        return db::value_text(
            conn_.query("SELECT " + column + " FROM companies WHERE id=?", {id})[0][0]);
    }
    // Writes a rate for one year in `suta_rates`, which is separate from the `suta_rate` column of
    // the company itself. The tests below expect a history row for a change to the column and none
    // for a change to the yearly rows.
    void rate(std::int64_t id, int year, double r) {
        conn_.execute("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, ?, ?)",
                      {id, std::int64_t(year), r});
    }
};

} // namespace

// The two EINs differ only by the dash, so the companies are found to belong together by their
// digits. The answer names the companies that were changed, not the source.
TEST_F(InStep, OnlyTheDifferingFieldsAreCopiedWithOneHistoryRow) {
    company(1, "38-1234567");
    company(2, "381234567");
    conn_.execute("UPDATE companies SET suta_rate=0.031 WHERE id=1");
    EXPECT_EQ(employer::keep_in_step(conn_, company_row(1)), (Names{"Co 2"}));
    EXPECT_EQ(col(2, "suta_rate"), "0.031");
    // The history row belongs to the company that received the value, and its note names the
    // source and the label of the one field that differed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE company_id=2 AND kind='company' AND "
                    "field='shared_tax_details' AND note='Tax details copied from Co 1 (same "
                    "EIN): UIA tax rate'"),
              1);
    // Nothing differs now: nothing written.
    EXPECT_EQ(employer::keep_in_step(conn_, company_row(1)), Names{});
    // Counted without a filter, so a second row for either company would fail here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 1);
}

// The result is a union in which the source wins: company 2 gains 2025, has its 2026 rate changed
// from 0.02 to 0.031, and keeps 2024, which company 1 doesn't have. That makes three rows.
TEST_F(InStep, TheSourcesYearsRatesTravelWithoutAHistoryRowAndOtherYearsStay) {
    company(1, "38-1234567");
    company(2, "38-1234567");
    rate(1, 2025, 0.027);
    rate(1, 2026, 0.031);
    rate(2, 2024, 0.05);
    rate(2, 2026, 0.02);
    EXPECT_EQ(employer::keep_in_step(conn_, company_row(1)), (Names{"Co 2"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE company_id=2"), 3);
    // The rate is compared within a tolerance because it is a floating-point number and
    // `std::to_string` writes it with six decimals. A count of 1 shows both that the year is there
    // once and that its rate is right.
    for (const auto& [year, want] :
         std::vector<std::pair<int, double>>{{2024, 0.05}, {2025, 0.027}, {2026, 0.031}})
        EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE company_id=2 AND year=" +
                        std::to_string(year) + " AND abs(rate - " + std::to_string(want) +
                        ") < 1e-12"),
                  1)
            << year;
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), 0);

    // Nothing new to copy: nothing changes, and a year only the other has is never dropped (its
    // pay before this program was figured with it).
    EXPECT_EQ(employer::keep_in_step(conn_, company_row(1)), Names{});
    // A source with no yearly rates at all must not empty the other company's.
    conn_.execute("DELETE FROM suta_rates WHERE company_id=1");
    EXPECT_EQ(employer::keep_in_step(conn_, company_row(1)), Names{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM suta_rates WHERE company_id=2"), 3);
}

// The source is company 2, so the company being saved hands on its details whatever its id; the
// lower id only decides the order of the names in the answer. Company 4 has another EIN and keeps
// its monthly schedule.
TEST_F(InStep, ThreeCompaniesLowerIdFirstAndNullEqualsEmpty) {
    company(1, "38-1234567");
    company(2, "38-1234567");
    company(3, "38-1234567");
    company(4, "38-7654321");
    conn_.execute("UPDATE companies SET forms_legal_name=NULL WHERE id=1");
    conn_.execute("UPDATE companies SET depositor_schedule='semiweekly', nonprofit=1 WHERE id=2");
    EXPECT_EQ(employer::keep_in_step(conn_, company_row(2)), (Names{"Co 1", "Co 3"}));
    EXPECT_EQ(col(1, "depositor_schedule"), "semiweekly");
    EXPECT_EQ(col(3, "nonprofit"), "1");
    EXPECT_EQ(col(4, "depositor_schedule"), "monthly");
    // One row each for companies 1 and 3, with both changed fields joined in a single note. The
    // legal name set to NULL above is not in the note, as NULL against an empty value is no
    // difference.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE note='Tax details copied from Co 2 "
                    "(same EIN): Federal deposit schedule, Nonprofit'"),
              2);
}

// (label, this company's value, the other company, its value) as the page lists them.
using Diff = std::tuple<std::string, std::string, std::string, std::string>;
// Turns the differences into plain tuples of text, so that a whole list, its order included, can
// be compared in one EXPECT_EQ.
std::vector<Diff> diffs_of(const std::vector<employer::Difference>& list) {
    std::vector<Diff> out;
    for (const auto& d : list)
        out.emplace_back(d.label, db::value_text(d.mine), d.other_name, db::value_text(d.theirs));
    return out;
}

TEST_F(InStep, DifferencesListEachDetailOfEachOtherCompanyInOrder) {
    company(1, "38-1234567");
    company(2, "381234567");
    company(3, "38-1234567");
    company(4, "99-7654321");
    // NULL in one and "" in the other are the same empty value.
    conn_.execute("UPDATE companies SET forms_legal_name=NULL, mi_uia_acct='' WHERE id=1");
    conn_.execute("UPDATE companies SET forms_legal_name='', mi_uia_acct=NULL WHERE id=2");
    conn_.execute("UPDATE companies SET suta_rate=0.031, depositor_schedule='semiweekly', "
                  "nonprofit=1 WHERE id=2");
    // Company 3 now agrees with company 2 on this detail, so the first list below has three
    // entries for Co 1 but only two for Co 3.
    conn_.execute("UPDATE companies SET nonprofit=1 WHERE id=3");
    EXPECT_EQ(diffs_of(employer::differences(conn_, company_row(2))),
              (std::vector<Diff>{{"UIA tax rate", "0.031", "Co 1", "0.027"},
                                 {"Federal deposit schedule", "semiweekly", "Co 1", "monthly"},
                                 {"Nonprofit", "1", "Co 1", "0"},
                                 {"UIA tax rate", "0.031", "Co 3", "0.027"},
                                 {"Federal deposit schedule", "semiweekly", "Co 3", "monthly"}}));
    // Seen from the first company, the others come by ascending id and the values swap sides.
    EXPECT_EQ(diffs_of(employer::differences(conn_, company_row(1))),
              (std::vector<Diff>{{"UIA tax rate", "0.027", "Co 2", "0.031"},
                                 {"Federal deposit schedule", "monthly", "Co 2", "semiweekly"},
                                 {"Nonprofit", "0", "Co 2", "1"},
                                 {"Nonprofit", "0", "Co 3", "1"}}));
    EXPECT_TRUE(employer::differences(conn_, company_row(4)).empty()); // alone

    // A record without a detail counts it as empty against the stored value; the text "0"
    // equals the number 0.
    const auto partial = employer::differences(
        conn_, row(R"({"id": 3, "ein": "38-1234567", "nonprofit": "0", "suta_rate": 0.027,
                       "depositor_schedule": "monthly"})"));
    // Only the entries against Co 1 are kept. Co 2 has other rates and another schedule, so its
    // entries would put labels in the list that are expected to be missing.
    std::vector<std::string> labels;
    for (const auto& d : partial)
        if (d.other_name == "Co 1")
            labels.push_back(d.label);
    // These two are absent from the partial record while Co 1 has stored values for them, so they
    // count as differences.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "UIA wage base"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "W-2 file preparer"), labels.end());
    // The first three match Co 1's stored values; the last two are absent from the record and
    // empty or NULL in Co 1, so they are equal as well.
    for (const char* same : {"Nonprofit", "UIA tax rate", "Federal deposit schedule",
                             "Taxpayer's name", "Michigan UIA account"})
        EXPECT_EQ(std::find(labels.begin(), labels.end(), same), labels.end()) << same;
}

TEST_F(InStep, TheSeparateEntityQuestionUntilTheOwnerConfirms) {
    const std::string question =
        "Is this company a separate LLC or corporation? If it is, and it has employees, the IRS "
        "requires its own EIN for payroll, so change the EIN to its own. If it is another "
        "business name (DBA) of the same owner or LLC, sharing the EIN is right: answer Yes, "
        "it's another business name.";
    struct Case {
        const char* first_type;
        const char* second_type;
        const char* first_ok; // ein_shared_ok as stored ("NULL" for none)
        const char* second_ok;
        bool first_asked, second_asked;
    };
    // The cases show that one company of a separate-entity type is enough for both to be asked,
    // the sole proprietor included. Each company's own confirmation silences only itself: in the
    // third case company 1 has confirmed and company 2 is still asked. A stored NULL counts as not
    // confirmed.
    for (const Case& c : {
             Case{"sole_prop", "sole_prop", "0", "0", false, false},
             Case{"sole_prop", "smllc", "0", "0", true, true},
             Case{"sole_prop", "smllc", "1", "0", false, true},
             Case{"corp", "corp", "1", "1", false, false},
             Case{"", "other", "0", "0", false, false},
             Case{"mmllc", "", "NULL", "0", true, true},
             Case{"partnership", "", "0", "0", true, true},
             Case{"scorp", "", "0", "0", true, true},
             Case{"nonprofit", "", "0", "0", true, true},
         }) {
        // Each case inserts companies 1 and 2 again under the same ids, so those of the case
        // before have to go first.
        conn_.execute("DELETE FROM companies");
        company(1, "38-1234567");
        company(2, "381234567");
        // `ein_shared_ok` is joined in as SQL so that "NULL" in the table becomes a real NULL;
        // bound as a parameter it would be stored as a word.
        conn_.execute("UPDATE companies SET business_type=?, ein_shared_ok=" +
                          std::string(c.first_ok) + " WHERE id=1",
                      {c.first_type});
        conn_.execute("UPDATE companies SET business_type=?, ein_shared_ok=" +
                          std::string(c.second_ok) + " WHERE id=2",
                      {c.second_type});
        const std::string what = std::string(c.first_type) + "/" + c.second_type;
        const auto first = employer::entity_question(conn_, company_row(1));
        const auto second = employer::entity_question(conn_, company_row(2));
        EXPECT_EQ(first.has_value(), c.first_asked) << what;
        EXPECT_EQ(second.has_value(), c.second_asked) << what;
        // EXPECT_EQ above doesn't stop the test on a failure, and an empty optional must not be
        // dereferenced.
        if (first) {
            EXPECT_EQ(*first, question);
        }
    }
    // A corporation alone has nothing to be asked.
    company(3, "12-3456789");
    conn_.execute("UPDATE companies SET business_type='corp' WHERE id=3");
    EXPECT_EQ(employer::entity_question(conn_, company_row(3)), std::nullopt);
}

TEST_F(InStep, AFailedRateCopyReachesTheCaller) {
    company(1, "38-1234567");
    company(2, "38-1234567");
    rate(1, 2026, 0.031);
    // The trigger makes SQLite refuse a rate for company 2 only, so the copy fails at its insert.
    // The error has to come out of `keep_in_step`, not be swallowed and answered with a list of
    // names.
    conn_.execute("CREATE TRIGGER no_rates BEFORE INSERT ON suta_rates WHEN NEW.company_id = 2 "
                  "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    EXPECT_THROW(employer::keep_in_step(conn_, company_row(1)), db::DatabaseError);
}

// Two pairs that look joined but aren't: companies 1 and 2 share the EIN of zeros in two
// spellings, and 3 and 4 share a real EIN, but 4 is the demo company.
TEST_F(InStep, AloneThePlaceholderEinAndTheDemoCompany) {
    company(1, "00-0000000");
    company(2, "000000000");
    company(3, "38-1234567");
    company(4, "38-1234567", 1);
    conn_.execute("UPDATE companies SET suta_rate=0.05");
    // Each pair now holds 0.031 on one side and 0.05 on the other, so a pair joined by mistake
    // would have something to copy and would show up below.
    conn_.execute("UPDATE companies SET suta_rate=0.031 WHERE id IN (1, 3)");
    for (std::int64_t id : {1, 2, 3, 4}) {
        EXPECT_TRUE(employer::others(conn_, company_row(id)).empty()) << id;
        EXPECT_EQ(employer::keep_in_step(conn_, company_row(id)), Names{}) << id;
        EXPECT_EQ(employer::label(conn_, company_row(id)), "") << id;
        // Unlike `others`, this list includes the company itself, so it holds one id even for a
        // company that stands alone.
        EXPECT_EQ(employer::tax_ids(conn_, company_row(id)), (std::vector<std::int64_t>{id}));
    }
    EXPECT_EQ(col(2, "suta_rate"), "0.05");
}

TEST_F(InStep, LabelNamesTheEinAndItsCompanies) {
    company(1, "38-1234567");
    company(2, "381234567");
    // The EIN is shown with its dash although company 2's own row has it without one, and the
    // company asked about is listed along with the other.
    EXPECT_EQ(employer::label(conn_, company_row(2)), "EIN 38-1234567: Co 1 + Co 2");
}

// Group 0 stands for employees without a pay group, whether that is stored as NULL (Ann) or as an
// empty text (Bo). Cy is in group 5, so the calls for group 0 leave him alone.
TEST_F(InStep, AGroupMovedToANewFrequency) {
    company(1, "38-1234567");
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name, pay_type, "
                  "salary_per_period, salary_per_year, step4c, pay_group_id) VALUES "
                  "(1, 1, 'Ann', 'Lee', 'salary_exempt', 1000, NULL, 0, NULL), "
                  "(2, 1, 'Bo', 'Kim', 'hourly', 0, NULL, 25, ''), "
                  "(3, 1, 'Cy', 'Ash', 'salary_exempt', 2307.69, 60000, 0, 5)");
    // Same or no old frequency: nothing.
    EXPECT_TRUE(tw::paygroups::convert_group(conn_, 1, 0, "weekly", "weekly").empty());
    EXPECT_TRUE(tw::paygroups::convert_group(conn_, 1, 0, "", "monthly").empty());

    // Ann: 1,000 x 52 = 52,000 a year / 26 = 2,000.00; Bo (by last name first) only reviewed.
    using Msgs = std::vector<std::pair<std::string, std::string>>;
    // Bo's $25.00 is not rescaled, only pointed out, since it is a fixed amount per paycheck.
    // Ann's is 0, so she gets no such warning.
    EXPECT_EQ(tw::paygroups::convert_group(conn_, 1, 0, "weekly", "biweekly"),
              (Msgs{{"warning", "Check Bo Kim's other per-paycheck amounts, which don't change "
                                "by themselves now that they are paid every two weeks: extra "
                                "federal withholding (W-4 step 4(c)) $25.00."},
                    {"success", "Ann Lee's salary per paycheck changed from $1,000.00 (weekly) "
                                "to $2,000.00 (every two weeks), keeping $52,000.00 a year."}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE employee_id=1 AND kind='pay' AND "
                    "note='Pay schedule changed to every two weeks'"),
              2); // salary per paycheck, and the yearly salary stored for the first time

    // Cy's group: 2,307.69 x 26 = 59,999.94 agrees with the stored 60,000 within $1, so
    // 60,000 / 12 = 5,000.00 a month.
    EXPECT_EQ(tw::paygroups::convert_group(conn_, 1, 5, "biweekly", "monthly"),
              (Msgs{{"success", "Cy Ash's salary per paycheck changed from $2,307.69 (every two "
                                "weeks) to $5,000.00 (monthly), keeping $60,000.00 a year."}}));

    // Not converted: Ann's salary stays and one warning names her, last.
    auto left = tw::paygroups::convert_group(conn_, 1, 0, "biweekly", "monthly", false);
    // ASSERT stops the test here if the list is short; `back()` on an empty vector is undefined.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left.back(),
              (std::pair<std::string, std::string>{
                  "warning", "Salaries per paycheck were left as they were for Ann Lee, so their "
                             "yearly pay changes (paid monthly now). Check them on their pages."}));
    // Still the 2,000 from the first conversion. Had this call converted her, 52,000 / 12 would
    // have given 4,333.33.
    EXPECT_EQ(
        db::value_text(conn_.query("SELECT salary_per_period FROM employees WHERE id=1")[0][0]),
        "2000.0");
}

TEST(WorkersComp, StoredTextIsTheUsualJsonAndBlankIsEmpty) {
    // An empty list is stored as an empty text, not as "[]".
    EXPECT_EQ(tw::workcomp::to_stored({}), "");
    EXPECT_EQ(tw::workcomp::to_stored({{"8832", "Caf\u00e9 staff", 0.35}}),
              "[{\"code\": \"8832\", \"name\": \"Caf\\u00e9 staff\", \"rate\": 0.35}]");
}

TEST_F(InStep, TheSsaPinIsSealedAndTravelsSealed) {
    company(1, "38-1234567");
    company(2, "38-1234567");
    conn_.execute("UPDATE companies SET efw2_employer_pin='12345678' WHERE id=1");
    EXPECT_GE(tw::fieldcrypt::seal_all(conn_, tw::testing::TEST_DB_KEY, false), 1);
    // Reads the column as it lies in the table, while `col` goes through the ordinary query, which
    // gives the PIN in the clear. The test needs both views.
    auto stored = [&](std::int64_t id) {
        return db::value_text(
            conn_.query_stored("SELECT efw2_employer_pin FROM companies WHERE id=?", {id})[0][0]);
    };
    // `rfind` with position 0 can match only at the start, so this checks the prefix of a sealed
    // value.
    EXPECT_EQ(stored(1).rfind("fv1:", 0), 0u);
    EXPECT_EQ(employer::keep_in_step(conn_, company_row(1)), (Names{"Co 2"}));
    // The copy must be sealed in company 2's row too, and still open to the same PIN there.
    EXPECT_EQ(stored(2).rfind("fv1:", 0), 0u);
    EXPECT_EQ(col(2, "efw2_employer_pin"), "12345678");
    // The copy may leave a history row, but the PIN must not be readable in its note or its new
    // value.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE note LIKE '%12345678%' OR "
                    "new_value LIKE '%12345678%'"),
              0);
}
