// The payment slip and the check instructions of a tax payment: the word wrap by characters,
// the safe download names, and what each paper draws for the IRS, Michigan, a city and the
// demo company, read back from the PDF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/taxpay/pdf.hpp"
#include "output/taxpay/taxpay.hpp"
#include "support/pdf_text.hpp"
#include "taxpay_fixture.hpp"

namespace tw::taxpay {
namespace {

using dates::parse_date;

// Whole vectors are compared, so an extra empty line or a lost one fails as surely as a wrong
// break.
TEST(WrapChars, BreaksLikeAPlainTextWrap) {
    struct Case {
        // A plain pointer into text owned elsewhere: literals live for the whole run, but the
        // string behind a c_str() must outlive the table.
        const char* text;
        std::size_t width;
        std::vector<std::string> lines;
    };
    // Declared before the table because a case points into it. With no blank or hyphen to break
    // at, 130 characters at width 60 are cut into 60, 60 and 10.
    const std::string xs(130, 'x');
    // A hyphen between letters is a place to break: "City of St.-Clair-" fills its 18 characters
    // exactly and "Shores" moves down. The hyphen between the digits of a ZIP code is not used,
    // and neither is the one in "e-mail": "known e-" would fit in 9, yet "e-mail" stays whole.
    // Empty and all-blank text still give one empty line, and a blank line in the input survives
    // as one.
    const Case cases[] = {
        {"Lansing, MI 48909-7906", 14, {"Lansing, MI", "48909-7906"}},
        {"City of St.-Clair-Shores income tax withheld",
         18,
         {"City of St.-Clair-", "Shores income tax", "withheld"}},
        {"well-known e-mail co-op", 9, {"well-", "known", "e-mail", "co-op"}},
        {"   leading spaces kept", 30, {"   leading spaces kept"}},
        {"\tIndented\ttext here", 12, {"Indented", "text here"}},
        {xs.c_str(), 60, {std::string(60, 'x'), std::string(60, 'x'), std::string(10, 'x')}},
        {"", 10, {""}},
        {"   ", 10, {""}},
        {"P.O. Box 30406\nLansing, MI\n\nend", 40, {"P.O. Box 30406", "Lansing, MI", "", "end"}},
        {"Łukasz Nowak-Kowalski paid", 12, {"Łukasz", "Nowak-", "Kowalski", "paid"}},
    };
    // The loop goes on after a mismatch, so the message carries the text and width to tell which
    // case failed.
    for (const auto& c : cases)
        EXPECT_EQ(wrap_chars(c.text, c.width), c.lines) << c.text << " / " << c.width;
}

// The period key can hold a city name, so it may bring blanks and other characters into the file
// name. Letters, digits and hyphens pass through unchanged.
TEST(PaperName, KeepsOnlyASafeAlphabet) {
    EXPECT_EQ(paper_name("payment_slip", "941", "2026-Q1"), "payment_slip_941_2026-Q1.pdf");
    EXPECT_EQ(paper_name("check_instructions", "city", "2026-03-Grand Rapids"),
              "check_instructions_city_2026-03-Grand_Rapids.pdf");
    // Replacement is one for one: two dots, a slash and a quote become four underscores, x stays,
    // and the carriage return and line feed become two more. Dots in the key are replaced too, so
    // the extension's dot is the one left.
    EXPECT_EQ(paper_name("payment_slip", "city", "2026-03-../\"x\r\n"),
              "payment_slip_city_2026-03-____x__.pdf");
}

// Builds a company with two March payrolls, one taxed by Lansing and one by Detroit, then draws
// its papers as of a fixed day and searches the result. The helpers read the company and its
// obligations afresh on each call, so a test may change a setting midway; the facts are a copy
// taken once in SetUp.
class TaxPapers : public testing::TaxCompany {
protected:
    // The base SetUp comes first, since the settings and payrolls below are stored for the company
    // it prepares.
    void SetUp() override {
        TaxCompany::SetUp();
        set("name", "Maple Ridge Bakery LLC");
        set("ein", "12-3456789");
        set("address", "12 Main St");
        set("city", "Lansing");
        set("state", "MI");
        set("zip", "48933");
        set("feature_city_tax", std::int64_t{1});
        testing::TaxLine t;
        t.ss = 124;
        t.er_ss = 124;
        t.medicare = 29;
        t.er_medicare = 29;
        t.fit = 180;
        t.mi_tax = 77.5;
        t.city_name = "Lansing";
        t.city_tax = 20;
        pay("2026-03-06", t);
        t.city_name = "Detroit";
        t.city_tax = 30;
        // The same line is used again for Detroit, so the other taxes are cleared. Left in place,
        // they would count a second time and March's Form 941 amount would be 972.00 instead of
        // 486.00.
        t.fit = 0;
        t.ss = t.er_ss = t.medicare = t.er_medicare = t.mi_tax = 0;
        pay("2026-03-13", t);
        // Read into a map the tests own, so one can alter a fact without touching the database.
        f_ = facts(conn_);
    }

    // Picks one obligation by its exact kind and key and returns a copy, which a test may edit
    // freely. City keys join the month and the city, as in "2026-03-Detroit".
    Obligation one(const std::string& kind, const std::string& key) {
        for (const auto& o : obligations(conn_, company(), 2026, parse_date("2026-04-08"), &f_))
            if (o.kind == kind && o.period_key == key)
                return o;
        // A key that isn't in the list ends the test with its name, rather than letting a blank
        // obligation reach the PDF code.
        throw std::out_of_range(kind + " " + key);
    }

    // The paper's drawn lines joined by blanks, as a reader reads the wrapped text.
    static std::string read(const std::string& pdf) {
        std::string s = testing::drawn_text(pdf);
        // Just the line breaks change; double blanks inside a drawn line stay, so expected text
        // must keep them, as around the hyphen after the company name.
        for (char& c : s)
            if (c == '\n')
                c = ' ';
        return s;
    }

    // Counts page objects in the raw PDF. The search text is also the start of "/Type /Pages", the
    // page tree's node, so the 12-character comparison leaves those hits out: one tree node and
    // one page give two hits and a count of 1.
    static int pages(const std::string& pdf) {
        int n = 0;
        for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos;
             at = pdf.find("/Type /Page", at + 1))
            n += pdf.compare(at, 12, "/Type /Pages") != 0;
        return n;
    }

    // Without a bank the slip is drawn as for a company with no account on record. The day passed
    // here is the one the footer prints.
    std::string slip(const Obligation& o, std::optional<TaxBank> bank = {},
                     pdf::DateStyle style = pdf::DateStyle::us) {
        const db::Row co = company();
        return slip_pdf({co, o, f_, std::move(bank), parse_date("2026-04-08"), style});
    }

    // Check instructions get no bank account and leave the date style at its default.
    std::string check(const Obligation& o) {
        const db::Row co = company();
        return check_pdf({co, o, f_, std::nullopt, parse_date("2026-04-08")});
    }

    // The account number is text, so its leading zeros survive; the papers are expected to show
    // its last four digits.
    static TaxBank bank() {
        TaxBank b;
        b.nickname = "Payroll taxes";
        b.bank_name = "First Lakes Credit Union";
        b.acct_type = "checking";
        b.account = "000123456789";
        return b;
    }

    // The facts used both to work out obligations and to draw the papers; a change made here shows
    // in the next paper drawn.
    std::map<std::string, std::string> f_;
};

TEST_F(TaxPapers, AFederalSlipGivesTheBankEveryAchDetailAndTheTxpLine) {
    const Obligation march = one("941", "2026-03");
    // An assertion that stops the test, because the amount in words, the breakdown and the TXP
    // line below all rest on this total.
    ASSERT_DOUBLE_EQ(march.amount, 486.00); // 248.00 + 58.00 + 180.00
    const std::string pdf = slip(march, bank());
    EXPECT_EQ(pages(pdf), 1);
    const std::string text = read(pdf);
    // In the TXP line the amounts are whole cents after their subcategory: 1 with 24800, 2 with
    // 5800 and 3 with 18000, which add up to the 486.00 asked for. The EIN appears there without
    // its hyphen.
    for (const std::string& want : {
             std::string("Tax payment instructions for my bank"),
             std::string("Maple Ridge Bakery LLC  -  12 Main St, Lansing, MI, 48933"),
             std::string("Please pay $486.00 to IRS (federal) (EFTPS) for Federal Form 941 "
                         "deposit (social security, Medicare, federal income tax), March 2026, "
                         "from my checking account ending 6789. It must arrive by 04/15/2026, so "
                         "please send it by 04/14/2026."),
             std::string("Pay to: IRS (federal) (IRS)"),
             std::string("Receiving routing number (RDFI): 061036000"),
             std::string("Receiving account number: 23401009"),
             std::string("Amount: $486.00  (Four Hundred Eighty-Six and 00/100 Dollars)"),
             std::string("Identification number (positions 40-54): 123456789"),
             std::string("From my account: First Lakes Credit Union, checking account ending "
                         "6789"),
             std::string("TXP*123456789*94105*260301*1*24800*2*5800*3*18000\\"),
             std::string("Breakdown: social security $248.00, Medicare $58.00, federal income "
                         "tax withheld $180.00 (the TXP subcategories 1, 2 and 3)."),
             std::string("EFTPS must receive the payment by 2:15 a.m. ET on the due date."),
             std::string("Bank confirmation / trace number:"),
             std::string("Made by Tallyworth from finalized payrolls on 04/08/2026."),
         })
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n---\n" << text;
    EXPECT_EQ(text.find("000123456789"), std::string::npos) << "only the last four digits";
    EXPECT_EQ(text.find("DEMO DATA"), std::string::npos);
    EXPECT_NE(pdf.find("Courier-Bold"), std::string::npos);

    // The footer stays 0.7 in above the bottom edge.
    bool footer = false;
    // PDF heights are in points, 72 to the inch, so 0.7 in is 50.4 and the window allows 0.1
    // either way. rfind from position 0 tests that the text starts with the phrase.
    for (const auto& p : testing::placed_texts(pdf))
        footer = footer || (p.text.rfind("Made by Tallyworth", 0) == 0 && p.y > 50.3 && p.y < 50.5);
    EXPECT_TRUE(footer);

    const std::string iso = read(slip(march, bank(), pdf::DateStyle::iso));
    EXPECT_NE(iso.find("It must arrive by 2026-04-15"), std::string::npos);
}

TEST_F(TaxPapers, ASlipSaysWhenAReceivingNumberIsNotTheAgencysOwn) {
    EXPECT_EQ(read(slip(one("941", "2026-03"))).find("CHECK:"), std::string::npos);
    // Changes the fixture's copy after a first slip showed no notice. The slip must still print
    // the number as set: it warns but does not put the default back.
    f_["irs_ach_account"] = "99999999";
    const std::string text = read(slip(one("941", "2026-03")));
    EXPECT_NE(text.find("CHECK: IRS account number differs from the built-in default 23401009: "
                        "check it against EFTPS's instructions before you upload."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Receiving account number: 99999999"), std::string::npos);
    EXPECT_EQ(read(slip(one("mi_wh", "2026-03"))).find("CHECK:"), std::string::npos)
        << "only the agency paid";
}

TEST_F(TaxPapers, WithoutABankAccountTheSlipLeavesBlanksAndAPartPaymentAsksForTheRest) {
    Obligation march = one("941", "2026-03");
    // Edits the local copy, leaving amount at 486.00, so the slip must take its figure from
    // remaining.
    march.remaining = 286.00;
    const std::string text = read(slip(march));
    EXPECT_NE(text.find("Please pay $286.00 to IRS (federal) (EFTPS)"), std::string::npos);
    EXPECT_NE(text.find("from my account ending ______."), std::string::npos);
    EXPECT_NE(text.find("From my account: ____________________________ (account ending ______)"),
              std::string::npos);
    march.remaining = 0.0; // logged in full: the paper shows the whole amount
    EXPECT_NE(read(slip(march)).find("Please pay $486.00"), std::string::npos);
}

// These searches for a missing "Breakdown:" mean something because the federal slip test finds
// that same word on a Form 941 slip.
TEST_F(TaxPapers, EachAgencyHasItsOwnNoteAndOnlyForm941ItsBreakdown) {
    const std::string mi = read(slip(one("mi_wh", "2026-03")));
    EXPECT_NE(mi.find("Format per Michigan Treasury Form 2329"), std::string::npos);
    EXPECT_NE(mi.find("(Michigan Treasury Online (MTO))"), std::string::npos);
    EXPECT_EQ(mi.find("Breakdown:"), std::string::npos);
    const std::string uia = read(slip(one("uia", "2026-Q1")));
    EXPECT_NE(uia.find("Format per the UIA ACH Credit Reference Document"), std::string::npos);
    EXPECT_EQ(uia.find("Breakdown:"), std::string::npos);
}

// The two cities take different routes: Lansing's tax is paid to the city itself, Detroit's
// through Michigan Treasury.
TEST_F(TaxPapers, ACitySlipAsksForABillPaymentWithoutAchDetails) {
    const std::string lansing = read(slip(one("city", "2026-03-Lansing")));
    EXPECT_NE(lansing.find("Please pay $20.00 to City of Lansing (income tax) for City of Lansing "
                           "income tax withheld, March 2026 - Lansing,"),
              std::string::npos)
        << lansing;
    EXPECT_NE(lansing.find("City income tax is not sent as an ACH tax payment"), std::string::npos);
    EXPECT_EQ(lansing.find("TXP addenda record"), std::string::npos);
    EXPECT_EQ(lansing.find("Receiving routing number"), std::string::npos);
    const std::string detroit = read(slip(one("city", "2026-03-Detroit")));
    EXPECT_NE(detroit.find("to Michigan Treasury (withholding) (Michigan Treasury Online (MTO)) "
                           "for City income tax withheld"),
              std::string::npos)
        << detroit;
}

TEST_F(TaxPapers, TheDemoCompanysPapersCarryTheMark) {
    set("is_demo", std::int64_t{1});
    // Both papers are checked since separate functions draw them.
    EXPECT_NE(read(slip(one("941", "2026-03"))).find("DEMO DATA"), std::string::npos);
    EXPECT_NE(read(check(one("941", "2026-03"))).find("DEMO DATA"), std::string::npos);
}

TEST_F(TaxPapers, CheckInstructionsWarnWhereACheckIsNoDepositAndGiveMichigansOtherAddress) {
    const std::string pdf = check(one("941", "2026-03"));
    EXPECT_EQ(pages(pdf), 1);
    const std::string federal = read(pdf);
    EXPECT_NE(federal.find("Paying by check: IRS (federal)"), std::string::npos);
    EXPECT_NE(federal.find("IMPORTANT: Federal tax DEPOSITS must be made electronically"),
              std::string::npos)
        << federal;
    // Colour is not part of the drawn text, so the raw PDF is searched for the operator that sets
    // a red fill.
    EXPECT_NE(pdf.find("0.7 0.1 0.1 rg"), std::string::npos) << "the warning in red";
    EXPECT_NE(federal.find("Amount in words: Four Hundred Eighty-Six and 00/100 Dollars"),
              std::string::npos);
    EXPECT_NE(federal.find("Don't staple the check"), std::string::npos);

    const std::string mi = read(check(one("mi_wh", "2026-03")));
    EXPECT_EQ(mi.find("IMPORTANT:"), std::string::npos);
    EXPECT_NE(mi.find("Mailing it with Form 5080 instead?:"), std::string::npos);
    // The three lines of the address print one under another in the value column.
    std::vector<double> ys;
    // The narrow x range keeps to the value column, so the same words printed elsewhere on the
    // page don't count.
    for (const auto& p : testing::placed_texts(check(one("mi_wh", "2026-03"))))
        if (p.x > 226.7 && p.x < 226.9 &&
            (p.text == "Michigan Department of Treasury" || p.text == "P.O. Box 30406" ||
             p.text == "Lansing, MI 48909-7906"))
            ys.push_back(p.y);
    // Guards the indexing below. Heights grow upward in a PDF, so a line printed beneath another
    // has the smaller y and the differences are a positive 14 points.
    ASSERT_GE(ys.size(), 3u);
    EXPECT_NEAR(ys[0] - ys[1], 14.0, 0.01);
    EXPECT_NEAR(ys[1] - ys[2], 14.0, 0.01);

    set("mi_filing_frequency", "annual");
    // With annual filing the obligation's key is the bare year, so the lookup itself would throw
    // if the new frequency had not taken hold.
    EXPECT_EQ(read(check(one("mi_wh", "2026"))).find("Mailing it with Form 5080"),
              std::string::npos);
}

} // namespace
} // namespace tw::taxpay
