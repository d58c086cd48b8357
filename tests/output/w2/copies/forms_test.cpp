// The W-2 form records of a box record (four box 12 items and two localities to a form, the
// old form's box 14 lines), the printed name, money, the suffix, the employer's state ID, the
// refusal of a negative amount, the text font's fallback and the notice's paragraphs by year.
#include "output/w2/copies/forms.hpp"

#include <gtest/gtest.h>

#include "output/w2/copies/canvas.hpp"
#include "output/w2/copies/face.hpp"
#include "output/w2/copies/notice.hpp"
#include "output/w2/copies/w2_copies.hpp"

namespace tw::w2forms {
namespace {

// The smallest record the tests need: a name, the box 12 items and the overtime amount. What a
// test does not set stays at W2Box's defaults.
W2Box person(Amounts box12, double tt = 0.0) {
    W2Box b;
    b.first = "Ann";
    b.last = "Lee";
    b.box12 = std::move(box12);
    b.tt = tt;
    return b;
}

// Joins a form's codes with blanks in their printed order, so one string comparison checks both
// which codes are there and their order. A form without codes gives an empty string.
std::string codes_of(const W2Form& f) {
    std::string out;
    for (const auto& [code, amount] : f.codes)
        out += (out.empty() ? "" : " ") + code;
    return out;
}

TEST(W2Forms, BoxTwelveItemsGoFourToAFormInPrintOrder) {
    struct Case {
        const char* what;
        Amounts box12;
        // Overtime is not among the box 12 items but a field of its own; forms() turns it into
        // code TT.
        double tt;
        int year;
        std::vector<std::string> forms; // each form's codes
    };
    // Several cases list the codes out of print order, so merely keeping the input's order fails.
    // With five items, D comes last in the input but first on form 1, and BB moves to form 2. A
    // dropped item must not use up a place: the zero E leaves D alone.
    const std::vector<Case> cases = {
        {"no items: one empty form", {}, 0, 2026, {""}},
        {"a zero amount is neither printed nor counted", {{"E", 0.0}, {"D", 10}}, 0, 2026, {"D"}},
        {"W, D and E print D, E, W", {{"W", 1}, {"D", 2}, {"E", 3}}, 0, 2026, {"D E W"}},
        {"four items, one form", {{"E", 1}, {"S", 2}, {"AA", 3}, {"D", 4}}, 0, 2026, {"D E S AA"}},
        {"five items, two forms",
         {{"E", 1}, {"S", 2}, {"AA", 3}, {"BB", 4}, {"D", 5}},
         0,
         2026,
         {"D E S AA", "BB"}},
        {"four items and overtime: TT alone on form 2",
         {{"E", 1}, {"S", 2}, {"AA", 3}, {"D", 4}},
         125.0,
         2026,
         {"D E S AA", "TT"}},
        {"an unknown code comes after the known ones",
         {{"ZZ", 1}, {"TP", 2}, {"A", 3}},
         0,
         2026,
         {"A TP ZZ"}},
        {"2025: tips and overtime leave box 12", {{"TP", 2100}, {"D", 700}}, 80.0, 2025, {"D"}},
    };
    for (const Case& c : cases) {
        const auto fs = forms(person(c.box12, c.tt), c.year);
        // Fatal, because c.forms is indexed by the number of forms returned.
        ASSERT_EQ(fs.size(), c.forms.size()) << c.what;
        for (std::size_t i = 0; i < fs.size(); ++i) {
            EXPECT_EQ(codes_of(fs[i]), c.forms[i]) << c.what;
            EXPECT_EQ(fs[i].first_form, i == 0) << c.what;
        }
    }
}

TEST(W2Forms, TheOldFormCarriesCashTipsAndOvertimeInBoxFourteen) {
    W2Box b = person({{"TP", 2100.0}}, 80.0);
    b.box14 = {{"Sec125", 350.0}};
    b.ttoc1 = "102";
    // For 2025 the tips and the overtime become box 14 lines after the record's own Sec125, and
    // the occupation code is not carried although the record has one.
    const auto old = forms(b, 2025);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].box14, (Amounts{{"Sec125", 350.0}, {"Cash tips", 2100.0}, {"Qual OT", 80.0}}));
    EXPECT_TRUE(old[0].ttoc.empty());
    // The same record under 2026 turns round: TP and TT are box 12 codes, box 14 keeps only
    // Sec125, and the code 102 is carried.
    const auto now = forms(b, 2026);
    EXPECT_EQ(codes_of(now[0]), "TP TT");
    EXPECT_EQ(now[0].box14, (Amounts{{"Sec125", 350.0}}));
    EXPECT_EQ(now[0].ttoc, (std::vector<std::string>{"102"}));
    // no year: the new form
    EXPECT_EQ(codes_of(forms(b, std::nullopt)[0]), "TP TT");
}

TEST(W2Forms, BoxFourteenBGoesWithTheFormHoldingTips) {
    // In print order TP comes after D, E, S and AA, so it is the fifth item and opens the second
    // form.
    W2Box b = person({{"E", 1}, {"S", 2}, {"AA", 3}, {"TP", 4}, {"D", 5}});
    b.ttoc1 = "102";
    // An empty second code adds no entry, so the list expected below holds only 102.
    b.ttoc2 = "";
    const auto fs = forms(b, 2026);
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(codes_of(fs[1]), "TP");
    EXPECT_TRUE(fs[0].ttoc.empty());
    EXPECT_EQ(fs[1].ttoc, (std::vector<std::string>{"102"}));
    // Box 14 repeats on the further form, unlike the box 12 items, which are divided between the
    // forms.
    EXPECT_EQ(fs[1].box14, fs[0].box14);
    // tips without codes: box 14b on no form
    b.ttoc1.clear();
    for (const auto& f : forms(b, 2026))
        EXPECT_TRUE(f.ttoc.empty());
}

TEST(W2Forms, AThirdLocalityGoesOnAFurtherFormNeverLeftOff) {
    // Pairs of locality count and forms needed, two to a form rounded up: 3 gives 2 and 5 gives 3.
    for (const auto& [count, expected_forms] :
         {std::pair<int, std::size_t>{1, 1}, {2, 1}, {3, 2}, {5, 3}}) {
        // A new record for each count, so localities do not pile up from one round to the next.
        W2Box b = person({{"D", 10}});
        for (int i = 0; i < count; ++i)
            b.localities.push_back({1000.0 + i, 10.0 + i, "CITY" + std::to_string(i)});
        const auto fs = forms(b, 2026);
        ASSERT_EQ(fs.size(), expected_forms) << count;
        std::size_t printed = 0;
        for (const auto& f : fs) {
            EXPECT_LE(f.localities.size(), 2u);
            printed += f.localities.size();
        }
        // Together with the limit of two per form, the total shows that no locality is dropped or
        // printed twice.
        EXPECT_EQ(printed, static_cast<std::size_t>(count));
        EXPECT_EQ(codes_of(fs[0]), "D"); // the box 12 item stays on the first form
    }
    // Whichever needs more forms sets the count: six items need two, five localities three.
    W2Box b = person({{"E", 1}, {"S", 2}, {"AA", 3}, {"BB", 4}, {"W", 5}, {"D", 6}});
    for (int i = 0; i < 5; ++i)
        b.localities.push_back({100.0 + i, 1.0 + i, "CITY" + std::to_string(i)});
    const auto fs = forms(b, 2026);
    // The box 12 items need 6 / 4 rounded up, which is 2, and the localities 5 / 2 rounded up,
    // which is 3; the larger wins. The third form therefore has a locality but no codes.
    ASSERT_EQ(fs.size(), 3u);
    EXPECT_EQ(codes_of(fs[0]), "D E S AA");
    EXPECT_EQ(codes_of(fs[1]), "BB W");
    EXPECT_EQ(codes_of(fs[2]), "");
    const std::vector<std::size_t> places = {2, 2, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fs[i].localities.size(), places[i]);
        EXPECT_EQ(fs[i].first_form, i == 0);
    }
    // Localities keep the order they were added in, so the fifth is alone on the last form.
    EXPECT_EQ(fs[2].localities[0].name, "CITY4");
}

TEST(W2Forms, NamesMoneySuffixesAndTheStateId) {
    W2Box b = person({});
    // The suffix is stored in capitals. JR prints as Jr while III stays as it is, and an empty one
    // leaves no trailing blank.
    b.suffix = "JR";
    EXPECT_EQ(print_name(b), "Ann Lee Jr");
    b.suffix = "III";
    EXPECT_EQ(print_name(b), "Ann Lee III");
    b.suffix = "";
    EXPECT_EQ(print_name(b), "Ann Lee");
    b.middle = "Marie";
    EXPECT_EQ(print_name(b), "Ann Marie Lee");

    // Zero prints as nothing, so an unused box stays blank and does not show 0.00.
    EXPECT_EQ(fmt_money(0.0), "");
    EXPECT_EQ(fmt_money(1234.5), "1,234.50");
    // This minus is a plain hyphen, while the refusal sentences tested further down use the true
    // minus sign U+2212.
    EXPECT_EQ(fmt_money(-3.0), "-3.00");
    EXPECT_EQ(fmt_money(1234567.89), "1,234,567.89");

    struct Case {
        const char *typed, *last, *suffix;
    };
    // Only the last word can be a suffix, so Smith Jr Sr keeps its Jr in the name. A comma before
    // it and a period after it are dropped. V and 3rd are not taken as suffixes, and a name that
    // is nothing but Jr stays a name.
    for (const Case& c : {Case{"Smith Jr", "Smith", "JR"}, Case{"Smith Jr Sr", "Smith Jr", "SR"},
                          Case{"O'Neil, jr.", "O'Neil", "JR"}, Case{"Smith V", "Smith V", ""},
                          Case{"Smith 3rd", "Smith 3rd", ""}, Case{"Jr", "Jr", ""},
                          Case{"Gonzalez-Ruiz", "Gonzalez-Ruiz", ""}})
        EXPECT_EQ(split_suffix(c.typed), std::make_pair(std::string(c.last), std::string(c.suffix)))
            << c.typed;

    // The flag asks for the whole number, but it is honoured only for nine digits: the seven-digit
    // 2123456 is masked to its last four even with true.
    EXPECT_EQ(ssn_text("212345678", false), "XXX-XX-5678");
    EXPECT_EQ(ssn_text("212345678", true), "212-34-5678");
    EXPECT_EQ(ssn_text("2123456", true), "XXX-XX-3456");
    EXPECT_EQ(ein_text("38-1234567"), "38-1234567");
    // Without nine digits the EIN is given back as typed, with no hyphen put in.
    EXPECT_EQ(ein_text("3812345"), "3812345");
    EXPECT_EQ(ein_text(""), "");
}

TEST(W2Forms, ANegativeAmountIsRefusedNamingThePersonAndTheBox) {
    W2Box b = person({{"E", -50.0}});
    // The advice depends on the box: code E points to the year's deductions, while box 1 further
    // down points to its payrolls.
    EXPECT_EQ(negative_amount(b), "Ann Lee's box 12 code E is \u221250.00; a W-2 can't show a "
                                  "negative amount. Correct the deductions of the year before "
                                  "making the file.");
    // every box is held, the first negative one named
    struct Case {
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*set)(W2Box&);
        const char* named;
    };
    for (const Case& c : {Case{[](W2Box& x) { x.box[1] = -1234.5; }, "box 1 is \u22121,234.50"},
                          Case{[](W2Box& x) { x.tt = -0.01; }, "box 12 code TT is \u22120.01"},
                          Case{[](W2Box& x) {
                                   x.box14 = {{"Sec125", -3}};
                               },
                               "box 14 Sec125 is \u22123.00"},
                          Case{[](W2Box& x) { x.box17 = -9; }, "box 17 is \u22129.00"},
                          Case{[](W2Box& x) {
                                   x.localities = {{100, -2, "DETROIT"}};
                               },
                               "box 19 is \u22122.00"}}) {
        // A fresh record each time, so the sentence can only come from the one amount that the
        // case sets.
        W2Box one = person({});
        c.set(one);
        EXPECT_NE(negative_amount(one).find(std::string("Ann Lee's ") + c.named), std::string::npos)
            << negative_amount(one);
    }
    // Each box below zero has its sentence; boxes 1 to 11 are the pay's own to correct.
    b.box[1] = -12.0;
    // The record now has two amounts below zero, and the sentences come in box order: box 1 before
    // the code E item set at the start.
    const auto all = negative_amounts(b);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "Ann Lee's box 1 is \u221212.00; a W-2 can't show a negative amount. "
                      "Correct the payrolls of the year before making the file.");
    // The single-sentence function must word a box exactly as the list does, so the two cannot
    // drift apart.
    EXPECT_EQ(all[1], negative_amount(person({{"E", -50.0}})));
    // Code E is made positive so that box 1 alone decides the last check.
    b.box12 = {{"E", 50.0}};
    b.box[1] = -0.004; // under half a cent: zero cents, as the file writes it
    EXPECT_EQ(negative_amount(b), "");
}

TEST(W2Ink, ALineTheFontLacksPrintsWhollyInCourierInPlainLetters) {
    const std::string font = FONT_FILE;
    // Every letter here is in the font, so the line keeps its accents and the text face.
    const Ink plain = ink("Zoë Łukasz", font);
    EXPECT_EQ(plain.font, Font::text);
    EXPECT_EQ(plain.text, "Zoë Łukasz");
    // One missing character moves the whole line, not just that character. The accent on the e is
    // dropped too, and a character with no plain form becomes a question mark.
    const Ink cjk = ink("Zoë 李", font);
    EXPECT_EQ(cjk.font, Font::courier);
    EXPECT_EQ(cjk.text, "Zoe ?");
    // A font file that can't be read is handled like a font that lacks the letters: Courier and
    // plain letters, without an exception.
    const Ink missing = ink("Zoë", "/nonexistent/font.ttf");
    EXPECT_EQ(missing.font, Font::courier);
    EXPECT_EQ(missing.text, "Zoe");
    // The e-file's plain letters: fractions spelled out, letters without an accent to drop
    // given their usual spelling.
    const Ink spelled = ink("2\u00bd \u00c6sir Stra\u00dfe \u00d8ster", "/nonexistent/font.ttf");
    // The blank before 1/2 matters: without it 2½ would read as 21/2.
    EXPECT_EQ(spelled.text, "2 1/2 AEsir Strasse Oster");
    const Ink empty = ink("", "/nonexistent/font.ttf");
    // An empty line has no letter to be missing, yet without a readable font it is still set in
    // Courier.
    EXPECT_EQ(empty.font, Font::courier);
    EXPECT_EQ(empty.text, "");
    EXPECT_TRUE(ink("", font).text.empty());
}

TEST(W2Notice, TheEmployeeParagraphsFollowTheYear) {
    // D and W have explanations of their own, while DD has none and gets the general sentence
    // pointing to the IRS instructions.
    W2Box b = person({{"D", 700.0}, {"W", 300.0}, {"DD", 5.0}}, 0.0);
    b.retirement = true;
    b.box14 = {{"Sec125", 350.0}};
    const auto p26 = employee_paragraphs(2026, b, forms(b, 2026));
    // The whole list is compared, so wording, order and count are all fixed: the notice, the box
    // 12 codes, box 13 because retirement is set, box 14a, and the earned income credit last.
    const std::vector<std::string> expected26 = {
        std::string(NOTICE) +
            " Copy B: file it with your federal tax return. Copy C: keep it for your records. "
            "Copy 2: file it with your state, city or local income tax return.",
        "Box 12 codes on your Form W-2:",
        "Code D = Elective deferrals to a section 401(k) cash or deferred arrangement (your "
        "pre-tax 401(k) contributions).",
        "Code W = Employer contributions (including amounts you elected to contribute using a "
        "section 125 cafeteria plan) to your health savings account (HSA). Report them on Form "
        "8889.",
        "Code DD: see the IRS General Instructions for Forms W-2 and W-3.",
        "Box 13 Retirement plan: if this box is checked, special limits may apply to the amount "
        "of traditional IRA contributions you may deduct (see Pub. 590-A).",
        "Box 14a Sec125: your pre-tax section 125 (cafeteria plan) deductions, for your "
        "information.",
        "Notice about the earned income credit (EIC): if you have no federal income tax withheld "
        "and you qualify, you may be able to take the earned income tax credit. See IRS Notice "
        "797 or Publication 596."};
    EXPECT_EQ(p26, expected26);

    W2Box tips = person({{"TP", 2100.0}}, 80.0);
    tips.box14 = {{"Sec125", 350.0}};
    const auto p25 = employee_paragraphs(2025, tips, forms(tips, 2025));
    // Four paragraphs leave no room for a box 12 list: in 2025 the tips and overtime are in box
    // 14, so the form has no codes to explain.
    ASSERT_EQ(p25.size(), 4u);
    // rfind with position 0 can match only at the start of the string, so this is a test for a
    // prefix. The rest of the wording is left free.
    EXPECT_EQ(p25[1].rfind("Box 14 Sec125:", 0), 0u);
    EXPECT_EQ(p25[2].rfind("Box 14 Cash tips / Qual OT:", 0), 0u);
    EXPECT_NE(p25[2].find(" for 2025, "), std::string::npos);

    tips.ttoc1 = "102";
    const auto with_codes = employee_paragraphs(2026, tips, forms(tips, 2026));
    // The box 14b paragraph stands next to last, just before the closing one.
    EXPECT_EQ(with_codes[with_codes.size() - 2].rfind("Box 14b:", 0), 0u);
    tips.ttoc1.clear();
    // Without an occupation code forms() leaves ttoc empty, and no paragraph may then speak of box
    // 14b even though the record still has tips.
    for (const auto& p : employee_paragraphs(2026, tips, forms(tips, 2026)))
        EXPECT_EQ(p.rfind("Box 14b:", 0), std::string::npos);
}

} // namespace
} // namespace tw::w2forms
