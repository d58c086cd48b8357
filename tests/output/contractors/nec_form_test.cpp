// Form 1099-NEC copies: the field map of each copy (the full TIN on Copy 1 only, the two-line
// name, the payer's block, the boxes), the copies filled on a fixture blank of the agency's
// field names and read back as poppler draws them (pdftotext -bbox), the sets in the blank's
// order, the demo company's mark, the refusals, and the field names checked against the shipped
// blank where the program folder has it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/digest.hpp"
#include "output/contractors/contractors.hpp"
#include "output/contractors/nec.hpp"
#include "output/contractors/nec_form.hpp"
#include "output/official/filled_form.hpp"
#include "store/vault.hpp"
#include "support/form_fixture.hpp"
#include "support/pdf_overlaps.hpp"
#include "support/temp_folder.hpp"
#include "support/test_db.hpp"

namespace tw::contractors {
namespace {

namespace of = official_forms;
using Texts = std::vector<std::string>;

// The field names the copies fill, on each of the Copy 1, Copy B and Copy 2 pages.
const Texts MAPPED = {"f2_1[0]",  "f2_2[0]",  "f2_3[0]",  "f2_5[0]",  "f2_6[0]",  "f2_7[0]",
                      "f2_9[0]",  "f2_10[0]", "f2_11[0]", "f2_12[0]", "f2_13[0]", "f2_15[0]",
                      "f2_16[0]", "f2_18[0]", "f2_20[0]", "f2_26[0]", "f2_29[0]", "f2_31[0]"};

// Where the boxes sit on the fixture's copies (points from the page's lower-left corner).
testing::Box box_of(const std::string& field) {
    // at() throws for a name without a rectangle, so a name added to MAPPED needs a box here
    // before any fixture blank can be built. The box of f2_12[0] is 30 points high where the
    // others have 14, because two lines of text go into it.
    static const std::map<std::string, testing::Box> boxes = {
        {"f2_1[0]", {480, 740, 560, 754}},  {"f2_2[0]", {40, 720, 300, 734}},
        {"f2_3[0]", {40, 700, 300, 714}},   {"f2_5[0]", {40, 680, 200, 694}},
        {"f2_6[0]", {40, 660, 200, 674}},   {"f2_7[0]", {210, 680, 240, 694}},
        {"f2_9[0]", {250, 680, 300, 694}},  {"f2_10[0]", {40, 630, 160, 644}},
        {"f2_11[0]", {170, 630, 300, 644}}, {"f2_12[0]", {40, 590, 300, 620}},
        {"f2_13[0]", {40, 570, 300, 584}},  {"f2_15[0]", {40, 550, 200, 564}},
        {"f2_16[0]", {210, 550, 240, 564}}, {"f2_18[0]", {250, 550, 300, 564}},
        {"f2_20[0]", {320, 700, 440, 714}}, {"f2_26[0]", {320, 660, 440, 674}},
        {"f2_29[0]", {320, 620, 440, 634}}, {"f2_31[0]", {450, 620, 570, 634}}};
    return boxes.at(field);
}

// A blank in the shape of Form 1099-NEC: Copy A and its instructions, then Copy 1, Copy B, the
// back of Copy B (printed only) and Copy 2, the copies' fields bearing the same names.
testing::FixtureForm nec_blank() {
    testing::FixtureForm f;
    // Makes one page of a copy. Each copy gets the same MAPPED names, so only the subform tells a
    // field on Copy 1 from its namesake on Copy B or Copy 2.
    auto copy = [](const std::string& subform, const std::string& heading) {
        testing::FixturePage p{subform, heading, {}};
        for (const auto& name : MAPPED) {
            // The three money boxes: the pay, the tax withheld and the state's pay. The state
            // number in f2_29[0] is text and isn't among them.
            const bool amount = name == "f2_20[0]" || name == "f2_26[0]" || name == "f2_31[0]";
            testing::FixtureField field =
                testing::text_field(name, box_of(name), "/Helv 0 Tf 0 g", amount ? 2 : 0);
            // The business name goes under the name after a line break, so this one field has to
            // accept more than one line.
            field.multiline = name == "f2_12[0]";
            p.fields.push_back(field);
        }
        return p;
    };
    // Copy A's only field has a name outside MAPPED, so nothing that is filled for the other
    // copies can land on this page.
    testing::FixturePage copy_a{"CopyA[0]", "Copy A For Internal Revenue Service Center", {}};
    copy_a.fields = {testing::text_field("f1_1[0]", {40, 720, 300, 734})};
    // The order matters: counted from 0, Copy 1 is page 2, Copy B page 3, its printed back page 4
    // and Copy 2 page 5, the numbers expect_mapped_fields goes by. The set tests also expect B,
    // its back and then 2.
    f.pages = {copy_a,
               {"", "Instructions for the payer", {}},
               copy("Copy1[0]", "Copy 1 For State Tax Department"),
               copy("CopyB[0]", "Copy B For Recipient"),
               {"", "Instructions for Recipient", {}},
               copy("Copy2[0]", "Copy 2 To be filed with recipient's state income tax return")};
    return f;
}

// An encrypted database with one company, and a shelf whose Form 1099-NEC is the fixture blank. A
// test adds contractors, then build() reads the year's list and fills the copies asked for.
class NecForms : public testing::EncryptedDb {
protected:
    // The base's SetUp runs first, as conn_ and db_path_ are used right after it. The vault's key
    // is set before any test saves a contractor with a TIN.
    void SetUp() override {
        EncryptedDb::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY);
        // State and withholding account are left empty on purpose: the form then falls back to MI
        // for the payer's state and to the EIN's digits for the state number.
        conn_.execute("INSERT INTO companies (name, address, city, state, zip, phone, ein, "
                      "mi_withholding_acct) VALUES ('Maple Ridge Bakery LLC', '100 Main St', "
                      "'Lansing', '', '48933', '517-555-0100', '12-3456789', '')");
        company_id_ = conn_.last_insert_rowid();
        conn_.commit();
        blank_ = testing::form_pdf(nec_blank());
        // Starts from the shipped shelf and changes only the folder and the digest, so the form's
        // file name stays the shipped one. The digest is taken from the very bytes written below;
        // a change to the blank after this point would leave the two apart.
        shelf_ = of::shipped();
        shelf_.dir = folder_.path().string();
        shelf_.forms.at(NEC_FORM).sha256 = digest::sha256_hex(blank_);
        testing::write_file(folder_.path() / shelf_.forms.at(NEC_FORM).file, blank_);
    }
    // Reads the row anew at each call, so a test that updates the company (the demo flag, a long
    // name) sees the change in its next build().
    db::Row company() {
        return *conn_.query_one("SELECT * FROM companies WHERE id=?", {company_id_});
    }
    // Saves a contractor through save(), with the given fields laid over the defaults, then
    // records one check of $2,500 in 2026. That is over the year's $2,000, so the contractor is on
    // due() without more payments.
    std::int64_t contractor(const Form& changed = {}) {
        Form f = {{"name", "Dana Whitfield"},
                  {"business_name", "Whitfield Cleaning"},
                  {"tin", "987-65-4321"},
                  {"address", "412 Elm St"},
                  {"city", "Okemos"},
                  {"state", "mi"},
                  {"zip", "48864"}};
        // Replaces a default or adds a field that has none; a field given as "" is saved blank, as
        // Ben Bay's business name is.
        for (const auto& [k, v] : changed)
            f[k] = v;
        const Saved s = save(conn_, company_id_, f);
        EXPECT_TRUE(s.errors.empty());
        // The payment goes in by plain SQL, without the checks of the payment form, and is
        // committed so that the list read next counts it.
        conn_.execute("INSERT INTO contractor_payments (company_id, contractor_id, pay_date, "
                      "amount, method) VALUES (?, ?, '2026-06-01', 2500, 'check')",
                      {company_id_, *s.id});
        conn_.commit();
        return *s.id;
    }
    // The entries of 2026 that need a form, in the list's own order, which becomes the order of
    // the sets in the PDF. The year is fixed: build() with another year still passes the entries
    // of 2026.
    std::vector<YearEntry> due() {
        std::vector<YearEntry> out;
        for (auto& e : year_list(conn_, company(), 2026))
            if (e.needs)
                out.push_back(std::move(e));
        return out;
    }
    // Reads the company and the list afresh, then fills the copies from the fixture's shelf.
    // Copies are named "1", "B" and "2".
    std::string build(const Texts& copies, int year = 2026) {
        return build_pdf(conn_, company(), year, due(), copies, std::nullopt, shelf_);
    }

    // Holds the blank's file that shelf_.dir points to, so it has to last as long as the shelf is
    // used.
    testing::TempDir folder_;
    std::string blank_;
    of::Shelf shelf_;
    std::int64_t company_id_ = 0;
};

// An entry as if nothing had been paid by card: the amount paid equals the amount to report.
YearEntry item(double nec, double fw) {
    YearEntry e;
    e.nec = nec;
    e.fw = fw;
    e.paid = nec;
    return e;
}

// The TIN is bare digits and the state is in small letters, so the tests show that form_values
// adds the dashes and the capitals. The last four digits are a field of their own: a test that
// changes the TIN must change both.
Contractor person() {
    Contractor c;
    c.name = "Dana Whitfield";
    c.tin_type = "SSN";
    c.tin = "123456789";
    c.tin_last4 = "6789";
    c.address = "412 Elm St";
    c.city = "Okemos";
    c.state = "oh";
    c.zip = "48864-1234";
    return c;
}

TEST(NecFormValues, FillsEachCopyAsTheFormAsks) {
    // The state is written out and the EIN has no dash; the form must show "MI" and "12-3456789".
    // With a null withholding account, the state number is "MI " and the EIN's nine digits.
    const db::Row company = testing::company_row({{"name", std::string("Maple Ridge Bakery LLC")},
                                                  {"address", std::string("100 Main St")},
                                                  {"city", std::string("Lansing")},
                                                  {"state", std::string("Michigan")},
                                                  {"zip", std::string("48933")},
                                                  {"phone", std::string("517-555-0100")},
                                                  {"ein", std::string("123456789")},
                                                  {"mi_withholding_acct", db::Value()}});
    const of::FieldMap copy1 = form_values(company, person(), item(2500, 0), 2026, "1");
    const of::FieldMap want = {{"f2_1[0]", "2026"},         {"f2_2[0]", "Maple Ridge Bakery LLC"},
                               {"f2_3[0]", "100 Main St"},  {"f2_5[0]", "Lansing"},
                               {"f2_6[0]", "517-555-0100"}, {"f2_7[0]", "MI"},
                               {"f2_9[0]", "48933"},        {"f2_10[0]", "12-3456789"},
                               {"f2_11[0]", "123-45-6789"}, {"f2_12[0]", "Dana Whitfield"},
                               {"f2_13[0]", "412 Elm St"},  {"f2_15[0]", "Okemos"},
                               {"f2_16[0]", "OH"},          {"f2_18[0]", "48864-1234"},
                               {"f2_20[0]", "2500.00"},     {"f2_29[0]", "MI 123456789"},
                               {"f2_31[0]", "2500.00"}};
    // The whole maps are compared, so an extra key fails as much as a missing one. f2_26[0] must
    // be absent altogether, not present with an empty text or "0.00".
    EXPECT_EQ(copy1, want); // no box 4 when nothing was withheld
    // Copy B and Copy 2 differ from Copy 1 in the contractor's TIN alone, so the expected map is
    // reused with that one value changed.
    of::FieldMap masked = want;
    masked["f2_11[0]"] = "***-**-6789";
    EXPECT_EQ(form_values(company, person(), item(2500, 0), 2026, "B"), masked);
    EXPECT_EQ(form_values(company, person(), item(2500, 0), 2026, "2"), masked);

    // An EIN has its dash after the second digit, in the mask too: 981234567 is "98-1234567" on
    // Copy 1 and "**-***4567" on Copy B.
    Contractor business = person();
    business.business_name = "Whitfield Cleaning";
    business.tin_type = "EIN";
    business.tin = "981234567";
    business.tin_last4 = "4567";
    business.state = "";
    const auto with = form_values(company, business, item(1234567.5, 30), 2026, "B");
    EXPECT_EQ(with.at("f2_12[0]"), "Dana Whitfield\nWhitfield Cleaning");
    EXPECT_EQ(with.at("f2_11[0]"), "**-***4567");
    // A blank state still has its key, with an empty text; at() would throw if the key were left
    // out, as it is for box 4.
    EXPECT_EQ(with.at("f2_16[0]"), "");
    EXPECT_EQ(with.at("f2_20[0]"), "1234567.50");
    EXPECT_EQ(with.at("f2_26[0]"), "30.00");
    EXPECT_EQ(form_values(company, business, item(10, 0), 2026, "1").at("f2_11[0]"), "98-1234567");
    // With no TIN on file, Copy 1 leaves the box empty, while a masked copy shows question marks
    // in place of the last four digits.
    Contractor none = person();
    none.tin.clear();
    none.tin_last4.clear();
    EXPECT_EQ(form_values(company, none, item(10, 0), 2026, "1").at("f2_11[0]"), "");
    EXPECT_EQ(form_values(company, none, item(10, 0), 2026, "2").at("f2_11[0]"), "***-**-????");
}

TEST(NecFormValues, WritesThePayersTinStateAndStateNumber) {
    // One company's EIN, withholding account and state, with the three texts they must give: the
    // payer's TIN, box 6 and the payer's state.
    struct Case {
        const char* what;
        db::Value ein, acct, state;
        const char* payer_tin;
        const char* box6;
        const char* payer_state;
    };
    // Only nine digits are written as an EIN: "12-34567" stays as typed, though box 6 still takes
    // its seven digits. A withholding account goes before the EIN and loses its dash and space but
    // keeps its letters, so "MI-0012 345ab" becomes "MI0012345ab". With neither, box 6 is "MI"
    // alone, with no space after it.
    const std::vector<Case> cases = {
        {"an EIN typed with its dash", std::string("12-3456789"), std::string(""), std::string(""),
         "12-3456789", "MI 123456789", "MI"},
        {"an EIN of too few digits", std::string("12-34567"), db::Value(), std::string("oh"),
         "12-34567", "MI 1234567", "OH"},
        {"the withholding account first", std::string("12-3456789"), std::string("MI-0012 345ab"),
         db::Value(), "12-3456789", "MI MI0012345ab", "MI"},
        {"neither", std::string(""), std::string(""), std::string("MI"), "", "MI", "MI"},
        {"no EIN column value", db::Value(), db::Value(), db::Value(), "", "MI", "MI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const db::Row company = testing::company_row(
            {{"ein", c.ein}, {"mi_withholding_acct", c.acct}, {"state", c.state}});
        const auto v = form_values(company, person(), item(5, 0), 2026, "1");
        EXPECT_EQ(v.at("f2_10[0]"), c.payer_tin);
        EXPECT_EQ(v.at("f2_29[0]"), c.box6);
        EXPECT_EQ(v.at("f2_7[0]"), c.payer_state);
    }
    // The boxes take cents, two decimals and no thousands commas.
    const auto boxes = form_values(testing::company_row({{"ein", "38-1234567"}}), person(),
                                   item(2500, 0.125), 2026, "1");
    EXPECT_EQ(boxes.at("f2_20[0]"), "2500.00");
    // 0.125 is exact in binary, a true half cent. It must go up to 0.13, where rounding halves to
    // the even digit would give 0.12.
    EXPECT_EQ(boxes.at("f2_26[0]"), "0.13");
    EXPECT_EQ(boxes.at("f2_31[0]"), "2500.00");
    // The double nearest 2.675 lies a little below it, so printing it straight to two decimals
    // would give 2.67. The amount has to be rounded as the decimal figure it was entered as.
    EXPECT_EQ(form_values(testing::company_row({{"ein", "38-1234567"}}), person(), item(2.675, 0),
                          2026, "1")
                  .at("f2_20[0]"),
              "2.68");
}

// The words a page of the PDF shows, each once.
std::set<std::string> words_of(const std::vector<testing::PdfWord>& words, int page) {
    // Pages count from 1 here, as in PdfWord. A set loses order and place, so it answers only
    // whether a word is on the page; the name's position is checked on the words themselves.
    std::set<std::string> out;
    for (const auto& w : words)
        if (w.page == page)
            out.insert(w.text);
    return out;
}

TEST_F(NecForms, PrintsTheFullTinOnCopyOneOnlyAndTheNameOnTwoLines) {
    contractor();
    const std::string state = build({"1"});
    const std::string recipient = build({"B", "2"});
    // Copy 1 is a single page. Copies B and 2 make three, since the printed back of Copy B comes
    // along without being asked for. The second check stops the test on failure because page [1]
    // is read further down.
    EXPECT_EQ(testing::read_filled(state).size(), 1u);
    ASSERT_EQ(testing::read_filled(recipient).size(), 3u);

    const auto words = testing::pdf_words(state, "nec-copy-1");
    const auto on_1 = words_of(words, 1);
    EXPECT_TRUE(on_1.count("987-65-4321"));
    EXPECT_TRUE(on_1.count("12-3456789"));
    EXPECT_TRUE(on_1.count("2500.00"));
    // The blank's own heading must still be drawn once the fields are filled.
    EXPECT_TRUE(on_1.count("Copy") && on_1.count("State"));
    EXPECT_FALSE(on_1.count("***-**-4321"));

    const auto back = testing::pdf_words(recipient, "nec-copies-b-2");
    // Copy B and Copy 2; the page between them is the back of Copy B, which holds no values.
    for (int page : {1, 3}) {
        SCOPED_TRACE(page);
        const auto on = words_of(back, page);
        EXPECT_TRUE(on.count("***-**-4321"));
        EXPECT_FALSE(on.count("987-65-4321"));
        EXPECT_TRUE(on.count("Okemos"));
        EXPECT_TRUE(on.count("MI"));
    }
    EXPECT_TRUE(words_of(back, 2).count("Recipient")); // the back of Copy B, printed only
    // read_filled counts pages from 0, so [1] is the page that words_of calls 2.
    EXPECT_TRUE(testing::written(testing::read_filled(recipient)[1]).empty());
    // The full TIN is nowhere in the recipient's file, not even in a field's value.
    EXPECT_EQ(recipient.find("987654321"), std::string::npos);
    // The TIN as it was typed, with dashes; the line above looks for the bare digits, so neither
    // spelling may be in the file's bytes.
    EXPECT_EQ(recipient.find("987-65-4321"), std::string::npos);

    // The name on its first line, the business name under it, both inside the name's box
    // (whose top is 792 - 620 = 172 points from the page's top, its bottom 202).
    double name_bottom = 0, business_top = 1000;
    // Here y grows downwards from the page's top, so the bottom of a word is its y_max, and a line
    // further down has the larger numbers.
    for (const auto& w : back)
        if (w.page == 1) {
            if (w.text == "Dana") {
                name_bottom = w.y_max;
                EXPECT_GT(w.y_min, 172.0);
            }
            if (w.text == "Cleaning") {
                business_top = w.y_min;
                EXPECT_LT(w.y_max, 202.0);
            }
        }
    EXPECT_LE(name_bottom, business_top);
    // name_bottom is still 0 if "Dana" was never drawn on page 1, which the comparison above would
    // let pass.
    EXPECT_GT(name_bottom, 0.0);
    testing::expect_values_drawn(recipient, testing::read_filled(recipient));
}

TEST_F(NecForms, MakesOneSetPerContractorInTheBlanksOrder) {
    // Three contractors whose names are already in the list's order, with different last four
    // digits to tell the sets apart. Ben Bay has no business name, so one set has a name of a
    // single line.
    contractor({{"name", "Ann Arbor"}, {"tin", "111-22-3333"}});
    contractor({{"name", "Ben Bay"}, {"tin", "222-33-4444"}, {"business_name", ""}});
    contractor({{"name", "Cy Clare"}, {"tin", "333-44-5555"}});
    // The copies are asked for in both orders, and the pages must come out the same: the blank
    // decides the order, not the request.
    for (const Texts& copies : {Texts{"B", "2"}, Texts{"2", "B"}}) {
        const std::string pdf = build(copies);
        const auto pages = testing::page_texts(pdf);
        // Three contractors times three pages. The test stops here on another count, as the loop
        // reads up to pages[8].
        ASSERT_EQ(pages.size(), 9u);
        const Texts names = {"Ann Arbor", "Ben Bay", "Cy Clare"};
        const Texts tails = {"3333", "4444", "5555"};
        // Set i starts at page 3 * i: for Ben Bay, i = 1, Copy B is page 3, its back page 4 and
        // Copy 2 page 5. All of one contractor's pages come before the next contractor's.
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_NE(pages[3 * i].find("Copy B For Recipient"), std::string::npos);
            EXPECT_NE(pages[3 * i].find(names[i]), std::string::npos);
            EXPECT_NE(pages[3 * i].find("***-**-" + tails[i]), std::string::npos);
            EXPECT_NE(pages[3 * i + 1].find("Instructions for Recipient"), std::string::npos);
            EXPECT_NE(pages[3 * i + 2].find("Copy 2 To be filed"), std::string::npos);
            EXPECT_NE(pages[3 * i + 2].find(names[i]), std::string::npos);
        }
    }
    const auto state = testing::page_texts(build({"1"}));
    ASSERT_EQ(state.size(), 3u);
    EXPECT_NE(state[0].find("111-22-3333"), std::string::npos);
    EXPECT_NE(state[1].find("222-33-4444"), std::string::npos);
    EXPECT_NE(state[2].find("333-44-5555"), std::string::npos);
    for (const auto& page : state)
        EXPECT_NE(page.find("Copy 1 For State Tax Department"), std::string::npos);
}

TEST_F(NecForms, MarksEveryPageOfTheDemoCompanysForms) {
    contractor();
    // The two words of the mark may come out of the PDF on separate lines, so line breaks are
    // turned into spaces before the search.
    auto marked = [](const std::string& page) {
        std::string words;
        for (char c : page)
            words += c == '\n' ? ' ' : c;
        return words.find("DEMO DATA") != std::string::npos;
    };
    for (const auto& page : testing::page_texts(build({"B", "2"})))
        EXPECT_FALSE(marked(page));
    conn_.execute("UPDATE companies SET is_demo=1 WHERE id=?", {company_id_});
    conn_.commit();
    const auto pages = testing::page_texts(build({"B", "2"}));
    // Without this count, the loop below would pass on a PDF with no pages. The three pages
    // include the back of Copy B, which must bear the mark although it has no fields.
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& page : pages)
        EXPECT_TRUE(marked(page)) << page;
}

TEST_F(NecForms, PrintsTheLongestNamesWithoutOneWordOverAnother) {
    contractor({{"name", "Bartholomew Alexander Worthington-Fitzgerald III of Grand Rapids MI"},
                {"business_name", "Worthington-Fitzgerald Commercial Cleaning and Restoration"},
                {"address", "12345 North Washtenaw Avenue Building 7 Suite 1200"},
                {"city", "Sault Sainte Marie"}});
    conn_.execute("UPDATE companies SET name=?, address=?, city=? WHERE id=?",
                  {"Great Lakes Precision Tool and Die Manufacturing Company of Michigan",
                   "48500 Grand River Avenue Industrial Park Unit 14", "Farmington Hills",
                   company_id_});
    // The only payment in the database is the one contractor() made, so no WHERE is needed. The
    // amount is eleven characters wide, to fill the money boxes.
    conn_.execute("UPDATE contractor_payments SET amount=99999999.99");
    conn_.commit();
    for (const Texts& copies : {Texts{"1"}, Texts{"B", "2"}}) {
        const std::string pdf = build(copies);
        // An empty list means that no two words overlap on any page, with the payer's and the
        // contractor's long texts on the form together.
        EXPECT_EQ(testing::overlapping_words(pdf, "nec-longest"), Texts{});
        testing::expect_values_drawn(pdf, testing::read_filled(pdf));
    }
}

TEST_F(NecForms, RefusesWhatItCantMakeAndMakesNothing) {
    const auto id = contractor();
    // No blank for 2025.
    try {
        // ADD_FAILURE is reached only if build() returns, so a form made for 2025 fails the test.
        build({"B", "2"}, 2025);
        ADD_FAILURE() << "made";
    } catch (const of::FormError& e) {
        // rfind from position 0 is a test of how the text begins; the rest of the message is left
        // open.
        EXPECT_EQ(std::string(e.what()).rfind("Tallyworth can't fill in the 2025 Form 1099-NEC", 0),
                  0u)
            << e.what();
    }
    // A letter the form's text can't print, named with the contractor and the field.
    const auto entries = due();
    // The entries were read before this change, yet the refusal quotes the new letter: build_pdf
    // reads the contractor from the database again and doesn't print from the list.
    conn_.execute("UPDATE contractors SET business_name='Łukasz Nowak Sp.' WHERE id=?", {id});
    conn_.commit();
    try {
        build_pdf(conn_, company(), 2026, entries, {"1"}, std::nullopt, shelf_);
        ADD_FAILURE() << "made";
    } catch (const of::FormError& e) {
        EXPECT_STREQ(e.what(), "The name or business name of the contractor Dana Whitfield holds "
                               "the character \"Ł\", which can't be printed on Form 1099-NEC: "
                               "change it on the contractor's page and make the forms again.");
    }
    // A contractor deleted since the list was read.
    conn_.execute("DELETE FROM contractors WHERE id=?", {id});
    conn_.commit();
    try {
        build_pdf(conn_, company(), 2026, entries, {"1"}, std::nullopt, shelf_);
        ADD_FAILURE() << "made";
    } catch (const of::FormError& e) {
        EXPECT_STREQ(e.what(), "The contractor Dana Whitfield isn't on file any more, so the "
                               "forms weren't made. Go back to the year's list and make them "
                               "again.");
    }
    // An empty list is refused as well, instead of giving a PDF without pages.
    EXPECT_THROW(build_pdf(conn_, company(), 2026, {}, {"1"}, std::nullopt, shelf_), of::FormError);
}

// The blank's copies bear every mapped name, and the back of Copy B none; the same check runs on
// the shipped blank when the program folder has it.
void expect_mapped_fields(const std::string& blank) {
    // Pages count from 0 here. The size check leaves this function on failure, before pages[5] is
    // read.
    const auto pages = testing::read_filled(blank);
    ASSERT_GE(pages.size(), 6u);
    for (int page : {2, 3, 5})
        for (const auto& name : MAPPED)
            EXPECT_TRUE(pages[static_cast<std::size_t>(page)].count(name))
                << name << " on page " << page;
    // Catches a blank whose pages have moved: if Copy 2 came directly after Copy B, its names
    // would be found on page 4.
    for (const auto& name : MAPPED)
        EXPECT_FALSE(pages[4].count(name)) << name << " on the back of Copy B";
}

TEST(NecBlank, BearsTheFieldNamesTheCopiesFill) {
    // The fixture is checked first, so the layout the other tests rely on is proven even where the
    // shipped blank is absent.
    expect_mapped_fields(testing::form_pdf(nec_blank()));
    const of::Shelf shipped = of::shipped();
    const auto path = std::filesystem::path(shipped.dir) / shipped.forms.at(NEC_FORM).file;
    // GTEST_SKIP returns from the test and marks it skipped, not failed; a failure of the
    // fixture's check above is still reported.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "the program folder has no " << path.filename() << " to check";
    expect_mapped_fields(testing::read_file(path));
}

} // namespace
} // namespace tw::contractors
