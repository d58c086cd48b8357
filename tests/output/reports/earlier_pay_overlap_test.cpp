// Earlier pay saved after this program's paychecks had used the social security and UIA wage
// bases, over the worked quarter (worked_quarter.hpp): Park's 6 x 6,000.00 and 250,000.00 bonus
// of Q1 2026 took the whole 184,500.00 social security base (11,439.00 withheld, as much paid
// as the employer's share) and the 9,000.00 UIA base. Then 7,500.00 of her pay before Tallyworth
// (through 2026-01-05) is saved with the old payroll's 6.2% withheld: 465.00, on wages the base
// no longer covers. The Form 941 states the over-collection in words and never calls it
// fractions of cents, the W-2 notes box 4 over 6.2% of box 3, and the UIA 1028 counts the base
// once.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/rounding.hpp"
#include "engine/prior/prior.hpp"
#include "output/reports/941.hpp"
#include "output/reports/uia.hpp"
#include "output/reports/w2.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

using testing::row_of;

std::string label_of(const Section& s, const std::string& start) {
    const CellRow* r = row_of(s, start);
    return r ? std::get<std::string>((*r)[0]) : std::string();
}

double money_of(const Section& s, const std::string& label) {
    const CellRow* r = row_of(s, label);
    if (!r) {
        ADD_FAILURE() << "no row " << label;
        return -1;
    }
    return rounding::r2(std::get<double>((*r)[1]));
}

int notes_with(const Report& r, const std::string& part) {
    int n = 0;
    for (const auto& note : r.notes)
        n += note.find(part) != std::string::npos ? 1 : 0;
    return n;
}

class EarlierPayOverlap : public testing::WorkedQuarter {
protected:
    db::Row company;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("UPDATE pay_lines SET suta_subject = gross - ded_125");
        company = *db::get_company(conn_, cid);
    }
    void park_earlier_pay() {
        prior::Period p;
        p.amounts = {{"gross", 7500}, {"ss", 465}, {"medicare", 108.75}};
        p.through_date = "2026-01-05";
        prior::save(conn_, company, emp[2], 2026, 1, p);
    }
    // A pay-before row of Park's as an older save left it: its UIA wages counted in full.
    void stale_uia_row(int quarter, const std::string& through, double wages) {
        conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, "
                      "through_date, gross, med_wages, suta_subject, suta_wages) VALUES (?, ?, "
                      "2026, ?, ?, ?, ?, ?, ?)",
                      {cid, emp[2], std::int64_t{quarter}, through, wages, wages, wages, wages});
    }
};

// Line 7 before: the worked quarter's 0.07 of fractions of cents. After: 0.07 + 2 x 465.00 =
// 930.07, named for what it is.
TEST_F(EarlierPayOverlap, The941SaysLineSevenIsSocialSecurityOverCollected) {
    const Section before = form_941(conn_, company, 2026, 1).sections[0];
    EXPECT_EQ(label_of(before, "Line 7 "),
              "Line 7  Current quarter's adjustment for fractions of cents");
    EXPECT_DOUBLE_EQ(money_of(before, "Line 7 "), 0.07);

    park_earlier_pay();
    const Report r = form_941(conn_, company, 2026, 1);
    const Section& p1 = r.sections[0];
    EXPECT_DOUBLE_EQ(money_of(p1, "Line 5a Taxable"), 214366.20); // the base holds
    EXPECT_DOUBLE_EQ(money_of(p1, "Line 7 "), 930.07);
    const std::string label = label_of(p1, "Line 7 ");
    EXPECT_EQ(label.find("fractions of cents"), std::string::npos) << label;
    EXPECT_NE(label.find("social security over-collected"), std::string::npos) << label;
    EXPECT_EQ(notes_with(r, "Social security was over-collected this quarter: $930.00 in all"), 1);
    EXPECT_EQ(notes_with(r, "Park, Cara ($465.00 withheld from the employee, $465.00 paid as the "
                            "employer's share)"),
              1);
    EXPECT_EQ(notes_with(r, "The employee's part ($465.00) is owed back"), 1);
    EXPECT_EQ(notes_with(r, "Line 7 is 930.07, more than fractions of cents can make"), 1);
}

// The same 7,500.00 saved for the third quarter (through 2026-07-10), which has no paycheck of
// this program: line 7 is 2 x 465.00 = 930.00, all of it from the pay before Tallyworth, and the
// note says so rather than counting 0 paychecks.
TEST_F(EarlierPayOverlap, TheLineSevenNoteOfAQuarterWithoutPaychecksNamesThePayBefore) {
    prior::Period p;
    p.amounts = {{"gross", 7500}, {"ss", 465}, {"medicare", 108.75}};
    p.through_date = "2026-07-10";
    prior::save(conn_, company, emp[2], 2026, 3, p);
    const Report r = form_941(conn_, company, 2026, 3);
    EXPECT_DOUBLE_EQ(money_of(r.sections[0], "Line 7 "), 930.00);
    EXPECT_EQ(notes_with(r, "0 paychecks"), 0);
    EXPECT_EQ(notes_with(r, "Line 7 is 930.00: this quarter has no Tallyworth paychecks, only "
                            "pay before Tallyworth"),
              1);
    // With paychecks too, the note counts them, the first quarter's six regular payrolls of four
    // people and Park's bonus (25), and names the pay before Tallyworth beside them.
    park_earlier_pay();
    EXPECT_EQ(notes_with(form_941(conn_, company, 2026, 1),
                         "more than fractions of cents can make on 25 paychecks and the pay "
                         "before Tallyworth"),
              1);
}

// A line 7 beyond rounding that no over-collection of social security explains is never
// labelled fractions of cents either: 3.00 more Medicare withheld on Novak's 01-09 line than
// 1.45% of its wages makes line 7 0.07 + 3.00 = 3.07.
TEST_F(EarlierPayOverlap, ALineSevenBeyondCentsIsNeverCalledFractionsOfCents) {
    conn_.execute("UPDATE pay_lines SET medicare = medicare + 3 WHERE run_id=? AND employee_id=?",
                  {runs[0], emp[0]});
    const Report r = form_941(conn_, company, 2026, 1);
    EXPECT_DOUBLE_EQ(money_of(r.sections[0], "Line 7 "), 3.07);
    EXPECT_EQ(label_of(r.sections[0], "Line 7 "),
              "Line 7  Current quarter's adjustment: more than fractions of cents");
    EXPECT_EQ(notes_with(r, "Line 7 is 3.07, more than fractions of cents can make"), 1);
}

// Box 3 184,500.00 x 6.2% = 11,439.00; box 4 11,439.00 + 465.00 = 11,904.00.
TEST_F(EarlierPayOverlap, TheW2NotesBoxFourOverItsShareOfBoxThree) {
    const std::string note =
        "Park, Cara: box 4 (11,904.00) is 465.00 more than 6.2% of the social security wages and "
        "tips in boxes 3 and 7, which is 11,439.00.";
    EXPECT_EQ(notes_with(w2_single(conn_, company, 2026, emp[2]), "box 4 ("), 0);
    park_earlier_pay();
    const Report one = w2_single(conn_, company, 2026, emp[2]);
    EXPECT_DOUBLE_EQ(money_of(one.sections[0], "3  Social security wages"), 184500.00);
    EXPECT_DOUBLE_EQ(money_of(one.sections[0], "4  Social security tax withheld"), 11904.00);
    EXPECT_EQ(notes_with(one, note), 1);
    EXPECT_EQ(notes_with(one, "The 465.00 is owed back to the employee"), 1);
    // The worksheet of everyone names her alone, before its filing reminder.
    const Report all = w2_w3(conn_, company, 2026).report;
    EXPECT_EQ(notes_with(all, "box 4 ("), 1);
    EXPECT_EQ(notes_with(all, note), 1);
    EXPECT_NE(all.notes.back().find("Printable worksheet only"), std::string::npos);
    EXPECT_EQ(notes_with(w2_single(conn_, company, 2026, emp[0]), "box 4 ("), 0);
}

// Saved now, the earlier pay takes none of the UIA base the paychecks used: Park stays at
// 9,000.00. The row as an older save left it, counting its 7,500.00 in full, is counted once too:
// Q1 taxable 9,000 + 9,000 + 6,120 + 9,000 = 33,120.00, contributions 33,120 x 2.7% = 894.24.
TEST_F(EarlierPayOverlap, TheUia1028CountsTheBaseOncePerEmployee) {
    park_earlier_pay();
    const auto taxable = [&](int q) {
        const Report r = uia_1028(conn_, company, 2026, q, false);
        return money_of(r.sections[0], "Taxable wages");
    };
    EXPECT_DOUBLE_EQ(taxable(1), 33120.00);

    conn_.execute("UPDATE prior_wages SET suta_wages = suta_subject WHERE employee_id=?", {emp[2]});
    const Report r = uia_1028(conn_, company, 2026, 1, false);
    EXPECT_DOUBLE_EQ(money_of(r.sections[0], "Taxable wages"), 33120.00);
    EXPECT_DOUBLE_EQ(money_of(r.sections[0], "Contributions due"), 894.24);
    const Section* detail = nullptr;
    for (const auto& s : r.sections)
        if (s.heading == "Employee wage detail")
            detail = &s;
    ASSERT_NE(detail, nullptr);
    for (const auto& row : detail->rows)
        if (std::get<std::string>(row[1]) == "Park") {
            // Gross 286,000 + 7,500 = 293,500; taxable 9,000; excess 284,500.
            EXPECT_DOUBLE_EQ(rounding::r2(std::get<double>(row[3])), 293500.00);
            EXPECT_DOUBLE_EQ(rounding::r2(std::get<double>(row[4])), 284500.00);
            EXPECT_DOUBLE_EQ(rounding::r2(std::get<double>(row[5])), 9000.00);
        }
    EXPECT_EQ(notes_with(r, "counted it twice for Cara Park ($7,500.00 counted twice)"), 1);

    // A later quarter's row of hers counts nothing: the year's base was reached in Q1. Q2 holds
    // run 8's checks alone otherwise.
    const double q2 = taxable(2);
    stale_uia_row(2, "2026-04-30", 500.00);
    EXPECT_DOUBLE_EQ(taxable(2), q2);
}

} // namespace
} // namespace tw::reports
