// The manual PDF's page furniture: the footer line and page number, and the Back and Contents
// links a reader walks the manual with.
#include <fmt/format.h>

#include "output/guide/pdf.hpp"
#include "output/guide/pdf_layout.hpp"
#include "output/pdf/page_writer.hpp"

namespace tw::guide_pdf {

namespace {

constexpr Colour FOOTER_COLOUR = 0x667788;
constexpr double INCH = 72.0;

Op text_op(double x, double y, const std::string& bytes, Face face, double size, Colour colour) {
    Op op;
    op.kind = Op::Kind::text;
    op.x = x;
    op.y = y;
    op.bytes = bytes;
    op.face = face;
    op.size = size;
    op.colour = colour;
    return op;
}

Op link_op(const Rect& r, const std::string& target) {
    Op op;
    op.kind = Op::Kind::link;
    op.x = r.x1;
    op.y = r.y1;
    op.w = r.x2 - r.x1;
    op.h = r.y2 - r.y1;
    op.bytes = "#" + target;
    return op;
}

} // namespace

std::string page_key(int n) {
    return fmt::format("page-{}", n);
}

// The standard fonts have no arrow, so the triangle is a path: its tip halfway up the back edge.
std::array<Point, 3> arrow(double x, double y, double size) {
    return {Point{x, y + 2.8 * size}, Point{x + 6.0 * size, y + 6.2 * size},
            Point{x + 6.0 * size, y - 0.6 * size}};
}

NavLinks nav_links(Fonts& fonts, int page, const std::set<int>& section_starts,
                   double page_height) {
    NavLinks nav;
    const double x = 0.75 * INCH;
    const double y = page_height - 0.45 * INCH;
    const double w = fonts.width(Face::bold, "Back", 10.0);
    nav.triangle = arrow(x, y, 1.25);
    nav.back_text = {x + 11.0, y};
    // on a section's first page Back leaves the section for the contents; further in, it turns
    // back one page at a time
    nav.back_target = section_starts.count(page) ? CONTENTS_KEY : page_key(page - 1);
    nav.back_rect = {x - 4.0, y - 5.0, x + 11.0 + w + 4.0, y + 11.0};
    const double wc = fonts.width(Face::bold, "Contents", 8.0);
    const double cx = 4.25 * INCH - wc / 2.0;
    const double cy = 0.5 * INCH;
    nav.contents_text = {cx, cy};
    nav.contents_rect = {cx - 3.0, cy - 4.0, cx + wc + 3.0, cy + 9.0};
    return nav;
}

std::vector<Op> page_furniture(Fonts& fonts, int page, const std::string& title_text,
                               const std::string& toc_after,
                               const std::map<std::string, int>& pages_of) {
    std::vector<Op> ops;
    const std::string line = pdf::win_ansi(title_text + " - not legal or tax advice");
    ops.push_back(text_op(0.75 * INCH, 0.5 * INCH, line, Face::regular, 8.0, FOOTER_COLOUR));
    const std::string number = fmt::format("Page {}", page);
    ops.push_back(text_op(7.75 * INCH - fonts.width(Face::regular, number, 8.0), 0.5 * INCH, number,
                          Face::regular, 8.0, FOOTER_COLOUR));
    const auto first = pages_of.find(toc_after);
    if (first == pages_of.end() || page < first->second)
        return ops;
    std::set<int> starts;
    for (const auto& [key, at] : pages_of)
        starts.insert(at);
    const NavLinks nav = nav_links(fonts, page, starts, PAGE_H);
    Op tri;
    tri.kind = Op::Kind::triangle;
    tri.colour = LINK_COLOUR;
    tri.points = {nav.triangle[0].x, nav.triangle[0].y, nav.triangle[1].x,
                  nav.triangle[1].y, nav.triangle[2].x, nav.triangle[2].y};
    ops.push_back(tri);
    ops.push_back(text_op(nav.back_text.x, nav.back_text.y, "Back", Face::bold, 10.0, LINK_COLOUR));
    ops.push_back(link_op(nav.back_rect, nav.back_target));
    ops.push_back(text_op(nav.contents_text.x, nav.contents_text.y, "Contents", Face::bold, 8.0,
                          LINK_COLOUR));
    ops.push_back(link_op(nav.contents_rect, CONTENTS_KEY));
    return ops;
}

} // namespace tw::guide_pdf
