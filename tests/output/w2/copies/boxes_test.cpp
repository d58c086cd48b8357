// The W-2 box records: the box rules for four hand-worked 2026 people to the cent (see
// lakeside_year.hpp), one of them paid by two companies of one EIN; records joined under one
// SSN with different names named for the pages; and, over the worked quarter the reports are
// pinned on, the W-2s adding up to the W-3 and to the year's four Forms 941.
#include "output/w2/copies/forms.hpp"
#include "output/w2/w2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/employer.hpp"
#include "lakeside_year.hpp"
#include "output/reports/941.hpp"
#include "output/reports/w2.hpp"
#include "worked_quarter.hpp"

namespace tw::w2forms {
namespace {

// Cents as whole numbers, so a cent off fails however the doubles lie.
long long cents(double v) {
    // Rounding, not a cast: a product such as 174789.47 * 100 can land a hair under 17478947, and
    // truncating it would lose a cent.
    return std::llround(v * 100.0);
}

// The tests read conn_, company, cid, sister and the people's record ids from the base fixture, so
// a change to that fixture's payrolls moves the figures expected here.
class W2Boxes : public tw::testing::LakesideYear {};

TEST_F(W2Boxes, TheBoxRulesToTheCent) {
    struct Expected {
        // Points at the fixture's id and is dereferenced only in the comparison, so the table must
        // not outlive the test body.
        std::int64_t* id;
        std::string first, last, suffix;
        // The figures check by hand. Lin's box 4 is 6.2% of boxes 3 and 7 together, 40,000.00, so
        // 2,480.00, and box 6 is 1.45% of box 5, so 580.00. Maria's box 6 adds 0.9% of the
        // 10,000.00 above 200,000.00: 3,045.00 + 90.00 = 3,135.00. James's box 1 is box 5 less his
        // code D deferral: 50,800.00 - 2,600.00 = 48,200.00.
        double box[8]; // boxes 1 to 7 (index 0 unused)
        // Compared place by place, so the order of the codes counts as well as their amounts.
        // Ola's TP holds the full 10,000.00 of tips although box 7 stops at 9,710.53, the part
        // that fits under the base.
        Amounts box12;
        bool retirement;
        Amounts box14;
        // Box 16 equals box 1 for all four, and box 17 is 4.25% of it: 48,200.00 gives 2,048.50.
        double box16, box17;
        std::string ttoc1;
        // Only Ola has one: 1.2% of 190,000.00 is 2,280.00.
        std::vector<LocalityBox> localities;
    };
    // In the worksheet's order: by stored last name.
    const std::vector<Expected> table = {
        {&c,
         "Lin",
         "Chen",
         "",
         {0, 40000.00, 0.00, 18000.00, 2480.00, 40000.00, 580.00, 22000.00},
         {{"TP", 22000.00}},
         false,
         {},
         40000.00,
         1700.00,
         "102",
         {}},
        {&d,
         "Ola",
         "Dube",
         "",
         {0, 190000.00, 41000.00, 174789.47, 11439.00, 190000.00, 2755.00, 9710.53},
         {{"TP", 10000.00}},
         false,
         {},
         190000.00,
         8075.00,
         "",
         {{190000.00, 2280.00, "DETROIT"}}},
        {&a,
         "Maria",
         "Gonzalez-Ruiz",
         "",
         {0, 210000.00, 38500.00, 184500.00, 11439.00, 210000.00, 3135.00, 0.00},
         {},
         false,
         {},
         210000.00,
         8925.00,
         "",
         {}},
        {&b_there,
         "James",
         "O'Neil",
         "JR",
         {0, 48200.00, 3950.00, 50800.00, 3149.60, 50800.00, 736.60, 0.00},
         {{"D", 2600.00}},
         true,
         {{"Sec125", 1200.00}},
         48200.00,
         2048.50,
         "",
         {}},
    };
    // One call builds all the records, and the rows are then matched by place, so a change in sort
    // order fails here as well as a wrong figure.
    const std::vector<W2Box> got = employee_boxes(conn_, company, 2026);
    // Fatal, because the loop below indexes got by the table's size.
    ASSERT_EQ(got.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Expected& e = table[i];
        const W2Box& b = got[i];
        // Puts the last name on each failure inside the loop, which otherwise would not tell whose
        // box was off.
        SCOPED_TRACE(e.last);
        EXPECT_EQ(b.employee_id, *e.id);
        EXPECT_EQ(b.first, e.first);
        EXPECT_EQ(b.last, e.last);
        EXPECT_EQ(b.suffix, e.suffix);
        for (int k = 1; k <= 7; ++k)
            EXPECT_EQ(cents(b.box[static_cast<std::size_t>(k)]), cents(e.box[k])) << "box " << k;
        // These boxes are compared with zero exactly, not in cents, so even a stray fraction of a
        // cent fails.
        for (int k : {8, 9, 10, 11})
            EXPECT_EQ(b.box[static_cast<std::size_t>(k)], 0.0) << "box " << k;
        // The sizes are asserted before each inner loop, since the index runs over the expected
        // list and would pass the end of a shorter actual one.
        ASSERT_EQ(b.box12.size(), e.box12.size());
        for (std::size_t k = 0; k < e.box12.size(); ++k) {
            EXPECT_EQ(b.box12[k].first, e.box12[k].first);
            EXPECT_EQ(cents(b.box12[k].second), cents(e.box12[k].second));
        }
        EXPECT_EQ(b.tt, 0.0);
        EXPECT_EQ(b.retirement, e.retirement);
        ASSERT_EQ(b.box14.size(), e.box14.size());
        for (std::size_t k = 0; k < e.box14.size(); ++k) {
            EXPECT_EQ(b.box14[k].first, e.box14[k].first);
            EXPECT_EQ(cents(b.box14[k].second), cents(e.box14[k].second));
        }
        EXPECT_EQ(b.state_code, "MI");
        EXPECT_EQ(b.state_id, "38-1234567"); // no withholding account typed: the EIN
        EXPECT_EQ(cents(b.box16), cents(e.box16));
        EXPECT_EQ(cents(b.box17), cents(e.box17));
        EXPECT_EQ(b.ttoc1, e.ttoc1);
        ASSERT_EQ(b.localities.size(), e.localities.size());
        for (std::size_t k = 0; k < e.localities.size(); ++k) {
            EXPECT_EQ(cents(b.localities[k].wages), cents(e.localities[k].wages));
            EXPECT_EQ(cents(b.localities[k].tax), cents(e.localities[k].tax));
            EXPECT_EQ(b.localities[k].name, e.localities[k].name);
        }
    }
    // D's social security wages and tips are the base exactly: not a cent over.
    EXPECT_EQ(cents(got[1].box[3]) + cents(got[1].box[7]), 18450000);
    // A's SSN as stored; B's typed with hyphens reads as its digits.
    EXPECT_EQ(got[2].ssn, "212345678");
    EXPECT_EQ(got[3].ssn, "345678901");
    EXPECT_EQ(got[2].middle, "L");
    EXPECT_EQ(got[2].address, "1200 Elm St Apt 4B");
}

TEST_F(W2Boxes, OnePersonOfTwoCompaniesIsOneW2FoundFromEitherRecord) {
    const std::vector<W2Box> got = employee_boxes(conn_, company, 2026);
    // James sorts last of the four by last name, so back() is his record.
    const W2Box& b = got.back();
    // The joined record keeps both ids in employee_ids, while its single employee_id is b_there,
    // as the table in the test above expects.
    EXPECT_EQ(b.employee_ids, (std::vector<std::int64_t>{b_here, b_there}));
    EXPECT_EQ(employer::same_person_ids(conn_, company, b_here),
              (std::vector<std::int64_t>{b_here, b_there}));
    EXPECT_EQ(employer::same_person_ids(conn_, company, b_there),
              (std::vector<std::int64_t>{b_here, b_there}));
    // The sister company asks for the same W-2s.
    const db::Row other = *db::get_company(conn_, sister);
    // The argument is the sister's own row, so this shows that the result depends on the shared
    // EIN and not on which of the two companies asks.
    const std::vector<W2Box> theirs = employee_boxes(conn_, other, 2026);
    ASSERT_EQ(theirs.size(), got.size());
    EXPECT_EQ(cents(theirs.back().box[1]), 4820000);
    // Another EIN's record of the same SSN is another employer's W-2.
    conn_.execute("INSERT INTO companies (name, ein) VALUES ('Elsewhere', '38-7777777')");
    // Read at once, because the inserts that follow would replace the last row id.
    const std::int64_t elsewhere = conn_.last_insert_rowid();
    const std::int64_t there = person(elsewhere, "James", "", "O'Neil Jr", "345678901", "", "", "");
    // Were this pay joined to James's record, box 1 would rise by 100.00 to 4830000 cents and the
    // next check would fail.
    line(run(elsewhere, "2026-05-01"), there, {{"gross", 100}, {"fit_wages", 100}});
    EXPECT_EQ(cents(employee_boxes(conn_, company, 2026).back().box[1]), 4820000);
    EXPECT_EQ(employee_boxes(conn_, *db::get_company(conn_, elsewhere), 2026).size(), 1u);
}

TEST_F(W2Boxes, RecordsJoinedUnderOneSsnWithDifferentNamesAreNamed) {
    EXPECT_TRUE(reports::ssn_name_conflicts(conn_, company, 2026).empty());
    // Case and blanks are no difference; a first name is.
    conn_.execute("UPDATE employees SET last_name=' o''neil jr ' WHERE id=?", {b_there});
    EXPECT_TRUE(reports::ssn_name_conflicts(conn_, company, 2026).empty());
    conn_.execute("UPDATE employees SET first_name='Jane', last_name='O''Neil' WHERE id=?",
                  {b_there});
    const std::vector<std::string> said = reports::ssn_name_conflicts(conn_, company, 2026);
    ASSERT_EQ(said.size(), 1u);
    // One sentence covers the pair. Each record reads last name first with its company, and of the
    // SSN 345678901 only the last four digits appear.
    EXPECT_EQ(said[0], "Records O'Neil Jr, James (Lakeside Bakery LLC) and O'Neil, Jane "
                       "(Lakeside Catering) share SSN XXX-XX-8901 but have different names; "
                       "check the SSN before filing.");
    // Another year without their pay says nothing.
    EXPECT_TRUE(reports::ssn_name_conflicts(conn_, company, 2025).empty());
}

TEST(W2Rules, TheSsnRule) {
    // Several of these sit at the edges: 001 is the lowest area number, 899 the last before the
    // 900s, and 665 the one just below the excluded 666.
    for (const char* ok : {"212345678", "001010001", "899999999", "665123456"})
        EXPECT_TRUE(ssn_valid(ok)) << ok;
    // Each string breaks one rule: no digits, eight, ten, hyphens, a blank inside, an area in the
    // 900s, area 000, area 666, group 00, serial 0000. The last has nine characters, so a length
    // check passes it, but its final byte is not an ASCII digit.
    for (const char* bad : {"", "21234567", "2123456789", "212-34-5678", "212 34567", "912345678",
                            "000123456", "666123456", "212005678", "212340000", "21234567\xd9"})
        EXPECT_FALSE(ssn_valid(bad)) << bad;
}

TEST_F(W2Boxes, TheKindOfEmployer) {
    struct Case {
        const char *kind, *nonprofit, *c3, *expected;
    };
    // A typed kind wins once trimmed and put in capitals, so " y " gives Y. X is not accepted and
    // falls through to the flags, where "1" in either one gives T. Everything else gives N, even
    // "yes", since only "1" counts as set.
    for (const Case& k : {Case{" y ", "0", "0", "Y"}, Case{"F", "", "", "F"},
                          Case{"X", "1", "0", "T"}, Case{"", "", "1", "T"}, Case{"", "0", "", "N"},
                          Case{"", "", "", "N"}, Case{"", "yes", "", "N"}}) {
        // All three columns are written for every case, so nothing carries over from the one
        // before.
        conn_.execute("UPDATE companies SET efw2_kind=?, nonprofit=?, org_501c3=? WHERE id=?",
                      {k.kind, k.nonprofit, k.c3, cid});
        EXPECT_EQ(employer_kind(*db::get_company(conn_, cid)), k.expected)
            << "'" << k.kind << "' " << k.nonprofit << " " << k.c3;
    }
}

TEST_F(W2Boxes, TheOpenPayrollsOfTheYearAcrossTheEin) {
    EXPECT_TRUE(open_payrolls(conn_, cid, 2026).empty());
    // The pay date also serves as the start and end of the period, and the new run's id is
    // returned for the expected list.
    const auto add = [&](std::int64_t company_id, const char* pay, const char* status) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, ?, 'regular')",
                      {company_id, pay, pay, pay, status});
        return conn_.last_insert_rowid();
    };
    // Inserted before the sister's run but paid later, so the expected order cannot come from the
    // row ids alone.
    const auto late = add(cid, "2026-12-31", "draft");
    const auto sisters = add(sister, "2026-12-19", "draft");
    const auto stuck = add(cid, "2026-12-31", "finalizing");
    // None of these three belongs in the answer: a void run is not open, and the other two are
    // paid just outside 2026 on either side.
    add(cid, "2026-12-24", "void");
    add(cid, "2027-01-02", "draft");
    add(cid, "2025-12-31", "draft");
    conn_.execute("INSERT INTO companies (name, ein) VALUES ('Elsewhere', '38-7777777')");
    // The argument is evaluated before the lambda's insert runs, so it is still the id of the
    // company just added.
    add(conn_.last_insert_rowid(), "2026-06-01", "draft");
    // Sorted by pay date across both companies. The two runs of December 31 follow in the order
    // they were added, and finalizing counts as open like draft.
    const std::vector<std::pair<std::int64_t, std::string>> expected = {
        {sisters, "2026-12-19"}, {late, "2026-12-31"}, {stuck, "2026-12-31"}};
    EXPECT_EQ(open_payrolls(conn_, cid, 2026), expected);
    EXPECT_EQ(open_payrolls(conn_, sister, 2026), expected);
    EXPECT_EQ(open_payrolls(conn_, 9999, 2026).size(), 0u) << "an id without a company: alone";
    EXPECT_EQ(person_ids(conn_, company, b_there), (std::vector<std::int64_t>{b_here, b_there}));
    EXPECT_EQ(person_ids(conn_, company, a), (std::vector<std::int64_t>{a}));
}

// The worked quarter's W-2s (report tests pin its every report): the boxes of the W-2 records
// summed over the people are the W-3's totals and the sums of the year's four Forms 941.
class W2Identities : public tw::testing::WorkedQuarter {
protected:
    db::Row company;
    // The base set-up runs first because this code goes on to use conn_ and cid.
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        company = *db::get_company(conn_, cid);
    }
};

std::optional<double> row_money(const reports::Report& r, const std::string& label) {
    // Takes the first row whose label matches exactly, double blanks included, and whose second
    // cell is a number; a row with the same label and text beside it is passed over. The first
    // cell must be text, or std::get throws.
    for (const auto& s : r.sections)
        for (const auto& row : s.rows)
            if (std::get<std::string>(row[0]) == label && std::holds_alternative<double>(row[1]))
                return std::get<double>(row[1]);
    return std::nullopt;
}

TEST_F(W2Identities, TheW2sAddUpToTheW3AndTheYearsForms941) {
    const std::vector<W2Box> boxes = employee_boxes(conn_, company, 2026);
    ASSERT_EQ(boxes.size(), 4u);
    long long box[8] = {}, code_d = 0, box16 = 0, box17 = 0;
    // Each person's box is rounded to cents before it is added, so the totals are sums of amounts
    // as a W-2 would show them, not one rounding of a long sum.
    for (const W2Box& b : boxes) {
        for (int k = 1; k <= 7; ++k)
            box[k] += cents(b.box[static_cast<std::size_t>(k)]);
        // The codes tested are the ones the W-3's 12a label lists. Others, such as TP for tips,
        // stay out of the sum.
        for (const auto& [code, amount] : b.box12)
            if (code == "D" || code == "E" || code == "F" || code == "G" || code == "H" ||
                code == "S" || code == "Y" || code == "AA" || code == "BB" || code == "EE")
                code_d += cents(amount);
        box16 += cents(b.box16);
        box17 += cents(b.box17);
    }
    const reports::Report w3 = reports::w2_w3(conn_, company, 2026).report;
    // A failed ASSERT_TRUE leaves only this lambda, so a missing row is reported by its label and
    // the remaining rows are still checked.
    const auto w3_is = [&](const char* label, long long sum) {
        const auto v = row_money(w3, label);
        ASSERT_TRUE(v) << label;
        EXPECT_EQ(cents(*v), sum) << label;
    };
    w3_is("1  Wages, tips, other compensation", box[1]);
    w3_is("2  Federal income tax withheld", box[2]);
    w3_is("3  Social security wages", box[3]);
    w3_is("4  Social security tax withheld", box[4]);
    w3_is("5  Medicare wages and tips", box[5]);
    w3_is("6  Medicare tax withheld", box[6]);
    w3_is("7  Social security tips", box[7]);
    w3_is("12a Deferred compensation (codes D, E, F, G, H, S, Y, AA, BB and EE)", code_d);
    w3_is("16 State wages", box16);
    w3_is("17 State income tax", box17);

    long long line2 = 0, line3 = 0, l5a = 0, l5b = 0, l5c = 0;
    for (int q = 1; q <= 4; ++q) {
        const reports::Report f = reports::form_941(conn_, company, 2026, q);
        // Adds to the caller's total through the reference, so the four quarters accumulate. A
        // missing line fails with its quarter and adds nothing.
        const auto add = [&](const char* label, long long& into) {
            const auto v = row_money(f, label);
            ASSERT_TRUE(v) << label << " quarter " << q;
            into += cents(*v);
        };
        add("Line 2  Wages, tips, and other compensation", line2);
        add("Line 3  Federal income tax withheld", line3);
        add("Line 5a Taxable social security wages  (col 1)", l5a);
        add("Line 5b Taxable social security tips", l5b);
        add("Line 5c Taxable Medicare wages & tips  (col 1)", l5c);
    }
    EXPECT_EQ(line2, box[1]);
    EXPECT_EQ(line3, box[2]);
    EXPECT_EQ(l5a, box[3]);
    EXPECT_EQ(l5b, box[7]);
    EXPECT_EQ(l5c, box[5]);
    // and the worked figures themselves (worked_quarter.hpp): Park's social security wages stop
    // at the base, Quinn's tips are box 7
    EXPECT_EQ(cents(boxes[2].box[3]), 18450000);
    EXPECT_EQ(box[7], 210000);
}

} // namespace
} // namespace tw::w2forms
