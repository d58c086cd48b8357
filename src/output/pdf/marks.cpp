#include "output/pdf/marks.hpp"

#include <qpdf/qpdf-c.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "output/pdf/page_writer.hpp"

namespace tw::pdf {

void watermark(PageWriter& w, bool demo, float width, float height, bool draft) {
    if (draft) {
        w.turned_text(width / 2.0f, height / 2.0f + (demo ? 230.0f : 0.0f), DRAFT_MARK, 54.0f,
                      35.0f, {0.75f, 0.35f, 0.0f}, 0.16f);
        w.turned_text(width / 2.0f, height - 14.0f, DRAFT_NOTICE, 8.0f, 0.0f, {0.6f, 0.25f, 0.0f});
    }
    if (demo)
        w.turned_text(width / 2.0f, height / 2.0f, DEMO_MARK, 70.0f, 35.0f, {0.85f, 0.1f, 0.1f},
                      0.12f);
}

namespace {

// The demo mark as `watermark` draws it: Helvetica-Bold 70 in red at opacity 0.12, turned 35
// degrees and centred on the page's centre.
constexpr double DEMO_SIZE = 70.0;
constexpr double DEMO_TURN = 35.0;
// "DEMO DATA" in Helvetica-Bold, in thousandths of the size (the font's published widths:
// D 722, E 667, M 833, O 778, blank 278, A 722, T 611).
constexpr double DEMO_WIDTH = 722 + 667 + 833 + 778 + 278 + 722 + 722 + 611 + 722;

// The content that draws the mark on a page whose media box is (x1, y1) to (x2, y2), with the
// page's resources naming the font /TwDemoF and the see-through state /TwDemoGS.
std::string demo_content(double x1, double y1, double x2, double y2) {
    const double turn = DEMO_TURN * 3.14159265358979323846 / 180.0;
    const double c = std::cos(turn), s = std::sin(turn);
    return fmt::format("q /TwDemoGS gs 0.85 0.1 0.1 rg BT /TwDemoF {:.0f} Tf {:.6f} {:.6f} "
                       "{:.6f} {:.6f} {:.4f} {:.4f} Tm {:.4f} 0 Td (DEMO DATA) Tj ET Q\n",
                       DEMO_SIZE, c, s, -s, c, (x1 + x2) / 2.0, (y1 + y2) / 2.0,
                       -DEMO_WIDTH * DEMO_SIZE / 1000.0 / 2.0);
}

} // namespace

std::string stamp_demo(const std::string& pdf) {
    // qpdf's C interface: its C++ headers don't build with every compiler the program uses.
    qpdf_data q = qpdf_init();
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    auto check = [&](QPDF_ERROR_CODE rc) {
        if ((rc & QPDF_ERRORS) || qpdf_has_error(q))
            throw std::runtime_error(std::string("The PDF can't be marked: ") +
                                     qpdf_get_error_full_text(q, qpdf_get_error(q)));
    };
    check(qpdf_read_memory(q, "document", pdf.data(), pdf.size(), nullptr));
    // a page's size and resources may be given by the page tree above it
    check(qpdf_push_inherited_attributes_to_page(q));

    auto stream_of = [&](const std::string& content) {
        const qpdf_oh st = qpdf_oh_new_stream(q);
        qpdf_oh_replace_stream_data(q, st, reinterpret_cast<const unsigned char*>(content.data()),
                                    content.size(), qpdf_oh_new_null(q), qpdf_oh_new_null(q));
        return st;
    };
    const qpdf_oh font = qpdf_make_indirect_object(
        q, qpdf_oh_parse(q, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold "
                            "/Encoding /WinAnsiEncoding >>"));
    const qpdf_oh faint =
        qpdf_make_indirect_object(q, qpdf_oh_parse(q, "<< /Type /ExtGState /ca 0.12 >>"));
    // the page's own drawing is closed in a saved state, so whatever it leaves set doesn't turn
    // or hide the mark
    const qpdf_oh keep = stream_of("q\n");
    const qpdf_oh give_back = stream_of("\nQ\n");
    std::map<std::pair<long long, long long>, qpdf_oh> marks; // by size in hundredths of a point

    const int pages = qpdf_get_num_pages(q);
    check(pages < 0 ? QPDF_ERRORS : QPDF_SUCCESS);
    for (int i = 0; i < pages; ++i) {
        const qpdf_oh page = qpdf_get_page_n(q, static_cast<size_t>(i));
        const qpdf_oh box = qpdf_oh_get_key(q, page, "/MediaBox");
        if (!qpdf_oh_is_array(q, box) || qpdf_oh_get_array_n_items(q, box) != 4)
            throw std::runtime_error("The PDF can't be marked: a page has no media box.");
        double at[4] = {};
        for (int k = 0; k < 4; ++k)
            if (!qpdf_oh_get_value_as_number(q, qpdf_oh_get_array_item(q, box, k), &at[k]))
                throw std::runtime_error("The PDF can't be marked: a page's media box isn't "
                                         "four numbers.");
        const std::pair<long long, long long> size{std::llround((at[2] - at[0]) * 100.0),
                                                   std::llround((at[3] - at[1]) * 100.0)};
        auto mark = marks.find(size);
        if (mark == marks.end())
            mark = marks.emplace(size, stream_of(demo_content(at[0], at[1], at[2], at[3]))).first;

        qpdf_oh resources = qpdf_oh_get_key(q, page, "/Resources");
        if (!qpdf_oh_is_dictionary(q, resources)) {
            resources = qpdf_oh_new_dictionary(q);
            qpdf_oh_replace_key(q, page, "/Resources", resources);
        }
        for (const auto& [kind, name, value] :
             {std::tuple<const char*, const char*, qpdf_oh>{"/Font", "/TwDemoF", font},
              {"/ExtGState", "/TwDemoGS", faint}}) {
            qpdf_oh group = qpdf_oh_get_key(q, resources, kind);
            if (!qpdf_oh_is_dictionary(q, group)) {
                group = qpdf_oh_new_dictionary(q);
                qpdf_oh_replace_key(q, resources, kind, group);
            }
            qpdf_oh_replace_key(q, group, name, value);
        }

        const qpdf_oh old = qpdf_oh_get_key(q, page, "/Contents");
        const qpdf_oh contents = qpdf_oh_new_array(q);
        qpdf_oh_append_item(q, contents, keep);
        if (qpdf_oh_is_array(q, old)) {
            for (int k = 0; k < qpdf_oh_get_array_n_items(q, old); ++k)
                qpdf_oh_append_item(q, contents, qpdf_oh_get_array_item(q, old, k));
        } else if (qpdf_oh_is_stream(q, old)) {
            qpdf_oh_append_item(q, contents, old);
        }
        qpdf_oh_append_item(q, contents, give_back);
        qpdf_oh_append_item(q, contents, mark->second);
        qpdf_oh_replace_key(q, page, "/Contents", contents);
    }
    check(qpdf_init_write_memory(q));
    qpdf_set_deterministic_ID(q, QPDF_TRUE);
    check(qpdf_write(q));
    return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                       qpdf_get_buffer_length(q));
}

} // namespace tw::pdf
