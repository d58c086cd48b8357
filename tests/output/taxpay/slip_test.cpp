// The words on paper for a tax payment: templates filled, period words, the Michigan taxpayer id,
// the 10-digit UIA number and the check instructions of each kind, with the official defaults.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "output/taxpay/slip.hpp"
#include "support/rows.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::taxpay {
namespace {

using Values = std::map<std::string, std::string>;

// A company row holding just these columns.
db::Row company(Values changed = {}) {
    // A column in `changed` replaces the default of the same name, so a test lists just what it is
    // about. The empty taxpay_mi_taxpayer_id leaves the EIN's digits as the Michigan id unless a
    // test sets one.
    return testing::text_row({{"ein", "12-3456789"},
                              {"mi_withholding_acct", "ME0012345"},
                              {"mi_uia_acct", "1234567"},
                              {"taxpay_mi_taxpayer_id", ""}},
                             changed);
}

Obligation obligation(std::string kind, std::string agency, std::string key, std::string start,
                      std::string label = "", bool with_return = false) {
    Obligation o;
    o.kind = std::move(kind);
    o.agency = std::move(agency);
    o.period_key = std::move(key);
    o.period_start = std::move(start);
    o.period_label = std::move(label);
    // The same date whatever the period, so a deadline sentence holding 2026-04-15 has quoted the
    // obligation's own date and not worked one out from the period. A test that needs another date
    // sets it afterwards.
    o.due_date = "2026-04-15";
    o.pay_with_return = with_return;
    return o;
}

TEST(TaxPaySlip, EanAndMichiganTaxpayerId) {
    // Signs are dropped before the digits are counted: 12-34567 has seven and gains three zeros,
    // ten digits stay as they are, and any other length, such as eight, comes back without
    // padding.
    for (const auto& [typed, want] :
         std::vector<std::pair<std::string, std::string>>{{"1234567", "1234567000"},
                                                          {"12-34567", "1234567000"},
                                                          {"1234567890", "1234567890"},
                                                          {"12345678", "12345678"},
                                                          {"", ""}})
        EXPECT_EQ(ean10(company({{"mi_uia_acct", typed}})), want) << typed;

    // A typed id wins over the EIN and is trimmed first.
    EXPECT_EQ(mi_taxpayer_id(company({{"taxpay_mi_taxpayer_id", "  TR0001234 "}})), "TR0001234");
    // Blanks and tabs count as nothing typed, so the id falls back to the digits of the EIN,
    // 12-3456789.
    EXPECT_EQ(mi_taxpayer_id(company({{"taxpay_mi_taxpayer_id", " \t "}})), "123456789");
    EXPECT_EQ(mi_taxpayer_id(company({{"ein", ""}})), "");
    // With neither, {mi_acct} falls back to the withholding account.
    EXPECT_EQ(fill("{mi_acct}", company({{"ein", ""}})), "ME0012345");
    // Letters and spaces go as well as the dash, so text after a number can't end up in an id.
    EXPECT_EQ(digits("12-3456789 x"), "123456789");
}

TEST(TaxPaySlip, PeriodWordsByKind) {
    struct Case {
        Obligation o;
        std::string want;
    };
    // The wording follows the kind first, then the shape of the key. Form 941 names the quarter
    // even for a key of one day or month: August is month 8, so the 3rd quarter. Michigan
    // withholding has three forms, for a quarter, a month and a bare year. Form 940 and city tax
    // give the year alone, whatever quarter or month the key holds.
    const std::vector<Case> cases = {
        {obligation("941", "irs", "2026-08-14", "2026-08-14"), "3rd Quarter 2026"},
        {obligation("941", "irs", "2026-08", "2026-08-01"), "3rd Quarter 2026"},
        {obligation("941", "irs", "2026-Q1", "2026-01-01"), "1st Quarter 2026"},
        {obligation("uia", "uia", "2026-Q4", "2026-10-01"), "Q4 2026"},
        {obligation("mi_wh", "mi", "2026-Q2", "2026-04-01"), "Q2 2026"},
        {obligation("mi_wh", "mi", "2026-11", "2026-11-01"), "11-2026"},
        {obligation("mi_wh", "mi", "2026", "2026-01-01"), "2026"},
        {obligation("940", "irs", "2026-Q2", "2026-04-01"), "2026"},
        {obligation("city", "city_lansing", "2026-03-lansing", "2026-03-01"), "2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(period_words(c.o), c.want) << c.o.kind << " " << c.o.period_key;
}

TEST(TaxPaySlip, OnlyTheEightNamesAreFilled) {
    const db::Row co = company();
    // The key is March's, yet {period} must give the quarter, as Form 941 is worded by quarter.
    const Obligation q1 = obligation("941", "irs", "2026-03", "2026-03-01");
    TaxBank bank;
    bank.ach_company_id = "1123456789";
    // A name is matched exactly, so capitals or inner spaces leave the text untouched, as do empty
    // or unclosed braces. {mi_taxpayer_id} is not one of the names, though a function is called
    // that; templates use {mi_acct}. In {{ein}} only the inner pair is a placeholder, and the
    // outer braces stay as text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{ein}|{ein9}|{uia_acct}|{ean10}", "12-3456789|123456789|1234567|1234567000"},
        {"{period} {year}", "1st Quarter 2026 2026"},
        {"{bank_company_id}", "1123456789"},
        {"{EIN}", "{EIN}"},
        {"{ ein }", "{ ein }"},
        {"{mi_taxpayer_id}", "{mi_taxpayer_id}"},
        {"{{ein}}", "{12-3456789}"},
        {"{}{ein", "{}{ein"},
        {"", ""},
    };
    for (const auto& [tmpl, want] : cases)
        EXPECT_EQ(fill(tmpl, co, &q1, &bank), want) << tmpl;
    // Without an obligation or an account their names give empty text.
    EXPECT_EQ(fill("[{period}][{year}][{bank_company_id}]", co), "[][][]");
    // Text put in is not scanned again.
    EXPECT_EQ(fill("{ein}", company({{"ein", "{year}"}}), &q1), "{year}");
}

TEST(TaxPaySlip, CheckInstructionsWithTheOfficialDefaults) {
    const auto& f = FACT_DEFAULTS;
    // With no withholding account, the id in the Michigan memos below can only come from the EIN.
    const db::Row co = company({{"mi_withholding_acct", ""}});

    const auto irs = check_instructions(co, obligation("941", "irs", "2026-03", "2026-03-01"), f);
    EXPECT_EQ(irs.payee, "United States Treasury");
    EXPECT_EQ(irs.memo, "12-3456789, Form 941, 1st Quarter 2026");
    EXPECT_EQ(irs.voucher, "Form 941-V (payment voucher), mailed with Form 941");
    EXPECT_EQ(irs.address, "Internal Revenue Service\nP.O. Box 932100\nLouisville, KY 40293-2100");
    // A deposit's date is its own; the return it is reported on is due the last day of April.
    EXPECT_EQ(irs.deadline, "This deposit is due 2026-04-15. Form 941 for 1st Quarter 2026 is due "
                            "2026-04-30: that date is the return's, not this deposit's.");
    // The slip is still filled in when a check isn't allowed: `allowed` and `warning` carry the
    // refusal beside the payee, memo and address.
    EXPECT_FALSE(irs.allowed);
    EXPECT_EQ(irs.warning, "Federal tax DEPOSITS must be made electronically (EFTPS, Direct Pay or "
                           "ACH credit). A check is only for an amount you may pay with the "
                           "return (under $2,500 for the quarter).");
    EXPECT_FALSE(irs.has_address_alt);
    // pay_with_return turns the same Form 941 slip around: the check is allowed, the warning is
    // gone, and the due date is the return's, so the sentence telling the two dates apart is
    // dropped.
    const auto with_return =
        check_instructions(co, obligation("941", "irs", "2026-Q1", "2026-01-01", "", true), f);
    EXPECT_TRUE(with_return.allowed);
    EXPECT_FALSE(with_return.warning);
    EXPECT_EQ(with_return.deadline, "Mail with Form 941 by its due date, 2026-04-15 (postmark).");
    // January's deposit of a monthly depositor: February 15, 2026 is a Sunday and the 16th
    // Presidents' Day, so the deposit is due Tuesday the 17th; the quarter's return stays April 30.
    Obligation january = obligation("941", "irs", "2026-01", "2026-01-01");
    january.due_date = "2026-02-17";
    EXPECT_EQ(check_instructions(co, january, f).deadline,
              "This deposit is due 2026-02-17. Form 941 for 1st Quarter 2026 is due 2026-04-30: "
              "that date is the return's, not this deposit's.");
    const auto futa = check_instructions(co, obligation("940", "irs", "2026-Q4", "2026-10-01"), f);
    // The obligation is the fourth quarter's, but the memo names only the year, because Form 940
    // covers a whole year.
    EXPECT_EQ(futa.memo, "12-3456789, Form 940, 2026");
    // Form 940 for 2026 is due January 31, 2027, a Sunday: Monday February 1.
    EXPECT_EQ(futa.deadline, "This deposit is due 2026-04-15. Form 940 for 2026 is due "
                             "2027-02-01: that date is the return's, not this deposit's.");
    // The fourth quarter's deposit before a Form 941 due on a Sunday: January 31, 2027.
    EXPECT_EQ(check_instructions(co, obligation("941", "irs", "2026-12", "2026-12-01"), f).deadline,
              "This deposit is due 2026-04-15. Form 941 for 4th Quarter 2026 is due 2027-02-01: "
              "that date is the return's, not this deposit's.");

    const auto mi = check_instructions(co, obligation("mi_wh", "mi", "2026-03", "2026-03-01"), f);
    EXPECT_EQ(mi.payee, "State of Michigan");
    EXPECT_EQ(mi.memo, "123456789 SUW Monthly/Quarterly 03-2026");
    EXPECT_EQ(mi.voucher,
              "Form 5094 (SUW payment voucher) - or send it with your Form 5080 return");
    EXPECT_TRUE(mi.has_address_alt);
    // ASSERT ends the test here if the optional is empty, before the next check dereferences it.
    ASSERT_TRUE(mi.address_alt);
    EXPECT_EQ(*mi.address_alt,
              "Michigan Department of Treasury\nP.O. Box 30324\nLansing, MI 48909-7824");
    EXPECT_EQ(mi.deadline, "Postmarked by 2026-04-15.");
    // A key that is a bare year selects the annual wording and Form 5081.
    const auto annual = check_instructions(co, obligation("mi_wh", "mi", "2026", "2026-01-01"), f);
    EXPECT_EQ(annual.memo, "123456789 SUW Annual 2026");
    EXPECT_EQ(annual.voucher, "Form 5081 annual return");
    // The flag and the address are separate: an annual payment keeps has_address_alt true while
    // address_alt itself is empty, so read the optional before using it.
    EXPECT_TRUE(annual.has_address_alt);
    EXPECT_FALSE(annual.address_alt);

    const auto uia = check_instructions(co, obligation("uia", "uia", "2026-Q1", "2026-01-01"), f);
    EXPECT_EQ(uia.payee, "Unemployment Insurance Agency");
    // The memo carries the seven-digit account as entered, not the ten-digit form that ean10
    // makes.
    EXPECT_EQ(uia.memo, "EAN 1234567, report payment, Q1 2026");
    // Receipt counts here, where the Michigan slip above goes by the postmark.
    EXPECT_EQ(uia.deadline, "UIA must RECEIVE it by 2026-04-15.");
    EXPECT_TRUE(uia.allowed);

    const auto gr = check_instructions(co,
                                       obligation("city", "city_grand_rapids", "2026-03",
                                                  "2026-03-01", "March 2026 - Grand Rapids"),
                                       f);
    EXPECT_EQ(gr.payee, "City of Grand Rapids");
    // The memo takes the obligation's label, since the period words of a city payment would give
    // only 2026.
    EXPECT_EQ(gr.memo, "City income tax withheld, March 2026 - Grand Rapids");
    EXPECT_EQ(gr.voucher, "The city's own withholding return or voucher");
    EXPECT_FALSE(gr.warning);
    // The kind is still city, but the agency mi makes this the Detroit slip, with the State as
    // payee, its own form and a warning. Unlike the federal deposit's, that warning comes with no
    // check of `allowed` here.
    const auto det = check_instructions(
        co, obligation("city", "mi", "2026-03", "2026-03-01", "March 2026 - Detroit"), f);
    EXPECT_EQ(det.payee, "State of Michigan - City of Detroit");
    EXPECT_EQ(det.voucher, "Form 5323 (City of Detroit monthly withholding return)");
    EXPECT_EQ(det.warning,
              "Detroit asks for electronic payment of monthly withholding (Form 5469).");
    EXPECT_EQ(det.deadline, "Due 2026-04-15.");
}

} // namespace
} // namespace tw::taxpay
