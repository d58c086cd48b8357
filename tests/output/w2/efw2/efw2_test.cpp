/*
 * Builds W-2 wage files from a seeded company's payroll and checks them by character position, by
 * totals and by the exact sentences given when a file can't be made. The fixture prepares the
 * database and a company row, efw2() turns these and a set of choices into text, and a small
 * reader splits that text into records whose fields are compared with worked amounts. The same
 * totals are then held against the quarterly returns, the W-3 worksheet and Michigan's annual
 * return. Later tests change rows or choices to provoke warnings and refusals, and finally feed
 * whole and damaged text to validate().
 */
#include "output/w2/efw2/efw2.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "output/reports/941.hpp"
#include "output/reports/michigan.hpp"
#include "output/reports/w2.hpp"
#include "support/golden.hpp"
#include "taxes/tables/store.hpp"
#include "worked_quarter.hpp"

namespace tw::w2forms {
namespace {

// A reader of the file written from SSA's publication alone: each record is 512 characters and
// CR LF; a field is read by its first and last position, counted from 1.
struct Efw2File {
    std::vector<std::string> records;
    // Splits the text at each CR LF and keeps the records without their line ends. Text after the
    // last CR LF is reported and dropped, so a file lacking its final line end fails here. Empty
    // text gives no records and no failure.
    explicit Efw2File(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n", at);
            EXPECT_NE(end, std::string::npos) << "record without CR LF";
            if (end == std::string::npos)
                break;
            // A wrong length is reported but the record is still kept, so the numbering of later
            // records stays true. Adding 1 makes the message count from 1.
            EXPECT_EQ(end - at, 512u) << "record " << records.size() + 1;
            records.push_back(text.substr(at, end - at));
            // Steps over both characters of the CR LF; a step of 1 would leave the LF at the head
            // of the next record and shift its fields.
            at = end + 2;
        }
    }
    // Returns the records with this two-letter id in file order, as pointers into records. They
    // hold as long as this object lives and records isn't changed. An absent id gives an empty
    // list, on which front() must not be called.
    std::vector<const std::string*> of(std::string_view id) const {
        std::vector<const std::string*> out;
        for (const auto& r : records)
            if (r.compare(0, 2, id) == 0)
                out.push_back(&r);
        return out;
    }
};

// Turns SSA's inclusive positions, counted from 1, into an offset and a length: positions 3 to 11
// become substr(2, 9), nine characters.
std::string at(const std::string& record, std::size_t from, std::size_t to) {
    return record.substr(from - 1, to - from + 1);
}
std::string trimmed(const std::string& record, std::size_t from, std::size_t to) {
    std::string s = at(record, from, to);
    // In an all-blank field nothing is found and npos comes back; npos + 1 wraps to 0, so the
    // whole string is erased and the result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
// A money field: digits only, whole cents.
long long cents(const std::string& record, std::size_t from, std::size_t to) {
    const std::string s = at(record, from, to);
    // A blank, sign or decimal point in the field is reported here, since stoll alone would skip
    // leading blanks and stop quietly at a point. Leading zeros are fine: 00001330000 reads as
    // 1330000, which is 13,300.00.
    EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
    return std::stoll(s);
}

// A complete set of choices that efw2() accepts. Tests start from it and spoil single items, so a
// refusal can be traced to the item changed.
Efw2Choices choices() {
    Efw2Choices c;
    c.bso_user_id = "AB12CD34";
    c.contact_name = "Mary Baker";
    c.contact_phone = "(517) 555-0142";
    c.contact_email = "mary@lakeshorebakery.com";
    return c;
}

class Efw2Worked : public testing::WorkedQuarter {
protected:
    // A copy of the company's row as it stood at the end of SetUp. A test that later updates the
    // companies table must read the row again for efw2() to be given the change.
    db::Row company;
    void SetUp() override {
        // Must come first: the statements below use the connection and the ids of the company and
        // employees.
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("UPDATE companies SET mi_withholding_acct='38-1234567' WHERE id=?", {cid});
        // Quinn's reported tips are box 12 code TP, which needs her occupation code.
        conn_.execute("UPDATE employees SET tip_occupation_code1='102' WHERE id=?", {emp[3]});
        // Read after the update above, so that the row carries the Michigan account number.
        company = *db::get_company(conn_, cid);
    }
};

// The worked quarter's year as SSA's file, checked field by field against the worked W-2s:
//   Novak 1 = 13,300.00, 2 = 1,009.05, 3 = 5 = 14,000.00, 4 = 868.00, 6 = 203.00, D = 700.00
//   Park 3 = the base 184,500.00, 4 = 11,439.00, 5 = 292,000.00, 6 = 5,062.00
//   Quinn 3 = 5,040.00 and 7 = 2,100.00 of tips
TEST_F(Efw2Worked, TheWorkedYearsFileReadsBackToTheCent) {
    std::vector<std::string> warnings;
    const std::string text = efw2(conn_, company, 2026, choices(), &warnings);
    EXPECT_TRUE(warnings.empty());
    const Efw2File f(text);
    // An assertion that ends the test, because the records are taken by index below.
    ASSERT_EQ(f.records.size(), 10u); // RA, RE, 4 RW, Quinn's RO, RT, RU, RF
    std::string order;
    for (const auto& r : f.records)
        order += r.substr(0, 2) + " ";
    // One comparison shows both the order and the number of each kind; the optional RO record
    // directly follows the RW it belongs to.
    EXPECT_EQ(order, "RA RE RW RW RW RW RO RT RU RF ");

    const std::string& ra = f.records[0];
    EXPECT_EQ(at(ra, 3, 11), "381234567");
    EXPECT_EQ(at(ra, 12, 19), "AB12CD34");
    EXPECT_EQ(at(ra, 20, 23), "    ");
    EXPECT_EQ(at(ra, 29, 29), "0");
    EXPECT_EQ(at(ra, 36, 37), "98");
    EXPECT_EQ(trimmed(ra, 38, 94), "LAKESHORE BAKERY");
    EXPECT_EQ(trimmed(ra, 117, 138), "12 MAIN ST");
    EXPECT_EQ(trimmed(ra, 139, 160), "LANSING");
    EXPECT_EQ(at(ra, 161, 162), "MI");
    EXPECT_EQ(at(ra, 163, 167), "48933");
    EXPECT_EQ(trimmed(ra, 217, 273), "LAKESHORE BAKERY");
    // Entered as 'Mary Baker': names go into the file in capitals.
    EXPECT_EQ(trimmed(ra, 396, 422), "MARY BAKER");
    // The brackets, blank and hyphen of the entered phone number are gone, leaving its ten digits.
    EXPECT_EQ(trimmed(ra, 423, 437), "5175550142");
    EXPECT_EQ(trimmed(ra, 446, 485), "mary@lakeshorebakery.com"); // an e-mail keeps its case
    EXPECT_EQ(at(ra, 500, 500), "L");

    const std::string& re = f.records[1];
    EXPECT_EQ(at(re, 3, 6), "2026");
    EXPECT_EQ(at(re, 8, 16), "381234567");
    EXPECT_EQ(at(re, 26, 26), "0");
    EXPECT_EQ(trimmed(re, 40, 96), "LAKESHORE BAKERY");
    EXPECT_EQ(at(re, 174, 174), "N");
    EXPECT_EQ(at(re, 219, 219), "R");

    // What one RW record should hold. The amounts are whole cents, b1 to b7 being the W-2 boxes of
    // those numbers and d the box 12 code D amount; plan and ttoc are compared as text, blanks
    // included.
    struct Want {
        const char* ssn;
        const char* first;
        const char* last;
        long long b1, b2, b3, b4, b5, b6, b7, d;
        const char* plan;
        const char* ttoc;
    };
    // In the order of the file's RW records, since they are matched by index. In the third row
    // social security tax stops at the base: 6.2% of 184,500.00 is 11,439.00. Medicare has no such
    // stop: 1.45% of 292,000.00 is 4,234.00, and the extra 0.9% on the 92,000.00 above 200,000.00
    // adds 828.00, making 5,062.00.
    const Want want[] = {
        {"123456701", "ANN", "NOVAK", 1330000, 100905, 1400000, 86800, 1400000, 20300, 0, 70000,
         "1", "   "},
        {"123456702", "BEN", "ORTIZ", 1580390, 130956, 1580390, 97986, 1580390, 22918, 0, 0, "0",
         "   "},
        {"123456703", "CARA", "PARK", 29200000, 6204683, 18450000, 1143900, 29200000, 506200, 0, 0,
         "0", "   "},
        {"123456704", "DEE", "QUINN", 714000, 28056, 504000, 44268, 714000, 10353, 210000, 0, "0",
         "102"},
    };
    const auto rw = f.of("RW");
    ASSERT_EQ(rw.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Want& w = want[i];
        // Adds the last name to any failure in this pass, which would otherwise not say whose
        // record was wrong.
        SCOPED_TRACE(w.last);
        const std::string& r = *rw[i];
        EXPECT_EQ(at(r, 3, 11), w.ssn);
        EXPECT_EQ(trimmed(r, 12, 26), w.first);
        EXPECT_EQ(trimmed(r, 42, 61), w.last);
        EXPECT_EQ(cents(r, 188, 198), w.b1);
        EXPECT_EQ(cents(r, 199, 209), w.b2);
        // Box 3 leaves out tips, which have their own field at 254-264. In the fourth row 5,040.00
        // and 2,100.00 together make the 7,140.00 of box 5, and box 4 is 6.2% of that sum, 442.68.
        EXPECT_EQ(cents(r, 210, 220), w.b3);
        EXPECT_EQ(cents(r, 221, 231), w.b4);
        EXPECT_EQ(cents(r, 232, 242), w.b5);
        EXPECT_EQ(cents(r, 243, 253), w.b6);
        EXPECT_EQ(cents(r, 254, 264), w.b7);
        EXPECT_EQ(cents(r, 287, 297), w.d);
        EXPECT_EQ(at(r, 488, 488), w.plan);
        EXPECT_EQ(at(r, 490, 492), w.ttoc);
    }
    // Quinn's cash tips are box 12 code TP of her optional record, and its total.
    const std::string& ro = *f.of("RO").front();
    EXPECT_EQ(cents(ro, 232, 242), 210000);
    // The list returned by of() is gone after this statement, but its pointers lead into
    // f.records, so the reference stays good while f lives.
    const std::string& ru = *f.of("RU").front();
    EXPECT_EQ(at(ru, 3, 9), "0000001");
    // Totals are 15 digits wide where the amounts in RW and RO have 11, so the positions differ
    // between a field and its total.
    EXPECT_EQ(cents(ru, 310, 324), 210000);
    // The W-3 totals of the worked year.
    const std::string& rt = *f.of("RT").front();
    EXPECT_EQ(at(rt, 3, 9), "0000004");
    // The sum of box 1 over the four RW records: 13,300.00 + 15,803.90 + 292,000.00 + 7,140.00 =
    // 328,243.90.
    EXPECT_EQ(cents(rt, 10, 24), 32824390);
    EXPECT_EQ(cents(rt, 25, 39), 6464600);
    EXPECT_EQ(cents(rt, 40, 54), 21934390);
    EXPECT_EQ(cents(rt, 55, 69), 1372954);
    // Medicare wages exceed the box 1 total by 700.00, the code D deferral, which lowers box 1 but
    // not box 5.
    EXPECT_EQ(cents(rt, 70, 84), 32894390);
    EXPECT_EQ(cents(rt, 85, 99), 559771);
    EXPECT_EQ(cents(rt, 100, 114), 210000);
    EXPECT_EQ(cents(rt, 145, 159), 70000);
    const std::string& rf = *f.of("RF").front();
    // Counts the RW records, not all records of the file, in nine digits where RT uses seven.
    EXPECT_EQ(at(rf, 8, 16), "000000004");

    // Holds the whole text to a stored copy, which also covers the positions not read above. An
    // intended change to the file's content needs that copy renewed.
    testing::expect_golden(text, TW_TEST_DATA_DIR "/efw2/w2report-2026.txt");
}

// The year's file agrees with the year's four Forms 941: wages, income tax withheld, social
// security wages and tips and Medicare wages, each to the cent.
TEST_F(Efw2Worked, TheFilesTotalsAreTheYearsFormsNineFortyOne) {
    const std::string text = efw2(conn_, company, 2026, choices());
    const Efw2File f(text);
    const std::string& rt = *f.of("RT").front();
    double l2 = 0, l3 = 0, l5a = 0, l5b = 0, l5c = 0;
    for (int q = 1; q <= 4; ++q) {
        const auto r = reports::form_941(conn_, company, 2026, q);
        // The form is optional and is dereferenced below, so the test must end here if a quarter
        // has none.
        ASSERT_TRUE(r.form.has_value());
        l2 += r.form->at("l2").get<double>();
        l3 += r.form->at("l3").get<double>();
        l5a += r.form->at("l5a1").get<double>();
        l5b += r.form->at("l5b1").get<double>();
        l5c += r.form->at("l5c1").get<double>();
    }
    // The form's amounts are dollars held as doubles, whose sums may fall a hair below the true
    // cent. Rounding after multiplying by 100 gives the exact whole number; cutting off the
    // fraction could lose a cent.
    EXPECT_EQ(cents(rt, 10, 24), std::llround(l2 * 100));
    EXPECT_EQ(cents(rt, 25, 39), std::llround(l3 * 100));
    EXPECT_EQ(cents(rt, 40, 54), std::llround(l5a * 100));
    EXPECT_EQ(cents(rt, 100, 114), std::llround(l5b * 100));
    EXPECT_EQ(cents(rt, 70, 84), std::llround(l5c * 100));
}

// A fifth employee whose only line of the year paid nothing (and a sixth paid a reimbursement
// alone) gets no W-2: the worksheet lists four W-2s, the W-3 counts 4, the file holds four RW
// records and its RT says 4, and Michigan's 5081 counts 4 W-2s.
TEST_F(Efw2Worked, SomeonePaidNothingGetsNoW2AnywhereAndEveryCountAgrees) {
    // Adds an employee with a name and SSN but no pay, and returns the new row's id for line() to
    // use.
    const auto add = [&](const char* first, const char* last, const char* ssn) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES (?, "
                      "?, ?, ?)",
                      {cid, std::string(first), std::string(last), std::string(ssn)});
        return conn_.last_insert_rowid();
    };
    line(runs[0], add("Eve", "Reed", "123-45-6705"), Line{});
    const std::int64_t sam = add("Sam", "Stone", "123-45-6706");
    line(runs[1], sam, Line{});
    // Sets the reimbursement on the line just made. This puts money on it without wages, a
    // different case from the employee whose line is wholly empty.
    conn_.execute("UPDATE pay_lines SET reimburse = 42.50 WHERE employee_id = ?", {sam});

    const reports::W2Worksheet ws = reports::w2_w3(conn_, company, 2026);
    ASSERT_EQ(ws.employees.size(), 4u);
    for (const auto& w : ws.employees)
        EXPECT_NE(w.totals.last_name, "Reed");
    // Stays empty if the worksheet has no row with that label, so a renamed or missing row fails
    // the comparison below instead of passing unnoticed.
    std::string w3_count;
    for (const auto& sec : ws.report.sections)
        for (const auto& row : sec.rows)
            if (std::get<std::string>(row[0]) == "c  Total number of Forms W-2")
                w3_count = std::get<std::string>(row[1]);
    EXPECT_EQ(w3_count, "4");

    const Efw2File f(efw2(conn_, company, 2026, choices()));
    EXPECT_EQ(f.of("RW").size(), 4u);
    EXPECT_EQ(at(*f.of("RT").front(), 3, 9), "0000004");

    const reports::Report mi = reports::mi5081(conn_, company, 2026);
    // Michigan's count is checked twice, as the number in the form's data and as the text shown in
    // the report's rows.
    EXPECT_EQ(mi.form->at("w2_count").get<std::int64_t>(), 4);
    std::string mi_count;
    for (const auto& sec : mi.sections)
        for (const auto& row : sec.rows)
            if (std::get<std::string>(row[0]) == "Number of W-2s issued")
                mi_count = std::get<std::string>(row[1]);
    EXPECT_EQ(mi_count, "4");
}

// Follows the message about open payrolls from one draft, to two open runs, to none. Its wording
// turns from singular to plural with the count, and an empty string means nothing stands in the
// way.
TEST_F(Efw2Worked, TheDraftOfTheYearIsNamedAndCountsNowhere) {
    const std::string draft = std::to_string(runs[8]);
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2026),
              "Payroll #" + draft +
                  " (pay date 04/17/2026) is neither finalized nor voided, so its pay is not in "
                  "the W-2s. Finalize or void it before you give out or file the 2026 W-2s.");
    // The last argument chooses the wording for e-mailing: the refusal leads, and the ending drops
    // the advice about giving out or filing.
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2026, true),
              "The 2026 W-2s can't be emailed yet. Payroll #" + draft +
                  " (pay date 04/17/2026) is neither finalized nor voided, so its pay is not in "
                  "the W-2s. Finalize or void it first.");
    // A run caught midway through finalizing counts as open just like a draft, and the two are
    // listed by number with their pay dates.
    conn_.execute("UPDATE payroll_runs SET status='finalizing' WHERE id=?", {runs[7]});
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2026),
              "Payrolls #" + std::to_string(runs[7]) + " (pay date 04/03/2026), #" + draft +
                  " (pay date 04/17/2026) are neither finalized nor voided, so their pay is not "
                  "in the W-2s. Finalize or void them before you give out or file the 2026 W-2s.");
    // Voiding settles a run as well as finalizing does, so no message is left for the year.
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id IN (?, ?)", {runs[7], runs[8]});
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2026), "");
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2025), "");
}

// Each value longer than its field is cut, and said so once per field, in the file's order.
TEST_F(Efw2Worked, LongValuesAreCutAndWarnedAbout) {
    conn_.execute("UPDATE employees SET first_name='Bartholomew-Alexander' WHERE id=?", {emp[1]});
    Efw2Choices c = choices();
    // 32 characters against a field of 27 (positions 396 to 422), so the last five, 'Jones', are
    // lost and the hyphen stays.
    c.contact_name = "Mary Elizabeth Bakersfield-Jones";
    std::vector<std::string> warnings;
    const std::string text = efw2(conn_, company, 2026, c, &warnings);
    ASSERT_EQ(warnings.size(), 2u);
    // The contact name comes first because it sits in the RA record, ahead of the employees' RW
    // records.
    EXPECT_EQ(warnings[0], "The contact name 'MARY ELIZABETH BAKERSFIELD-JONES' has 32 characters; "
                           "SSA's field holds 27, so the e-file has 'MARY ELIZABETH "
                           "BAKERSFIELD-'. If that isn't right, shorten it where it is entered.");
    // The person is named as entered, while the value and its cut form are quoted in the file's
    // capitals: 21 characters cut to the 15 of positions 12 to 26.
    EXPECT_EQ(warnings[1], "The first name of Bartholomew-Alexander Ortiz 'BARTHOLOMEW-ALEXANDER' "
                           "has 21 characters; SSA's field holds 15, so the e-file has "
                           "'BARTHOLOMEW-ALE'. If that isn't right, shorten it where it is "
                           "entered.");
    const Efw2File f(text);
    EXPECT_EQ(trimmed(*f.of("RW")[1], 12, 26), "BARTHOLOMEW-ALE");
    EXPECT_EQ(trimmed(f.records[0], 396, 422), "MARY ELIZABETH BAKERSFIELD-");
    // Without a list a cut value is cut the same without a word.
    EXPECT_EQ(efw2(conn_, company, 2026, c), text);
}

// First spoils one choice at a time, then tries years without data or layout, then several
// problems together, and last bad names and EINs. Database changes are undone between steps, so
// that an earlier problem doesn't join the next message.
TEST_F(Efw2Worked, MissingOrWrongItemsAreRefusedInOneSentence) {
    // Pairs one change to otherwise good choices with the exact sentence it must bring.
    struct Case {
        std::function<void(Efw2Choices&)> change;
        const char* sentence;
    };
    const Case cases[] = {
        {[](Efw2Choices& c) { c.bso_user_id = "AB12CD3"; },
         "BSO User ID must be the 8 characters SSA gave you."},
        {[](Efw2Choices& c) { c.bso_user_id = "AB12CD3!"; },
         "BSO User ID must be the 8 characters SSA gave you."},
        {[](Efw2Choices& c) { c.contact_name = ""; }, "Contact name and phone are required."},
        {[](Efw2Choices& c) { c.contact_phone = ""; }, "Contact name and phone are required."},
        {[](Efw2Choices& c) { c.preparer = "X"; }, "The preparer code must be A, L, S, P or O."},
        {[](Efw2Choices& c) { c.contact_phone = "555-0100"; },
         "The contact phone '555-0100' must have 10 digits including the area code (it has 7)."},
        {[](Efw2Choices& c) { c.contact_ext = "1234567"; },
         "The contact phone extension '1234567' has 7 digits; SSA's field holds 5."},
        {[](Efw2Choices& c) { c.contact_email = "mary@lakeshore"; },
         "The contact email 'mary@lakeshore' doesn't end in a real top-level domain (such as "
         ".com, .org, .net or .us)."},
        {[](Efw2Choices& c) { c.employer_pin = "S-123456-7"; },
         "The SSA Employer Signature PIN must be exactly S-XXXXXX-Y (a capital S, six digits and "
         "the check digit, hyphens included), for example S-123456-6. Leave it blank if you "
         "don't have one."},
    };
    for (const Case& k : cases) {
        // Fresh choices for each case; reusing one object would pile up earlier mistakes and
        // lengthen the message.
        Efw2Choices c = choices();
        k.change(c);
        try {
            efw2(conn_, company, 2026, c);
            // Reached when efw2() returned without throwing. It records a failure without ending
            // the test, so the remaining cases still run.
            ADD_FAILURE() << "not refused: " << k.sentence;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), k.sentence);
        }
    }
    try {
        efw2(conn_, company, 2025, choices());
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "There is no W-2 data for 2025: no finalized payroll and no pay "
                               "before Tallyworth in that year.");
    }
    // A later year than the layout known is refused before anything else.
    try {
        Efw2Choices c = choices();
        // Left blank on purpose: the expected sentence speaks of the year alone, which shows that
        // the choices weren't looked at yet.
        c.bso_user_id = "";
        efw2(conn_, company, 2027, c);
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "SSA hasn't published the EFW2 layout for tax year 2027 yet "
                               "(Tallyworth knows the layout up to tax year 2026). Update "
                               "Tallyworth before making the 2027 file.");
    }
    // Every problem at once, the SSNs first; a bad PIN waits for the others to be fixed.
    conn_.execute("UPDATE employees SET ssn='000-12-3456' WHERE id=?", {emp[1]});
    // With no name to quote, the message says 'An employee', and this person is listed ahead of
    // the one changed just above.
    conn_.execute("UPDATE employees SET ssn='', first_name='', last_name='' WHERE id=?", {emp[2]});
    try {
        Efw2Choices c = choices();
        c.bso_user_id = "";
        c.preparer = "X";
        // Malformed too, yet absent from the expected message, which stops at the preparer code.
        c.employer_pin = "S-1";
        efw2(conn_, *db::get_company(conn_, cid), 2026, c);
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "An employee has no valid SSN on file; add it on their employee "
                               "page. Ben Ortiz has no valid SSN on file; add it on their "
                               "employee page. BSO User ID must be the 8 characters SSA gave "
                               "you. The preparer code must be A, L, S, P or O.");
    }
    // Puts back good SSNs and names, or the next message would carry these problems as well.
    conn_.execute("UPDATE employees SET ssn='123-45-6702' WHERE id=?", {emp[1]});
    conn_.execute("UPDATE employees SET ssn='123-45-6703', first_name='Cara', last_name='Park' "
                  "WHERE id=?",
                  {emp[2]});
    // A name SSA's fields can't hold names the characters once each.
    conn_.execute("UPDATE employees SET last_name='Ortiz²²' WHERE id=?", {emp[1]});
    try {
        efw2(conn_, company, 2026, choices());
        ADD_FAILURE();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "The last name of Ben Ortiz²² has letters SSA's e-file "
                               "can't hold (2). Type the name on the employee's page in plain "
                               "letters, exactly as on the Social Security card.");
    }
    conn_.execute("UPDATE employees SET last_name='Ortiz' WHERE id=?", {emp[1]});
    // Eight digits, nothing, ten digits, a letter among the digits, and nine zeros: the last has
    // the right shape and length but is refused all the same.
    for (const char* ein : {"38-123456", "", "38-12345678", "3A-1234567", "00-0000000"}) {
        conn_.execute("UPDATE companies SET ein=? WHERE id=?", {std::string(ein), cid});
        // Read again for each EIN, because the fixture's row still holds the one from SetUp.
        const db::Row co = *db::get_company(conn_, cid);
        try {
            efw2(conn_, co, 2026, choices());
            ADD_FAILURE() << ein;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "Company EIN must be 9 digits (Company setup).") << ein;
        }
    }
}

// Luhn's rule for 123456: from the right, every second digit starting with the 6 is doubled, and 9
// is taken off a result above 9. That gives 3 + 5 + 8 + 3 + 4 + 1 = 24, and 6 more reaches the
// next multiple of ten, so the check digit is 6.
TEST(SignaturePin, TheCheckDigitIsLuhnsOfTheSixDigits) {
    struct Case {
        const char* pin;
        bool ok;
    };
    // Besides a wrong check digit, the refused forms differ from a good PIN in one respect each,
    // such as a small s, a hyphen left out, five or seven digits, or a blank at the end.
    const Case cases[] = {{"S-123456-6", true},   {"S-000000-0", true},  {"S-123456-7", false},
                          {"s-123456-6", false},  {"S123456-6", false},  {"S-12345-6", false},
                          {"S-1234567-6", false}, {"S-12a456-6", false}, {"", false},
                          {"S-123456-6 ", false}};
    for (const Case& c : cases)
        EXPECT_EQ(signature_pin_ok(c.pin), c.ok) << c.pin;
    EXPECT_EQ(luhn_digit("123456"), 6);
}

} // namespace
} // namespace tw::w2forms

namespace tw::w2forms {
namespace {

TEST_F(Efw2Worked, TheWorkedFilePassesItsTestAndABrokenOneDoesNot) {
    const std::string text = efw2(conn_, company, 2026, choices());
    EXPECT_EQ(validate(text, 2026, 184500.0), std::vector<std::string>{});
    // The year and wage base may be left out, and the file must pass on the remaining checks too.
    EXPECT_EQ(validate(text), std::vector<std::string>{});
    // Park's wages are at the base: a lower base is found, and only when given.
    EXPECT_EQ(validate(text, 2026, 184000.0),
              (std::vector<std::string>{
                  "Record 5: social security wages + tips are over the 184000 wage base.",
                  "Record 5: social security tax is over the yearly maximum."}));
    // Held to 2025, the 2026 positions of Quinn's optional record are SSA's blanks then.
    EXPECT_EQ(validate(text, 2025).front(),
              "Record 7 (RO) 155-274 is a Blank field (reserved for SSA) and must be spaces.");
    // SSA refuses a W-2 whose Medicare wages are below social security wages plus tips.
    std::string low_medicare = text;
    // Each record takes 514 characters with its CR LF, so record 5 starts at offset 4 * 514 =
    // 2056. Checking the id there first guards against editing some other record.
    ASSERT_EQ(low_medicare.substr(4 * 514, 2), "RW");
    // Offset 231 is position 232, the start of the 11-digit Medicare wages. Eleven digits replace
    // eleven, so nothing after them moves and the record stays 512 long.
    low_medicare.replace(4 * 514 + 231, 11, "00000000001");
    // The second message follows from the same edit: the RT total was left as it was and no longer
    // matches the sum of the RW amounts.
    EXPECT_EQ(validate(low_medicare),
              (std::vector<std::string>{"Record 5: Medicare wages and tips are less than social "
                                        "security wages plus tips.",
                                        "RT: total med_wages does not equal the sum of the RW "
                                        "records."}));
    std::string cut = text;
    // Offset 600 falls in record 2, which spans offsets 514 to 1025, so that record is left with
    // 511 characters. The check below asks for some complaint, not a particular one.
    cut.erase(600, 1);
    EXPECT_FALSE(validate(cut).empty());
    // With no records at all the order check still speaks; the list of ids found, which would
    // follow the colon, is empty.
    EXPECT_EQ(validate(""), std::vector<std::string>{
                                "Records are out of order (need RA, RE, RW [RO], RT [RU], RF): "});
}

} // namespace
} // namespace tw::w2forms
