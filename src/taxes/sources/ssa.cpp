/*
 * Reduces the page to its visible text and collects year and base pairs by pattern, the headline
 * sentence first and the table rows after it. Both go through `enter`, which keeps one entry per
 * year. The parse runs inside `reading`, which is handed the source's name.
 */
#include "taxes/sources/ssa.hpp"

#include <fmt/format.h>

#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/match.hpp"
#include "taxes/sources/readers.hpp"

namespace tw::official_sources {

namespace {

// The same base given again is ignored, since headline and table may both list a year; a different
// one throws instead of letting either win.
void enter(SsaBases& out, int year, int base) {
    for (const auto& [y, b] : out.bases)
        if (y == year) {
            if (b != base)
                throw SourceError(fmt::format("SSA page lists two different bases for {}.", year));
            return;
        }
    out.bases.emplace_back(year, base);
}

SsaBases parse(const std::string& data) {
    const std::string t = html_text(data);
    SsaBases out;
    if (const auto h =
            find_first(R"(For earnings in (20[0-9][0-9]), this base is \$\s*([0-9,]+))", t))
        enter(out, whole((*h)[1]), whole_dollars((*h)[2]));
    // The amount needs a comma group, so "2025 176,100" matches and two neighbouring years, "2024
    // 2025", do not.
    for (const auto& m :
         find_all(R"(\b(19[3-9][0-9]|20[0-9][0-9])\s+([0-9]{1,3}(?:,[0-9]{3})+)\b)", t)) {
        const int year = whole(m[1]);
        // The pattern also admits 1930 to 1989.
        if (year < 1990)
            continue;
        enter(out, year, whole_dollars(m[2]));
    }
    // Entries are distinct years, so a headline alone counts as one and can't pass for the table.
    if (out.bases.size() < 3)
        throw SourceError("SSA page: the wage base table was not found.");
    return out;
}

} // namespace

std::optional<int> SsaBases::base_for(int year) const {
    for (const auto& [y, b] : bases)
        if (y == year)
            return b;
    return std::nullopt;
}

SsaBases parse_ssa_cbb(const std::string& data) {
    return reading("SSA page", [&] { return parse(data); });
}

nlohmann::ordered_json to_json(const SsaBases& r) {
    auto bases = nlohmann::ordered_json::object();
    for (const auto& [y, b] : r.bases)
        bases[std::to_string(y)] = b;
    return {{"bases", bases}};
}

} // namespace tw::official_sources
