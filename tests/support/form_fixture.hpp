// A fillable PDF made in memory in the shape of the agencies' forms, for the tests of filling:
// the printed pages drawn by libharu, then an interactive form added with qpdf's C interface,
// its fields under "topmostSubform[0].Page1[0]" and so on as on the IRS forms. Each page lists
// its fields: text boxes (a comb EIN, right-aligned amounts, auto-sized text), check boxes with
// their on-state and caption, radio groups whose kids have no name of their own, push buttons.
// `irs_shaped_form()` is the three-page form most tests fill; a test of another form lists the
// agency's field names in a form of its own.
#pragma once

#include <hpdf.h>
#include <qpdf/qpdf-c.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tw::testing {

using Box = std::array<double, 4>; // x0 y0 x1 y1 in points

struct FixtureField {
    enum class Kind { text, check, radio, push };
    Kind kind = Kind::text;
    std::string name; // its /T: the field's own partial name, or the radio group's
    Box rect{};       // the widget's rectangle (not used by a radio group)
    std::string da = "/Helv 0 Tf 0 g";
    int q = 0;       // text alignment: 0 left, 1 centred, 2 right
    int max_len = 0; // 0: none
    bool comb = false;
    bool multiline = false;    // a text box of many lines (/Ff bit 13)
    std::string on = "1";      // a check box's ticked state, without the slash
    std::string caption = "4"; // /MK /CA: "4" a check mark, "l" a dot (ZapfDingbats)
    bool bbox = true;          // the ticked appearance has a /BBox of the box's size
    // A radio group's states and rectangles; a push button's widgets of their own (no states).
    std::vector<std::pair<std::string, Box>> kids;
    // A node of the page's subform the field sits under ("Quarter1stAnd2nd[0]"), as the IRS
    // groups boxes that share a name; empty: right under the subform.
    std::string group;
};

struct FixturePage {
    std::string subform; // "Page1[0]"; empty: the page's fields directly under the top
    std::string heading; // printed at the top of the page
    std::vector<FixtureField> fields;
};

struct FixtureForm {
    std::string top = "topmostSubform[0]"; // empty: the pages' fields (or subforms) at the top
    std::vector<FixturePage> pages;
    bool xfa = true;
    bool need_appearances = true;
    // The fonts of the form's /DR by resource name: a standard font's name (given WinAnsi), or a
    // whole font dictionary ("<< /Type /Font ... >>"). "ZaDb" (ZapfDingbats) is always added for
    // the boxes' own marks.
    std::vector<std::pair<std::string, std::string>> fonts = {{"Helv", "Helvetica"}};
    // The document carries the agency's usage rights (/Perms /UR3), as some readers demand.
    bool usage_rights = false;
};

namespace form_fixture_detail {

struct Q {
    qpdf_data q = qpdf_init();
    Q() {
        qpdf_silence_errors(q);
        qpdf_set_suppress_warnings(q, QPDF_TRUE);
    }
    ~Q() { qpdf_cleanup(&q); }
    Q(const Q&) = delete;
    Q& operator=(const Q&) = delete;
    void check() const {
        if (qpdf_has_error(q))
            throw std::runtime_error(std::string("fixture: ") +
                                     qpdf_get_error_full_text(q, qpdf_get_error(q)));
    }
};

inline std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

inline std::string rect_text(const Box& r) {
    return fmt::format("[{} {} {} {}]", r[0], r[1], r[2], r[3]);
}

inline qpdf_oh parse(qpdf_data q, const std::string& text) {
    return qpdf_oh_parse(q, text.c_str());
}

inline qpdf_oh indirect(qpdf_data q, const std::string& text) {
    return qpdf_make_indirect_object(q, parse(q, text));
}

inline qpdf_oh stream(qpdf_data q, const std::string& dict_entries, const std::string& content) {
    qpdf_oh s = qpdf_oh_new_stream(q);
    qpdf_oh d = qpdf_oh_get_dict(q, s);
    qpdf_oh entries = parse(q, "<< " + dict_entries + " >>");
    qpdf_oh_begin_dict_key_iter(q, entries);
    std::vector<std::string> keys;
    while (qpdf_oh_dict_more_keys(q))
        keys.emplace_back(qpdf_oh_dict_next_key(q));
    for (const auto& k : keys)
        qpdf_oh_replace_key(q, d, k.c_str(), qpdf_oh_get_key(q, entries, k.c_str()));
    qpdf_oh_replace_stream_data(q, s, reinterpret_cast<const unsigned char*>(content.data()),
                                content.size(), qpdf_oh_new_null(q), qpdf_oh_new_null(q));
    return s;
}

// The printed pages: a heading and the outline of every text box, as the agency's page shows.
inline std::string printed_pages(const FixtureForm& form) {
    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    if (!doc)
        throw std::runtime_error("fixture: libharu did not start");
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, void (*)(HPDF_Doc)> guard(doc, HPDF_Free);
    HPDF_Font helv = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
    for (const auto& p : form.pages) {
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_SetWidth(page, 612);
        HPDF_Page_SetHeight(page, 792);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, helv, 12);
        HPDF_Page_TextOut(page, 36, 760, p.heading.c_str());
        HPDF_Page_EndText(page);
        HPDF_Page_SetLineWidth(page, 0.5);
        HPDF_Page_SetGrayStroke(page, 0.5);
        for (const auto& f : p.fields)
            if (f.kind == FixtureField::Kind::text) {
                HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(f.rect[0]),
                                    static_cast<HPDF_REAL>(f.rect[1]),
                                    static_cast<HPDF_REAL>(f.rect[2] - f.rect[0]),
                                    static_cast<HPDF_REAL>(f.rect[3] - f.rect[1]));
                HPDF_Page_Stroke(page);
            }
    }
    HPDF_SaveToStream(doc);
    HPDF_UINT32 size = HPDF_GetStreamSize(doc);
    std::string out(size, '\0');
    HPDF_UINT32 got = size;
    HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(out.data()), &got);
    out.resize(got);
    return out;
}

inline void add_annot(qpdf_data q, qpdf_oh page, qpdf_oh annot) {
    if (!qpdf_oh_has_key(q, page, "/Annots"))
        qpdf_oh_replace_key(q, page, "/Annots", qpdf_oh_new_array(q));
    qpdf_oh_append_item(q, qpdf_oh_get_key(q, page, "/Annots"), annot);
}

// A box's appearances: the on-state draws its caption in ZapfDingbats, /Off nothing.
inline qpdf_oh box_appearances(qpdf_data q, qpdf_oh zadb, const std::string& on,
                               const FixtureField& f, const Box& r) {
    const double w = r[2] - r[0], h = r[3] - r[1];
    const std::string bbox = fmt::format("/BBox [0 0 {} {}] ", w, h);
    qpdf_oh on_stream =
        stream(q, "/Type /XObject /Subtype /Form " + (f.bbox ? bbox : std::string()),
               fmt::format("q BT /ZaDb {} Tf 0 g 1 1 Td ({}) Tj ET Q", h - 2, escaped(f.caption)));
    qpdf_oh fonts = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, fonts, "/ZaDb", zadb);
    qpdf_oh res = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, res, "/Font", fonts);
    qpdf_oh_replace_key(q, qpdf_oh_get_dict(q, on_stream), "/Resources", res);
    qpdf_oh off_stream = stream(q, "/Type /XObject /Subtype /Form " + bbox, "");
    qpdf_oh n = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, n, ("/" + on).c_str(), on_stream);
    qpdf_oh_replace_key(q, n, "/Off", off_stream);
    qpdf_oh ap = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, ap, "/N", n);
    return ap;
}

} // namespace form_fixture_detail

// The form's PDF bytes.
inline std::string form_pdf(const FixtureForm& form) {
    namespace d = form_fixture_detail;
    const std::string printed = d::printed_pages(form);
    d::Q doc;
    qpdf_data q = doc.q;
    qpdf_read_memory(q, "fixture", printed.data(), printed.size(), nullptr);
    doc.check();

    qpdf_oh fonts = qpdf_oh_new_dictionary(q);
    for (const auto& [name, font] : form.fonts)
        qpdf_oh_replace_key(q, fonts, ("/" + name).c_str(),
                            d::indirect(q, font.rfind("<<", 0) == 0
                                               ? font
                                               : "<< /Type /Font /Subtype /Type1 /BaseFont /" +
                                                     font + " /Encoding /WinAnsiEncoding >>"));
    const qpdf_oh zadb =
        d::indirect(q, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    qpdf_oh_replace_key(q, fonts, "/ZaDb", zadb);

    // The field tree: the fields of a page under its subform, the subforms under the top field;
    // a form without them (the Michigan forms) lists its fields at the top.
    const qpdf_oh top_fields = qpdf_oh_new_array(q);
    auto attach = [&](qpdf_oh parent, qpdf_oh child) {
        if (!parent) {
            qpdf_oh_append_item(q, top_fields, child);
            return;
        }
        qpdf_oh_replace_key(q, child, "/Parent", parent);
        qpdf_oh_append_item(q, qpdf_oh_get_key(q, parent, "/Kids"), child);
    };
    qpdf_oh top = 0;
    if (!form.top.empty()) {
        top = d::indirect(q, "<< /T (" + d::escaped(form.top) + ") /Kids [] >>");
        attach(0, top);
    }
    for (std::size_t i = 0; i < form.pages.size(); ++i) {
        const auto& p = form.pages[i];
        const qpdf_oh page = qpdf_get_page_n(q, i);
        qpdf_oh sub = top;
        if (!p.subform.empty()) {
            sub = d::indirect(q, "<< /T (" + d::escaped(p.subform) + ") /Kids [] >>");
            attach(top, sub);
        }
        std::vector<std::pair<std::string, qpdf_oh>> groups;
        auto group_of = [&](const std::string& name) {
            for (const auto& [n, node] : groups)
                if (n == name)
                    return node;
            qpdf_oh node = d::indirect(q, "<< /T (" + d::escaped(name) + ") /Kids [] >>");
            attach(sub, node);
            groups.emplace_back(name, node);
            return node;
        };
        for (const auto& f : p.fields) {
            using K = FixtureField::Kind;
            const std::string common = "/Type /Annot /Subtype /Widget /F 4 ";
            auto widget = [&](const std::string& entries, const Box& r) {
                qpdf_oh w = d::indirect(q, "<< " + common + "/Rect " + d::rect_text(r) + " " +
                                               entries + " >>");
                qpdf_oh_replace_key(q, w, "/P", page);
                d::add_annot(q, page, w);
                return w;
            };
            qpdf_oh field = 0;
            if (f.kind == K::text) {
                long long flags = (f.comb ? (1LL << 24) : 0) | (f.multiline ? (1LL << 12) : 0);
                std::string entries = "/FT /Tx /T (" + d::escaped(f.name) + ") /DA (" +
                                      d::escaped(f.da) + ") /Q " + std::to_string(f.q) + " /Ff " +
                                      std::to_string(flags);
                if (f.max_len > 0)
                    entries += " /MaxLen " + std::to_string(f.max_len);
                field = widget(entries, f.rect);
            } else if (f.kind == K::check) {
                field = widget("/FT /Btn /T (" + d::escaped(f.name) + ") /Ff 0 /V /Off /AS /Off " +
                                   "/MK << /CA (" + d::escaped(f.caption) + ") >>",
                               f.rect);
                qpdf_oh_replace_key(q, field, "/AP", d::box_appearances(q, zadb, f.on, f, f.rect));
            } else if (f.kind == K::push) {
                // A button of its own, or (with kids) a field whose kids are its widgets and
                // carry neither its type nor its flags.
                auto look = [&](const Box& r) {
                    const double w = r[2] - r[0], h = r[3] - r[1];
                    qpdf_oh s = d::stream(
                        q, fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 {} {}]", w, h),
                        fmt::format("0 g 0 0 {} {} re f", w, h));
                    qpdf_oh n = qpdf_oh_new_dictionary(q);
                    qpdf_oh_replace_key(q, n, "/N", s);
                    return n;
                };
                const std::string entries = "/FT /Btn /T (" + d::escaped(f.name) +
                                            ") /Ff 65536 /MK << /CA (Reset) >> /A << /S "
                                            "/ResetForm >>";
                if (f.kids.empty()) {
                    field = widget(entries, f.rect);
                    qpdf_oh_replace_key(q, field, "/AP", look(f.rect));
                } else {
                    field = d::indirect(q, "<< " + entries + " /Kids [] >>");
                    for (const auto& kid_box : f.kids) {
                        qpdf_oh kid = widget("", kid_box.second);
                        qpdf_oh_replace_key(q, kid, "/AP", look(kid_box.second));
                        qpdf_oh_replace_key(q, kid, "/Parent", field);
                        qpdf_oh_append_item(q, qpdf_oh_get_key(q, field, "/Kids"), kid);
                    }
                }
            } else {
                // A radio group: the field holds the value, its kids (without /T) the widgets.
                field = d::indirect(q, "<< /FT /Btn /T (" + d::escaped(f.name) +
                                           ") /Ff 49152 /V /Off /Kids [] >>");
                for (const auto& [state, r] : f.kids) {
                    qpdf_oh kid =
                        widget("/AS /Off /MK << /CA (" + d::escaped(f.caption) + ") >>", r);
                    qpdf_oh_replace_key(q, kid, "/AP", d::box_appearances(q, zadb, state, f, r));
                    qpdf_oh_replace_key(q, kid, "/Parent", field);
                    qpdf_oh_append_item(q, qpdf_oh_get_key(q, field, "/Kids"), kid);
                }
            }
            attach(f.group.empty() ? sub : group_of(f.group), field);
        }
    }

    qpdf_oh dr = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, dr, "/Font", fonts);
    qpdf_oh acro = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, acro, "/Fields", top_fields);
    qpdf_oh_replace_key(q, acro, "/DR", dr);
    qpdf_oh_replace_key(q, acro, "/DA", qpdf_oh_new_string(q, "/Helv 0 Tf 0 g"));
    qpdf_oh_replace_key(q, acro, "/NeedAppearances",
                        qpdf_oh_new_bool(q, form.need_appearances ? QPDF_TRUE : QPDF_FALSE));
    if (form.xfa)
        qpdf_oh_replace_key(
            q, acro, "/XFA",
            d::stream(q, "", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>"));
    qpdf_oh_replace_key(q, qpdf_get_root(q), "/AcroForm", acro);
    if (form.usage_rights)
        qpdf_oh_replace_key(q, qpdf_get_root(q), "/Perms",
                            d::parse(q, "<< /UR3 << /Type /Sig /Filter /Adobe.PPKLite >> >>"));
    doc.check();

    qpdf_init_write_memory(q);
    qpdf_set_static_ID(q, QPDF_TRUE);
    qpdf_write(q);
    doc.check();
    return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                       qpdf_get_buffer_length(q));
}

// A text box: its name, rectangle, default appearance, alignment and, for a comb, its cells.
inline FixtureField text_field(std::string name, Box rect, std::string da = "/Helv 0 Tf 0 g",
                               int q = 0, int comb_cells = 0) {
    FixtureField f;
    f.name = std::move(name);
    f.rect = rect;
    f.da = std::move(da);
    f.q = q;
    f.max_len = comb_cells;
    f.comb = comb_cells > 0;
    return f;
}

// A check box ticked by the state `on`, showing `caption` in ZapfDingbats.
inline FixtureField check_box(std::string name, Box rect, std::string on = "1",
                              std::string caption = "4") {
    FixtureField f;
    f.kind = FixtureField::Kind::check;
    f.name = std::move(name);
    f.rect = rect;
    f.on = std::move(on);
    f.caption = std::move(caption);
    return f;
}

// A radio group whose kids carry no name of their own, one per state.
inline FixtureField radio_group(std::string name, std::vector<std::pair<std::string, Box>> kids,
                                std::string caption = "l") {
    FixtureField f;
    f.kind = FixtureField::Kind::radio;
    f.name = std::move(name);
    f.kids = std::move(kids);
    f.caption = std::move(caption);
    return f;
}

inline FixtureField push_button(std::string name, Box rect) {
    FixtureField f;
    f.kind = FixtureField::Kind::push;
    f.name = std::move(name);
    f.rect = rect;
    return f;
}

// Three pages in the shape of Form 941: on page 1 the comb EIN (f1_1[0], 9 cells of 20 points),
// the name in 9 points (f1_2[0]), an auto-sized right-aligned amount (f1_3[0]), a check box with
// state /1 (c1_1[0]), a radio group /1 /2 /3 of 12 by 8 point dots (c1_2[0]) and a Reset push
// button; on page 2 a Print push button whose widget is a kid of the button field, a dollars and
// cents pair, a round box and a box whose ticked look has no
// /BBox; on page 3 (the voucher) one amount.
inline FixtureForm irs_shaped_form() {
    FixtureForm f;
    FixturePage p1{"Page1[0]", "Form 941 page 1", {}};
    p1.fields = {text_field("f1_1[0]", {100, 700, 280, 718}, "/Helv 0 Tf 0 g", 0, 9),
                 text_field("f1_2[0]", {100, 670, 300, 684}, "/Helv 9 Tf 0 g"),
                 text_field("f1_3[0]", {400, 640, 500, 654}, "/Helv 0 Tf 0 g", 2),
                 check_box("c1_1[0]", {400, 610, 410, 620}),
                 radio_group("c1_2[0]", {{"1", {100, 580, 112, 588}},
                                         {"2", {150, 580, 162, 588}},
                                         {"3", {200, 580, 212, 588}}}),
                 push_button("ResetButton[0]", {500, 740, 560, 760})};
    FixturePage p2{"Page2[0]", "Form 941 page 2", {}};
    FixtureField plain = check_box("c2_2[0]", {300, 620, 310, 630});
    plain.bbox = false;
    FixtureField print = push_button("PrintButton[0]", {});
    print.kids = {{"", {500, 740, 560, 760}}};
    p2.fields = {print, text_field("f2_1[0]", {400, 700, 480, 714}, "/Helv 0 Tf 0 g", 2),
                 text_field("f2_2[0]", {482, 700, 502, 714}, "/Helv 0 Tf 0 g", 0, 2),
                 check_box("c2_1[0]", {300, 650, 310, 660}, "1", "l"), plain};
    FixturePage p3{"Page3[0]", "Form 941-V payment voucher", {}};
    p3.fields = {text_field("f3_1[0]", {400, 700, 500, 714}, "/Helv 0 Tf 0 g", 2)};
    f.pages = {p1, p2, p3};
    return f;
}

// --- The agencies' forms, with the field names their form maps fill --------------------------

// Text boxes laid out in a grid under the heading, six to a row, each 90 by 14 points: amounts'
// dollars boxes (the names `right` holds) right-aligned, every box sized automatically ("0 Tf").
inline std::vector<FixtureField> field_grid(const std::vector<std::string>& names,
                                            const std::vector<std::string>& right = {},
                                            int first_row = 0) {
    std::vector<FixtureField> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double x = 20 + 96.0 * static_cast<double>(i % 6);
        const double y =
            730 - 19.0 * static_cast<double>(i / 6 + static_cast<std::size_t>(first_row));
        bool r = false;
        for (const auto& n : right)
            r = r || n == names[i];
        out.push_back(text_field(names[i], {x, y, x + 90, y + 14}, "/Helv 0 Tf 0 g", r ? 2 : 0));
    }
    return out;
}

inline std::vector<std::string> numbered(const std::string& prefix, int from, int to,
                                         bool two_digits = false) {
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n)
        out.push_back(two_digits ? fmt::format("{}{:02d}[0]", prefix, n)
                                 : fmt::format("{}{}[0]", prefix, n));
    return out;
}

// Check boxes "<name>[0]".."<name>[n-1]" in a row at `y`, ticked by the states /1../n.
inline std::vector<FixtureField> box_row(const std::string& name, int n, double y,
                                         const std::string& caption = "4") {
    std::vector<FixtureField> out;
    for (int i = 0; i < n; ++i) {
        const double x = 330 + 30.0 * i;
        out.push_back(check_box(fmt::format("{}[{}]", name, i), {x, y, x + 10, y + 10},
                                std::to_string(i + 1), caption));
    }
    return out;
}

// Form 941 in four pages (the fourth is never kept): the heading, quarter boxes and lines 1 to
// 15 on page 1 with the EIN in comb boxes of 2 and 7 cells; the heading again, line 16 and the
// phone on page 2; the 941-V voucher with round quarter boxes on page 3.
inline FixtureForm form_941_blank() {
    FixtureForm f;
    FixturePage p1{"Page1[0]", "Form 941 for 2027", {}};
    p1.fields = {text_field("f1_1[0]", {300, 772, 340, 786}, "/Helv 0 Tf 0 g", 0, 2),
                 text_field("f1_2[0]", {350, 772, 490, 786}, "/Helv 0 Tf 0 g", 0, 7)};
    // The name and the street take a wide box each, as on the IRS's page; the rest a grid.
    p1.fields.push_back(text_field("f1_3[0]", {20, 540, 330, 556}));
    p1.fields.push_back(text_field("f1_5[0]", {340, 540, 592, 556}));
    std::vector<std::string> names = {"f1_4[0]", "f1_6[0]", "f1_7[0]", "f1_8[0]"};
    for (const auto& n : numbered("f1_", 12, 56))
        names.push_back(n);
    std::vector<std::string> dollars;
    for (int n = 13; n <= 55; n += 2)
        dollars.push_back(fmt::format("f1_{}[0]", n));
    for (auto& fld : field_grid(names, dollars))
        p1.fields.push_back(fld);
    for (auto& b : box_row("c1_1", 4, 755))
        p1.fields.push_back(b);
    // Line 4's box, then line 15's "Apply to next return" and "Send a refund".
    p1.fields.push_back(check_box("c1_2[0]", {500, 755, 510, 765}));
    p1.fields.push_back(check_box("c1_3[0]", {530, 755, 540, 765}));
    p1.fields.push_back(check_box("c1_3[1]", {560, 755, 570, 765}, "2"));
    FixturePage p2{"Page2[0]", "Form 941 page 2", {}};
    std::vector<std::string> n2 = numbered("f1_", 1, 2);
    for (const auto& n : numbered("f2_", 1, 8))
        n2.push_back(n);
    n2.push_back("f2_15[0]");
    p2.fields = field_grid(n2, {"f2_1[0]", "f2_3[0]", "f2_5[0]", "f2_7[0]"});
    p2.fields.push_back(text_field("f1_3[0]", {20, 540, 330, 556}));
    for (auto& b : box_row("c2_1", 3, 755))
        p2.fields.push_back(b);
    FixturePage p3{"Page3[0]", "Form 941-V payment voucher", {}};
    p3.fields = field_grid({"f1_1[0]", "f1_2[0]", "f4_2[0]", "f4_3[0]", "f4_6[0]"}, {"f4_2[0]"});
    p3.fields.push_back(text_field("f1_3[0]", {20, 540, 330, 556}));
    p3.fields.push_back(text_field("f4_5[0]", {340, 540, 592, 556}));
    // The voucher's round boxes: two pairs named alike, told apart by their states.
    for (int k = 0; k < 4; ++k) {
        const double x = 330 + 30.0 * k;
        FixtureField b = check_box(fmt::format("c4_1[{}]", k % 2), {x, 755, x + 10, 765},
                                   std::to_string(k + 1), "l");
        b.group = k < 2 ? "Quarter1stAnd2nd[0]" : "";
        p3.fields.push_back(b);
    }
    FixturePage p4{"Page4[0]", "Instructions for the voucher", {}};
    f.pages = {p1, p2, p3, p4};
    return f;
}

// Schedule B (Form 941): nine EIN digit boxes, the name, four year digit boxes, the quarter
// boxes and the dollars and cents of every day of the quarter's three months with their totals.
inline FixtureForm schedule_b_blank() {
    FixtureForm f;
    FixturePage p{"Page1[0]", "Schedule B (Form 941)", {}};
    std::vector<std::string> names = numbered("f1_", 1, 9, true);
    // Day 1 of month 2's cents box is "f1_80_[0]" on the IRS's blank.
    for (const auto& n : numbered("f1_", 10, 208))
        names.push_back(n == "f1_80[0]" ? "f1_80_[0]" : n);
    std::vector<std::string> dollars;
    for (int n = 15; n <= 207; n += 2)
        dollars.push_back(fmt::format("f1_{}[0]", n));
    // 218 boxes: narrower cells so they fit one page.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double x = 12 + 74.0 * static_cast<double>(i % 8);
        const double y = 730 - 25.0 * static_cast<double>(i / 8);
        bool r = false;
        for (const auto& d : dollars)
            r = r || d == names[i];
        p.fields.push_back(
            text_field(names[i], {x, y, x + 70, y + 12}, "/Helv 0 Tf 0 g", r ? 2 : 0));
    }
    for (auto& b : box_row("c1_1", 4, 760))
        p.fields.push_back(b);
    f.pages = {p};
    return f;
}

// Form 940 in three pages: the return's page 1 and page 2 and the 940-V voucher.
inline FixtureForm form_940_blank() {
    FixtureForm f;
    FixturePage p1{"Page1[0]", "Form 940 for 2026", {}};
    std::vector<std::string> names = numbered("f1_", 1, 8);
    for (const auto& n : numbered("f1_", 12, 25))
        names.push_back(n);
    for (const auto& n : numbered("f1_", 30, 37))
        names.push_back(n);
    names.push_back("f1_48[0]");
    names.push_back("f1_49[0]");
    p1.fields =
        field_grid(names, {"f1_14[0]", "f1_16[0]", "f1_18[0]", "f1_20[0]", "f1_22[0]", "f1_24[0]",
                           "f1_30[0]", "f1_32[0]", "f1_34[0]", "f1_36[0]", "f1_48[0]"});
    p1.fields.push_back(check_box("c1_7[0]", {330, 755, 340, 765}));
    p1.fields.push_back(check_box("c1_8[0]", {360, 755, 370, 765}));
    p1.fields.push_back(check_box("c1_12[0]", {390, 755, 400, 765}));
    FixturePage p2{"Page2[0]", "Form 940 page 2", {}};
    std::vector<std::string> n2 = numbered("f1_", 1, 3);
    for (const auto& n : numbered("f2_", 1, 10))
        n2.push_back(n);
    n2.push_back("f2_16[0]");
    p2.fields = field_grid(n2, {"f2_1[0]", "f2_3[0]", "f2_5[0]", "f2_7[0]", "f2_9[0]"});
    FixturePage p3{"Page3[0]", "Form 940-V payment voucher", {}};
    p3.fields = field_grid(
        {"f1_1[0]", "f1_2[0]", "f1_3[0]", "f3_1[0]", "f3_2[0]", "f3_4[0]", "f3_5[0]"}, {"f3_1[0]"});
    f.pages = {p1, p2, p3};
    return f;
}

// Michigan Form 5080: its fields at the top of the form, and the online-filing and reset
// buttons.
inline FixtureForm form_5080_blank() {
    FixtureForm f;
    f.top = "";
    FixturePage p{"", "Michigan Form 5080", {}};
    p.fields = field_grid({"Name", "FEIN", "ReturnPeriod", "Street Address", "City", "State",
                           "ZIP Code", "Phone", "8", "9", "10", "11", "12", "13", "14"},
                          {"8", "9", "10", "11", "12", "13", "14"});
    p.fields.push_back(push_button("File Online", {400, 60, 500, 80}));
    p.fields.push_back(push_button("Reset", {510, 60, 590, 80}));
    f.pages = {p};
    return f;
}

// Michigan Form 5081 in two letter-size pages; lines 17 and 18 of page 2 have no box.
inline FixtureForm form_5081_blank() {
    FixtureForm f;
    f.top = "";
    FixturePage p1{"", "Michigan Form 5081", {}};
    p1.fields = field_grid({"Name", "FEIN", "Street Address", "City", "State", "ZIP Code"});
    FixturePage p2{"", "Michigan Form 5081 page 2", {}};
    p2.fields = field_grid(
        {"Name", "FEIN", "16b", "Phone", "18b", "20b", "21b", "22b", "24b", "25b", "28b"},
        {"16b", "18b", "20b", "21b", "22b", "24b", "25b", "28b"});
    f.pages = {p1, p2};
    return f;
}

} // namespace tw::testing
