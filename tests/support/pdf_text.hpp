// What a PDF of ours draws, read back for golden compares: the writers embed no dates and
// don't compress their streams, so the drawn texts are in the file as written.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace tw::testing {

// A PDF string literal's text: "\\(" and "\\)" and octal escapes read back.
inline std::string unescaped(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
        } else if (s[i + 1] >= '0' && s[i + 1] <= '7') {
            int v = 0, n = 0;
            while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7')
                v = v * 8 + (s[++i] - '0'), ++n;
            out += static_cast<char>(v);
        } else {
            out += s[++i];
        }
    }
    return out;
}

// The texts a PDF draws, one per line, in drawing order (the writer doesn't compress streams).
inline std::string drawn_text(const std::string& pdf) {
    static const std::regex shown(R"(\(((?:[^()\\]|\\.)*)\) Tj)");
    std::string out;
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), shown), end; it != end; ++it)
        out += unescaped((*it)[1].str()) + "\n";
    return out;
}

// A text as drawn, with the point its line starts at (its baseline's left end).
struct Placed {
    std::string text;
    double x = 0.0, y = 0.0;
};

// The texts a PDF draws at a position of their own ("x y Td (text) Tj"), in drawing order.
inline std::vector<Placed> placed_texts(const std::string& pdf) {
    static const std::regex shown(R"(([-\d.]+) ([-\d.]+) Td\s*\(((?:[^()\\]|\\.)*)\) Tj)");
    std::vector<Placed> out;
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), shown), end; it != end; ++it)
        out.push_back(
            {unescaped((*it)[3].str()), std::stod((*it)[1].str()), std::stod((*it)[2].str())});
    return out;
}

} // namespace tw::testing
