// What a PDF of ours draws, text by text with its font, size, colour and place, and the lines
// those texts make: a paragraph's bold words are texts of their own, drawn one after another
// on the same baseline. The writers don't compress their streams, so all of it is readable.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/pdf_text.hpp"

namespace tw::testing {

struct Drawn {
    std::string text;
    std::string font; // the base font's name, "Helvetica-Bold"
    double size = 0, x = 0, y = 0;
    std::string colour; // the fill colour as written, "0 0 0"
};

inline std::vector<Drawn> drawn_runs(const std::string& pdf) {
    // the resource names of the fonts ("F1") to their base fonts
    std::map<std::string, std::string> object_font;
    static const std::regex font_object(R"((\d+) 0 obj\s*<<[^>]*?/BaseFont /([A-Za-z-]+))");
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), font_object), end; it != end; ++it)
        object_font[(*it)[1].str()] = (*it)[2].str();
    std::map<std::string, std::string> fonts;
    static const std::regex font_ref(R"(/(F\d+) (\d+) 0 R)");
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), font_ref), end; it != end; ++it)
        fonts[(*it)[1].str()] = object_font[(*it)[2].str()];

    static const std::regex op(
        R"(/(F\d+) ([\d.]+) Tf|([\d.]+ [\d.]+ [\d.]+) rg|([-\d.]+) ([-\d.]+) Td\s*\(((?:[^()\\]|\\.)*)\) Tj)");
    std::vector<Drawn> out;
    std::string font, colour = "0 0 0";
    double size = 0;
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), op), end; it != end; ++it) {
        const auto& m = *it;
        if (m[1].matched) {
            font = fonts[m[1].str()];
            size = std::stod(m[2].str());
        } else if (m[3].matched) {
            colour = m[3].str();
        } else {
            out.push_back({unescaped(m[6].str()), font, size, std::stod(m[4].str()),
                           std::stod(m[5].str()), colour});
        }
    }
    return out;
}

// The drawn lines in drawing order: texts drawn one after another on one baseline are one line.
inline std::vector<std::string> drawn_lines(const std::string& pdf) {
    std::vector<std::string> out;
    double y = -1;
    for (const auto& p : drawn_runs(pdf)) {
        if (!out.empty() && p.y == y)
            out.back() += p.text;
        else
            out.push_back(p.text);
        y = p.y;
    }
    return out;
}

// The lines joined by blanks: a wrapped paragraph reads as one text again.
inline std::string drawn_prose(const std::string& pdf) {
    std::string out;
    for (const auto& line : drawn_lines(pdf))
        out += (out.empty() ? "" : " ") + line;
    return out;
}

} // namespace tw::testing
