// The tax payment file against the files worked out by hand: one IRS deposit record by record,
// a balanced file of four payments in four batches, the test modes, and every problem refused
// together in one sentence.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "output/ach/tax_validate.hpp"
#include "output/taxpay/tax_ach.hpp"
#include "support/golden.hpp"
#include "support/rows.hpp"
#include "support/temp_folder.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::taxpay {
namespace {

// Both Michigan columns are empty, so the Michigan id is taken from the EIN, and clearing the EIN
// in a test takes that away too.
db::Row maple(std::map<std::string, std::string> changed = {}) {
    return testing::text_row({{"name", "Maple Ridge Bakery LLC"},
                              {"ein", "12-3456789"},
                              {"mi_uia_acct", "1234567"},
                              {"taxpay_mi_taxpayer_id", ""},
                              {"mi_withholding_acct", ""}},
                             changed);
}

// The routing number passes the bank check-digit rule: 3 x (1+4+7) + 7 x (2+5+8) + (3+6+0) = 150,
// a multiple of 10. The account holds a dash and a space, which the file must leave out.
TaxBank lakeshore(bool balanced = false) {
    TaxBank b;
    b.nickname = "Taxes";
    b.bank_name = "Lakeshore Savings Bank";
    b.routing = "123456780";
    b.account = "4410-22 6789";
    b.acct_type = "checking";
    b.ach_company_id = "1123456789";
    b.ach_balanced = balanced;
    return b;
}

Obligation o941(double amount, double remaining, std::string key, std::string txp_end) {
    Obligation o;
    o.kind = "941";
    o.agency = "irs";
    o.period_key = std::move(key);
    // Read from the member, because `key` has already been moved from.
    o.period_label = o.period_key;
    // The first seven characters must be the year and month: 2026-03 gives 2026-03-01.
    o.period_start = o.period_key.substr(0, 7) + "-01";
    o.txp_end = std::move(txp_end);
    o.amount = amount;
    o.remaining = remaining;
    return o;
}

Obligation march_941() {
    Obligation o = o941(1234.56, 1234.56, "2026-03", "2026-03-01");
    // The parts come to 944.46 of the 1,234.56. The 290.10 left over is income tax, which is not
    // listed but must still appear in the TXP text.
    o.parts = {{"ss", 765.44}, {"medicare", 179.02}};
    o.period_label = "March 2026";
    return o;
}

Obligation other(std::string kind, std::string agency, std::string key, std::string txp_end,
                 double amount) {
    Obligation o;
    o.kind = std::move(kind);
    o.agency = std::move(agency);
    o.period_key = std::move(key);
    o.period_label = o.period_key;
    // Cut from txp_end because the key may be a quarter: 2026-03-31 gives 2026-03-01, even for
    // 2026-Q1. This has to come before the move on the next line, which may leave txp_end empty.
    o.period_start = txp_end.substr(0, 8) + "01";
    o.txp_end = std::move(txp_end);
    o.amount = amount;
    o.remaining = amount;
    return o;
}

// The build time is handed in, not read from the clock, so the built text can be compared byte for
// byte with a stored file.
const std::string NOW = "2026-04-08 09:15";

TEST(TaxAchFile, OneIrsDepositMatchesTheFileWorkedByHand) {
    const AchFile built =
        build_ach(maple(), lakeshore(), {{march_941(), "2026-04-15"}}, FACT_DEFAULTS, NOW);
    EXPECT_EQ(built.text, testing::read_file(TW_TEST_DATA_DIR "/ach/tax-941-deposit.ach"));
    const AchSummary& s = built.summary;
    EXPECT_EQ(s.entries, 1);
    // Six records hold data: file header, batch header, entry, addenda, batch control and file
    // control. Filler brings them to ten, one full block.
    EXPECT_EQ(s.records, 10);
    EXPECT_EQ(s.blocks, 1);
    EXPECT_DOUBLE_EQ(s.total_credit, 1234.56);
    EXPECT_DOUBLE_EQ(s.total_debit, 0.0);
    ASSERT_EQ(s.batches.size(), 1u);
    // Amounts are in cents without a point: 765.44 is 76544, 179.02 is 17902, and the third,
    // 29010, is what the parts leave of the total. The date is txp_end as 260301.
    EXPECT_EQ(s.batches[0].txp, "TXP*123456789*94105*260301*1*76544*2*17902*3*29010\\");
    EXPECT_EQ(s.batches[0].effective_date, "2026-04-15");
}

TEST(TaxAchFile, ABalancedFileOfFourPaymentsInFourBatches) {
    // Listed out of order, so the batch order checked below is the builder's own.
    const std::vector<AchItem> items = {
        {other("uia", "uia", "2026-Q1", "2026-03-31", 98.76), "2026-04-24"},
        {march_941(), "2026-04-15"},
        {other("mi_wh", "mi", "2026-03", "2026-03-31", 512.34), "2026-04-20"},
        {o941(2000.00, 1500.00, "2026-04", "2026-04-01"), "2026-05-15"},
    };
    const AchFile built = build_ach(maple(), lakeshore(true), items, FACT_DEFAULTS, NOW);
    // Kept as a golden file too, for the independent reader of the node tests.
    testing::expect_golden(built.text, TW_TEST_DATA_DIR "/ach/tax-four-batches-balanced.ach");
    const AchSummary& s = built.summary;
    EXPECT_EQ(s.entries, 8) << "four payments and four offsets";
    // One file header, four batches of five records (header, entry, addenda, offset, control) and
    // one file control make 22; eight filler records round that up to 30.
    EXPECT_EQ(s.records, 30);
    EXPECT_EQ(s.blocks, 3);
    // 98.76 + 1,234.56 + 512.34 + 1,500.00. The April deposit counts with what remains, not with
    // its full 2,000.00.
    EXPECT_DOUBLE_EQ(s.total_credit, 3345.66);
    EXPECT_DOUBLE_EQ(s.total_debit, 3345.66);
    std::vector<std::string> order;
    for (const auto& p : s.batches)
        order.push_back(p.agency + " " + p.effective_date);
    // Agency comes before date: the May 15 IRS batch stands ahead of Michigan's of April 20.
    EXPECT_EQ(order, (std::vector<std::string>{"irs 2026-04-15", "irs 2026-05-15", "mi 2026-04-20",
                                               "uia 2026-04-24"}));

    std::vector<std::string> lines;
    // Each record, the last included, must end in a newline, because the next one is looked for
    // just after it.
    for (std::size_t at = 0; at < built.text.size();) {
        const std::size_t end = built.text.find('\n', at);
        lines.push_back(built.text.substr(at, end - at));
        at = end + 1;
    }
    // Stops the test before the fixed indexes below could reach past the end.
    ASSERT_EQ(lines.size(), 30u);
    // Index 0 is the file header and the four batches fill 1 to 20, so the file control is at 21,
    // ahead of the filler.
    const std::string& file_control = lines[21];
    ASSERT_EQ(file_control[0], '9');
    EXPECT_EQ(file_control.substr(21, 10), "0070930860") << "the file hash";
    // Total debit, then total credit, in cents and filled with zeros: equal, because each payment
    // has its offset.
    EXPECT_EQ(file_control.substr(31, 12), "000000334566");
    EXPECT_EQ(file_control.substr(43, 12), "000000334566");
    int offsets = 0;
    for (const auto& l : lines) {
        if (l[0] == '5') {
            EXPECT_EQ(l.substr(1, 3), "200") << "balanced";
        }
        if (l[0] == '8') {
            EXPECT_EQ(l.substr(4, 6), "000003") << "entry, addenda and offset";
        }
        // 27 is the code of a debit to a checking account, which only the offsets use here.
        if (l[0] == '6' && l.substr(1, 2) == "27") {
            ++offsets;
            EXPECT_EQ(l[78], '0') << "no addenda after an offset";
            EXPECT_EQ(l.substr(12, 17), "4410226789       ") << "letters and digits only";
        }
    }
    EXPECT_EQ(offsets, 4);
    // The UIA batch takes the 10-digit EAN as its company identification.
    EXPECT_EQ(lines[16].substr(40, 10), "1234567000") << lines[16];
    // This is the fourth batch's header: with five records to a batch it stands at 1 + 3 x 5 = 16.
    // The description is filled with spaces to its ten characters.
    EXPECT_EQ(lines[16].substr(53, 10), "UIA TAX   ");
    // The part-paid April deposit carries the single amount.
    EXPECT_EQ(s.batches[1].txp, "TXP*123456789*94105*260401*94105*150000\\");
}

TEST(TaxAchFile, TestFilesCarryNothingAndNeverAnOffset) {
    Obligation paid = march_941();
    paid.period_key = "2026-02";
    paid.period_label = "February 2026";
    paid.remaining = 0.0; // nothing left: still fine for a test file
    for (const auto& [mode, code] :
         std::vector<std::pair<std::string, std::string>>{{"prenote", "23"}, {"zero", "24"}}) {
        // The account asks for a balanced file, yet a test file must come out with a single entry
        // and no offset.
        TaxBank b = lakeshore(true);
        b.account = ""; // not needed without an offset
        const AchFile built =
            build_ach(maple(), b, {{paid, "2026-04-15"}}, FACT_DEFAULTS, NOW, mode, 'C');
        EXPECT_EQ(built.summary.entries, 1) << mode;
        EXPECT_DOUBLE_EQ(built.summary.total_credit, 0.0);
        // The date is still March's, since only the key and label were changed above. The parts
        // are dropped too: a test file carries the single-amount form with 0.
        EXPECT_EQ(built.summary.batches[0].txp, "TXP*123456789*94105*260301*94105*0\\");
        // A record is 94 characters and a newline, so the second starts at 95; one more skips its
        // type digit and reaches the service class, where 220 means credits only.
        EXPECT_EQ(built.text.substr(94 + 1 + 1, 3), "220") << "not balanced";
        EXPECT_EQ(built.text.substr(33, 1), "C");
        // The third record is the entry: its transaction code follows the type digit, and its
        // ten-digit amount starts at 29.
        EXPECT_EQ(built.text.substr(2 * 95 + 1, 2), code);
        EXPECT_EQ(built.text.substr(2 * 95 + 29, 10), "0000000000");
    }
}

TEST(TaxAchFile, EveryProblemIsRefusedTogetherOnce) {
    // Gives the refusal's words, or "(built)" when nothing was refused. Only UserError is caught,
    // so any other exception fails the test.
    const auto refusal = [](const db::Row& company, const std::optional<TaxBank>& bank,
                            const std::vector<AchItem>& items,
                            const std::map<std::string, std::string>& f = FACT_DEFAULTS) {
        try {
            build_ach(company, bank, items, f, NOW);
        } catch (const UserError& e) {
            return std::string(e.what());
        }
        return std::string("(built)");
    };
    EXPECT_EQ(refusal(maple(), std::nullopt, {}), "Pick the tax bank account the money comes from "
                                                  "(Tax payments > Payment setup and tax bank "
                                                  "accounts). Tick at least one payment.");
    TaxBank bad = lakeshore(true);
    // Its check sum is 159, not a multiple of 10; the last digit would have to be 0.
    bad.routing = "123456789";
    bad.ach_company_id = "  ";
    // Missing matters here because the file is balanced and the offset needs an account to debit.
    bad.account = "";
    EXPECT_EQ(refusal(maple(), bad, {{march_941(), "2026-04-15"}}),
              "The tax bank account's routing number fails the check. Enter the ACH company ID "
              "your bank gave you for this account. The tax bank account's account number is "
              "missing or not valid (1 to 17 letters or digits).");
    // Two IRS payments of a company without an EIN say so once; a city payment and a paid one
    // have their own sentences.
    Obligation paid = march_941();
    // Another period, so this payment isn't also reported as a second March deposit.
    paid.period_key = "2026-02";
    paid.period_label = "February 2026";
    paid.remaining = 0.0;
    EXPECT_EQ(refusal(maple({{"ein", ""}}), lakeshore(),
                      {{march_941(), "2026-04-15"},
                       {other("city", "city_lansing", "2026-03", "2026-03-31", 10), "2026-04-15"},
                       {paid, "2026-04-15"}}),
              "Enter your 9-digit federal EIN in Company Setup. City income tax can't go in the "
              "ACH file: pay it online (Detroit: Michigan Treasury Online) or by check. Federal "
              "Form 941 deposit (social security, Medicare, federal income tax) February 2026 "
              "has nothing left to pay.");
    std::map<std::string, std::string> f = FACT_DEFAULTS;
    // The check sum is 7 x (6+3+0) + (1+6+1) = 71, so this number fails too.
    f["irs_ach_routing"] = "061036001";
    f["irs_ach_account"] = "";
    EXPECT_EQ(refusal(maple(), lakeshore(), {{march_941(), "2026-04-15"}}, f),
              "The IRS (federal) routing number in Agency details fails the check. The IRS "
              "(federal) account number in Agency details is missing or not valid.");
    TaxBank wide = lakeshore();
    wide.ach_immediate_origin = "12345678901";
    EXPECT_EQ(refusal(maple(), wide, {{march_941(), "2026-04-15"}}),
              "The tax bank account's immediate origin must be at most 10 characters.");
    // An unknown mode is a mistake of the calling code, not of the user, so it is a logic_error
    // and not a sentence to show.
    EXPECT_THROW(
        build_ach(maple(), lakeshore(), {{march_941(), "2026-04-15"}}, FACT_DEFAULTS, NOW, "test"),
        std::logic_error);

    // A payment listed twice, even with two dates, is never paid twice by one file.
    EXPECT_EQ(
        refusal(maple(), lakeshore(), {{march_941(), "2026-04-15"}, {march_941(), "2026-04-14"}}),
        "Federal Form 941 deposit (social security, Medicare, federal income tax) March "
        "2026 is ticked twice.");
    // A Michigan id in another alphabet would make the addenda longer than its record.
    EXPECT_EQ(refusal(maple({{"taxpay_mi_taxpayer_id", "TR\xc3\xa9"
                                                       "1234"}}),
                      lakeshore(),
                      {{other("mi_wh", "mi", "2026-03", "2026-03-31", 10), "2026-04-20"}}),
              "Michigan needs your 9-digit FEIN or Treasury account number (Tax payments > Payment "
              "setup and tax bank accounts). The TXP text of Michigan income tax withheld 2026-03 "
              "holds a character "
              "other than plain letters, digits and signs: check the tax ids in Company Setup.");
}

TEST(TaxAchFile, APaymentListedTwiceIsRefusedSoNoTaxIsPaidTwice) {
    const Obligation may = o941(200.00, 200.00, "2026-05", "2026-05-01");
    try {
        // The two March deposits are neither neighbours nor due on one date, so the repeat has to
        // be found by the payment itself.
        build_ach(maple(), lakeshore(),
                  {{march_941(), "2026-04-15"}, {may, "2026-06-15"}, {march_941(), "2026-04-16"}},
                  FACT_DEFAULTS, NOW);
        ADD_FAILURE() << "built";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Federal Form 941 deposit (social security, Medicare, federal "
                               "income tax) March 2026 is ticked twice.");
    }
    // The same period of another kind is another payment.
    Obligation futa = other("940", "irs", "2026-03", "2026-03-31", 42.00);
    EXPECT_NO_THROW(build_ach(maple(), lakeshore(),
                              {{march_941(), "2026-04-15"}, {futa, "2026-04-30"}}, FACT_DEFAULTS,
                              NOW));
}

TEST(TaxAchFile, AnAmountTooBigForItsFieldFailsTheReadBack) {
    // 100,000,000.00 is 10,000,000,000 cents, eleven digits for a field of ten. The checks made
    // before building let it through, and it is the reading back of the finished text that refuses
    // it.
    Obligation huge = o941(100000000.00, 100000000.00, "2026-03", "2026-03-01");
    try {
        build_ach(maple(), lakeshore(), {{huge, "2026-04-15"}}, FACT_DEFAULTS, NOW);
        ADD_FAILURE() << "built";
    } catch (const UserError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("The ACH file failed its self-check ("))
            << e.what();
    }
}

TEST(TaxAchFile, NamesAreWrittenInTheBanksLetters) {
    const AchFile built = build_ach(maple({{"name", "Café O'Brien & Sons, Inc."}}), lakeshore(),
                                    {{march_941(), "2026-04-15"}}, FACT_DEFAULTS, NOW);
    // Letters turn to capitals, while the accented letter and the apostrophe are dropped without a
    // space in their place. The batch header has room for 16 characters, so the name is cut after
    // SON; the file header's 23 just hold it whole.
    EXPECT_EQ(built.text.substr(95 + 4, 16), "CAF OBRIEN & SON");
    EXPECT_EQ(built.text.substr(63, 23), "CAF OBRIEN & SONS, INC.");
}

} // namespace
} // namespace tw::taxpay
