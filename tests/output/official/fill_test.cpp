// Filling the agencies' forms on a fixture of their shape: every value and box state read back
// with qpdf, the appearances we write (comb cells, right-aligned amounts, shrunk text) and the
// drawn marks pinned to hand-worked streams, the XML layer, push buttons and unwanted pages gone,
// ink where each value belongs once poppler draws the page, joined forms, the blank lookup, and
// the texts the boxes take.
#include "output/official/fill.hpp"

#include <gtest/gtest.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/digest.hpp"
#include "core/stored_json.hpp"
#include "store/db.hpp"
#include "support/form_fixture.hpp"
#include "support/golden.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

namespace of = official_forms;
using testing::Box;

// --- Reading a PDF back with qpdf ----------------------------------------------------------

struct Read {
    qpdf_data q = qpdf_init();
    std::string bytes;
    explicit Read(std::string pdf) : bytes(std::move(pdf)) {
        qpdf_silence_errors(q);
        qpdf_set_suppress_warnings(q, QPDF_TRUE);
        if (qpdf_read_memory(q, "filled", bytes.data(), bytes.size(), nullptr) & QPDF_ERRORS)
            throw std::runtime_error("the PDF doesn't open");
    }
    ~Read() { qpdf_cleanup(&q); }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    qpdf_oh key(qpdf_oh o, const char* k) const {
        return o && qpdf_oh_is_dictionary(q, o) && qpdf_oh_has_key(q, o, k)
                   ? qpdf_oh_get_key(q, o, k)
                   : 0;
    }
    std::string name(qpdf_oh o) const {
        return o && qpdf_oh_is_name(q, o) ? qpdf_oh_get_name(q, o) : "";
    }
    std::string text(qpdf_oh o) const {
        return o && qpdf_oh_is_string(q, o) ? qpdf_oh_get_utf8_value(q, o) : "";
    }
    std::string unparse(qpdf_oh o) const { return o ? qpdf_oh_unparse(q, o) : ""; }
    std::string data(qpdf_oh stream) const {
        if (!stream || !qpdf_oh_is_stream(q, stream))
            return "";
        unsigned char* buf = nullptr;
        std::size_t len = 0;
        qpdf_oh_get_stream_data(q, stream, qpdf_dl_generalized, nullptr, &buf, &len);
        std::string out(reinterpret_cast<char*>(buf), len);
        std::free(buf);
        return out;
    }
    std::vector<qpdf_oh> items(qpdf_oh a) const {
        std::vector<qpdf_oh> out;
        if (a && qpdf_oh_is_array(q, a))
            for (int i = 0; i < qpdf_oh_get_array_n_items(q, a); ++i)
                out.push_back(qpdf_oh_get_array_item(q, a, i));
        return out;
    }
    int pages() const { return qpdf_get_num_pages(q); }
    qpdf_oh acroform() const { return key(qpdf_get_root(q), "/AcroForm"); }
};

// A widget as the page holds it: its field's full name, value and type, its state and looks.
struct Widget {
    int page = 0;
    std::string full; // "topmostSubform[0].Page1[0].f1_1[0]"
    std::string value;
    std::string type; // "/Tx", "/Btn"
    std::string as;
    std::string normal;                       // a text's appearance stream
    std::map<std::string, std::string> looks; // a box's states and their streams
    std::map<std::string, std::string> bbox;  // a box's states and their /BBox
    std::string rect;
};

std::vector<Widget> widgets(const Read& r) {
    std::vector<Widget> out;
    for (int p = 0; p < r.pages(); ++p) {
        qpdf_oh page = qpdf_get_page_n(r.q, static_cast<std::size_t>(p));
        for (qpdf_oh a : r.items(r.key(page, "/Annots"))) {
            if (r.name(r.key(a, "/Subtype")) != "/Widget")
                continue;
            Widget w;
            w.page = p;
            qpdf_oh terminal = r.key(a, "/T") ? a : r.key(a, "/Parent");
            for (qpdf_oh f = terminal; f; f = r.key(f, "/Parent"))
                if (qpdf_oh t = r.key(f, "/T"))
                    w.full = r.text(t) + (w.full.empty() ? "" : "." + w.full);
            qpdf_oh v = r.key(terminal, "/V");
            w.value = v && qpdf_oh_is_name(r.q, v) ? r.name(v) : r.text(v);
            for (qpdf_oh f = a; f && w.type.empty(); f = r.key(f, "/Parent"))
                w.type = r.name(r.key(f, "/FT"));
            w.as = r.name(r.key(a, "/AS"));
            w.rect = r.unparse(r.key(a, "/Rect"));
            qpdf_oh n = r.key(r.key(a, "/AP"), "/N");
            if (n && qpdf_oh_is_stream(r.q, n)) {
                w.normal = r.data(n);
            } else if (n && qpdf_oh_is_dictionary(r.q, n)) {
                qpdf_oh_begin_dict_key_iter(r.q, n);
                std::vector<std::string> keys;
                while (qpdf_oh_dict_more_keys(r.q))
                    keys.emplace_back(qpdf_oh_dict_next_key(r.q));
                for (const auto& k : keys) {
                    qpdf_oh s = qpdf_oh_get_key(r.q, n, k.c_str());
                    w.looks[k] = r.data(s);
                    w.bbox[k] = r.unparse(r.key(qpdf_oh_get_dict(r.q, s), "/BBox"));
                }
            }
            out.push_back(w);
        }
    }
    return out;
}

const Widget& named(const std::vector<Widget>& ws, const std::string& full, int nth = 0) {
    for (const auto& w : ws)
        if (w.full == full && nth-- == 0)
            return w;
    throw std::runtime_error("no widget " + full);
}

const std::string P1 = "topmostSubform[0].Page1[0].";
const std::string P2 = "topmostSubform[0].Page2[0].";

of::PageMap first_page_filled() {
    return {{0,
             {{"f1_1[0]", "381234567"},
              {"f1_2[0]", "Great Lakes Precision Tool and Die Manufacturing Company of Michigan"},
              {"f1_3[0]", "1,234.56"},
              {"c1_1[0]", "/1"},
              {"c1_2[0]", "/2"}}},
            {1, {}}};
}

const std::string& fixture() {
    static const std::string pdf = testing::form_pdf(testing::irs_shaped_form());
    return pdf;
}

// --- Filling --------------------------------------------------------------------------------

TEST(FillForm, SetsEveryValueAndBoxStateOnTheIrsShapedForm) {
    Read r(of::fill_blank(fixture(), first_page_filled()));
    const auto ws = widgets(r);
    EXPECT_EQ(named(ws, P1 + "f1_1[0]").value, "381234567");
    EXPECT_EQ(named(ws, P1 + "f1_2[0]").value,
              "Great Lakes Precision Tool and Die Manufacturing Company of Michigan");
    EXPECT_EQ(named(ws, P1 + "f1_3[0]").value, "1,234.56");
    EXPECT_EQ(named(ws, P1 + "c1_1[0]").value, "/1");
    EXPECT_EQ(named(ws, P1 + "c1_1[0]").as, "/1");
    // The radio group's value sits on the group; only the kid holding /2 shows it.
    const std::vector<std::string> kids = {named(ws, P1 + "c1_2[0]", 0).as,
                                           named(ws, P1 + "c1_2[0]", 1).as,
                                           named(ws, P1 + "c1_2[0]", 2).as};
    EXPECT_EQ(kids, (std::vector<std::string>{"/Off", "/2", "/Off"}));
    EXPECT_EQ(named(ws, P1 + "c1_2[0]").value, "/2");
    // Fields not named keep the blank's values.
    EXPECT_EQ(named(ws, P2 + "f2_1[0]").value, "");
    EXPECT_EQ(named(ws, P2 + "c2_1[0]").as, "/Off");
}

// Every widget of a filled form as the agency gets it: its field, value, state and the
// appearance streams a viewer shows.
std::string dump(const std::string& pdf) {
    Read r(pdf);
    std::string out;
    for (const auto& w : widgets(r)) {
        out += fmt::format("page {} {} {} {} value \"{}\"", w.page + 1, w.full, w.type, w.rect,
                           w.value);
        out += w.as.empty() ? "\n" : fmt::format(" state {}\n", w.as);
        if (!w.normal.empty())
            out += w.normal;
        for (const auto& [state, look] : w.looks)
            out += fmt::format("{} {}: {}\n", state, w.bbox.at(state), look);
    }
    return out;
}

TEST(FillForm, FillsTheIrsShapedFormAsItsGoldenFileSays) {
    const std::string dir = TW_TEST_DATA_DIR "/official/";
    const auto input = stored_json::loads(testing::slurp(dir + "irs-shaped-filled.json"));
    of::PageMap pages;
    for (const auto& [index, fields] : input["pages"].items())
        for (auto& field = pages[std::stoi(index)]; const auto& [name, value] : fields.items())
            field[name] = value.get<std::string>();
    testing::expect_golden(dump(of::fill_blank(fixture(), pages)), dir + "irs-shaped-filled.txt");
}

TEST(FillForm, TakesOffTheXmlLayerThePushButtonsAndTheRegenerateFlag) {
    Read r(of::fill_blank(fixture(), first_page_filled()));
    const qpdf_oh acro = r.acroform();
    ASSERT_TRUE(acro);
    EXPECT_FALSE(r.key(acro, "/XFA"));
    const qpdf_oh need = r.key(acro, "/NeedAppearances");
    ASSERT_TRUE(need && qpdf_oh_is_bool(r.q, need));
    EXPECT_FALSE(qpdf_oh_get_bool_value(r.q, need));
    // Both the button with its own flags and the one whose widget is its field's kid.
    const auto ws = widgets(r);
    EXPECT_EQ(ws.size(), 11u);
    for (const auto& w : ws)
        EXPECT_EQ(w.full.find("Button"), std::string::npos) << w.full;
    // The output is not encrypted and the same input gives the same bytes.
    EXPECT_FALSE(qpdf_is_encrypted(r.q));
    EXPECT_EQ(of::fill_blank(fixture(), first_page_filled()), r.bytes);
}

TEST(FillForm, WritesCombCellsRightAlignedAmountsAndShrunkTextItself) {
    Read r(of::fill_blank(fixture(), first_page_filled()));
    const auto ws = widgets(r);
    // 9 cells of 20 points in an 18-point box: auto size 12 (the height less 2 points each side
    // capped at 12); a digit is 0.556 em, 6.672 points, so each sits 6.664 into its cell; the
    // baseline centres the capitals (0.718 em): (18 - 8.616) / 2.
    std::string comb = "/Tx BMC\nq\n1 1 178.00 16.00 re W n\nBT\n/Helv 12.00 Tf\n0 g\n";
    const std::string digits = "381234567";
    for (int i = 0; i < 9; ++i)
        comb += fmt::format("1 0 0 1 {:.2f} 4.69 Tm\n({}) Tj\n", 20 * i + 6.664, digits[i]);
    comb += "ET\nQ\nEMC\n";
    EXPECT_EQ(named(ws, P1 + "f1_1[0]").normal, comb);
    // 1,234.56 is six digits and two stops: 3,892 thousandths, 38.92 points at the auto size 10
    // of a 14-point box; it ends 2 points inside the 100-point box: 100 - 2 - 38.92.
    EXPECT_EQ(named(ws, P1 + "f1_3[0]").normal, "/Tx BMC\nq\n1 1 98.00 12.00 re W n\nBT\n"
                                                "/Helv 10.00 Tf\n0 g\n59.08 3.41 Td\n"
                                                "(1,234.56) Tj\nET\nQ\nEMC\n");
    // The name is 32,346 thousandths wide: 291 points at its 9, in 196 points of room, so it is
    // drawn at 196 / 32.346 = 6.05 points.
    EXPECT_EQ(named(ws, P1 + "f1_2[0]").normal,
              "/Tx BMC\nq\n1 1 198.00 12.00 re W n\nBT\n/Helv 6.05 Tf\n0 g\n2.00 4.83 Td\n"
              "(Great Lakes Precision Tool and Die Manufacturing Company of Michigan) Tj\nET\n"
              "Q\nEMC\n");
}

// The appearance of one amount box of 100 by 14 points, filled with `value`.
std::string look_of(const std::string& da, int q, const std::string& value,
                    const std::vector<std::pair<std::string, std::string>>& fonts) {
    testing::FixtureForm f;
    f.fonts = fonts;
    f.pages = {
        {"Page1[0]", "One box", {testing::text_field("f1_1[0]", {400, 640, 500, 654}, da, q)}}};
    Read r(of::fill_blank(testing::form_pdf(f), {{0, {{"f1_1[0]", value}}}}));
    const auto ws = widgets(r);
    return named(ws, P1 + "f1_1[0]").normal;
}

TEST(FillForm, PlacesTextByItsAlignmentInTheFieldsOwnFont) {
    const std::vector<std::pair<std::string, std::string>> helv = {{"Helv", "Helvetica"}};
    // Digits of a font's own /Widths, 500 thousandths each; Courier's own would be 600.
    const std::string narrow =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
        "/FirstChar 48 /LastChar 57 /Widths [500 500 500 500 500 500 500 500 500 500] >>";
    struct Case {
        const char* name;
        std::string da;
        int q;
        std::vector<std::pair<std::string, std::string>> fonts;
        std::string placed; // the line between the colour and "Tj"
    };
    const std::vector<Case> cases = {
        // 38.92 points of text in 100: (100 - 38.92) / 2 from the left.
        {"centred", "/Helv 0 Tf 0 g", 1, helv, "30.54 3.41 Td\n(1,234.56)"},
        {"left, 9 points, 2 in", "/Helv 9 Tf 0 g", 0, helv, "2.00 3.77 Td\n(1,234.56)"},
        // Six digits of 500 and two stops of 0 (the font has no width for them): 30 points at 10.
        {"the font's widths",
         "/Cour 10 Tf 0 g",
         2,
         {{"Cour", narrow}},
         "68.00 3.41 Td\n(1,234.56)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string look = look_of(c.da, c.q, "1,234.56", c.fonts);
        EXPECT_NE(look.find(c.placed), std::string::npos) << look;
    }
}

// The appearance of one box of `rect`, of many lines or one, filled with `value`.
std::string lines_look(const std::string& da, bool multiline, Box rect, const std::string& value) {
    testing::FixtureForm f;
    testing::FixtureField box = testing::text_field("f1_1[0]", rect, da);
    box.multiline = multiline;
    f.pages = {{"Page1[0]", "One box", {box}}};
    Read r(of::fill_blank(testing::form_pdf(f), {{0, {{"f1_1[0]", value}}}}));
    return named(widgets(r), P1 + "f1_1[0]").normal;
}

TEST(FillForm, DrawsEachLineOfAManyLineBoxUnderTheOneBefore) {
    // A box of 200 by 30 at the auto size: two lines need 0.718 em of capitals and 1.15 em of
    // leading, 13.91 points at most in the 26 points inside, so the size stays 12. The lines
    // together are 22.416 points high: the lower baseline is (30 - 22.416) / 2 = 3.79 up, the
    // upper one 13.80 above it.
    const std::string two = "/Tx BMC\nq\n1 1 198.00 28.00 re W n\nBT\n/Helv 12.00 Tf\n0 g\n"
                            "1 0 0 1 2.00 17.59 Tm\n(Dana Whitfield) Tj\n"
                            "1 0 0 1 2.00 3.79 Tm\n(Whitfield Cleaning) Tj\nET\nQ\nEMC\n";
    EXPECT_EQ(lines_look("/Helv 0 Tf 0 g", true, {100, 600, 300, 630},
                         "Dana Whitfield\nWhitfield Cleaning"),
              two);
    EXPECT_EQ(lines_look("/Helv 0 Tf 0 g", true, {100, 600, 300, 630},
                         "Dana Whitfield\r\nWhitfield Cleaning"),
              two);
    // Three lines of 9 points in a box 20 high: 16 / (0.718 + 2 x 1.15) = 5.30 points each.
    const std::string three = lines_look("/Helv 9 Tf 0 g", true, {100, 600, 300, 620}, "A\nB\nC");
    EXPECT_NE(three.find("/Helv 5.30 Tf"), std::string::npos) << three;
    std::size_t placed = 0;
    for (std::size_t at = three.find(" Tm\n"); at != std::string::npos;
         at = three.find(" Tm\n", at + 1))
        ++placed;
    EXPECT_EQ(placed, 3u) << three;
    // One line in a box of many is drawn as in a box of one.
    EXPECT_EQ(lines_look("/Helv 0 Tf 0 g", true, {400, 640, 500, 654}, "1,234.56"),
              lines_look("/Helv 0 Tf 0 g", false, {400, 640, 500, 654}, "1,234.56"));
    // A box of one line shows the lines side by side, a blank between, never a line break.
    const std::string one = lines_look("/Helv 0 Tf 0 g", false, {100, 600, 300, 614},
                                       "Dana Whitfield\n Whitfield Cleaning ");
    EXPECT_NE(one.find("Td\n(Dana Whitfield Whitfield Cleaning) Tj"), std::string::npos) << one;
}

TEST(FillForm, GivesAStandardFontWithoutWinAnsiItsWinAnsiForm) {
    // Helvetica with its built-in encoding would print the byte of "é" as another letter.
    const std::string look =
        look_of("/HeOwn 0 Tf 0 g", 0, "Café",
                {{"HeOwn", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
    EXPECT_NE(look.find("(Caf\\351) Tj"), std::string::npos) << look;
    testing::FixtureForm f;
    f.fonts = {{"HeOwn", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
    f.pages = {{"Page1[0]",
                "One box",
                {testing::text_field("f1_1[0]", {400, 640, 500, 654}, "/HeOwn 0 Tf 0 g")}}};
    Read r(of::fill_blank(testing::form_pdf(f), {{0, {{"f1_1[0]", "Café"}}}}));
    qpdf_oh page = qpdf_get_page_n(r.q, 0);
    qpdf_oh widget = r.items(r.key(page, "/Annots")).at(0);
    qpdf_oh n = r.key(r.key(widget, "/AP"), "/N");
    qpdf_oh font = r.key(r.key(r.key(qpdf_oh_get_dict(r.q, n), "/Resources"), "/Font"), "/HeOwn");
    EXPECT_EQ(r.name(r.key(font, "/BaseFont")), "/Helvetica");
    EXPECT_EQ(r.name(r.key(font, "/Encoding")), "/WinAnsiEncoding");
}

TEST(FillForm, PrintsWinAnsiLettersAndRefusesOthersNamingTheField) {
    Read r(of::fill_blank(fixture(), {{0, {{"f1_2[0]", "Acme Café – O’Brien (MI)"}}}}));
    const std::string look = named(widgets(r), P1 + "f1_2[0]").normal;
    EXPECT_NE(look.find("(Acme Caf\\351 \\226 O\\222Brien \\(MI\\)) Tj"), std::string::npos)
        << look;

    struct Case {
        const char* value;
        const char* field;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {"Łukasz Nowak", "f1_2[0]",
         "The character \"Ł\" in the text for field f1_2[0] can't be printed on the form; change "
         "it where it was typed and make the form again."},
        {"38123456789", "f1_1[0]",
         "The text for field f1_1[0] is too long to print on the form; shorten it where it was "
         "typed and make the form again."},
        {"A name so long that even at the smallest legible size of four points it could never "
         "fit inside a box only two hundred points wide, however it is squeezed",
         "f1_2[0]",
         "The text for field f1_2[0] is too long to print on the form; shorten it where it was "
         "typed and make the form again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        try {
            of::fill_blank(fixture(), {{0, {{c.field, c.value}}}});
            ADD_FAILURE() << "filled";
        } catch (const of::FormError& e) {
            EXPECT_STREQ(e.what(), c.sentence);
        }
    }
}

TEST(FillForm, FillsAFormWhoseFieldsSitAtTheTopAsOnTheMichiganForms) {
    testing::FixtureForm f;
    f.top = "";
    f.xfa = false;
    f.pages = {{"",
                "Michigan Form 5080",
                {testing::text_field("Street Address", {100, 700, 300, 714}),
                 testing::check_box("Sales Tax", {320, 700, 330, 710}, "Yes"),
                 testing::push_button("Reset Form", {500, 740, 560, 760})}}};
    Read r(of::fill_blank(testing::form_pdf(f),
                          {{0, {{"Street Address", "100 Main St"}, {"Sales Tax", "/Yes"}}}}));
    const auto ws = widgets(r);
    ASSERT_EQ(ws.size(), 2u);
    EXPECT_EQ(named(ws, "Street Address").value, "100 Main St");
    EXPECT_EQ(named(ws, "Sales Tax").as, "/Yes");
    EXPECT_EQ(named(ws, "Sales Tax").looks.at("/Yes"),
              "q 0 G 1.1 w 1 J 2.00 2.00 m 8.00 8.00 l 2.00 8.00 m 8.00 2.00 l S Q");
}

// The mark of one box of the given rectangle, caption and /BBox, ticked by filling it.
std::pair<std::string, std::string> mark_of(Box rect, const std::string& caption, bool bbox) {
    testing::FixtureForm f;
    auto box = testing::check_box("c1_1[0]", rect, "1", caption);
    box.bbox = bbox;
    f.pages = {{"Page1[0]", "One box", {box}}};
    Read r(of::fill_blank(testing::form_pdf(f), {{0, {{"c1_1[0]", "/1"}}}}));
    const auto ws = widgets(r);
    const auto& w = named(ws, P1 + "c1_1[0]");
    return {w.looks.at("/1"), w.bbox.at("/1")};
}

TEST(FillForm, DrawsTheTickedBoxesAsPlainMarks) {
    struct Case {
        Box rect;
        const char* caption;
        bool bbox;
        const char* stream;
        const char* box;
    };
    const std::vector<Case> cases = {
        {{0, 0, 10, 10},
         "4",
         true,
         "q 0 G 1.1 w 1 J 2.00 2.00 m 8.00 8.00 l 2.00 8.00 m 8.00 2.00 l S Q",
         "[ 0 0 10 10 ]"},
        {{0, 0, 10, 10},
         "l",
         true,
         "q 0 g 8.00 5.00 m 8.00 6.66 6.66 8.00 5.00 8.00 c 3.34 8.00 2.00 6.66 2.00 5.00 c 2.00 "
         "3.34 3.34 2.00 5.00 2.00 c 6.66 2.00 8.00 3.34 8.00 5.00 c f Q",
         "[ 0 0 10 10 ]"},
        // 12 by 8: the inset is 0.2 of the smaller side on both axes; the dot's radius 0.3 of it.
        {{0, 0, 12, 8},
         "4",
         true,
         "q 0 G 1.1 w 1 J 1.60 1.60 m 10.40 6.40 l 1.60 6.40 m 10.40 1.60 l S Q",
         "[ 0 0 12 8 ]"},
        {{0, 0, 12, 8},
         "l",
         true,
         "q 0 g 8.40 4.00 m 8.40 5.33 7.33 6.40 6.00 6.40 c 4.67 6.40 3.60 5.33 3.60 4.00 c 3.60 "
         "2.67 4.67 1.60 6.00 1.60 c 7.33 1.60 8.40 2.67 8.40 4.00 c f Q",
         "[ 0 0 12 8 ]"},
        // Without /BBox the mark is drawn in the widget's page rectangle, which becomes its box.
        {{300, 620, 310, 630},
         "4",
         false,
         "q 0 G 1.1 w 1 J 302.00 622.00 m 308.00 628.00 l 302.00 628.00 m 308.00 622.00 l S Q",
         "[ 300 620 310 630 ]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        const auto [stream, box] = mark_of(c.rect, c.caption, c.bbox);
        EXPECT_EQ(stream, c.stream);
        EXPECT_EQ(box, c.box);
    }
}

// Nothing is dropped in silence: a name no widget of its page bears, a state no widget of the
// name holds and a value for a push button each refuse the fill, naming the box.
TEST(FillForm, RefusesAValueItHasNoBoxOrStateFor) {
    struct Case {
        of::PageMap pages;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {{{0, {{"f1_1[0]", "381234567"}, {"c4_1[2]", "/3"}}}},
         "The blank form has no box c4_1[2] on page 1, so the form isn't filled in. Use the "
         "worksheet and the official form from the agency's website."},
        // A name of another page doesn't count on this one.
        {{{0, {{"f2_1[0]", "12,345"}}}},
         "The blank form has no box f2_1[0] on page 1, so the form isn't filled in. Use the "
         "worksheet and the official form from the agency's website."},
        {{{0, {{"c1_1[0]", "/7"}}}},
         "The box c1_1[0] on page 1 of the blank form can't be ticked as /7, so the form isn't "
         "filled in. Use the worksheet and the official form from the agency's website."},
        // A radio group none of whose kids holds the state.
        {{{0, {{"c1_2[0]", "/9"}}}, {1, {}}},
         "The box c1_2[0] on page 1 of the blank form can't be ticked as /9, so the form isn't "
         "filled in. Use the worksheet and the official form from the agency's website."},
        {{{0, {{"ResetButton[0]", "/1"}}}},
         "The box ResetButton[0] on page 1 of the blank form is a button that holds no value, so "
         "the form isn't filled in. Use the worksheet and the official form from the agency's "
         "website."},
        {{{1, {{"f2_1[0]", "12,345"}, {"f1_1[0]", "381234567"}}}},
         "The blank form has no box f1_1[0] on page 2, so the form isn't filled in. Use the "
         "worksheet and the official form from the agency's website."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        try {
            of::fill_blank(fixture(), c.pages);
            ADD_FAILURE() << "filled";
        } catch (const of::FormError& e) {
            EXPECT_STREQ(e.what(), c.sentence);
        }
    }
}

TEST(FillForm, LeavesTheKidsWithoutTheStateAndUntickedBoxesAsTheyAre) {
    const std::string zapf = "q BT /ZaDb 8 Tf 0 g 1 1 Td (4) Tj ET Q";
    // "/Off" (or nothing) unticks a box; the radio group's kids that don't hold /3 stay off.
    Read r(of::fill_blank(fixture(), {{0, {{"c1_1[0]", "/Off"}, {"c1_2[0]", "/3"}}}, {1, {}}}));
    const auto ws = widgets(r);
    EXPECT_EQ(named(ws, P1 + "c1_1[0]").as, "/Off");
    EXPECT_EQ(named(ws, P1 + "c1_1[0]").value, "/Off");
    EXPECT_EQ(named(ws, P1 + "c1_1[0]").looks.at("/1"), zapf);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(named(ws, P1 + "c1_2[0]", k).as, "/Off");
    EXPECT_EQ(named(ws, P1 + "c1_2[0]", 2).as, "/3");
    EXPECT_EQ(named(ws, P1 + "c1_2[0]").value, "/3");
    // A box the map doesn't name keeps the blank's look.
    EXPECT_EQ(named(ws, P2 + "c2_1[0]").looks.at("/1"), "q BT /ZaDb 8 Tf 0 g 1 1 Td (l) Tj ET Q");
}

std::vector<std::string> headings(const std::string& pdf) {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    std::vector<std::string> out;
    for (int i = 0; doc && i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        const auto bytes = page->text().to_utf8();
        std::string text(bytes.begin(), bytes.end());
        out.push_back(text.substr(0, text.find('\n')));
    }
    return out;
}

TEST(FillForm, KeepsThePagesAskedForInTheBlanksOrder) {
    struct Case {
        of::PageMap pages;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {{{0, {{"f1_3[0]", "5.00"}}}, {1, {}}}, {"Form 941 page 1", "Form 941 page 2"}},
        {{{2, {{"f3_1[0]", "5.00"}}}, {0, {{"f1_3[0]", "5.00"}}}},
         {"Form 941 page 1", "Form 941-V payment voucher"}},
        // An empty map of a page the blank doesn't have is passed over.
        {{{1, {}}, {7, {}}}, {"Form 941 page 2"}},
    };
    for (const auto& c : cases) {
        const std::string pdf = of::fill_blank(fixture(), c.pages);
        EXPECT_EQ(headings(pdf), c.kept);
        // The fields of the pages taken off went with them.
        Read r(pdf);
        for (const auto& w : widgets(r))
            EXPECT_EQ(c.pages.count(w.full.find("Page1") != std::string::npos   ? 0
                                    : w.full.find("Page2") != std::string::npos ? 1
                                                                                : 2),
                      1u)
                << w.full;
        std::string fields;
        for (qpdf_oh top : r.items(r.key(r.acroform(), "/Fields")))
            for (qpdf_oh sub : r.items(r.key(top, "/Kids")))
                fields += r.text(r.key(sub, "/T")) + " ";
        std::string want;
        for (const auto& [index, map] : c.pages)
            if (index < 3)
                want += fmt::format("Page{}[0] ", index + 1);
        EXPECT_EQ(fields, want);
    }
    // A page with values that the blank doesn't have is a builder's mistake, not a user's.
    EXPECT_THROW(of::fill_blank(fixture(), {{3, {{"f1_1[0]", "1"}}}}), std::out_of_range);
}

// How dark the page is inside a rectangle (page points, inset by `inset`), 0 to 1.
struct Drawn {
    poppler::image img;
    double scale;
    double ink(Box r, double inset = 1.5) const {
        const int x0 = static_cast<int>((r[0] + inset) * scale);
        const int x1 = static_cast<int>((r[2] - inset) * scale);
        const int y0 = static_cast<int>((792 - r[3] + inset) * scale);
        const int y1 = static_cast<int>((792 - r[1] - inset) * scale);
        double dark = 0;
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                const auto* px = reinterpret_cast<const unsigned char*>(img.const_data()) +
                                 y * img.bytes_per_row() + x * 4;
                dark = std::max(dark, 1.0 - (px[0] + px[1] + px[2]) / (3 * 255.0));
            }
        return n ? dark : 0;
    }
};

Drawn draw(const std::string& pdf, int page) {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    if (!doc)
        throw std::runtime_error("poppler can't open the PDF");
    std::unique_ptr<poppler::page> p(doc->create_page(page));
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_argb32);
    const double dpi = 144;
    Drawn d{renderer.render_page(p.get(), dpi, dpi), dpi / 72};
    if (const char* look = std::getenv("TW_PDF_LOOK"); look && *look)
        d.img.save(fmt::format("{}/filled-form-page{}.png", look, page + 1), "png");
    return d;
}

TEST(FillForm, ShowsEachValueInItsPlaceWhenDrawn) {
    const std::string pdf = of::fill_blank(fixture(), first_page_filled());
    const Drawn d = draw(pdf, 0);
    // One digit in the middle of each of the EIN's nine cells, none on the cell edges.
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const double x = 100 + 20 * i;
        EXPECT_GT(d.ink({x + 6, 703, x + 14, 714}, 0), 0.5);
        if (i > 0) { // the first cell's left edge is the box's printed outline
            EXPECT_LT(d.ink({x - 0.5, 703, x + 0.5, 714}, 0), 0.1);
        }
    }
    // The amount ends near the right edge: its left half is blank.
    EXPECT_GT(d.ink({460, 640, 500, 654}), 0.5);
    EXPECT_LT(d.ink({400, 640, 455, 654}), 0.1);
    EXPECT_GT(d.ink({100, 670, 300, 684}), 0.5);      // the name
    EXPECT_GT(d.ink({400, 610, 410, 620}, 2.5), 0.5); // the ticked box's X
    EXPECT_GT(d.ink({150, 580, 162, 588}, 2.5), 0.5); // the chosen radio dot
    EXPECT_LT(d.ink({100, 580, 112, 588}, 0), 0.1);   // the others blank
    EXPECT_LT(d.ink({200, 580, 212, 588}, 0), 0.1);
    EXPECT_LT(d.ink({500, 740, 560, 760}, 0), 0.1); // no push button
}

TEST(FillForm, RefusesABlankThatQpdfHasToRepair) {
    std::string damaged = fixture();
    const auto at = damaged.rfind("startxref");
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at + 10, damaged.find('\n', at + 10) - (at + 10), "12");
    try {
        of::fill_blank(damaged, first_page_filled());
        ADD_FAILURE() << "filled";
    } catch (const of::FormError& e) {
        EXPECT_STREQ(e.what(), "The blank form has a fault Tallyworth can't fill around, so it "
                               "isn't filled in. Use the worksheet and the official form from "
                               "the agency's website.");
    }
}

TEST(FillForm, OpensABlankLockedWithAnOwnerPasswordAndWritesItUnlocked) {
    qpdf_data q = qpdf_init();
    const std::string& plain = fixture();
    qpdf_read_memory(q, "blank", plain.data(), plain.size(), nullptr);
    qpdf_init_write_memory(q);
    qpdf_set_r6_encryption_parameters2(q, "", "agency-owner", QPDF_TRUE, QPDF_TRUE, QPDF_TRUE,
                                       QPDF_TRUE, QPDF_TRUE, QPDF_TRUE, qpdf_r3p_full, QPDF_TRUE);
    qpdf_write(q);
    const std::string locked(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                             qpdf_get_buffer_length(q));
    qpdf_cleanup(&q);
    Read r(of::fill_blank(locked, first_page_filled()));
    EXPECT_FALSE(qpdf_is_encrypted(r.q));
    EXPECT_EQ(named(widgets(r), P1 + "f1_1[0]").value, "381234567");
}

// --- Joining --------------------------------------------------------------------------------

std::string font_of(const Read& r, const char* name) {
    return r.name(r.key(r.key(r.key(r.key(r.acroform(), "/DR"), "/Font"), name), "/BaseFont"));
}

TEST(MergeForms, JoinsFilledFormsInOrderKeepingEachOnesValuesAndFonts) {
    testing::FixtureForm second_shape = testing::irs_shaped_form();
    second_shape.fonts = {{"Helv", "Helvetica-Bold"}, {"HeBo", "Helvetica-Bold"}};
    const std::string first = of::fill_blank(fixture(), {{0, {{"f1_1[0]", "381234567"}}}, {1, {}}});
    const std::string second = of::fill_blank(testing::form_pdf(second_shape),
                                              {{0, {{"f1_1[0]", "389876543"}, {"c1_1[0]", "/1"}}}});
    Read r(of::merge({first, second}));
    EXPECT_EQ(r.pages(), 3);
    EXPECT_EQ(headings(r.bytes),
              (std::vector<std::string>{"Form 941 page 1", "Form 941 page 2", "Form 941 page 1"}));
    // The first form's font keeps its name; a name only the second has comes with it.
    EXPECT_EQ(font_of(r, "/Helv"), "/Helvetica");
    EXPECT_EQ(font_of(r, "/HeBo"), "/Helvetica-Bold");
    const qpdf_oh need = r.key(r.acroform(), "/NeedAppearances");
    ASSERT_TRUE(need && qpdf_oh_is_bool(r.q, need));
    EXPECT_FALSE(qpdf_oh_get_bool_value(r.q, need));
    // Two copies never share a field: the second's top field is renamed.
    const auto ws = widgets(r);
    EXPECT_EQ(named(ws, P1 + "f1_1[0]").value, "381234567");
    EXPECT_EQ(named(ws, P1 + "f1_1[0]").page, 0);
    const auto& theirs = named(ws, "topmostSubform[0]+1.Page1[0].f1_1[0]");
    EXPECT_EQ(theirs.value, "389876543");
    EXPECT_EQ(theirs.page, 2);
    EXPECT_NE(theirs.normal.find("(9) Tj"), std::string::npos);
    EXPECT_EQ(named(ws, "topmostSubform[0]+1.Page1[0].c1_1[0]").looks.at("/1"),
              "q 0 G 1.1 w 1 J 2.00 2.00 m 8.00 8.00 l 2.00 8.00 m 8.00 2.00 l S Q");
    // Every widget's page is the page that holds it.
    for (int p = 0; p < r.pages(); ++p) {
        qpdf_oh page = qpdf_get_page_n(r.q, static_cast<std::size_t>(p));
        for (qpdf_oh a : r.items(r.key(page, "/Annots")))
            EXPECT_EQ(qpdf_oh_get_object_id(r.q, r.key(a, "/P")), qpdf_oh_get_object_id(r.q, page));
    }
    const Drawn d = draw(r.bytes, 2);
    EXPECT_GT(d.ink({100, 703, 280, 714}, 0), 0.5);
}

TEST(MergeForms, OneFormComesBackTheSameAndNoneGivesAnEmptyDocument) {
    const std::string filled = of::fill_blank(fixture(), first_page_filled());
    Read one(of::merge({filled}));
    Read alone(filled);
    const auto a = widgets(one), b = widgets(alone);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].full, b[i].full);
        EXPECT_EQ(a[i].page, b[i].page);
        EXPECT_EQ(a[i].value, b[i].value);
        EXPECT_EQ(a[i].as, b[i].as);
        EXPECT_EQ(a[i].normal, b[i].normal);
        EXPECT_EQ(a[i].looks, b[i].looks);
    }
    EXPECT_EQ(one.pages(), alone.pages());

    Read none(of::merge({}));
    EXPECT_EQ(none.pages(), 0);
    EXPECT_FALSE(none.acroform());
}

// --- The blank lookup ----------------------------------------------------------------------

TEST(FillForm, FillsOnlyABlankMatchingItsPin) {
    testing::TempDir dir;
    of::Shelf shelf = of::shipped();
    shelf.dir = dir.path().string();
    const std::string file = shelf.forms.at("941").file;
    testing::write_file(dir.path() / file, fixture());
    // The registry's own pins: one not yet recorded refuses the fill rather than skip the check.
    try {
        of::fill("941", 2026, first_page_filled(), std::nullopt, shelf);
        ADD_FAILURE() << "filled";
    } catch (const of::FormError& e) {
        EXPECT_STREQ(e.what(), "The blank Form 941 for 2026 (Rev. March 2026) in the program "
                               "folder has been changed, so it isn't filled in. Reinstall "
                               "Tallyworth.");
    }
    shelf.forms["941"].sha256 = digest::sha256_hex(fixture());
    Read r(of::fill("941", 2026, first_page_filled(), std::nullopt, shelf));
    EXPECT_EQ(named(widgets(r), P1 + "f1_1[0]").value, "381234567");
    try {
        of::fill("941", 2027, first_page_filled(), std::nullopt, shelf);
        ADD_FAILURE() << "filled";
    } catch (const of::FormError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Tallyworth can't fill in the 2027 Form 941: it "
                                              "fills Form 941 for 2026 only",
                                              0),
                  0u)
            << e.what();
    }
}

TEST(FormsDataFolder, IsTheFolderOfTheDatabaseInUse) {
    const char* before = std::getenv("PAYROLL_DB");
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    EXPECT_EQ(of::app_data_dir(":memory:"), std::nullopt);
    EXPECT_EQ(of::app_data_dir("/srv/pay/payroll.db"), "/srv/pay");
    EXPECT_EQ(of::app_data_dir("pay/payroll.db"),
              (std::filesystem::current_path() / "pay").string());
    ::setenv("PAYROLL_DB", "/srv/other/books.db", 1);
    EXPECT_EQ(of::app_data_dir(""), "/srv/other");
    ::setenv("PAYROLL_DB", ":memory:", 1);
    EXPECT_EQ(of::app_data_dir(""), std::nullopt);
    ::setenv("PAYROLL_DB", "", 1);
    EXPECT_EQ(of::app_data_dir(""), std::filesystem::path(db::default_db()).parent_path().string());
    if (saved)
        ::setenv("PAYROLL_DB", saved->c_str(), 1);
    else
        ::unsetenv("PAYROLL_DB");
}

TEST(FormsRegistry, KnowsTheForm5081PrintPoints) {
    EXPECT_EQ(of::FORM_5081_LINE17.x, 407.5);
    EXPECT_EQ(of::FORM_5081_LINE17.y, 540.0);
    EXPECT_EQ(of::FORM_5081_LINE18.x, 566.0);
    EXPECT_EQ(of::FORM_5081_LINE18.y, 530.5);
}

// --- The boxes' texts -----------------------------------------------------------------------

TEST(FormTexts, SplitsAmountsIntoDollarsAndCents) {
    struct Case {
        double amount;
        const char* dollars;
        const char* cents;
        const char* money;
    };
    const std::vector<Case> cases = {
        {1234.56, "1,234", "56", "1,234.56"},
        {-12.3, "-12", "30", "-12.30"},
        {0, "0", "00", "0.00"},
        {0.004, "0", "00", "0.00"},
        {-0.004, "0", "00", "0.00"},
        {1234567.895, "1,234,567", "90", "1,234,567.90"},
        {2.675, "2", "68", "2.68"},
        {1.005, "1", "01", "1.01"},
        {-5, "-5", "00", "-5.00"},
        {1234.5, "1,234", "50", "1,234.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(of::dc(c.amount), std::make_pair(std::string(c.dollars), std::string(c.cents)));
        EXPECT_EQ(of::money(c.amount), c.money);
    }
    EXPECT_THROW(of::dc(std::nan("")), of::FormError);
}

TEST(FormTexts, PutsAnAmountOnlyWhenThereIsOneOrAlwaysIsAsked) {
    struct Case {
        std::optional<double> amount;
        bool always;
        of::FieldMap want;
    };
    const std::vector<Case> cases = {
        {0.0, false, {}},
        {std::nullopt, false, {}},
        {0.0, true, {{"d", "0"}, {"c", "00"}}},
        {std::nullopt, true, {{"d", "0"}, {"c", "00"}}},
        {0.001, false, {{"d", "0"}, {"c", "00"}}}, // a fraction of a cent is an amount
        {-1500.5, false, {{"d", "-1,500"}, {"c", "50"}}},
    };
    for (const auto& c : cases) {
        of::FieldMap vals;
        of::put(vals, "d", "c", c.amount, c.always);
        EXPECT_EQ(vals, c.want);
    }
}

TEST(FormTexts, SplitsTheEinIntoItsTwoBoxes) {
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(of::ein_parts("38-1234567"), P("38", "1234567"));
    EXPECT_EQ(of::ein_parts("38 123 4567"), P("38", "1234567"));
    EXPECT_EQ(of::ein_parts("381234567"), P("38", "1234567"));
    EXPECT_EQ(of::ein_parts("38-123456"), P("", ""));
    EXPECT_EQ(of::ein_parts("38-12345678"), P("", ""));
    EXPECT_EQ(of::ein_parts(std::nullopt), P("", ""));
}

db::Row company(const std::vector<std::pair<std::string, db::Value>>& cells) {
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> values;
    for (const auto& [n, v] : cells) {
        names->push_back(n);
        values.push_back(v);
    }
    return db::Row(names, values);
}

TEST(FormTexts, ReadsTheCompanyAddressAsTheBoxesTakeIt) {
    struct Case {
        std::vector<std::pair<std::string, db::Value>> cells;
        of::Address want;
    };
    const std::vector<Case> cases = {
        {{{"address", std::string("  100 Main St ")},
          {"city", std::string(" Lansing")},
          {"zip", std::string(" 48933-1234 ")}},
         {"100 Main St", "Lansing", "MI", "48933-1234"}},
        {{{"state", std::string("mi ")}}, {"", "", "MI", ""}},
        {{{"state", std::string("Ohio")}}, {"", "", "OH", ""}},
        {{{"state", std::string("   ")}}, {"", "", "", ""}},
        {{{"state", std::string("")}}, {"", "", "MI", ""}},
        {{{"state", db::Value()}, {"zip", std::int64_t{48933}}}, {"", "", "MI", "48933"}},
    };
    for (const auto& c : cases) {
        const auto a = of::addr(company(c.cells));
        EXPECT_EQ(a.street, c.want.street);
        EXPECT_EQ(a.city, c.want.city);
        EXPECT_EQ(a.state, c.want.state);
        EXPECT_EQ(a.zip, c.want.zip);
    }
}

} // namespace
} // namespace tw
