// The file check on the bakery's golden file: it passes whole, and one byte changed in a field
// of each kind is found, with SSA's boundaries of the wage base, the yearly maximum and 6.2%.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/w2/efw2/efw2.hpp"
#include "support/golden.hpp"

namespace tw::w2forms {
namespace {

using Problems = std::vector<std::string>;

std::string golden() {
    return testing::slurp(TW_TEST_DATA_DIR "/efw2/lakeside-2026.txt");
}

// The file with `text` over record `rec` (1-based) from position `pos` (1-based).
std::string edited(int rec, int pos, const std::string& text) {
    std::string f = golden();
    f.replace(static_cast<std::size_t>((rec - 1) * 514 + pos - 1), text.size(), text);
    return f;
}

// RW of B (record 4) with its social security amounts, and the RT totals kept equal.
std::string with_ss(long long wages, long long tax, long long tips) {
    const auto digits = [](long long v, std::size_t w) {
        std::string s = std::to_string(v);
        return std::string(w - s.size(), '0') + s;
    };
    std::string f = edited(4, 210, digits(wages, 11));
    f.replace(3 * 514 + 220, 11, digits(tax, 11));
    f.replace(3 * 514 + 253, 11, digits(tips, 11));
    f.replace(3 * 514 + 231, 11, digits(wages + tips, 11)); // Medicare wages and tips
    // totals: A's figures plus B's
    f.replace(4 * 514 + 39, 15, digits(18450000 + wages, 15));
    f.replace(4 * 514 + 54, 15, digits(1143900 + tax, 15));
    f.replace(4 * 514 + 99, 15, digits(tips, 15));
    f.replace(4 * 514 + 69, 15, digits(21000000 + wages + tips, 15));
    return f;
}

TEST(Efw2Validate, TheGoldenFilePassesAndEachKindOfEditIsFound) {
    ASSERT_EQ(golden().size(), 6u * 514u);
    EXPECT_EQ(validate(golden(), 2026, 184500.0), Problems{});
    struct Case {
        int rec, pos;
        const char* text;
        Problems want;
    };
    const Case cases[] = {
        // a blank, an amount, a count, an identifier, the frame
        {1,
         25,
         "X",
         {"Record 1 (RA) 24-28 is a Blank field (reserved for SSA) and must be spaces."}},
        {3,
         190,
         " ",
         {"Record 3 (RW) 188-198 (wages, tips, other comp.) must be digits, zero-filled when "
          "there is no amount."}},
        {5,
         9,
         "A",
         {"Record 5 (RT) 3-9 (RW count) must be digits, zero-filled when there is no "
          "amount."}},
        {6, 16, "3", {"RF: number of RW records does not match."}},
        {5, 9, "3", {"RT: number of RW records does not match."}},
        {4, 1, "RX", {"Record 4 has an unknown identifier 'RX'."}},
        // the text fields of RA, RE and RW
        {1, 3, "A", {"RA: submitter EIN must be 9 digits."}},
        {1, 15, " ", {"RA: BSO User ID is required (8 characters)."}},
        {1, 36, "97", {"RA: software code must be 98 or 99."}},
        {1, 36, "99", {"RA: software code 99 needs a 4-digit software vendor code."}},
        {1, 500, " ", {"RA: preparer code must be A, L, S, P or O."}},
        {1, 430, " ", {"RA: contact phone must be 10 digits and the extension digits only."}},
        {1, 440, "x", {"RA: contact phone must be 10 digits and the extension digits only."}},
        {1, 449, " ", {"RA: The contact email 'pat lakesidebakery.com' has a space in it."}},
        {2, 3, "2025", {"RE: tax year is 2025, expected 2026."}},
        {2, 9, "-", {"RE: employer EIN must be 9 digits."}},
        {2, 174, "X", {"RE: kind of employer must be F, S, T, Y or N."}},
        {2, 219, "Z", {"RE: employment code is not valid."}},
        {2, 219, " ", {}},
        {3, 3, "9", {"Record 3: SSN XXXXX5678 is not valid (blank SSNs are not allowed)."}},
        {3, 3, "         ", {"Record 3: SSN XXXXX     is not valid (blank SSNs are not allowed)."}},
        {3, 12, "     ", {"Record 3: employee first and last name are required."}},
        {3, 13, "4", {"Record 3: names may hold only letters, spaces, hyphens and apostrophes."}},
        {3, 488, "2", {"Record 3: statutory / retirement / sick-pay indicators must be 0 or 1."}},
        {3,
         490,
         "999",
         {"Record 3: Tipped occupation code '999' is not on Treasury's list: use three digits "
          "from 101-110, 201-211, 301-304, 401-409, 501-510, 601-611, 701-706 or 801-810 (e.g. "
          "102 for wait staff), or 000 for tips received in an occupation that is not on the "
          "list."}},
        {3,
         493,
         "102",
         {"Record 3: Tipped occupation code 2 needs a code 1: type the main occupation code in "
          "code 1."}},
        // an amount changed without its total
        {3, 198, "1", {"RT: total wages does not equal the sum of the RW records."}},
        // Medicare tax without Medicare wages (the totals kept)
        {4,
         232,
         "00000000000",
         {"Record 4: Medicare wages and tips are less than social security wages plus tips.",
          "Record 4: Medicare tax needs Medicare wages and tips.",
          "RT: total med_wages does not equal the sum of the RW records."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rec) + ":" + std::to_string(c.pos) + " " + c.text);
        EXPECT_EQ(validate(edited(c.rec, c.pos, c.text), 2026, 184500.0), c.want);
    }
    // A record of another kind in the place of B's: its order, then its own fields, are found.
    EXPECT_EQ(validate(edited(4, 1, "RT")).front(),
              "Records are out of order (need RA, RE, RW [RO], RT [RU], RF): RA RE RW RT RT RF");
    const Problems ro = validate(edited(4, 1, "RO"));
    ASSERT_GE(ro.size(), 2u);
    EXPECT_EQ(ro[0], "An RU total record is required when there are RO records.");
    EXPECT_EQ(ro[1], "Record 4 (RO) 3-11 is a Blank field (reserved for SSA) and must be spaces.");
}

// The fields a year's layout doesn't use: tipped occupation codes before 2026, and the combined
// uncollected tax on tips of code A and B, which 2026 splits.
TEST(Efw2Validate, FieldsOfAnotherYearsLayoutAreFound) {
    const auto has = [](const Problems& ps, const std::string& want) {
        for (const auto& p : ps)
            if (p == want)
                return true;
        return false;
    };
    std::string y2025 = testing::slurp(TW_TEST_DATA_DIR "/efw2/lakeside-2025.txt");
    ASSERT_EQ(validate(y2025, 2025), Problems{});
    y2025.replace(2 * 514 + 489, 3, "102");
    EXPECT_TRUE(has(validate(y2025, 2025),
                    "Record 3: occupation codes (RW 490-495) are valid only from 2026."));

    std::string ot = testing::slurp(TW_TEST_DATA_DIR "/efw2/lakeside-2026-overtime.txt");
    ASSERT_EQ(ot.substr(4 * 514, 2), "RO");
    ASSERT_EQ(validate(ot, 2026, 184500.0), Problems{});
    ot.replace(4 * 514 + 22, 11, "00000000001");
    EXPECT_TRUE(has(validate(ot, 2026, 184500.0),
                    "Record 5 (RO): 23-33 is not used for tax year 2026 and must be zeros."));
}

TEST(Efw2Validate, TheFrameIsCheckedFirst) {
    EXPECT_EQ(validate(golden() + "\r\n"), (Problems{"Record 7 () is 0 characters, not 512.",
                                                     "Record 7 has an unknown identifier ''."}));
    std::string bare = golden();
    for (std::size_t at = bare.find("\r\n"); at != std::string::npos; at = bare.find("\r\n", at))
        bare.erase(at, 1);
    EXPECT_EQ(validate(bare), (Problems{"Every record must end with CR LF.",
                                        "Record 1 (RA) is 3078 characters, not 512."}));
    std::string last = golden();
    last.erase(last.size() - 2);
    EXPECT_EQ(validate(last), Problems{});
    // SSA counts bytes: a character beyond ASCII makes a record of 512 characters too long.
    std::string accent = golden();
    accent.replace(2 * 514 + 19, 1, "\u00C9");
    EXPECT_EQ(validate(accent),
              Problems{"Record 3 (RW) holds a character that is not plain ASCII."});
}

TEST(Efw2Validate, SsasBoundariesToTheCent) {
    // wages + tips at the base pass, a cent over draws the wage base
    EXPECT_EQ(validate(with_ss(17450000, 1081900, 1000000), 2026, 184500.0), Problems{});
    EXPECT_EQ(validate(with_ss(17450001, 1081900, 1000000), 2026, 184500.0),
              Problems{"Record 4: social security wages + tips are over the 184500 wage base."});
    // the yearly maximum of the tax, 1,143,900 cents
    EXPECT_EQ(validate(with_ss(18450000, 1143900, 0), 2026, 184500.0), Problems{});
    EXPECT_EQ(validate(with_ss(18450000, 1143901, 0), 2026, 184500.0),
              Problems{"Record 4: social security tax is over the yearly maximum."});
    // 6.2% of 1,000,000 cents and a dollar: 62,100 passes, 62,101 draws the rate
    EXPECT_EQ(validate(with_ss(1000000, 62100, 0)), Problems{});
    EXPECT_EQ(validate(with_ss(1000000, 62101, 0)),
              Problems{"Record 4: social security tax is more than 6.2% of social security wages "
                       "and tips."});
    EXPECT_EQ(validate(with_ss(0, 100, 0)),
              (Problems{"Record 4: social security tax needs social security wages or tips.",
                        "Record 4: Medicare tax needs Medicare wages and tips."}));
    // Medicare wages one cent below social security wages
    std::string f = golden();
    f.replace(3 * 514 + 231, 11, "00005079999");
    f.replace(4 * 514 + 69, 15, "000000026079999");
    EXPECT_EQ(validate(f),
              Problems{"Record 4: Medicare wages and tips are less than social security wages "
                       "plus tips."});
    // no base given or zero: no wage-base check
    EXPECT_EQ(validate(with_ss(17450001, 1081900, 1000000), 2026, 0.0), Problems{});
    EXPECT_EQ(validate(with_ss(17450001, 1081900, 1000000)), Problems{});
}

TEST(Efw2Validate, EmptyTextIsOneProblem) {
    EXPECT_EQ(validate(""),
              Problems{"Records are out of order (need RA, RE, RW [RO], RT [RU], RF): "});
}

} // namespace
} // namespace tw::w2forms
