#include "output/efw2/efw2.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../worked_quarter.hpp"
#include "core/errors.hpp"
#include "support/golden.hpp"
#include "taxes/taxtables_store.hpp"

namespace tw::w2forms {
namespace {

// A reader of the file written from SSA's publication alone: each record is 512 characters and
// CR LF; a field is read by its first and last position, counted from 1.
struct Efw2File {
    std::vector<std::string> records;
    explicit Efw2File(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n", at);
            EXPECT_NE(end, std::string::npos) << "record without CR LF";
            if (end == std::string::npos)
                break;
            EXPECT_EQ(end - at, 512u) << "record " << records.size() + 1;
            records.push_back(text.substr(at, end - at));
            at = end + 2;
        }
    }
    std::vector<const std::string*> of(std::string_view id) const {
        std::vector<const std::string*> out;
        for (const auto& r : records)
            if (r.compare(0, 2, id) == 0)
                out.push_back(&r);
        return out;
    }
};

std::string at(const std::string& record, std::size_t from, std::size_t to) {
    return record.substr(from - 1, to - from + 1);
}
std::string trimmed(const std::string& record, std::size_t from, std::size_t to) {
    std::string s = at(record, from, to);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
// A money field: digits only, whole cents.
long long cents(const std::string& record, std::size_t from, std::size_t to) {
    const std::string s = at(record, from, to);
    EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
    return std::stoll(s);
}

Efw2Choices choices() {
    Efw2Choices c;
    c.bso_user_id = "AB12CD34";
    c.contact_name = "Mary Baker";
    c.contact_phone = "(517) 555-0142";
    c.contact_email = "mary@lakeshore.example";
    return c;
}

class Efw2Worked : public testing::WorkedQuarter {
protected:
    db::Row company;
    void SetUp() override {
        WorkedQuarter::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("UPDATE companies SET mi_withholding_acct='38-1234567' WHERE id=?", {cid});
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
    // the 2026 tips code has no field of the file yet: said, never left out without a word
    EXPECT_EQ(
        warnings,
        std::vector<std::string>{
            "Quinn, Dee's box 12 code TP ($2,100.00) isn't carried in this e-file yet: add it on "
            "SSA's "
            "Business Services Online after uploading, or file that W-2 on its online forms."});
    const Efw2File f(text);
    ASSERT_EQ(f.records.size(), 12u); // RA, RE, 4 x (RW, RS), RT, RF
    std::string order;
    for (const auto& r : f.records)
        order += r.substr(0, 2) + " ";
    EXPECT_EQ(order, "RA RE RW RS RW RS RW RS RW RS RT RF ");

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
    EXPECT_EQ(trimmed(ra, 396, 422), "MARY BAKER");
    EXPECT_EQ(trimmed(ra, 423, 437), "5175550142");
    EXPECT_EQ(trimmed(ra, 446, 485), "MARY@LAKESHORE.EXAMPLE");
    EXPECT_EQ(at(ra, 500, 500), "L");

    const std::string& re = f.records[1];
    EXPECT_EQ(at(re, 3, 6), "2026");
    EXPECT_EQ(at(re, 8, 16), "381234567");
    EXPECT_EQ(at(re, 26, 26), "0");
    EXPECT_EQ(trimmed(re, 40, 96), "LAKESHORE BAKERY");
    EXPECT_EQ(at(re, 174, 174), "N");
    EXPECT_EQ(at(re, 219, 219), "R");

    struct Want {
        const char* ssn;
        const char* first;
        const char* last;
        long long b1, b2, b3, b4, b5, b6, b7, d, mi_wages, mi_tax;
        const char* plan;
    };
    const Want want[] = {
        {"123456701", "ANN", "NOVAK", 1330000, 100905, 1400000, 86800, 1400000, 20300, 0, 70000,
         1330000, 49889, "1"},
        {"123456702", "BEN", "ORTIZ", 1580390, 130956, 1580390, 97986, 1580390, 22918, 0, 0,
         1580390, 53893, "0"},
        {"123456703", "CARA", "PARK", 29200000, 6204683, 18450000, 1143900, 29200000, 506200, 0, 0,
         29200000, 1234364, "0"},
        {"123456704", "DEE", "QUINN", 714000, 28056, 504000, 44268, 714000, 10353, 210000, 0,
         714000, 23709, "0"},
    };
    const auto rw = f.of("RW");
    const auto rs = f.of("RS");
    ASSERT_EQ(rw.size(), 4u);
    ASSERT_EQ(rs.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Want& w = want[i];
        SCOPED_TRACE(w.last);
        const std::string& r = *rw[i];
        EXPECT_EQ(at(r, 3, 11), w.ssn);
        EXPECT_EQ(trimmed(r, 12, 26), w.first);
        EXPECT_EQ(trimmed(r, 42, 61), w.last);
        EXPECT_EQ(cents(r, 188, 198), w.b1);
        EXPECT_EQ(cents(r, 199, 209), w.b2);
        EXPECT_EQ(cents(r, 210, 220), w.b3);
        EXPECT_EQ(cents(r, 221, 231), w.b4);
        EXPECT_EQ(cents(r, 232, 242), w.b5);
        EXPECT_EQ(cents(r, 243, 253), w.b6);
        EXPECT_EQ(cents(r, 254, 264), w.b7);
        EXPECT_EQ(cents(r, 287, 297), w.d);
        EXPECT_EQ(at(r, 488, 488), w.plan);
        const std::string& s = *rs[i];
        EXPECT_EQ(at(s, 3, 4), "26");
        EXPECT_EQ(at(s, 10, 18), w.ssn);
        EXPECT_EQ(trimmed(s, 248, 267), "381234567");
        EXPECT_EQ(at(s, 274, 275), "26");
        EXPECT_EQ(cents(s, 276, 286), w.mi_wages);
        EXPECT_EQ(cents(s, 287, 297), w.mi_tax);
    }
    // The W-3 totals of the worked year.
    const std::string& rt = *f.of("RT").front();
    EXPECT_EQ(at(rt, 3, 9), "0000004");
    EXPECT_EQ(cents(rt, 10, 24), 32824390);
    EXPECT_EQ(cents(rt, 25, 39), 6464600);
    EXPECT_EQ(cents(rt, 40, 54), 21934390);
    EXPECT_EQ(cents(rt, 55, 69), 1372954);
    EXPECT_EQ(cents(rt, 70, 84), 32894390);
    EXPECT_EQ(cents(rt, 85, 99), 559771);
    EXPECT_EQ(cents(rt, 100, 114), 210000);
    EXPECT_EQ(cents(rt, 145, 159), 70000);
    const std::string& rf = *f.of("RF").front();
    EXPECT_EQ(at(rf, 8, 16), "000000004");

    testing::expect_golden(text, TW_TEST_DATA_DIR "/efw2/w2report-2026.txt");
}

TEST_F(Efw2Worked, TheDraftOfTheYearIsNamedAndCountsNowhere) {
    const std::string draft = std::to_string(runs[8]);
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2026),
              "Payroll #" + draft +
                  " (pay date 2026-04-17) is neither finalized nor voided, so its pay is not in "
                  "the W-2s. Finalize or void it before you give out or file the 2026 W-2s.");
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2026, true),
              "The 2026 W-2s can't be emailed yet. Payroll #" + draft +
                  " (pay date 2026-04-17) is neither finalized nor voided, so its pay is not in "
                  "the W-2s. Finalize or void it first.");
    conn_.execute("UPDATE payroll_runs SET status='finalizing' WHERE id=?", {runs[7]});
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2026),
              "Payrolls #" + std::to_string(runs[7]) + " (pay date 2026-04-03), #" + draft +
                  " (pay date 2026-04-17) are neither finalized nor voided, so their pay is not "
                  "in the W-2s. Finalize or void them before you give out or file the 2026 W-2s.");
    conn_.execute("UPDATE payroll_runs SET status='void' WHERE id IN (?, ?)", {runs[7], runs[8]});
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2026), "");
    EXPECT_EQ(open_payrolls_message(conn_, cid, 2025), "");
}

// Each value longer than its field is cut, and said so once per field, in the file's order.
TEST_F(Efw2Worked, LongValuesAreCutAndWarnedAbout) {
    conn_.execute("UPDATE employees SET first_name='Bartholomew-Alexander' WHERE id=?", {emp[1]});
    Efw2Choices c = choices();
    c.contact_name = "Mary Elizabeth Bakersfield-Jones";
    std::vector<std::string> warnings;
    const std::string text = efw2(conn_, company, 2026, c, &warnings);
    ASSERT_EQ(warnings.size(), 5u);
    EXPECT_EQ(warnings[4].rfind("Quinn, Dee's box 12 code TP", 0), 0u);
    EXPECT_EQ(warnings[0], "Contact name 'Mary Elizabeth Bakersfield-Jones' has 32 characters; "
                           "SSA's field holds 27, so the e-file has 'MARY ELIZABETH "
                           "BAKERSFIELD-'. Shorten it on this page.");
    EXPECT_EQ(warnings[1].rfind("Employer contact name 'Mary Elizabeth", 0), 0u);
    EXPECT_EQ(warnings[2], "First name 'Bartholomew-Alexander' has 21 characters; SSA's field "
                           "holds 15, so the e-file has 'BARTHOLOMEW-ALE'. Shorten it on Ortiz, "
                           "Bartholomew-Alexander's employee page.");
    EXPECT_EQ(warnings[3].rfind("First name 'Bartholomew-Alexander'", 0), 0u); // the RS too
    const Efw2File f(text);
    EXPECT_EQ(trimmed(*f.of("RW")[1], 12, 26), "BARTHOLOMEW-ALE");
    // Without a list a cut value is cut the same without a word; the tips code it can't carry
    // refuses the file.
    EXPECT_THROW(efw2(conn_, company, 2026, c), UserError);
}

TEST_F(Efw2Worked, MissingOrWrongItemsAreRefusedInOneSentence) {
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
        {[](Efw2Choices& c) { c.preparer = "X"; }, "Preparer code must be A, L, S, P or O."},
    };
    for (const Case& k : cases) {
        Efw2Choices c = choices();
        k.change(c);
        try {
            efw2(conn_, company, 2026, c);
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
    for (const char* ein : {"38-123456", "", "38-12345678", "3A-1234567"}) {
        conn_.execute("UPDATE companies SET ein=? WHERE id=?", {std::string(ein), cid});
        const db::Row co = *db::get_company(conn_, cid);
        try {
            efw2(conn_, co, 2026, choices());
            ADD_FAILURE() << ein;
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "Company EIN must be 9 digits (Company setup).") << ein;
        }
    }
}

TEST(SignaturePin, TheCheckDigitIsLuhnsOfTheSixDigits) {
    struct Case {
        const char* pin;
        bool ok;
    };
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
    // without a list to tell of the tips code it can't carry, the file is refused
    EXPECT_THROW(efw2(conn_, company, 2026, choices()), UserError);
    std::vector<std::string> warnings;
    const std::string text = efw2(conn_, company, 2026, choices(), &warnings);
    EXPECT_TRUE(validate(text, 2026, 184500.0).empty());
    EXPECT_TRUE(validate(text).empty());
    // Park's wages are at the base: a lower base is found, and only when given.
    const auto low = validate(text, 2026, 184000.0);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0], "Employee record 3: social security wages plus tips 184500.00 are above "
                      "the wage base 184000.00.");
    EXPECT_EQ(validate(text, 2025).front(), "The RE record is for 2026, not 2025.");
    // SSA refuses a W-2 whose Medicare wages are below social security wages plus tips.
    std::string low_medicare = text;
    low_medicare.replace(6 * 514 + 231, 11, "00000000001");
    const auto med = validate(low_medicare);
    ASSERT_EQ(med.size(), 1u);
    EXPECT_EQ(med[0], "Employee record 3: Medicare wages and tips are less than social security "
                      "wages plus tips.");
    std::string cut = text;
    cut.erase(600, 1);
    EXPECT_FALSE(validate(cut).empty());
    EXPECT_EQ(validate("").front(), "The file is empty.");
}

} // namespace
} // namespace tw::w2forms
