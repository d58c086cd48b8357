// The Forms 1099-NEC and W-2s kept as filed, read back box by box: each box that reads otherwise
// is named with whom it concerns, as filed and now; TINs and SSNs only masked; nothing is said
// when every box reads alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/made_forms_boxes.hpp"

namespace {

using namespace tw;
using Lines = std::vector<std::string>;

// The payer (EIN 38-1234567, box 6 "381234567") and Pat Plumber (SSN 123-45-6789), box 1
// 2,500.00, nothing withheld, at 9 Elm St, Okemos, MI 48864.
madeforms::NecRecipient pat() {
    return {"Pat Plumber", "",   "SSN",   "123456789", "9 Elm St",
            "Okemos",      "MI", "48864", "2500.00",   "0.00"};
}

std::string nec_sheet(const std::vector<madeforms::NecRecipient>& people,
                      const std::string& payer = "381234567") {
    std::string out = madeforms::nec_payer_line(payer, "381234567") + "\n";
    for (const auto& p : people)
        out += madeforms::nec_line(p) + "\n";
    return out;
}

TEST(MadeFormsBoxes, AFormsOneThousandNecReadsBackAsItWasKept) {
    const auto read = madeforms::read_nec(nec_sheet({pat()}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->payer_tin, "381234567");
    ASSERT_EQ(read->recipients.size(), 1u);
    EXPECT_EQ(madeforms::nec_line(read->recipients[0]), madeforms::nec_line(pat()));
    const auto drawn = madeforms::drawn(read->recipients[0]);
    EXPECT_EQ(drawn.entry.nec, 2500.0);
    EXPECT_EQ(drawn.entry.c.masked_tin, "***-**-6789");
    EXPECT_EQ(drawn.record.tin, "123456789");
    EXPECT_FALSE(madeforms::read_nec("not a form"));
}

TEST(MadeFormsBoxes, EachBoxOfAFormsOneThousandNecThatDiffersIsNamedByWhom) {
    const auto with = [](auto change) {
        auto p = pat();
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        std::string now;
        Lines said;
    };
    const std::vector<Case> cases = {
        {"as filed", nec_sheet({pat()}), {}},
        // 2,500.00 + 300.00 paid on 06/02 = 2,800.00.
        {"a payment of 300.00",
         nec_sheet({with([](auto& p) { p.nec = "2800.00"; })}),
         {"Pat Plumber, box 1 (nonemployee compensation): 2,500.00 filed, 2,800.00 now"}},
        {"a new address",
         nec_sheet({with([](auto& p) { p.address = "12 Oak Ave"; })}),
         {"Pat Plumber, address: 9 Elm St, Okemos, MI 48864 filed, 12 Oak Ave, Okemos, MI 48864 "
          "now"}},
        {"a new name: the same TIN",
         nec_sheet({with([](auto& p) { p.name = "Pat Plumbing"; })}),
         {"Pat Plumber, name: Pat Plumber filed, Pat Plumbing now"}},
        {"a new TIN: said masked",
         nec_sheet({with([](auto& p) { p.tin = "987654321"; })}),
         {"Pat Plumber, TIN: XXX-XX-6789 filed, XXX-XX-4321 now"}},
        {"Pat due no form now, Sam Smith due one",
         nec_sheet({with([](auto& p) {
             p.name = "Sam Smith";
             p.tin = "111223333";
             p.nec = "2100.00";
         })}),
         {"Pat Plumber: a form filed (box 1 2,500.00), none due now",
          "Sam Smith: none filed, a form due now (box 1 2,100.00)"}},
        {"withheld 120.50",
         nec_sheet({with([](auto& p) { p.fw = "120.50"; })}),
         {"Pat Plumber, box 4 (federal income tax withheld): 0.00 filed, 120.50 now"}},
        {"the payer's EIN",
         nec_sheet({pat()}, "381234568"),
         {"the payer's TIN: 38-1234567 filed, 38-1234568 now"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(madeforms::box_differences("1099", nec_sheet({pat()}), c.now), c.said);
    }
}

// Acme (EIN 38-1234567) and Ann Able (SSN 123-45-6789): box 1 4,000.00, box 2 300.00, social
// security wages 4,000.00 and tax 248.00 (6.2%), Medicare 4,000.00 and 58.00 (1.45%), box 12 D
// 100.00, box 13 ticked, Michigan wages 4,000.00 and tax 170.00 (4.25%), Lansing 4,000.00 and
// 40.00 (1%).
std::string w2_sheet(const std::string& box1 = "4000.00", const std::string& address = "12 Elm St",
                     const std::string& company = "Acme") {
    return "381234567|" + company +
           "||1 Main St|Lansing|MI|48933|381234567|kind:R\n"
           "123456789|Ann||Able||" +
           address + "|Lansing|MI|48933|0.00," + box1 +
           ",300.00,4000.00,248.00,4000.00,58.00,0.00,0.00,0.00,0.00,0.00,|12:D=100.00;|TT:0.00|"
           "13:1|14:|MI:381234567:4000.00:170.00|,|LANSING:4000.00:40.00;\n";
}

TEST(MadeFormsBoxes, EachBoxOfAW2ThatDiffersIsNamedByWhom) {
    struct Case {
        const char* what;
        std::string now;
        Lines said;
    };
    const std::vector<Case> cases = {
        {"as filed", w2_sheet(), {}},
        // The 01/23 payroll of 2,000.00 voided: 4,000.00 - 2,000.00.
        {"box 1 after a void",
         w2_sheet("2000.00"),
         {"Ann Able, box 1 (wages, tips, other compensation): 4,000.00 filed, 2,000.00 now"}},
        {"a new address",
         w2_sheet("4000.00", "9 Oak Ave"),
         {"Ann Able, address: 12 Elm St, Lansing, MI 48933 filed, 9 Oak Ave, Lansing, MI 48933 "
          "now"}},
        {"the employer's name, box c",
         w2_sheet("4000.00", "12 Elm St", "Acme Tools"),
         {"box c (employer's name and address): Acme, 1 Main St, Lansing, MI 48933 filed, Acme "
          "Tools, 1 Main St, Lansing, MI 48933 now"}},
        {"Ann gets none",
         "381234567|Acme||1 Main St|Lansing|MI|48933|381234567|kind:R\n",
         {"Ann Able: a W-2 filed, none now"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* form : {"w2", "miw2", "city5321", "city_annual"})
            EXPECT_EQ(madeforms::box_differences(form, w2_sheet(), c.now), c.said) << form;
    }
    // A return kept as a worksheet is no form of boxes.
    EXPECT_TRUE(madeforms::box_differences("941", w2_sheet(), w2_sheet("1.00")).empty());
}

// People whose SSN was never typed are told apart by name, each met once: Bo is never said to
// have lost the W-2 filed because Ann has no SSN either, and an SSN typed since is named as the
// box it changes.
TEST(MadeFormsBoxes, W2sOfPeopleWithoutAnSsnAreMetByName) {
    const auto person = [](const std::string& first, const std::string& last,
                           const std::string& box1) {
        return "|" + first + "||" + last + "||12 Elm St|Lansing|MI|48933|0.00," + box1 +
               ",0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,|12:|TT:0.00|13:0|14:|"
               "MI:381234567:0.00:0.00|,|\n";
    };
    const std::string employer = "381234567|Acme||1 Main St|Lansing|MI|48933|381234567|kind:R\n";
    const std::string filed =
        employer + person("Ann", "Able", "1000.00") + person("Bo", "Baker", "2000.00");
    struct Case {
        const char* what;
        std::string now;
        Lines said;
    };
    const std::vector<Case> cases = {
        {"as filed", filed, {}},
        {"in another order",
         employer + person("Bo", "Baker", "2000.00") + person("Ann", "Able", "1000.00"),
         {}},
        // Bo's 01/23 check of 500.00 voided: 2,000.00 - 500.00.
        {"Bo's box 1 after a void",
         employer + person("Ann", "Able", "1000.00") + person("Bo", "Baker", "1500.00"),
         {"Bo Baker, box 1 (wages, tips, other compensation): 2,000.00 filed, 1,500.00 now"}},
        {"Bo's SSN typed since",
         employer + person("Ann", "Able", "1000.00") + "987654321" +
             person("Bo", "Baker", "2000.00"),
         {"Bo Baker, SSN: none filed, XXX-XX-4321 now"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(madeforms::box_differences("w2", filed, c.now), c.said);
    }
}

} // namespace
