// The two-employee file of a small bakery, worked by hand from SSA's layout: every position of
// every record is laid down here, apart from the writer, and the file must equal it byte for
// byte; then the same with qualified overtime, for 2025, and with a tipped employee.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/digest.hpp"
#include "core/errors.hpp"
#include "output/w2/efw2/efw2.hpp"
#include "support/golden.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::w2forms {
namespace {

// A record as SSA's tables describe it: blanks, zeros over the amount fields, then the texts.
struct Expected {
    // Positions are given as in SSA's tables, counted from 1 with both ends included, and turned
    // into string offsets here. Calls chain, and a later call overwrites an earlier one, so
    // zeros() has to come before the amounts laid over it.
    std::string r = std::string(512, ' ');
    // Both ends count, so zeros(188, 264) fills 264 - 188 + 1 = 77 characters, seven amount fields
    // of 11.
    Expected& zeros(int a, int b) {
        r.replace(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b - a + 1),
                  static_cast<std::size_t>(b - a + 1), '0');
        return *this;
    }
    // Replaces as many characters as the text has, which keeps the record at 512. A text running
    // past the end would lengthen it instead: 14 characters at 500 give 513, and file_of() reports
    // that.
    Expected& at(int a, const std::string& text) {
        r.replace(static_cast<std::size_t>(a - 1), text.size(), text);
        return *this;
    }
};

// The defaults describe a first submission: indicator 0 and a blank WFID, as an empty text writes
// nothing. The resubmission test passes "1" and the WFID.
Expected ra(const std::string& resub = "0", const std::string& wfid = "") {
    Expected e;
    e.at(1, "RA").at(3, "381234567").at(12, "AB12CD34").at(29, resub).at(30, wfid).at(36, "98");
    // The steps give the field widths: 57 for the name, 22 each for suite, street and city, 2 for
    // the state, 5 and 4 for the ZIP code. The one address line typed for the company has to come
    // out split into suite and street.
    for (const int base : {38, 217}) // the company, then the submitter: the same values
        e.at(base, "LAKESIDE BAKERY LLC")
            .at(base + 57, "SUITE 200")
            .at(base + 79, "410 N CLINTON")
            .at(base + 101, "LANSING")
            .at(base + 123, "MI")
            .at(base + 125, "48933")
            .at(base + 130, "1234");
    // The phone typed in choices() is split: its ten digits stand at 423 and the 12 after the x at
    // 438. The contact's name is put in capitals, while the e-mail address keeps its case.
    e.at(396, "PAT OWNER").at(423, "5175550100").at(438, "12").at(446, "pat@lakesidebakery.com");
    // L is what the record holds when no preparer is chosen; the submitter's choices test has A
    // here instead.
    e.at(500, "L");
    return e;
}

// Name and address have the same widths as in RA, starting from 40. The positions from 319, where
// a PIN can stand, stay blank because choices() gives none.
Expected re(const std::string& year) {
    Expected e;
    e.at(1, "RE").at(3, year).at(8, "381234567").at(26, "0").at(40, "LAKESIDE BAKERY LLC");
    e.at(97, "SUITE 200").at(119, "410 N CLINTON").at(141, "LANSING").at(163, "MI");
    e.at(165, "48933").at(170, "1234").at(174, "N").at(219, "R").at(221, "0");
    e.at(222, "PAT OWNER").at(249, "5175550100").at(264, "12").at(279, "pat@lakesidebakery.com");
    return e;
}

// Every money field of RW zero-filled.
Expected rw() {
    Expected e;
    // The gaps between the ranges, such as 265-275, are left as blanks. A zero written there would
    // make the comparison fail just as a wrong amount would.
    e.at(1, "RW").zeros(188, 264).zeros(276, 341).zeros(353, 396).zeros(408, 484);
    e.at(486, "0").at(488, "0").at(489, "0");
    return e;
}

Expected rw_a() {
    Expected e = rw();
    e.at(3, "212345678").at(12, "MARIA").at(27, "L").at(42, "GONZALEZ-RUIZ");
    e.at(66, "APT 4B").at(88, "1200 ELM ST").at(110, "EAST LANSING").at(132, "MI").at(134, "48823");
    // Amounts are whole cents, right-aligned in 11 digits with no decimal point: 210,000.00
    // becomes 21000000 and then 00021000000.
    e.at(188, "00021000000").at(199, "00003850000").at(210, "00018450000");
    // Box 6 takes both Medicare taxes of the pay line: 3,045.00 + 90.00 = 3,135.00, written as
    // 313500 cents.
    e.at(221, "00001143900").at(232, "00021000000").at(243, "00000313500");
    return e;
}

Expected rw_b() {
    Expected e = rw();
    // The last name is typed as "O'Neil Jr"; the suffix is taken off it and goes to its own field
    // at 62.
    e.at(3, "345678901").at(12, "JAMES").at(42, "O'NEIL").at(62, "JR");
    e.at(88, "88 OAK AVE").at(110, "LANSING").at(132, "MI").at(134, "48910").at(139, "2207");
    // Box 1 is 52,000.00 - 2,600.00 - 1,200.00 = 48,200.00. Boxes 3 and 5 lose the section 125
    // amount alone: 52,000.00 - 1,200.00 = 50,800.00.
    e.at(188, "00004820000").at(199, "00000395000").at(210, "00005080000");
    e.at(221, "00000314960").at(232, "00005080000").at(243, "00000073660");
    // The 401(k) deferral shows twice, as 2,600.00 at 287 and as the retirement plan mark at 488.
    // The section 125 amount has no field here and shows only through the lower wages.
    e.at(287, "00000260000").at(488, "1");
    return e;
}

Expected rt() {
    Expected e;
    e.at(1, "RT").zeros(3, 114).zeros(130, 219).zeros(235, 414);
    // The count has 7 digits and the totals 15, wider than the 11 of RW. They are the sums of the
    // two employees: 210,000.00 + 48,200.00 = 258,200.00 in box 1, 38,500.00 + 3,950.00 =
    // 42,450.00 in box 2.
    e.at(3, "0000002").at(10, "000000025820000").at(25, "000000004245000");
    e.at(40, "000000023530000").at(55, "000000001458860").at(70, "000000026080000");
    // Medicare tax adds up the boxes as filed, additional tax included: 3,135.00 + 736.60 =
    // 3,871.60.
    e.at(85, "000000000387160").at(145, "000000000260000");
    return e;
}

// RO of 2026 and its total: every amount field zero-filled.
Expected ro_2026() {
    Expected e;
    // Compared with the 2025 record laid down further below, the second range goes on to 253
    // instead of 154: nine more fields of 11 digits, 155 to 253.
    return e.at(1, "RO").zeros(12, 99).zeros(111, 253).zeros(275, 351).zeros(363, 384);
}
Expected ru_2026() {
    Expected e;
    // The total has the same nine further fields as RO, at 15 digits each: 205 to 339.
    return e.at(1, "RU").zeros(3, 129).zeros(145, 339).zeros(355, 489);
}

// The count is of employees, that is of RW records. It stays at 2 when an RO record joins the
// file.
Expected rf(const std::string& count) {
    Expected e;
    return e.at(1, "RF").at(8, count);
}

// Each record, the last one too, ends in CR LF, so records start 514 bytes apart. The tests use
// that step to find a record by its number. The size check catches a text laid down past position
// 512.
std::string file_of(const std::vector<Expected>& records) {
    std::string out;
    for (const Expected& e : records) {
        EXPECT_EQ(e.r.size(), 512u);
        out += e.r + "\r\n";
    }
    return out;
}

// Sets up one company, two employees and a single payroll run that carries the year's sums. Tests
// change the rows, then call efw2() with company() and choices() and compare the result with
// records built by the functions above. The records expected for A and B hold as long as their two
// pay lines are left as set here.
class Efw2Golden : public testing::EncryptedDb {
protected:
    std::int64_t cid = 0, a = 0, b = 0, run = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("INSERT INTO companies (name, ein, address, city, state, zip) VALUES "
                      "('Lakeside Bakery LLC', '38-1234567', '410 N Clinton, Suite 200', "
                      "'Lansing', 'MI', '48933-1234')");
        cid = conn_.last_insert_rowid();
        a = person("Maria", "L", "Gonzalez-Ruiz", "212-34-5678", "1200 Elm St Apt 4B",
                   "East Lansing", "48823");
        b = person("James", "", "O'Neil Jr", "345-67-8901", "88 Oak Ave", "Lansing", "48910-2207");
        // The pay date decides the year the run belongs to: the 2025 test moves that date alone to
        // 2026 and gets a 2026 file from the same lines.
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                      {cid, year_date("12-01"), year_date("12-14"), year_date("12-18")});
        // line() writes into this run, so the id has to be set before the first pay line.
        run = conn_.last_insert_rowid();
        // The year's sums on one line each: A over the wage base with additional Medicare; B
        // with a 401(k) deferral and a section 125 deduction.
        line(a, "gross=210000, fit_wages=210000, fit=38500, ss_wages=184500, "
                "med_wages=210000, ss=11439, medicare=3045, addl_medicare=90");
        line(b, "gross=52000, fit_wages=48200, fit=3950, ss_wages=50800, med_wages=50800, "
                "ss=3149.60, medicare=736.60, ded_401k=2600, ded_125=1200");
    }

    // SetUp() calls this, not a constructor, so the override of the 2025 fixture is already in
    // force when the run is dated.
    virtual std::string year_date(const std::string& md) const { return "2026-" + md; }

    std::int64_t person(const char* first, const char* middle, const char* last, const char* ssn,
                        const char* addr, const char* city, const char* zip) {
        conn_.execute("INSERT INTO employees (company_id, first_name, middle_name, last_name, "
                      "ssn, address, city, state, zip) VALUES (?, ?, ?, ?, ?, ?, ?, 'MI', ?)",
                      {cid, std::string(first), std::string(middle), std::string(last),
                       std::string(ssn), std::string(addr), std::string(city), std::string(zip)});
        return conn_.last_insert_rowid();
    }
    // The second argument is a piece of SQL, "column=value" pairs, and columns not named keep the
    // table's defaults. last_insert_rowid() in the UPDATE means the pay line just added, so no
    // other insert may come between the two statements.
    void line(std::int64_t emp, const std::string& sets) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {run, emp});
        conn_.execute("UPDATE pay_lines SET " + sets + " WHERE id = last_insert_rowid()");
    }
    // Reads the row again on each call, so a test can update the companies table and call efw2()
    // with no further step.
    db::Row company() { return *db::get_company(conn_, cid); }
    // Holds the user ID and the contact. Tests that need a vendor code, an extension, a preparer,
    // a PIN or a WFID add it to the copy they get back.
    static Efw2Choices choices() {
        Efw2Choices c;
        c.bso_user_id = "AB12CD34";
        c.contact_name = "Pat Owner";
        c.contact_phone = "(517) 555-0100 x12";
        c.contact_email = "pat@lakesidebakery.com";
        return c;
    }
};

TEST_F(Efw2Golden, TheTwoEmployeeFileIsSsasLayoutByteForByte) {
    std::vector<std::string> warnings;
    const std::string text = efw2(conn_, company(), 2026, choices(), &warnings);
    EXPECT_TRUE(warnings.empty());
    // The order is part of the layout: submitter, employer, the employees, their total and the
    // final record.
    const std::string want = file_of({ra(), re("2026"), rw_a(), rw_b(), rt(), rf("000000002")});
    EXPECT_EQ(text, want);
    EXPECT_EQ(text.size(), 6u * 514u);
    // The reading of the layout made apart from this program came to the same bytes.
    EXPECT_EQ(digest::sha256_hex(text),
              "1e7878267f67bf48eefa1d300daf2aada3b5c34aab29ba92749a0ee487c9c513");
    testing::expect_golden(text, TW_TEST_DATA_DIR "/efw2/lakeside-2026.txt");
    // The check is made once with the year and the social security wage base, and once from the
    // text alone; the file has to pass both ways.
    EXPECT_EQ(validate(text, 2026, 184500.0), std::vector<std::string>{});
    EXPECT_EQ(validate(text), std::vector<std::string>{});
}

TEST_F(Efw2Golden, QualifiedOvertimeAddsAnOptionalRecordAndItsTotal) {
    conn_.execute("UPDATE pay_lines SET ot_premium=1250 WHERE employee_id=?", {b});
    const std::string text = efw2(conn_, company(), 2026, choices());
    Expected ro = ro_2026();
    // 1,250.00 is 125000 cents, in one of the fields that a 2026 record has and a 2025 one hasn't.
    ro.at(243, "00000125000");
    Expected ru = ru_2026();
    // The count in RU is of RO records, so it is 1 here although the file has two employees.
    ru.at(3, "0000001").at(325, "000000000125000");
    // RO comes right after the RW of its own employee, and RU between RT and RF. A has nothing for
    // an optional record and gets none.
    EXPECT_EQ(text, file_of({ra(), re("2026"), rw_a(), rw_b(), ro, rt(), ru, rf("000000002")}));
    EXPECT_EQ(text.size(), 8u * 514u);
    EXPECT_EQ(digest::sha256_hex(text),
              "14005d5c5800a7a112e21f2975df7cdb677cb13a8e0e2f563c03f90e29e40c16");
    testing::expect_golden(text, TW_TEST_DATA_DIR "/efw2/lakeside-2026-overtime.txt");
    EXPECT_EQ(validate(text, 2026, 184500.0), std::vector<std::string>{});
}

// Changes nothing but the year of the run. People and pay lines are the same, so the RW and RT
// records laid down for 2026 are expected unchanged.
class Efw2Golden2025 : public Efw2Golden {
protected:
    std::string year_date(const std::string& md) const override { return "2025-" + md; }
};

// Before 2026 the year's layout reserves the code A-TT positions of RO and RU and the PIN of
// RE as blanks: nothing is written there, not even zeros; codes A and B go added together.
TEST_F(Efw2Golden2025, A2025FileLeavesTheNewPositionsBlank) {
    conn_.execute("UPDATE pay_lines SET ot_premium=1250, uncoll_ss_tips=10, uncoll_med_tips=2.5 "
                  "WHERE employee_id=?",
                  {b});
    Efw2Choices c = choices();
    c.employer_pin = "S-123456-6"; // typed, yet never written for 2025
    const std::string text = efw2(conn_, company(), 2025, c);
    Expected ro;
    // 1250 here is in cents, 10.00 + 2.50 = 12.50, the uncollected taxes on tips put together. It
    // isn't the overtime premium of 1,250.00, which has no place in the 2025 record.
    ro.at(1, "RO").zeros(12, 99).zeros(111, 154).zeros(275, 351).zeros(363, 384).at(23,
                                                                                    "00000001250");
    Expected ru;
    ru.at(1, "RU")
        .zeros(3, 129)
        .zeros(145, 204)
        .zeros(355, 489)
        .at(3, "0000001")
        .at(25, "000000000001250");
    EXPECT_EQ(text, file_of({ra(), re("2025"), rw_a(), rw_b(), ro, rt(), ru, rf("000000002")}));
    testing::expect_golden(text, TW_TEST_DATA_DIR "/efw2/lakeside-2025.txt");
    EXPECT_EQ(validate(text, 2025), std::vector<std::string>{});
    // The same positions holding zeros, as a 2026 layout would have them, are refused for 2025.
    std::string zeros = text;
    // Four records come before RO: RA, RE and two RW. Within a record the offset is one less than
    // SSA's position, so 154 below is position 155.
    const std::size_t at_ro = 4 * 514;
    ASSERT_EQ(zeros.substr(at_ro, 2), "RO");
    zeros.replace(at_ro + 154, 11, "00000000000");
    const auto found = validate(zeros, 2025);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "Record 5 (RO) 155-274 is a Blank field (reserved for SSA) and must be "
                        "spaces.");
    std::string pin = text;
    // RE is the second record, hence 514, and 318 is position 319, where the PIN begins in a 2026
    // file.
    pin.replace(514 + 318, 10, "S-123456-6");
    EXPECT_EQ(validate(pin, 2025).at(0),
              "Record 2 (RE) 319-512 is a Blank field (reserved for SSA) and must be spaces.");
    // and a 2026 file carries the PIN
    const std::string y2026 = [&] {
        // The table holds this one run, so the update needs no condition. The choices still carry
        // the PIN, and with the year changed it is written.
        conn_.execute("UPDATE payroll_runs SET pay_date='2026-12-18'");
        return efw2(conn_, company(), 2026, c);
    }();
    EXPECT_EQ(y2026.substr(514 + 318, 10), "S-123456-6");
    EXPECT_EQ(validate(y2026, 2026), std::vector<std::string>{});
}

// A tipped employee: social security tips in RW, the tipped occupation code, and code TP in the
// optional record and its total.
TEST_F(Efw2Golden, TippedEmployeesCarryTheirCodeAndTips) {
    // Without pay lines, A and B drop out of the file, which leaves one employee and a count of 1
    // in the final record.
    conn_.execute("DELETE FROM pay_lines");
    const std::int64_t c =
        person("Chloe", "", "Baker", "456-78-9012", "5 Pine St", "Lansing", "48912");
    conn_.execute("UPDATE employees SET tip_occupation_code1='102' WHERE id=?", {c});
    // ss_wages includes the tips here, and the file separates them: box 3 is 40,000.00 - 22,000.00
    // = 18,000.00 and box 7 is 22,000.00. The tax of 2,480.00 is 6.2% of the whole 40,000.00.
    line(c, "gross=40000, fit_wages=40000, fit=2000, ss_wages=40000, med_wages=40000, "
            "ss_tips=22000, ss=2480, medicare=580, tips_cash=22000");
    const std::string text = efw2(conn_, company(), 2026, choices());
    Expected w = rw();
    w.at(3, "456789012").at(12, "CHLOE").at(42, "BAKER").at(88, "5 PINE ST").at(110, "LANSING");
    w.at(132, "MI").at(134, "48912");
    w.at(188, "00004000000").at(199, "00000200000").at(210, "00001800000").at(221, "00000248000");
    w.at(232, "00004000000").at(243, "00000058000").at(254, "00002200000").at(490, "102");
    Expected ro = ro_2026();
    // The cash tips appear a second time, as code TP in the optional record, beside box 7 in RW.
    ro.at(232, "00002200000");
    Expected t;
    t.at(1, "RT").zeros(3, 114).zeros(130, 219).zeros(235, 414).at(3, "0000001");
    t.at(10, "000000004000000").at(25, "000000000200000").at(40, "000000001800000");
    t.at(55, "000000000248000").at(70, "000000004000000").at(85, "000000000058000");
    t.at(100, "000000002200000");
    Expected ru = ru_2026();
    ru.at(3, "0000001").at(310, "000000002200000");
    EXPECT_EQ(text, file_of({ra(), re("2026"), w, ro, t, ru, rf("000000001")}));
    testing::expect_golden(text, TW_TEST_DATA_DIR "/efw2/lakeside-2026-tips.txt");
    EXPECT_EQ(validate(text, 2026, 184500.0), std::vector<std::string>{});
    // Without the code the file is refused, naming the employee.
    conn_.execute("UPDATE employees SET tip_occupation_code1='' WHERE id=?", {c});
    try {
        efw2(conn_, company(), 2026, choices());
        // Reached only if efw2() throws nothing; the test then fails instead of passing without a
        // look at the message.
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Tipped occupation code is missing for Chloe Baker (box 14b / "
                               "Treasury tipped occupation code). Enter it on the employee's "
                               "page before making the e-file.");
    }
}

// The same tipped employee with her first quarter paid before the program: the tips typed with
// that earlier pay make the same file, byte for byte, as a whole year of paychecks.
TEST_F(Efw2Golden, TipsPaidBeforeTheProgramCountInTheFile) {
    conn_.execute("DELETE FROM pay_lines");
    const std::int64_t c =
        person("Chloe", "", "Baker", "456-78-9012", "5 Pine St", "Lansing", "48912");
    conn_.execute("UPDATE employees SET tip_occupation_code1='102' WHERE id=?", {c});
    // The typed quarter and the pay line add up to the amounts of the test before: wages 10,000 +
    // 30,000 = 40,000, tips 5,500 + 16,500 = 22,000, social security tax 620 + 1,860 = 2,480,
    // Medicare tax 145 + 435 = 580.
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                  "through_date, gross, fit_wages, fit, ss_wages, ss, med_wages, medicare, "
                  "ss_tips, tips_cash) VALUES (?, ?, 2026, 1, 0, '2026-03-27', 10000, 10000, 500, "
                  "10000, 620, 10000, 145, 5500, 5500)",
                  {cid, c});
    line(c, "gross=30000, fit_wages=30000, fit=1500, ss_wages=30000, med_wages=30000, "
            "ss_tips=16500, ss=1860, medicare=435, tips_cash=16500");
    const std::string text = efw2(conn_, company(), 2026, choices());
    // This is the same golden file as in the test before, so a change to it has to hold for both
    // tests.
    testing::expect_golden(text, TW_TEST_DATA_DIR "/efw2/lakeside-2026-tips.txt");
    EXPECT_EQ(validate(text, 2026, 184500.0), std::vector<std::string>{});
}

// A negative amount is refused naming the employee and the box, never written as a bare
// failure of the whole file.
TEST_F(Efw2Golden, ANegativeAmountNamesTheEmployeeAndTheBox) {
    conn_.execute("UPDATE pay_lines SET ded_403b=-50 WHERE employee_id=?", {b});
    try {
        efw2(conn_, company(), 2026, choices());
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "James O'Neil Jr's box 12 code E is \u221250.00; a W-2 can't show a "
                               "negative amount. Correct the deductions of the year before making "
                               "the file.");
    }
    // The first amount is cleared before the next case, so that the second message can come from
    // box 2 alone. The advice at its end differs: deductions for a box 12 code, payrolls for box
    // 2.
    conn_.execute("UPDATE pay_lines SET ded_403b=0");
    conn_.execute("UPDATE pay_lines SET fit=-0.01 WHERE employee_id=?", {a});
    try {
        efw2(conn_, company(), 2026, choices());
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Maria L Gonzalez-Ruiz's box 2 is \u22120.01; a W-2 can't show a "
                               "negative amount. Correct the payrolls of the year before making "
                               "the file.");
    }
    // half a cent below zero is zero cents, as the file writes it
    conn_.execute("UPDATE pay_lines SET fit=-0.004 WHERE employee_id=?", {a});
    EXPECT_NO_THROW(efw2(conn_, company(), 2026, choices()));
}

// SSA's relational edits, said by employee before any file is made.
TEST_F(Efw2Golden, MedicareWagesBelowSocialSecurityWagesAreRefused) {
    // B is a single cent below the 50,800.00 of social security wages, the smallest gap there can
    // be. A has no Medicare wages at all but still 3,135.00 of tax, which breaks two rules. The
    // three sentences arrive in one error, A's before B's.
    conn_.execute("UPDATE pay_lines SET med_wages=50799.99 WHERE employee_id=?", {b});
    conn_.execute("UPDATE pay_lines SET med_wages=0 WHERE employee_id=?", {a});
    try {
        efw2(conn_, company(), 2026, choices());
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(),
                     "Maria Gonzalez-Ruiz's Medicare wages and tips (box 5, 0.00) are less than "
                     "social security wages and tips (boxes 3 and 7, 184,500.00); SSA rejects "
                     "such a W-2. Correct the payrolls of the year before making the file. Maria "
                     "Gonzalez-Ruiz has Medicare tax (box 6, 3,135.00) but no Medicare wages and "
                     "tips (box 5); SSA rejects such a W-2. Correct the payrolls of the year "
                     "before making the file. James O'Neil's Medicare wages and tips (box 5, "
                     "50,799.99) are less than social security wages and tips (boxes 3 and 7, "
                     "50,800.00); SSA rejects such a W-2. Correct the payrolls of the year before "
                     "making the file.");
    }
}

// The W-2 box rules as the file carries them, to the cent, for four kinds of employee: over
// the base, 401(k) and section 125, tipped, tips at the base on one line.
TEST_F(Efw2Golden, TheBoxRulesOfFourEmployeesToTheCent) {
    const std::int64_t c =
        person("Chloe", "", "Baker", "456-78-9012", "5 Pine St", "Lansing", "48912");
    const std::int64_t d =
        person("Dana", "", "Cole", "567-89-0123", "7 Ash St", "Lansing", "48912");
    conn_.execute("UPDATE employees SET tip_occupation_code1='102' WHERE id IN (?, ?)", {c, d});
    line(c, "gross=40000, fit_wages=40000, ss_wages=40000, med_wages=40000, ss_tips=22000, "
            "ss=2480, medicare=580, tips_cash=22000");
    // Box 3 is what the base leaves beside the tips: 184,500.00 - 9,710.53 = 174,789.47. Code TP
    // isn't held to the base and keeps the full 10,000.00.
    line(d, "gross=190000, fit_wages=190000, ss_wages=184500, med_wages=190000, "
            "ss_tips=9710.53, ss=11439, medicare=2755, tips_cash=10000");
    const std::string text = efw2(conn_, company(), 2026, choices());
    EXPECT_EQ(validate(text, 2026, 184500.0), std::vector<std::string>{});
    struct Row {
        const char* ssn;
        // Amounts are in whole cents, as the file has them.
        long long b1, b3, b4, b5, b6, b7, d;
        const char* retirement;
        const char* ttoc;
        long long tp; // -1: no optional record
    };
    // in the worksheet's order: Baker, Cole, Gonzalez-Ruiz, O'Neil
    const Row rows[] = {
        {"456789012", 4000000, 1800000, 248000, 4000000, 58000, 2200000, 0, "0", "102", 2200000},
        {"567890123", 19000000, 17478947, 1143900, 19000000, 275500, 971053, 0, "0", "102",
         1000000},
        {"212345678", 21000000, 18450000, 1143900, 21000000, 313500, 0, 0, "0", "   ", -1},
        {"345678901", 4820000, 5080000, 314960, 5080000, 73660, 0, 260000, "1", "   ", -1},
    };
    std::vector<std::string_view> recs;
    for (std::size_t at = 0; at < text.size(); at += 514)
        recs.push_back(std::string_view(text).substr(at, 512));
    // Starts past RA and RE, at the first employee.
    std::size_t i = 2;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ssn);
        ASSERT_LT(i, recs.size());
        const std::string_view w = recs[i++];
        ASSERT_EQ(w.substr(0, 2), "RW");
        EXPECT_EQ(w.substr(2, 9), r.ssn);
        // num_of and field_of take SSA's positions, from 1 with both ends included, unlike the
        // substr calls above them.
        EXPECT_EQ(num_of(w, 188, 198), r.b1);
        EXPECT_EQ(num_of(w, 210, 220), r.b3);
        EXPECT_EQ(num_of(w, 221, 231), r.b4);
        EXPECT_EQ(num_of(w, 232, 242), r.b5);
        EXPECT_EQ(num_of(w, 243, 253), r.b6);
        EXPECT_EQ(num_of(w, 254, 264), r.b7);
        EXPECT_EQ(num_of(w, 287, 297), r.d);
        EXPECT_EQ(field_of(w, 488, 488), r.retirement);
        EXPECT_EQ(field_of(w, 490, 492), r.ttoc);
        // An RO record is stepped over here, so that the next turn starts at an RW. For a row with
        // -1 nothing is stepped over, and an RO standing there would fail the RW check of the next
        // turn.
        if (r.tp >= 0) {
            ASSERT_EQ(recs[i].substr(0, 2), "RO");
            EXPECT_EQ(num_of(recs[i++], 232, 242), r.tp);
        }
    }
    // box 3 and box 7 of the tipped employee at the base add up to the base exactly
    EXPECT_EQ(17478947 + 971053, 18450000);
}

// The submitter's choices as the records carry them.
TEST_F(Efw2Golden, VendorCodeExtensionPreparerAndALongName) {
    Efw2Choices c = choices();
    c.vendor_code = "12345";
    c.contact_ext = "7";
    c.preparer = " a ";
    const std::string name(60, 'B');
    conn_.execute("UPDATE companies SET name=? WHERE id=?", {name, cid});
    std::vector<std::string> warnings;
    const std::string text = efw2(conn_, company(), 2026, c, &warnings);
    // Offsets into the file are one less than SSA's positions, so 19 is position 20. The field
    // takes the first four characters of the five typed. With a vendor code given, 99 stands at 36
    // in place of 98.
    EXPECT_EQ(text.substr(19, 4), "1234");
    EXPECT_EQ(text.substr(35, 2), "99");
    // The extension typed on its own wins over the 12 in the phone number.
    EXPECT_EQ(text.substr(437, 5), "7    ");
    EXPECT_EQ(text.substr(499, 1), "A");
    EXPECT_EQ(text.substr(37, 57), std::string(57, 'B'));  // RA company
    EXPECT_EQ(text.substr(216, 57), std::string(57, 'B')); // RA submitter
    EXPECT_EQ(text.substr(514 + 39, 57), std::string(57, 'B'));
    // The name is cut in three places, twice in RA and once in RE, but the warning comes once.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "The company's name '" + name +
                               "' has 60 characters; SSA's field "
                               "holds 57, so the e-file has '" +
                               std::string(57, 'B') +
                               "'. If that isn't right, shorten it where it is entered.");
    EXPECT_EQ(validate(text, 2026), std::vector<std::string>{});
    // a legal name apart from the trade name goes to the employer record
    conn_.execute("UPDATE companies SET name='Lakeside Bakery', forms_legal_name='Lakeside "
                  "Holdings Inc' WHERE id=?",
                  {cid});
    const std::string legal = efw2(conn_, company(), 2026, choices());
    // RA keeps the trade name. The blanks after both names belong to the check: they show that
    // nothing of a longer name is left behind.
    EXPECT_EQ(legal.substr(37, 19), "LAKESIDE BAKERY    ");
    EXPECT_EQ(legal.substr(514 + 39, 22), "LAKESIDE HOLDINGS INC ");
}

TEST_F(Efw2Golden, AResubmissionCarriesTheWfidOfSsasNotice) {
    Efw2Choices c = choices();
    c.wfid = " ab12c3 ";
    const std::string text = efw2(conn_, company(), 2026, c);
    // Blanks around the typed WFID are dropped and its letters put in capitals. Having one is also
    // what sets the indicator at 29 to 1.
    EXPECT_EQ(text.substr(0, 514), file_of({ra("1", "AB12C3")}));
    EXPECT_EQ(validate(text, 2026), std::vector<std::string>{});
    std::string no_wfid = text;
    no_wfid.replace(29, 6, "      ");
    EXPECT_EQ(validate(no_wfid),
              std::vector<std::string>{"RA: a resubmitted file needs the WFID of SSA's notice in "
                                       "30-35."});
    // Starts again from the good file, so the WFID is still there while the indicator says 0. With
    // the 2 set below, the indicator's own error is the one reported.
    std::string stray = text;
    stray.replace(28, 1, "0");
    EXPECT_EQ(validate(stray), std::vector<std::string>{
                                   "RA: a WFID in 30-35 belongs only to a resubmitted file (1 in "
                                   "29)."});
    stray.replace(28, 1, "2");
    EXPECT_EQ(validate(stray),
              std::vector<std::string>{"RA: resubmission indicator must be 0 or 1."});
    // Five characters, one short: efw2() refuses this before giving any text, so validate() has no
    // part in it.
    c.wfid = "AB12C";
    try {
        efw2(conn_, company(), 2026, c);
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(),
                     "The WFID 'AB12C' must be the 6 letters and digits of SSA's resubmission "
                     "notice.");
    }
}

} // namespace
} // namespace tw::w2forms
