// The forms of value SSA's fields take, the contact and PIN checks, and the layout tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "output/w2/efw2/efw2.hpp"

namespace tw::w2forms {
namespace {

// txt() returns exactly `width` characters: shorter text is padded with spaces on the right,
// longer text is cut, so "ABC DEF" at width 4 gives "ABC ". Its third argument turns on the
// narrower rules for names.
TEST(Efw2Text, FieldsArePlainCapitalsOfTheCharactersSsaTakes) {
    struct Case {
        const char* in;
        std::size_t width;
        bool name;
        const char* out;
    };
    const Case cases[] = {
        {"", 5, false, "     "},
        {"Smith & Sons (Detroit) LLC", 30, false, "SMITH & SONS DETROIT LLC      "},
        {"2\u00BD St", 10, false, "2 1/2 ST  "},
        {"A\tB", 5, false, "AB   "},
        {"ABC DEF", 4, false, "ABC "},
        {"St. John-Smith, Jr.", 20, true, "ST JOHN-SMITH JR    "},
        {"O\u2019Brien", 20, true, "O'BRIEN             "},
        {"Smith 3rd", 20, true, "SMITH RD            "},
        {"\u738B\u5C0F\u660E", 6, true, "      "},
        {"Anne & Bob", 20, true, "ANNE BOB            "},
        {"Jos\u00E9 \u00D1\u00FA\u00F1ez", 12, true, "JOSE NUNEZ  "},
        {"stra\u00DFe", 10, false, "STRASSE   "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(txt(c.in, c.width, c.name), c.out) << c.in;
    // With the fourth argument set, an address keeps its case and its @, but outer spaces are
    // still trimmed. The 15 characters left are padded with 25 spaces to 40.
    EXPECT_EQ(txt("  Pat@Example.COM  ", 40, false, true),
              "Pat@Example.COM" + std::string(25, ' '));
    // name_lost() gives the characters that the name form of txt() would drop, one string for
    // each, so that a caller can report them.
    EXPECT_EQ(name_lost("Smith 3rd"), std::vector<std::string>{"3"});
    EXPECT_EQ(name_lost("Anne & Bob"), std::vector<std::string>{"&"});
    // Periods and commas are dropped from names too, yet they don't count as lost.
    EXPECT_EQ(name_lost("St. John-Smith, Jr."), std::vector<std::string>{});
    // A character of several bytes is reported whole, not byte by byte.
    EXPECT_EQ(name_lost("\u738B\u5C0F"), (std::vector<std::string>{"\u738B", "\u5C0F"}));
    // plain() spells out ligatures and leaves the case of the other letters alone; one character
    // may become two, so the result can be longer in letters than the input.
    EXPECT_EQ(plain("\u00C6sir"), "AEsir");
    EXPECT_EQ(plain("\u0132ssel"), "IJssel");
    EXPECT_EQ(plain("\uFB01ne"), "fine");
}

// cents() takes dollars, multiplies by 100, rounds to a whole number and fills with zeros on the
// left to the width asked for.
TEST(Efw2Money, WholeCentsTiesOfTheProductToEven) {
    struct Case {
        double v;
        const char* out;
    };
    // 0.125 is exactly 12.5 cents and goes to the even 12, where rounding half up would give 13;
    // 0.135 goes up to the even 14. -0.004 rounds to zero before the sign matters, so it is
    // neither refused nor printed with a minus. 999999999.99 is the largest amount that 11 digits
    // hold.
    const Case cases[] = {{0, "00000000000"},           {12345.67, "00001234567"},
                          {0.125, "00000000012"},       {0.135, "00000000014"},
                          {0.285, "00000000028"},       {-0.004, "00000000000"},
                          {999999999.99, "99999999999"}};
    for (const Case& c : cases)
        EXPECT_EQ(cents(c.v, 11), c.out) << c.v;
    // The inner try checks the message and throws the error again, because EXPECT_THROW has to see
    // it leave the block to check its type.
    EXPECT_THROW(
        {
            try {
                cents(-0.01, 11);
            } catch (const UserError& e) {
                EXPECT_STREQ(e.what(), "negative amount in EFW2");
                throw;
            }
        },
        UserError);
    // This is 100,000,000,000 cents, 12 digits for a field of 11. It must be refused, as cutting
    // it would write a wrong amount.
    EXPECT_THROW(cents(1000000000.00, 11), UserError);
}

// split_phone() returns the number's digits and the extension's digits as text, so the leading
// zeros of "0042" survive.
TEST(Efw2Phone, TheNumberAndItsExtension) {
    struct Case {
        const char* in;
        const char* number;
        const char* ext;
    };
    // The country code 1 is taken off a number of 11 digits. The x in "Box" doesn't start an
    // extension, so in "555-0100 Box 12" the digits run together as 555010012, which has 9 digits
    // and not the 10 of a full number. An x with no digits after it gives an empty extension.
    const Case cases[] = {
        {"(989) 555-0100 x12", "9895550100", "12"},
        {"+1 (989) 555-0100 Extension: 1234", "9895550100", "1234"},
        {"1-989-555-0100", "9895550100", ""},
        {"555-0100 Box 12", "555010012", ""},
        {"989-555-0100 x", "9895550100", ""},
        {"989-555-0100 ext: 0042", "9895550100", "0042"},
        {"989-555-0100 #7", "9895550100", "7"},
        {"989-555-0100 ext. 5", "9895550100", "5"},
    };
    for (const Case& c : cases) {
        const auto [n, e] = split_phone(c.in);
        EXPECT_EQ(n, c.number) << c.in;
        EXPECT_EQ(e, c.ext) << c.in;
    }
    EXPECT_EQ(split_zip("12345-6789"), std::make_pair(std::string("12345"), std::string("6789")));
    // The first five digits and the next four are taken; a tenth digit is dropped. A ZIP that is
    // too short is returned as it stands, with an empty second part.
    EXPECT_EQ(split_zip("12345 67890"), std::make_pair(std::string("12345"), std::string("6789")));
    EXPECT_EQ(split_zip("1234"), std::make_pair(std::string("1234"), std::string()));
}

// split_addr() returns the suite or apartment first and the street second, both in the case they
// were typed in.
TEST(Efw2Address, TheSuiteOrApartmentGoesApartFromTheStreet) {
    struct Case {
        const char* in;
        const char* loc;
        const char* deliv;
    };
    // A unit word counts only with something like a number or a single letter beside it: "Unit B"
    // is split off, but "Unit Ave" and "Room AB" stay in the street. A unit in front needs a comma
    // and a space after it, so "Suite 200,410 N Clinton" is left whole, and in "Suite 5 Apt 6"
    // only the last unit goes. Units found at both ends are joined with a comma in the order
    // written.
    const Case cases[] = {
        {"Suite 200, 410 N Clinton", "Suite 200", "410 N Clinton"},
        {"410 N Clinton, Suite 200", "Suite 200", "410 N Clinton"},
        {"410 N Clinton Ste. 5B", "Ste. 5B", "410 N Clinton"},
        {"123 Main St #4", "#4", "123 Main St"},
        {"123 Main St, 2nd Floor", "2nd Floor", "123 Main St"},
        {"Apt 3, 12 Elm St, Unit B", "Apt 3, Unit B", "12 Elm St"},
        {"12 Elm St, Apt 4, Floor 2", "Apt 4, Floor 2", "12 Elm St"},
        {"12 Elm St Room AB", "", "12 Elm St Room AB"},
        {"100 Unit Ave", "", "100 Unit Ave"},
        {"Suite 200,410 N Clinton", "", "Suite 200,410 N Clinton"},
        {"100 Main, Space 12,", "Space 12", "100 Main"},
        {"Suite 5 Apt 6", "Apt 6", "Suite 5"},
        {"   ", "", ""},
        {"1200 Elm St Apt 4B", "Apt 4B", "1200 Elm St"},
    };
    for (const Case& c : cases) {
        const auto [loc, deliv] = split_addr(c.in);
        EXPECT_EQ(loc, c.loc) << c.in;
        EXPECT_EQ(deliv, c.deliv) << c.in;
    }
    // A long address costs steps, not a crash.
    const auto [loc, deliv] = split_addr(std::string(20000, '#'));
    // A # with no number names no unit, so all 20,000 characters stay in the street part.
    EXPECT_EQ(loc, "");
    EXPECT_EQ(deliv.size(), 20000u);
}

// email_problem() returns one message, or empty text when the address is accepted.
TEST(Efw2Email, EachRuleSaysWhatIsWrong) {
    struct Case {
        std::string in;
        const char* problem;
    };
    // An address may break several rules, so the order of the checks decides which message is
    // seen. A null problem marks an address that must pass. The ending has to be a real top-level
    // domain, not just look like one: ".test" is refused. Capitals are no problem there.
    const Case cases[] = {
        {"", "The contact email is required: SSA writes to it about the file."},
        {"   ", "The contact email is required: SSA writes to it about the file."},
        {" pat@example.com", "The contact email ' pat@example.com' has a space in it."},
        {"pat@@example.com", "The contact email 'pat@@example.com' must have exactly one @."},
        {"@example.com", "The contact email '@example.com' can't start or end with @."},
        {".pat@example.com",
         "The contact email '.pat@example.com' can't start or end with a period."},
        {"pat..o@example.com", "The contact email 'pat..o@example.com' has two periods in a row."},
        {"pat.@example.com", "The contact email 'pat.@example.com' has a period next to the @."},
        {"pa(t)@example.com",
         "The contact email 'pa(t)@example.com' has a character SSA doesn't accept before the @ "
         "(letters, digits and ~!#$%^&*_+{}|?'-=/` only)."},
        {"pat@exa_mple.com", "The contact email 'pat@exa_mple.com' may have only letters, "
                             "digits, hyphens and periods after the @."},
        {"pat@-example.com",
         "The contact email 'pat@-example.com' has a hyphen next to the @ or a period."},
        {"pat@example-.com",
         "The contact email 'pat@example-.com' has a hyphen next to the @ or a period."},
        {"pat@localhost", "The contact email 'pat@localhost' doesn't end in a real top-level "
                          "domain (such as .com, .org, .net or .us)."},
        {"pat@example.test", "The contact email 'pat@example.test' doesn't end in a real "
                             "top-level domain (such as .com, .org, .net or .us)."},
        {"o'neil@example.com", nullptr},
        {"PAT@EXAMPLE.COM", nullptr},
        {"pat@lakesidebakery.us", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(email_problem(c.in), c.problem ? c.problem : "") << c.in;
    // 31 letters and the 8 characters of "@abc.com" make 39, so one more letter lands on the limit
    // of 40 and two more pass it.
    const std::string forty = std::string(31, 'a') + "@abc.com"; // 39, then 40 and 41
    EXPECT_EQ(email_problem(forty + ""), "");
    EXPECT_EQ(email_problem("a" + forty), "");
    EXPECT_EQ(email_problem("aa" + forty),
              "The contact email '" + ("aa" + forty) +
                  "' has 41 characters; SSA's field holds 40. Use a shorter address.");
    // An address with an apostrophe is put in double quotes, so that the quotes around it stay
    // readable.
    EXPECT_EQ(email_problem("o'ne il@example.com"),
              "The contact email \"o'ne il@example.com\" has a space in it.");
}

// For 123456, doubling each second digit from the right gives 3 (from 12), 5, 8, 3, 4 and 1, in
// all 24, and 6 brings it to 30. For 000000 the sum is already a multiple of ten, so the check
// digit is 0.
TEST(Efw2Pin, TheCheckDigitIsLuhnsOfTheSixDigits) {
    struct Case {
        const char* pin;
        bool ok;
    };
    // The form is exact: a capital S, both hyphens, six digits, and no spaces trimmed from either
    // end.
    const Case cases[] = {{"S-123456-6", true},  {"S-000000-0", true},  {"S-987654-1", true},
                          {"S-100000-9", true},  {"S-123456-7", false}, {"s-123456-6", false},
                          {"S123456-6", false},  {"S-12345-6", false},  {"S-1234567-6", false},
                          {"S-12a456-6", false}, {"", false},           {"S-123456-6 ", false},
                          {" S-123456-6", false}};
    for (const Case& c : cases)
        EXPECT_EQ(signature_pin_ok(c.pin), c.ok) << c.pin;
}

TEST(Efw2Ssn, SsasRuleForAValidNumber) {
    for (const char* ok : {"212345678", "899999999", "123450001"})
        EXPECT_TRUE(ssn_valid(ok)) << ok;
    // Besides wrong lengths and characters, these have a first part of 9xx, 000 or 666, a middle
    // part of 00 or a last part of 0000. Hyphens aren't stripped, so the caller has to pass bare
    // digits.
    for (const char* bad : {"", "21234567", "2123456789", "912345678", "000123456", "666123456",
                            "123006789", "123450000", "12345678a", "123-45-678"})
        EXPECT_FALSE(ssn_valid(bad)) << bad;
}

TEST(Efw2Layouts, TheTablesAreSsasRecordsOf512) {
    struct Count {
        const char* id;
        std::size_t fields, spec_2026, money;
    };
    // RT names its code DD total too, so that a filled code DD is summed and checked.
    const Count counts[] = {{"RA", 27, 7, 0},  {"RE", 25, 2, 0},   {"RW", 41, 31, 24},
                            {"RO", 10, 35, 9}, {"RT", 16, 29, 14}, {"RU", 9, 34, 7},
                            {"RF", 2, 3, 0}};
    // The counts pin the tables: a field added or removed has to be changed here as well.
    for (const Count& c : counts) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(layout(c.id).size(), c.fields);
        EXPECT_EQ(spec(c.id, 2026).size(), c.spec_2026);
        EXPECT_EQ(money_fields(c.id).size(), c.money);
        // No two fields overlap and all lie within 512, in position order.
        std::vector<int> used(513, 0);
        // Positions start at 1, so 0 lets a first field begin there. A field that starts at or
        // before the end of the previous one is an overlap.
        int last = 0;
        for (const auto& f : layout(c.id)) {
            EXPECT_GT(f.first, last) << f.name;
            last = f.last;
            for (int p = f.first; p <= f.last; ++p)
                ++used[static_cast<std::size_t>(p)];
        }
        // A money span isn't counted again where the position has been counted exactly once, be it
        // by the layout or by the earlier year.
        for (const int year : {2025, 2026})
            for (const auto& s : spec(c.id, year))
                for (int p = s.first; p <= s.last; ++p)
                    if (!(s.kind == FieldKind::money && used[static_cast<std::size_t>(p)] == 1))
                        ++used[static_cast<std::size_t>(p)];
        // One count from the layout and one from each of the two years make three; a fourth would
        // mean that one year's spec covers a position twice.
        EXPECT_LE(*std::max_element(used.begin(), used.end()), 3);
    }
    // These RW fields are summed into RT. The 14 names match RT's 14 money fields above, as the 7
    // of ru_from_ro() match RU's.
    EXPECT_EQ(rt_from_rw(),
              (std::vector<std::string_view>{"wages", "fit", "ss_wages", "ss_tax", "med_wages",
                                             "med_tax", "ss_tips", "dep_care", "code_d", "code_e",
                                             "code_w", "code_dd", "code_aa", "code_bb"}));
    EXPECT_EQ(ru_from_ro(),
              (std::vector<std::string_view>{"alloc_tips", "uncoll_ab", "code_s", "code_a",
                                             "code_b", "cash_tips", "code_tt"}));
    RecordValues v;
    v.amounts = {{"code_a", 1},  {"code_b", 2},    {"cash_tips", 3},
                 {"code_tt", 4}, {"uncoll_ab", 5}, {"code_s", 6}};
    v.text = {{"ttoc1", "102"}, {"ttoc2", ""}, {"employer_pin", "S-123456-6"}, {"city", "X"}};
    // for_year() leaves out the values that the year's layout has no field for. For 2026 only the
    // combined uncoll_ab goes, leaving five amounts, and the empty ttoc2 still counts among the
    // four texts.
    const RecordValues y2025 = for_year(v, 2025), y2026 = for_year(v, 2026);
    EXPECT_EQ(y2025.amounts.size(), 2u); // uncoll_ab, code_s
    EXPECT_EQ(y2025.text.size(), 1u);    // city
    EXPECT_EQ(y2026.amounts.size(), 5u);
    EXPECT_EQ(y2026.text.size(), 4u);
    EXPECT_EQ(field_of("RA12", 1, 2), "RA");
    // The range 3-9 runs past the four characters, and what there is comes back.
    EXPECT_EQ(field_of("RA12", 3, 9), "12");
    EXPECT_EQ(num_of("000000000", 1, 9), 0);
    // Blanks are no number, which keeps an unfilled field apart from one filled with zeros, whose
    // value is 0.
    EXPECT_EQ(num_of("   ", 1, 3), std::nullopt);
    EXPECT_EQ(num_of("1 2", 1, 3), std::nullopt);
}

} // namespace
} // namespace tw::w2forms
