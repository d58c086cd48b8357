/*
 * Extracts Michigan's withholding rate and personal exemption from the calendar-year web page and
 * from the Form 446 PDF. Both parsers reduce the document to plain text, match one pattern and
 * pass the captured strings to figures, all inside `reading`, so that bad numbers surface as a
 * SourceError. The JSON forms use the keys by which gather.cpp looks the figures up.
 */
#include "taxes/sources/mi.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/text.hpp"
#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/match.hpp"
#include "taxes/sources/readers.hpp"

namespace tw::official_sources {

namespace {

// The patterns limit only which characters appear, so the conversions here must still refuse
// malformed numbers. Their exceptions count on the caller running inside `reading`.
MiFigures figures(const std::string& pct, const std::string& amount) {
    MiFigures f;
    f.rate = rate(pct);
    // The exemption is whole dollars: cents, or an amount no exemption comes near, is a
    // misreading rather than something to round away.
    f.exemption = whole_dollars(amount);
    return f;
}

// The first `n` code points of UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t at = 0;
    // Each round takes one lead byte and then its continuation bytes (binary 10xxxxxx), so a
    // character is never cut in half: with n = 1, "é1" gives the two bytes of "é". Shorter text is
    // returned whole.
    for (std::size_t k = 0; k < n && at < s.size(); ++k) {
        ++at;
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80)
            ++at;
    }
    return s.substr(0, at);
}

} // namespace

std::vector<std::pair<int, MiFigures>> parse_mi_calendar(const std::string& data) {
    return reading("Michigan calendar-year page", [&] {
        const std::string t = html_text(data);
        std::vector<std::pair<int, MiFigures>> out;
        for (
            const auto& m : find_all(
                R"((20[0-9][0-9]) Withholding Rate:\s*([0-9.]+)%\s*Personal Exemption:\s*\$([0-9,]+))",
                t)) {
            const int year = whole(m[1]);
            const MiFigures f = figures(m[2], m[3]);
            bool seen = false;
            // If a year appears twice, the later figures win but keep the earlier position: 2026,
            // 2025, 2026 gives two entries, 2026 first, with the third match's figures.
            for (auto& [y, old] : out)
                if (y == year) {
                    old = f;
                    seen = true;
                }
            if (!seen)
                out.emplace_back(year, f);
        }
        if (out.empty())
            throw SourceError("Michigan calendar-year page: no withholding rates were found.");
        return out;
    });
}

Mi446 parse_mi_446(const std::string& data) {
    return reading("Michigan Form 446", [&] {
        const std::string t = one_blank(text::join(pdf_text(data, std::vector<int>{0, 1}), " "));
        const auto m = find_first(
            R"((20[0-9][0-9]) Michigan Income Tax Withholding Guide\s*Withholding Rate:\s*([0-9.]+)%\s*Personal Exemption Amount:\s*\$([0-9,]+))",
            t);
        if (!m)
            throw SourceError("Michigan Form 446: the rate and exemption line was not found.");
        Mi446 g;
        g.year = whole((*m)[1]);
        g.figures = figures((*m)[2], (*m)[3]);
        // Only the start of the text is searched, so the word further on in the guide doesn't mark
        // it as a draft. A draft is still returned with its flag, and the caller decides whether
        // to use it.
        g.draft = first_chars(t, 400).find("DRAFT") != std::string_view::npos;
        return g;
    });
}

std::optional<std::string> find_mi_446_url(const std::string& forms_page, int year,
                                           const std::string& base) {
    // Excluding slashes keeps the form number and the year in one path segment: for 2027,
    // "/446_Guide_2027.pdf" matches and "/446/2027.pdf" doesn't. Case is ignored below, so ".PDF"
    // serves too, and the first matching link wins.
    const std::string pattern = fmt::format(R"(/446[^/]*{}[^/]*\.pdf)", year);
    // Only links on the page's own https site: a link elsewhere, or to a local file, is no
    // guide of Treasury's.
    for (const auto& link : page_links(forms_page, base))
        if (contains(pattern, link, Case::ignored))
            return link;
    return std::nullopt;
}

nlohmann::ordered_json to_json(const MiFigures& f) {
    return {{"rate", f.rate}, {"exemption", f.exemption}};
}

nlohmann::ordered_json to_json(const std::vector<std::pair<int, MiFigures>>& calendar) {
    auto out = nlohmann::ordered_json::object();
    for (const auto& [y, f] : calendar)
        out[std::to_string(y)] = to_json(f);
    return out;
}

nlohmann::ordered_json to_json(const Mi446& g) {
    return {{"year", g.year},
            {"rate", g.figures.rate},
            {"exemption", g.figures.exemption},
            {"draft", g.draft}};
}

} // namespace tw::official_sources
