// The TXP text, receiving bank data, identification number and missing identifiers of a tax
// payment, against the worked texts with the official agency details.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "output/taxpay/txp.hpp"
#include "support/rows.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::taxpay {
namespace {

using Values = std::map<std::string, std::string>;

// Gives a company whose identifiers are all usable; a test passes only the columns it wants to
// differ. The Michigan account number starts blank, so the Michigan texts below carry the digits
// of the EIN, 123456789.
db::Row company(Values changed = {}) {
    return testing::text_row(
        {{"ein", "12-3456789"}, {"mi_uia_acct", "1234567"}, {"taxpay_mi_taxpayer_id", ""}},
        changed);
}

// The split into parts and the agency name stay at their defaults, and tests that need them set
// them afterwards. `remaining` below `amount` stands for a deposit already partly paid. `txp_end`
// is the date that reaches the text as YYMMDD: 2026-03-01 becomes 260301.
Obligation pay(std::string kind, std::string agency, std::string key, std::string txp_end,
               double amount, double remaining) {
    Obligation o;
    o.kind = std::move(kind);
    o.agency = std::move(agency);
    o.period_key = std::move(key);
    o.txp_end = std::move(txp_end);
    o.amount = amount;
    o.remaining = remaining;
    return o;
}

TEST(TaxPayTxp, TheWorkedTexts) {
    const auto& f = FACT_DEFAULTS;
    const db::Row co = company();
    Obligation q1 = pay("941", "irs", "2026-03", "2026-03-01", 1234.56, 1234.56);
    // The parts add up to the full amount, 765.44 + 179.02 + 290.10 = 1234.56, and appear in the
    // text as cents without padding.
    q1.parts = {{"ss", 765.44}, {"medicare", 179.02}, {"fit", 290.10}};
    // With 734.56 left of 1234.56 the split no longer matches what is being paid, so one total of
    // 73456 is expected, with the tax code repeated as its type.
    Obligation part_paid = q1;
    part_paid.remaining = 734.56;
    Obligation zero = q1;
    zero.remaining = 0.0;
    // Unlike `zero`, nothing was paid here because nothing was due: amount and remaining are
    // equal, so the three-amount form stays, each amount 0, even with no parts set.
    Obligation all_zero = pay("941", "irs", "2026-03", "2026-03-01", 0.0, 0.0);
    // A correction made social security negative: the amounts carry no sign, so one total.
    Obligation corrected = pay("941", "irs", "2026-03", "2026-03-01", 420.00, 420.00);
    corrected.parts = {{"ss", -100.00}, {"medicare", 20.00}, {"fitw", 500.00}};
    // Federal amounts are plain cents, while Michigan and UIA amounts are zero-padded to ten
    // digits: 512.34 becomes 0000051234. The seven-digit UIA number is filled to ten with zeros on
    // the right. A city payment has no TXP text at all. The doubled backslash in each literal is a
    // single closing character.
    const std::vector<std::pair<Obligation, std::string>> cases = {
        {q1, "TXP*123456789*94105*260301*1*76544*2*17902*3*29010\\"},
        {part_paid, "TXP*123456789*94105*260301*94105*73456\\"},
        {zero, "TXP*123456789*94105*260301*94105*0\\"},
        {all_zero, "TXP*123456789*94105*260301*1*0*2*0*3*0\\"},
        {corrected, "TXP*123456789*94105*260301*94105*42000\\"},
        {pay("940", "irs", "2026", "2026-12-01", 420.00, 420.00),
         "TXP*123456789*09405*261201*09405*42000\\"},
        {pay("mi_wh", "mi", "2026-03", "2026-03-31", 512.34, 512.34),
         "TXP*123456789*01100*260331*T*0000051234\\"},
        {pay("mi_wh", "mi", "2026-03", "2026-03-31", 512.34, 0.0),
         "TXP*123456789*01100*260331*T*0000000000\\"},
        {pay("uia", "uia", "2026-Q1", "2026-03-31", 98.76, 98.76),
         "TXP*1234567000*13000*260331*0000009876\\"},
        {pay("city", "city_lansing", "2026-03", "2026-03-31", 50.0, 50.0), ""},
    };
    for (const auto& [o, want] : cases)
        EXPECT_EQ(txp(co, o, f), want) << o.kind << " " << o.remaining;
}

TEST(TaxPayTxp, TheThreeAmountsAlwaysAddUpToTheDeposit) {
    // 0.005 dollars each round away from each other: the income tax takes the difference.
    Obligation o = pay("941", "irs", "2026-06", "2026-06-01", 100.01, 100.01);
    // No income tax part is given, so it has to come from the remainder. If both halves round up,
    // 3334 + 3335 leaves 3332; if both round down, 3333 + 3334 leaves 3334. Either way the sum is
    // 10001 cents.
    o.parts = {{"ss", 33.335}, {"medicare", 33.345}};
    const std::string t = txp(company(), o, FACT_DEFAULTS);
    // 33.335 and 33.345 are not exact in binary; whatever they round to, the three add up.
    const auto a = t.find("*1*"), b = t.find("*2*"), c = t.find("*3*");
    // An assertion that ends the test, because the offsets below are computed from this position.
    ASSERT_NE(c, std::string::npos) << t;
    const long ss = std::stol(t.substr(a + 3, b - a - 3));
    const long med = std::stol(t.substr(b + 3, c - b - 3));
    // Four characters are taken off: three for the "*3*" marker and one for the closing backslash.
    const long fit = std::stol(t.substr(c + 3, t.size() - c - 4));
    EXPECT_EQ(ss + med + fit, 10001) << t;
}

TEST(TaxPayTxp, MichiganAnnualPeriodsUseTheAnnualCode) {
    // A copy, so the changed code stays within this test and the shared defaults are untouched.
    Values f = FACT_DEFAULTS;
    f["mi_annual_tax_type"] = "01999";
    const db::Row co = company();
    // The key is a bare year here and gets the annual code; the quarter key 2026-Q1 below keeps
    // 01100 although the same facts are passed.
    EXPECT_EQ(txp(co, pay("mi_wh", "mi", "2026", "2026-12-31", 1, 1), f),
              "TXP*123456789*01999*261231*T*0000000100\\");
    EXPECT_EQ(txp(co, pay("mi_wh", "mi", "2026-Q1", "2026-03-31", 1, 1), f),
              "TXP*123456789*01100*260331*T*0000000100\\");
}

TEST(TaxPayTxp, TheDetailsNoOfficialCopyConfirmsAreTheUsersToChange) {
    Values f = FACT_DEFAULTS;
    f["irs_single_amount_type"] = "1";
    // The layout's literal T reaches the text as written, while the names in braces are replaced
    // by the payment's values.
    f["uia_txp_layout"] = "TXP*{ean10}*{tax_type}*{date}*T*{amount}\\";
    f["uia_tax_type"] = "13001";
    const db::Row co = company();
    Obligation part_paid = pay("941", "irs", "2026-03", "2026-03-01", 1234.56, 734.56);
    // Income tax is left out on purpose: the unpaid case still expects 29010, which is 1234.56
    // less 765.44 and 179.02.
    part_paid.parts = {{"ss", 765.44}, {"medicare", 179.02}};
    Obligation unpaid = part_paid;
    unpaid.remaining = unpaid.amount;
    const std::vector<std::pair<Obligation, std::string>> cases = {
        {part_paid, "TXP*123456789*94105*260301*1*73456\\"},
        // Nothing paid: the three amounts, whatever the single form's type.
        {unpaid, "TXP*123456789*94105*260301*1*76544*2*17902*3*29010\\"},
        {pay("940", "irs", "2026", "2026-12-01", 420.00, 420.00),
         "TXP*123456789*09405*261201*1*42000\\"},
        {pay("uia", "uia", "2026-Q1", "2026-03-31", 98.76, 98.76),
         "TXP*1234567000*13001*260331*T*0000009876\\"},
    };
    for (const auto& [o, want] : cases)
        EXPECT_EQ(txp(co, o, f), want) << o.kind << " " << o.remaining;
}

// The agency alone does not settle the destination: `mi_wh` and `city` both use agency "mi", yet
// only the first gets account details.
TEST(TaxPayTxp, DestinationsAndIdentificationNumbers) {
    const auto& f = FACT_DEFAULTS;
    EXPECT_EQ(destination(pay("941", "irs", "", "2026-03-01", 1, 1), f),
              (Destination{"061036000", "23401009", "IRS", "IRS (federal)"}));
    EXPECT_EQ(destination(pay("mi_wh", "mi", "", "2026-03-31", 1, 1), f),
              (Destination{"072000326", "754037133", "MICHIGAN TREASURY",
                           "Michigan Treasury (withholding)"}));
    EXPECT_EQ(
        destination(pay("uia", "uia", "", "2026-03-31", 1, 1), f),
        (Destination{"021409169", "270766842", "MICHIGAN UIA", "Michigan UIA (unemployment)"}));
    // Detroit's city tax goes to Treasury, but never by an ACH credit.
    EXPECT_EQ(destination(pay("city", "mi", "", "2026-03-31", 1, 1), f),
              (Destination{"", "", "", "Michigan Treasury (withholding)"}));
    // Without an agency name the agency code is shown in its place; once a name is set, it wins.
    Obligation lansing = pay("city", "city_lansing", "", "2026-03-31", 1, 1);
    EXPECT_EQ(destination(lansing, f).agency_name, "city_lansing");
    lansing.agency_name = "City of Lansing";
    EXPECT_EQ(destination(lansing, f), (Destination{"", "", "", "City of Lansing"}));

    // The hyphen is dropped before the number is filled to ten digits: 12-34567 gives 1234567,
    // then 1234567000.
    const db::Row co = company({{"mi_uia_acct", "12-34567"}});
    EXPECT_EQ(ident_number(co, pay("941", "irs", "", "", 0, 0)), "123456789");
    EXPECT_EQ(ident_number(co, pay("mi_wh", "mi", "", "", 0, 0)), "123456789");
    EXPECT_EQ(ident_number(co, pay("uia", "uia", "", "", 0, 0)), "1234567000");
}

TEST(TaxPayTxp, MissingIdentifiersAreNamed) {
    const std::string EIN = "Enter your 9-digit federal EIN in Company Setup.";
    const std::string MI = "Michigan needs your 9-digit FEIN or Treasury account number (Tax "
                           "payments > Payment setup and tax bank accounts).";
    const std::string UIA =
        "Enter your 7-digit UIA employer account number (EAN) in Company Setup.";
    // `company` holds only the columns that differ from the usable defaults, and an empty `want`
    // means the payment passes.
    struct Case {
        Values company;
        const char* agency;
        std::vector<std::string> want;
    };
    // Michigan falls back on the EIN only while its own number is blank, so a blank EIN there
    // brings the Michigan message, not the federal one. Its own number is taken strictly: lower
    // case, an inner space, a prefix without digits or a hyphenated FEIN is refused. UIA accepts
    // seven digits, hyphenated or not, or ten, but not eight.
    const std::vector<Case> cases = {
        {{}, "irs", {}},
        {{{"ein", "12-345678"}}, "irs", {EIN}},
        {{{"ein", ""}}, "irs", {EIN}},
        {{}, "mi", {}},
        {{{"taxpay_mi_taxpayer_id", "ME1234567"}}, "mi", {}},
        {{{"taxpay_mi_taxpayer_id", "TR-12345"}}, "mi", {}},
        {{{"taxpay_mi_taxpayer_id", "me1234567"}}, "mi", {MI}},
        {{{"taxpay_mi_taxpayer_id", "12-3456789"}}, "mi", {MI}},
        {{{"taxpay_mi_taxpayer_id", "ME12345678"}}, "mi", {MI}},
        {{{"taxpay_mi_taxpayer_id", "ME"}}, "mi", {MI}},
        {{{"taxpay_mi_taxpayer_id", "ME12 34"}}, "mi", {MI}},
        {{{"ein", ""}}, "mi", {MI}},
        {{{"mi_uia_acct", "12-34567"}}, "uia", {}},
        {{{"mi_uia_acct", "1234567890"}}, "uia", {}},
        {{{"mi_uia_acct", "12345678"}}, "uia", {UIA}},
        {{{"ein", ""}, {"mi_uia_acct", ""}}, "city_lansing", {}},
    };
    for (const auto& c : cases) {
        // The agency is wrapped in a string because comparing two `const char*` with == would
        // compare addresses, not text.
        const std::string kind = std::string(c.agency) == "mi"    ? "mi_wh"
                                 : std::string(c.agency) == "irs" ? "941"
                                 : std::string(c.agency) == "uia" ? "uia"
                                                                  : "city";
        // The check for an empty map must stay: with no changed columns, `begin()` has no element
        // to read.
        EXPECT_EQ(validate_payment(company(c.company), pay(kind, c.agency, "", "", 0, 0)), c.want)
            << c.agency << " " << (c.company.empty() ? "" : c.company.begin()->second);
    }
}

} // namespace
} // namespace tw::taxpay
