// The manual PDF: the story made from the manual's blocks, laid out until the contents' page
// numbers settle, drawn with libharu, and given its named destinations and outline titles with
// qpdf's C interface.
#include "output/guide/pdf.hpp"

#include <hpdf.h>
#include <qpdf/qpdf-c.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/stored_json.hpp"
#include "output/guide/files.hpp"
#include "output/guide/page.hpp"
#include "output/guide/pdf_layout.hpp"
#include "output/guide/reader.hpp"
#include "output/pdf/page_writer.hpp"
#include "platform/paths.hpp"

namespace tw::guide_pdf {

namespace {

// PDF lengths are in points, 72 to the inch, so the 0.6 inch gap on the title page is 43.2.
constexpr double INCH = 72.0;

// A libharu document that is freed however the build ends.
struct Doc {
    HPDF_Doc doc = nullptr;
    Doc() {
        doc = HPDF_New(pdf::hpdf_error, nullptr);
        if (!doc)
            throw std::runtime_error("The manual PDF can't be made: out of memory.");
        HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    }
    // Freeing the document also frees its pages, fonts and images, so no handle taken from it may
    // be used after this. Copying is deleted because two copies would free it twice.
    ~Doc() { HPDF_Free(doc); }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
};

// Pictures in the order they were loaded. Flows and drawing operations hold an index into this
// list, so entries must not be removed or reordered; the handles belong to the libharu document.
struct Images {
    std::vector<HPDF_Image> loaded;
};

// The picture a block names, when it is one of the docs folder's screenshots: only a plain name
// under "images/" that the images route would send, so a source such as "../x" reads nothing.
std::optional<std::filesystem::path> screenshot_path(const std::string& src) {
    // There are two ways to say no: a source that isn't a screenshot of the docs folder, or whose
    // file is missing, gives nothing and make_story leaves the block out; a file that exists but
    // is of an unsupported type stops the build.
    const std::string prefix = std::string(guide::IMAGES) + "/";
    if (src.rfind(prefix, 0) != 0)
        return std::nullopt;
    const std::string name = src.substr(prefix.size());
    if (!guide::image_name_ok(name))
        return std::nullopt;
    std::filesystem::path p = std::filesystem::path(guide::docs_dir()) / guide::IMAGES / name;
    // With the error_code form, a path that can't be examined counts as missing instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec))
        return std::nullopt;
    // the PDF draws PNG and JPEG pictures only; one of another kind would go missing unseen
    const std::string type = guide::image_type(name);
    if (type != "image/png" && type != "image/jpeg")
        throw std::runtime_error("The picture " + name +
                                 " can't go into the manual PDF; save it as a PNG file.");
    return p;
}

// Returns the picture's index in `images`. The decoder is picked by `png` alone, which make_story
// takes from the file's extension, so a JPEG saved under a PNG name ends in the error below.
int load_image(HPDF_Doc doc, Images& images, const std::filesystem::path& p, bool png) {
    HPDF_Image im = nullptr;
    try {
        im = png ? HPDF_LoadPngImageFromFile(doc, p.c_str())
                 : HPDF_LoadJpegImageFromFile(doc, p.c_str());
    } catch (const std::runtime_error&) {
        // the library's own message names no file; the person fixing the manual needs it
        throw std::runtime_error("The picture " + p.filename().string() +
                                 " can't be read; save it again as a PNG file.");
    }
    if (!im)
        throw std::runtime_error("The picture " + p.filename().string() + " can't be read.");
    images.loaded.push_back(im);
    return static_cast<int>(images.loaded.size()) - 1;
}

Para make_para(Fonts& fonts, const Style& st, const std::string& markup, double width) {
    Para p;
    p.style = st;
    // Padding counts on both sides, indent on the left only: width 400, indent 18 and padding 5
    // leave 372. Lines are broken here once, so the repeated layout passes in build_pdf only place
    // them.
    p.text_width = width - st.indent - 2.0 * st.padding;
    p.lines = break_lines(fonts, read_markup(markup, st, &p.name), st.size, p.text_width);
    return p;
}

Flow para_flow(Para p) {
    Flow f;
    f.kind = Flow::Kind::para;
    f.para = std::move(p);
    return f;
}

Flow spacer(double h) {
    Flow f;
    f.kind = Flow::Kind::spacer;
    f.height = h;
    return f;
}

Flow page_break() {
    Flow f;
    f.kind = Flow::Kind::page_break;
    return f;
}

// The heading text with its number in front, as the manual page numbers it.
std::string numbered(const std::string& title, const std::map<std::string, std::string>& numbers,
                     const std::string& anchor) {
    // An anchor without an entry gets an empty number, and guide::numbered then returns the bare
    // title.
    const auto it = numbers.find(anchor);
    return guide::numbered(title, it == numbers.end() ? std::string() : it->second);
}

// Turns the blocks into flows in reading order, without knowing any page number. The first level 1
// heading becomes the title page, later ones start the parts, and the contents flow is only a
// placeholder that lay_out fills from the headings it is given.
std::vector<Flow> make_story(HPDF_Doc doc, Fonts& fonts, const Styles& st, Images& images,
                             const std::string& text,
                             const std::map<std::string, std::string>& numbers,
                             const std::string& toc_after) {
    std::vector<Flow> story;
    bool first_h1 = true, in_part = false;
    for (const guide::Block& b : guide::parse(text)) {
        if (b.kind == "h") {
            // The title gets no Heading and no anchor, so it shows up in neither the contents nor
            // the outline, and `in_part` stays false until the next level 1 heading.
            if (first_h1 && b.level == 1) {
                story.push_back(spacer(0.6 * INCH));
                const std::filesystem::path logo = std::filesystem::path(paths::resource_dir()) /
                                                   "payroll_app" / "static" / "logo-named-600.png";
                std::error_code ec;
                // A missing logo leaves a gap in its place, but one that exists and can't be
                // decoded throws from load_image.
                if (std::filesystem::is_regular_file(logo, ec)) {
                    Flow im;
                    im.kind = Flow::Kind::image;
                    im.image.image = load_image(doc, images, logo, true);
                    im.image.w = im.image.h = 2.6 * INCH;
                    story.push_back(im);
                    story.push_back(spacer(0.35 * INCH));
                } else {
                    story.push_back(spacer(1.0 * INCH));
                }
                story.push_back(
                    para_flow(make_para(fonts, st.title, inline_markup(b.title), BODY_W)));
                first_h1 = false;
                continue;
            }
            if (b.level == 1) {
                story.push_back(page_break());
                in_part = true;
            }
            const std::string num_text = numbered(b.title, numbers, b.anchor);
            // Levels 2, 3 and 4 share one style. The name tag in front of the text marks the
            // heading's spot for links.
            Para p = make_para(fonts, b.level == 1 ? st.h1 : st.h2,
                               fmt::format("<a name=\"{}\"/>{}", b.anchor, inline_markup(num_text)),
                               BODY_W);
            // Outline depth: a part is 0 and headings inside it are 1, but headings before the
            // first part are 0 too, as they have no part to hang under. After the title, "##
            // Start", "# Running", "## Pay" give 0, 0, 1. The page stays 0 until lay_out sets it.
            p.heading = Heading{(b.level == 1 || !in_part) ? 0 : 1, num_text, b.anchor, 0};
            // The contents go in directly before the heading whose anchor is `toc_after`, and that
            // heading follows on a new page. The "Contents" line has no Heading, so it doesn't
            // list itself. If no later heading has this anchor, there are no contents.
            if (!toc_after.empty() && b.anchor == toc_after) {
                story.push_back(page_break());
                story.push_back(para_flow(make_para(
                    fonts, st.h1, fmt::format("<a name=\"{}\"/>Contents", CONTENTS_KEY), BODY_W)));
                Flow c;
                c.kind = Flow::Kind::contents;
                story.push_back(c);
                story.push_back(page_break());
            }
            story.push_back(para_flow(std::move(p)));
        } else if (b.kind == "p") {
            story.push_back(para_flow(make_para(fonts, st.body, inline_markup(b.text), BODY_W)));
        } else if (b.kind == "quote") {
            story.push_back(para_flow(make_para(fonts, st.note, inline_markup(b.text), BODY_W)));
        } else if (b.kind == "ul" || b.kind == "ol") {
            Style item = st.body;
            // make_para takes the indent off the line width, so it must be set before the items
            // are broken; `item` is a copy, and body paragraphs keep their own style.
            item.indent = 18.0;
            int n = 0;
            for (const std::string& it : b.items) {
                Para p = make_para(fonts, item, inline_markup(it), BODY_W);
                // Numbers start at 1 for each list block. The other bullet is a single byte of the
                // Windows Latin encoding, not UTF-8.
                p.bullet = b.kind == "ol" ? fmt::format("{}.", ++n) : std::string("\x95");
                story.push_back(para_flow(std::move(p)));
            }
        } else if (b.kind == "check") {
            for (const std::string& it : b.items)
                story.push_back(para_flow(make_para(
                    fonts, st.body, "[&nbsp;&nbsp;]&nbsp;&nbsp;" + inline_markup(it), BODY_W)));
        } else if (b.kind == "table") {
            if (b.rows.empty() || b.rows.front().empty())
                continue;
            Flow t;
            t.kind = Flow::Kind::table;
            // The header row alone fixes the number of columns, which is why a table with an empty
            // header was passed over above.
            t.table.widths = column_widths(b.rows.front().size());
            for (std::size_t r = 0; r < b.rows.size(); ++r) {
                std::vector<std::vector<Line>> cells;
                // every row is as wide as the header: extra cells are dropped, missing ones blank
                for (std::size_t c = 0; c < t.table.widths.size(); ++c) {
                    const std::string cell = c < b.rows[r].size() ? b.rows[r][c] : std::string();
                    const std::string markup =
                        r == 0 ? "<b>" + inline_markup(cell) + "</b>" : inline_markup(cell);
                    // 12 points of each column are kept free of text, so a column of 100 wraps its
                    // text at 88.
                    cells.push_back(break_lines(fonts, read_markup(markup, st.small), st.small.size,
                                                t.table.widths[c] - 12.0));
                }
                t.table.rows.push_back(std::move(cells));
            }
            story.push_back(std::move(t));
            story.push_back(spacer(8.0));
        } else if (b.kind == "img") {
            // A picture that isn't found takes its caption with it.
            const auto path = screenshot_path(b.src);
            if (!path)
                continue;
            Flow im;
            im.kind = Flow::Kind::image;
            im.image.image = load_image(
                doc, images, *path, guide::image_type(path->filename().string()) == "image/png");
            // The pixel size is known only once libharu has loaded the picture, so loading comes
            // before sizing.
            const HPDF_Image h = images.loaded[static_cast<std::size_t>(im.image.image)];
            const auto [w, hh] = screenshot_size(HPDF_Image_GetWidth(h), HPDF_Image_GetHeight(h));
            im.image.w = w;
            im.image.h = hh;
            // Picture, caption and the gap below are handed to lay_out as one keep flow, not as
            // three that could be parted.
            Flow keep;
            keep.kind = Flow::Kind::keep;
            keep.inner.push_back(im);
            keep.inner.push_back(para_flow(
                make_para(fonts, st.small, "<i>" + inline_markup(b.alt) + "</i>", BODY_W)));
            keep.inner.push_back(spacer(8.0));
            story.push_back(std::move(keep));
        }
    }
    return story;
}

// Only looks at paragraphs at the top of the story; a heading put inside a keep flow would be
// missing from the contents. The pages in the result are still 0.
std::vector<Heading> contents_of(const std::vector<Flow>& story) {
    std::vector<Heading> out;
    for (const Flow& f : story)
        if (f.kind == Flow::Kind::para && f.para.heading)
            out.push_back(*f.para.heading);
    return out;
}

// The colour is packed as 0xRRGGBB and libharu wants each channel from 0 to 1: 0x3366CC gives 0.2,
// 0.4, 0.8.
void set_colour_fill(HPDF_Page page, Colour c) {
    HPDF_Page_SetRGBFill(page, static_cast<float>((c >> 16) & 0xff) / 255.0f,
                         static_cast<float>((c >> 8) & 0xff) / 255.0f,
                         static_cast<float>(c & 0xff) / 255.0f);
}

void set_colour_stroke(HPDF_Page page, Colour c) {
    HPDF_Page_SetRGBStroke(page, static_cast<float>((c >> 16) & 0xff) / 255.0f,
                           static_cast<float>((c >> 8) & 0xff) / 255.0f,
                           static_cast<float>(c & 0xff) / 255.0f);
}

// Where a named destination points: a page, whole or at a height.
struct Target {
    int page = 0; // 1-based
    bool whole = true;
    // Height in points from the page's bottom edge, read only when `whole` is false.
    double top = 0.0;
};

// Paints the operations in list order, later ones over earlier ones. Text and shapes share the
// page's fill colour, so each operation sets its own and relies on nothing left by the one before.
void draw(HPDF_Page page, Fonts& fonts, const std::vector<Op>& ops, const Images& images,
          const std::map<std::string, HPDF_Destination>& dests) {
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::Kind::text:
            if (op.bytes.empty())
                break;
            set_colour_fill(page, op.colour);
            // libharu takes path and image calls only outside a text object, so each piece of text
            // opens and closes its own.
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, fonts.font(op.face), static_cast<float>(op.size));
            HPDF_Page_TextOut(page, static_cast<float>(op.x), static_cast<float>(op.y),
                              op.bytes.c_str());
            HPDF_Page_EndText(page);
            break;
        case Op::Kind::fill:
            set_colour_fill(page, op.colour);
            HPDF_Page_Rectangle(page, static_cast<float>(op.x), static_cast<float>(op.y),
                                static_cast<float>(op.w), static_cast<float>(op.h));
            HPDF_Page_Fill(page);
            break;
        case Op::Kind::rule:
            set_colour_stroke(page, op.colour);
            // For a rule, `size` is the line's thickness, and `w` and `h` are the offsets to its
            // other end: `h` of 0 draws a level line.
            HPDF_Page_SetLineWidth(page, static_cast<float>(op.size));
            HPDF_Page_MoveTo(page, static_cast<float>(op.x), static_cast<float>(op.y));
            HPDF_Page_LineTo(page, static_cast<float>(op.x + op.w),
                             static_cast<float>(op.y + op.h));
            HPDF_Page_Stroke(page);
            break;
        case Op::Kind::triangle:
            set_colour_fill(page, op.colour);
            // `points` holds three x, y pairs; closing the path supplies the third side.
            HPDF_Page_MoveTo(page, static_cast<float>(op.points[0]),
                             static_cast<float>(op.points[1]));
            HPDF_Page_LineTo(page, static_cast<float>(op.points[2]),
                             static_cast<float>(op.points[3]));
            HPDF_Page_LineTo(page, static_cast<float>(op.points[4]),
                             static_cast<float>(op.points[5]));
            HPDF_Page_ClosePath(page);
            HPDF_Page_Fill(page);
            break;
        case Op::Kind::image:
            HPDF_Page_DrawImage(page, images.loaded[static_cast<std::size_t>(op.image)],
                                static_cast<float>(op.x), static_cast<float>(op.y),
                                static_cast<float>(op.w), static_cast<float>(op.h));
            break;
        case Op::Kind::link: {
            // The rectangle runs left, bottom, right, top, so `x` and `y` are its lower left
            // corner.
            const HPDF_Rect r{static_cast<float>(op.x), static_cast<float>(op.y),
                              static_cast<float>(op.x + op.w), static_cast<float>(op.y + op.h)};
            HPDF_Annotation a = nullptr;
            // A leading "#" marks a link inside the manual: "#paper-checks" is looked up as
            // "paper-checks". Anything else becomes a web link as it stands.
            if (op.bytes.rfind("#", 0) == 0) {
                const auto d = dests.find(op.bytes.substr(1));
                if (d == dests.end())
                    break; // a link to a heading the text doesn't hold goes nowhere, so none
                a = HPDF_Page_CreateLinkAnnot(page, r, d->second);
            } else {
                a = HPDF_Page_CreateURILinkAnnot(page, r, op.bytes.c_str());
            }
            // A PDF link has a visible frame unless its border width is set to 0.
            HPDF_LinkAnnot_SetBorderStyle(a, 0.0f, 0, 0);
            break;
        }
        // Names paint nothing; build_pdf has already gathered them into destinations before
        // drawing starts.
        case Op::Kind::name:
            break;
        }
    }
}

struct OutlineEntry {
    int level = 0;
    std::string title; // UTF-8
};

// The named destinations, the outline titles in UTF-8 and the title of the document, which
// libharu can only write as single bytes.
std::string finish(const std::string& bytes, const std::map<std::string, Target>& names,
                   const std::vector<std::string>& outline_titles, const std::string& title) {
    qpdf_data q = qpdf_init();
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    auto check = [&](QPDF_ERROR_CODE rc) {
        if ((rc & QPDF_ERRORS) || qpdf_has_error(q))
            throw std::runtime_error(std::string("The manual PDF can't be finished: ") +
                                     qpdf_get_error_full_text(q, qpdf_get_error(q)));
    };
    // qpdf reads from this memory as objects are needed, so `bytes` has to stay unchanged until
    // the writing below is done.
    check(qpdf_read_memory(q, "manual", bytes.data(), bytes.size(), nullptr));
    const qpdf_oh root = qpdf_get_root(q);
    // A flat list of name, destination, name, destination. Readers may search a name tree by
    // halves, so keys out of order could go unfound.
    const qpdf_oh list = qpdf_oh_new_array(q);
    for (const auto& [name, t] : names) { // std::map: the name tree's keys in byte order
        const qpdf_oh dest = qpdf_oh_new_array(q);
        // Target pages count from 1, qpdf's from 0.
        qpdf_oh_append_item(q, dest, qpdf_get_page_n(q, static_cast<size_t>(t.page - 1)));
        if (t.whole) {
            qpdf_oh_append_item(q, dest, qpdf_oh_new_name(q, "/Fit"));
        } else {
            // Left edge 0, the given height, and a null zoom, which tells the reader to keep its
            // current one.
            qpdf_oh_append_item(q, dest, qpdf_oh_new_name(q, "/XYZ"));
            qpdf_oh_append_item(q, dest, qpdf_oh_new_integer(q, 0));
            qpdf_oh_append_item(q, dest, qpdf_oh_new_real_from_double(q, t.top, 2));
            qpdf_oh_append_item(q, dest, qpdf_oh_new_null(q));
        }
        qpdf_oh_append_item(q, list, qpdf_oh_new_binary_string(q, name.data(), name.size()));
        qpdf_oh_append_item(q, list, dest);
    }
    const qpdf_oh tree = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, tree, "/Names", list);
    const qpdf_oh names_dict = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, names_dict, "/Dests", qpdf_make_indirect_object(q, tree));
    qpdf_oh_replace_key(q, root, "/Names", names_dict);

    // the outline in the order it was made: each entry, then its children
    std::size_t next = 0;
    std::vector<qpdf_oh> todo;
    const qpdf_oh outlines = qpdf_oh_get_key(q, root, "/Outlines");
    if (qpdf_oh_is_dictionary(q, outlines)) {
        // Visits an entry, then its children, then its next sibling. build_pdf made the entries in
        // the same order, part first and then its sections, so title number `next` belongs to the
        // entry at hand; an order that differed would put titles on the wrong entries.
        std::function<void(qpdf_oh)> walk = [&](qpdf_oh item) {
            // The count ends the loop even if the sibling links ran in a circle.
            for (int guard_n = 0; qpdf_oh_is_dictionary(q, item) && guard_n < 100000; ++guard_n) {
                if (next < outline_titles.size())
                    qpdf_oh_replace_key(
                        q, item, "/Title",
                        qpdf_oh_new_unicode_string(q, outline_titles[next++].c_str()));
                walk(qpdf_oh_get_key(q, item, "/First"));
                item = qpdf_oh_get_key(q, item, "/Next");
            }
        };
        walk(qpdf_oh_get_key(q, outlines, "/First"));
    }

    const qpdf_oh trailer = qpdf_get_trailer(q);
    // A document without an information dictionary gets one, hung on the trailer, so the title and
    // author have a place to go.
    qpdf_oh info = qpdf_oh_get_key(q, trailer, "/Info");
    if (!qpdf_oh_is_dictionary(q, info)) {
        info = qpdf_make_indirect_object(q, qpdf_oh_new_dictionary(q));
        qpdf_oh_replace_key(q, trailer, "/Info", info);
    }
    qpdf_oh_replace_key(q, info, "/Title", qpdf_oh_new_unicode_string(q, title.c_str()));
    qpdf_oh_replace_key(q, info, "/Author", qpdf_oh_new_unicode_string(q, "Tallyworth"));

    check(qpdf_init_write_memory(q));
    // Streams are copied as they are, so pictures aren't decoded and packed again; only the
    // objects changed above differ.
    qpdf_set_stream_data_mode(q, qpdf_s_preserve);
    qpdf_set_deterministic_ID(q, QPDF_TRUE);
    check(qpdf_write(q));
    // The bytes are copied into the string before the guard frees `q` and its buffer.
    return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                       qpdf_get_buffer_length(q));
}

// Plain text of inline markup, for the outline: the tags left out, the entities read.
std::string plain(const std::string& markup) {
    std::string out;
    for (std::size_t i = 0; i < markup.size(); ++i) {
        if (markup[i] == '<') {
            const std::size_t end = markup.find('>', i);
            // A "<" with no ">" after it is no tag and falls through to be copied as text.
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        if (markup[i] == '&') {
            const std::size_t semi = markup.find(';', i);
            // Only a nearby semicolon makes an entity: "&amp;" has a distance of 4 and gives "&".
            // An "&" with none within 8 characters, or with an unknown name before it, is copied
            // like any other character.
            if (semi != std::string::npos && semi - i <= 8) {
                const std::string nm = markup.substr(i + 1, semi - i - 1);
                const char* rep = nm == "amp"                     ? "&"
                                  : nm == "lt"                    ? "<"
                                  : nm == "gt"                    ? ">"
                                  : nm == "quot"                  ? "\""
                                  : (nm == "#39" || nm == "#x27") ? "'"
                                  : nm == "nbsp"                  ? " "
                                                                  : nullptr;
                if (rep) {
                    out += rep;
                    // Stops on the semicolon; the loop's own step then moves past it.
                    i = semi;
                    continue;
                }
            }
        }
        out += markup[i];
    }
    return out;
}

void write_index(const std::string& text, const std::map<std::string, std::string>& numbers,
                 const std::map<std::string, int>& pages_of, const std::string& index_out) {
    // A later heading with the same anchor replaces the earlier title, matching how
    // section_numbers lets the later number win.
    std::map<std::string, std::string> titles;
    for (const guide::Block& b : guide::parse(text))
        if (b.kind == "h")
            titles[b.anchor] = b.title;
    stored_json::json doc = stored_json::json::object();
    for (const auto& [anchor, num] : numbers) {
        stored_json::json entry = stored_json::json::object();
        entry["num"] = num;
        const auto page = pages_of.find(anchor);
        // A numbered anchor the layout gave no page gets a null page, not a made-up one.
        entry["page"] =
            page == pages_of.end() ? stored_json::json() : stored_json::json(page->second);
        const auto title = titles.find(anchor);
        entry["title"] = title == titles.end() ? std::string() : title->second;
        doc[anchor] = entry;
    }
    atomic_file::write(index_out, stored_json::dumps(doc, {1, true, true}),
                       atomic_file::Sync::forced, 0644);
}

} // namespace

// Returns the path written. The order matters: the layout must settle before pages are made, all
// pages must exist before destinations, since links can point forward, and destinations must exist
// before drawing. Both files are written last, so a failure while building leaves them as they
// were.
std::string build_pdf(const std::string& text, const std::string& out,
                      const std::string& title_text,
                      const std::map<std::string, std::string>& numbers,
                      const std::string& toc_after, const std::string& index_out) {
    const std::string target =
        out.empty() ? (std::filesystem::path(guide::docs_dir()) / guide::PDF).string() : out;
    // Declared first so that it is destroyed last, after the fonts and pictures that hold its
    // handles.
    Doc d;
    Fonts fonts(d.doc);
    const Styles st = make_styles();
    Images images;
    const std::vector<Flow> story = make_story(d.doc, fonts, st, images, text, numbers, toc_after);

    // the contents' page numbers come from the pass before; lay out again until they hold
    std::vector<Heading> contents = contents_of(story);
    Laid laid;
    // The first pass lays out contents whose pages are all 0, so it can't be final; its pages feed
    // the second. If a heading on page 9 moves to 10 because the contents grew, another pass runs
    // with 10. The loop ends when a pass returns the pages it was given, or after six passes with
    // the last layout.
    for (int pass = 0; pass < 6; ++pass) {
        laid = lay_out(fonts, st, story, contents);
        // The sizes are compared first, so the loop below never reads past the shorter list.
        bool same = laid.headings.size() == contents.size();
        for (std::size_t i = 0; same && i < contents.size(); ++i)
            same = contents[i].page == laid.headings[i].page;
        if (same && pass > 0)
            break;
        contents = laid.headings;
    }

    const int page_count = static_cast<int>(laid.pages.size());
    std::vector<HPDF_Page> pages;
    for (int i = 0; i < page_count; ++i) {
        HPDF_Page p = HPDF_AddPage(d.doc);
        HPDF_Page_SetWidth(p, static_cast<float>(PAGE_W));
        HPDF_Page_SetHeight(p, static_cast<float>(PAGE_H));
        pages.push_back(p);
    }
    // Filled in three steps, where a later one replaces an equal name: every page under its page
    // key, then each named spot at its height, then each heading as a whole page.
    std::map<std::string, Target> names;
    for (int i = 1; i <= page_count; ++i)
        names[page_key(i)] = Target{i, true, 0.0};
    for (int i = 0; i < page_count; ++i)
        for (const Op& op : laid.pages[static_cast<std::size_t>(i)])
            if (op.kind == Op::Kind::name && !op.bytes.empty())
                names[op.bytes] = Target{i + 1, false, op.y};
    // a jump to a heading shows the heading's whole page
    for (const Heading& h : laid.headings)
        if (!h.key.empty())
            names[h.key] = Target{h.page, true, 0.0};
    std::map<std::string, HPDF_Destination> dests;
    for (const auto& [name, t] : names) {
        // libharu writes no "keep the zoom" (an XYZ of zoom 0), so its links show the whole page;
        // the contents title starts its page, and the name tree below keeps its height
        HPDF_Destination dst =
            HPDF_Page_CreateDestination(pages[static_cast<std::size_t>(t.page - 1)]);
        HPDF_Destination_SetFit(dst);
        dests[name] = dst;
    }

    for (int i = 0; i < page_count; ++i) {
        HPDF_Page p = pages[static_cast<std::size_t>(i)];
        // The saved state is restored after the header and footer, so their colours and line
        // widths don't reach the page's content, which is drawn over them.
        HPDF_Page_GSave(p);
        draw(p, fonts, page_furniture(fonts, i + 1, title_text, toc_after, laid.pages_of), images,
             dests);
        HPDF_Page_GRestore(p);
        draw(p, fonts, laid.pages[static_cast<std::size_t>(i)], images, dests);
    }

    std::vector<std::string> outline_titles;
    // The latest entry at depth 0. make_story gives depth 1 only after a part heading, so a
    // section always finds its parent here.
    HPDF_Outline part = nullptr;
    for (const Heading& h : laid.headings) {
        const std::string title = plain(inline_markup(h.text));
        HPDF_Outline parent = h.level > 0 ? part : nullptr;
        // libharu gets a single-byte title for now; finish replaces it from `outline_titles`,
        // which therefore needs exactly one title for each entry, in this order.
        HPDF_Outline o = HPDF_CreateOutline(d.doc, parent, pdf::win_ansi(title).c_str(), nullptr);
        HPDF_Outline_SetOpened(o, h.level == 0 ? HPDF_TRUE : HPDF_FALSE);
        // each entry opens its own heading's whole page
        HPDF_Destination dst =
            HPDF_Page_CreateDestination(pages[static_cast<std::size_t>(h.page - 1)]);
        HPDF_Destination_SetFit(dst);
        HPDF_Outline_SetDestination(o, dst);
        outline_titles.push_back(title);
        if (h.level == 0)
            part = o;
    }

    HPDF_SaveToStream(d.doc);
    HPDF_UINT32 size = HPDF_GetStreamSize(d.doc);
    std::string bytes(size, '\0');
    // `got` goes in as the room available and comes back as the bytes read, to which the string is
    // then cut.
    HPDF_UINT32 got = size;
    HPDF_ReadFromStream(d.doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &got);
    bytes.resize(got);

    atomic_file::write(target, finish(bytes, names, outline_titles, title_text),
                       atomic_file::Sync::forced, 0644);
    // The index is written after the PDF and takes its pages from the same final layout, so
    // references agree with the printed contents.
    if (!index_out.empty())
        write_index(text, numbers, laid.pages_of, index_out);
    return target;
}

} // namespace tw::guide_pdf
