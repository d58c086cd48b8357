// The IRS's Form W-4 read for its year, its draft mark and the two Step 3 amounts: the credit
// per qualifying child under age 17 and per other dependent.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tw::official_sources {

struct W4 {
    int year = 0;
    bool draft = false;
    // Nothing when the form prints a placeholder ("$X,XXX"): its amounts are not filled in yet.
    std::optional<int> child_under_17, other_dependent;
};

// Reads the first four pages only. SourceError "Form W-4: the form year was not found." or
// "Form W-4: the Step 3 amounts were not found.", or pdf_text's own sentences.
W4 parse_w4(const std::string& data);

// {"year", "draft", "child_under_17", "other_dependent"}, a missing amount null.
nlohmann::ordered_json to_json(const W4& r);

} // namespace tw::official_sources
