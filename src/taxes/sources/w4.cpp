/*
 * Takes the text of the first four pages, reads the draft mark from it, then searches the joined
 * pages for the year and the two Step 3 amounts. A year or amount that isn't found throws, while a
 * placeholder is a valid reading stored as nothing. The parse runs inside `reading` under the
 * source's name.
 */
#include "taxes/sources/w4.hpp"

#include <map>

#include "core/text.hpp"
#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/match.hpp"
#include "taxes/sources/readers.hpp"

namespace tw::official_sources {

namespace {

constexpr const char* SOURCE = "Form W-4";

// A Step 3 amount: nothing for a placeholder, else whole dollars.
std::optional<int> step3(const std::string& captured) {
    // One X anywhere is enough: "X,XXX" gives nothing, "2,200" gives 2200.
    if (captured.find('X') != std::string::npos)
        return std::nullopt;
    return whole_dollars(captured); // commas alone read as no amount at all
}

W4 parse(const std::string& data) {
    const auto texts = pdf_text(data, std::vector<int>{0, 1, 2, 3});
    W4 out;
    out.draft = is_draft(texts);
    const std::string joined = text::join(texts, "\n");

    auto years = find_all(R"(Form\s+W-4\s*\(?\s*(20[0-9][0-9]))", joined);
    // The fallback does not need "Form" before "W-4", but wants a line break between it and the
    // year.
    if (years.empty())
        years = find_all(R"(W-4\s*\n\s*(20[0-9][0-9]))", joined);
    if (years.empty())
        throw SourceError("Form W-4: the form year was not found.");
    // The year printed most often; of two printed equally often, the one printed first.
    std::map<int, int> count;
    for (const auto& m : years)
        ++count[whole(m[1])];
    int best = 0;
    // Walking in print order with a strict ">" lets the earlier year keep a tie: 2025, 2026, 2026,
    // 2025 gives 2025. Zero means no year has been taken yet.
    for (const auto& m : years) {
        const int y = whole(m[1]);
        if (best == 0 || count[y] > count[best])
            best = y;
    }
    out.year = best;

    const auto child = find_first(R"(qualifying children under age 17 by\s*\$([0-9X,]+))", joined);
    const auto other = find_first(R"(other dependents by\s*\$([0-9X,]+))", joined);
    if (!child || !other)
        throw SourceError("Form W-4: the Step 3 amounts were not found.");
    // Text the patterns accept may still hold no number; it is reported with the same sentence as
    // a missing amount.
    try {
        out.child_under_17 = step3((*child)[1]);
        out.other_dependent = step3((*other)[1]);
    } catch (const std::invalid_argument&) {
        throw SourceError("Form W-4: the Step 3 amounts were not found.");
    }
    return out;
}

} // namespace

W4 parse_w4(const std::string& data) {
    return reading(SOURCE, [&] { return parse(data); });
}

nlohmann::ordered_json to_json(const W4& r) {
    nlohmann::ordered_json j;
    j["year"] = r.year;
    j["draft"] = r.draft;
    j["child_under_17"] = r.child_under_17 ? nlohmann::ordered_json(*r.child_under_17) : nullptr;
    j["other_dependent"] = r.other_dependent ? nlohmann::ordered_json(*r.other_dependent) : nullptr;
    return j;
}

} // namespace tw::official_sources
