#include "output/pdf/report_pdf.hpp"

#include <algorithm>
#include <vector>

#include "output/pdf/page_writer.hpp"

namespace tw::pdf {

namespace {

using json = nlohmann::ordered_json;

std::string cell_text(const json& v) {
    if (v.is_number_float())
        return money(v.get<double>());
    if (v.is_number())
        return v.dump();
    if (v.is_string())
        return v.get<std::string>();
    return "";
}

bool wide(const json& report) {
    for (const auto& sec : report.value("sections", json::array()))
        if (sec.value("kind", std::string()) != "kv" &&
            sec.value("columns", json::array()).size() > 6)
            return true;
    return false;
}

// The columns of a table row: the first one left, the rest right-aligned in equal columns.
struct Columns {
    std::size_t n = 0;
    float first = 130.0f, rest = 0.0f, size = 8.0f;
};

Columns columns_of(const PageWriter& w, std::size_t n) {
    Columns c;
    c.n = n;
    c.rest = n > 1 ? (w.right() - w.left() - c.first) / static_cast<float>(n - 1) : 0.0f;
    c.size = n > 8 ? 7.0f : 8.0f;
    return c;
}

// One table row: the first column left, the rest right-aligned in equal columns.
void table_row(PageWriter& w, const json& fields, bool bold) {
    const std::size_t n = fields.is_array() ? fields.size() : 0;
    if (n == 0)
        return;
    const Columns c = columns_of(w, n);
    w.text(w.left(), fields[0].is_string() ? fields[0].get<std::string>() : cell_text(fields[0]),
           c.size, bold);
    for (std::size_t i = 1; i < n; ++i)
        w.text_right(w.left() + c.first + c.rest * static_cast<float>(i), cell_text(fields[i]),
                     c.size, bold);
}

// The column headings, each broken into lines that fit its column and set on the rule below
// them: with many columns a heading such as "Federal income tax" is wider than its column and
// would run into its neighbours.
void heading_row(PageWriter& w, const json& fields) {
    const std::size_t n = fields.is_array() ? fields.size() : 0;
    if (n == 0)
        return;
    const Columns c = columns_of(w, n);
    const float gap = 6.0f;
    std::vector<std::vector<std::string>> lines;
    std::size_t most = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const float room = (i == 0 ? c.first : c.rest) - gap;
        lines.push_back(w.wrap(cell_text(fields[i]), room, c.size, true));
        most = std::max(most, lines.back().size());
    }
    for (std::size_t k = 0; k < most; ++k) {
        if (k > 0)
            w.down(c.size + 1.0f);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& cell = lines[i];
            if (k + cell.size() < most)
                continue; // a shorter heading sits on the last lines
            const std::string& piece = cell[k + cell.size() - most];
            if (i == 0)
                w.text(w.left(), piece, c.size, true);
            else
                w.text_right(w.left() + c.first + c.rest * static_cast<float>(i), piece, c.size,
                             true);
        }
    }
}

} // namespace

std::string render_report(const json& report, const std::string& program_name) {
    PageWriter w(wide(report));
    w.footer = program_name;
    w.new_page();
    w.text(w.left(), report.at("company").value("name", std::string()), 10.0f);
    w.down(20.0f);
    w.text(w.left(), report.value("title", std::string()), 16.0f, true);
    w.down(16.0f);
    w.text(w.left(), report.value("subtitle", std::string()), 9.0f);
    for (const auto& sec : report.value("sections", json::array())) {
        w.down(26.0f);
        if (!w.fits(40.0f))
            w.new_page();
        w.text(w.left(), sec.value("heading", std::string()), 11.0f, true);
        const bool kv = sec.value("kind", std::string()) == "kv";
        w.down(15.0f);
        if (kv) {
            for (const auto& r : sec.value("rows", json::array())) {
                if (r.is_array() && !r.empty()) {
                    w.text(w.left(), cell_text(r[0]), 9.0f);
                    if (r.size() > 1)
                        w.text_right(w.left() + 420.0f, cell_text(r[1]), 9.0f);
                    if (r.size() > 2)
                        w.text(w.left() + 440.0f, cell_text(r[2]), 9.0f);
                }
                w.down(13.0f);
            }
            continue;
        }
        heading_row(w, sec.value("columns", json::array()));
        w.down(4.0f);
        w.rule(w.left(), w.right());
        for (const auto& r : sec.value("rows", json::array())) {
            w.down(12.0f);
            table_row(w, r, false);
        }
        if (sec.contains("totals") && sec["totals"].is_array() && !sec["totals"].empty()) {
            w.down(4.0f);
            w.rule(w.left(), w.right());
            w.down(12.0f);
            table_row(w, sec["totals"], true);
        }
    }
    for (const auto& note : report.value("notes", json::array())) {
        w.down(14.0f);
        w.text(w.left(), "Note: " + note.get<std::string>(), 8.0f);
    }
    return w.bytes();
}

} // namespace tw::pdf
