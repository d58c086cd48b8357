// Whether a PDF prints any word over another: each page's words with their boxes, as
// poppler's pdftotext reads them back (-bbox), and the pairs whose boxes cross. Lines and boxes
// drawn on a form are no words; see-through marks set at a slant across a page (the draft
// mark of checks) are left out by -nodiag.
//
// With TW_PDF_LOOK set to a folder, each PDF checked is kept there as <name>.pdf with a PNG
// of each page (pdftoppm -r 100), to be looked at.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace tw::testing {

struct PdfWord {
    int page = 0;
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::string text;
};

namespace pdf_overlaps_detail {

inline double attribute(const std::string& tag, const std::string& name) {
    const auto at = tag.find(" " + name + "=\"");
    return at == std::string::npos ? 0.0 : std::atof(tag.c_str() + at + name.size() + 3);
}

inline std::string unescaped_html(const std::string& s) {
    static const std::pair<const char*, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool done = false;
        if (s[i] == '&')
            for (const auto& [entity, c] : named)
                if (s.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out += c;
                    i += std::char_traits<char>::length(entity) - 1;
                    done = true;
                    break;
                }
        if (!done)
            out += s[i];
    }
    return out;
}

inline std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace pdf_overlaps_detail

// Every word of the PDF `bytes` with its box in points from the top left of its page.
inline std::vector<PdfWord> pdf_words(const std::string& bytes, const std::string& name = "doc") {
    namespace d = pdf_overlaps_detail;
    TempDir dir("tw-pdf-words-");
    const std::string pdf = dir.file("in.pdf"), html = dir.file("words.html");
    write_file(pdf, bytes);
    const std::string command =
        "pdftotext -q -nodiag -bbox " + d::quoted(pdf) + " " + d::quoted(html);
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("pdftotext could not read " + name);
    if (const char* look = std::getenv("TW_PDF_LOOK"); look && *look) {
        std::filesystem::create_directories(look);
        const std::string kept = (std::filesystem::path(look) / (name + ".pdf")).string();
        write_file(kept, bytes);
        const std::string png = "pdftoppm -png -r 100 " + d::quoted(kept) + " " +
                                d::quoted((std::filesystem::path(look) / name).string());
        if (std::system(png.c_str()) != 0)
            throw std::runtime_error("pdftoppm could not draw " + name);
    }
    const std::string text = read_file(html);
    std::vector<PdfWord> words;
    int page = 0;
    for (std::size_t at = 0;;) {
        const auto open = text.find('<', at);
        if (open == std::string::npos)
            break;
        const auto close = text.find('>', open);
        if (close == std::string::npos)
            break;
        const std::string tag = text.substr(open, close - open + 1);
        at = close + 1;
        if (tag.rfind("<page", 0) == 0) {
            ++page;
        } else if (tag.rfind("<word", 0) == 0) {
            const auto end = text.find("</word>", at);
            if (end == std::string::npos)
                break;
            words.push_back({page, d::attribute(tag, "xMin"), d::attribute(tag, "yMin"),
                             d::attribute(tag, "xMax"), d::attribute(tag, "yMax"),
                             d::unescaped_html(text.substr(at, end - at))});
            at = end + 7;
        }
    }
    return words;
}

// The pairs of words of one page whose boxes cross by more than `tolerance` points both ways,
// one line each ("page 1: 'income' (x 120.0-150.2, y 300.1-309.0) over '$1,095.96' (...)");
// empty when nothing overlaps.
inline std::vector<std::string> overlapping_words(const std::string& bytes,
                                                  const std::string& name = "doc",
                                                  double tolerance = 0.5) {
    const auto words = pdf_words(bytes, name);
    auto box = [](const PdfWord& w) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "(x %.1f-%.1f, y %.1f-%.1f)", w.x_min, w.x_max, w.y_min,
                      w.y_max);
        return std::string(buf);
    };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < words.size(); ++i)
        for (std::size_t j = i + 1; j < words.size() && words[j].page == words[i].page; ++j) {
            const auto& a = words[i];
            const auto& b = words[j];
            const double across = std::min(a.x_max, b.x_max) - std::max(a.x_min, b.x_min);
            const double down = std::min(a.y_max, b.y_max) - std::max(a.y_min, b.y_min);
            if (across > tolerance && down > tolerance)
                out.push_back(name + " page " + std::to_string(a.page) + ": '" + a.text + "' " +
                              box(a) + " over '" + b.text + "' " + box(b));
        }
    return out;
}

// The lines found, one a line, for a failure's message.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

} // namespace tw::testing
