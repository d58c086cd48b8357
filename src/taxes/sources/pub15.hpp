// The IRS's Publication 15 (Circular E) read for its year, its draft mark, the social security
// and FUTA wage bases of that year, the social security and Medicare rates, and the Additional
// Medicare Tax rate and threshold. Pages are read only until every statement has been seen.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tw::official_sources {

struct P15 {
    int year = 0;
    bool draft = false;
    int ss_wage_base = 0;
    // Nothing when the publication doesn't state it in the usual words, or states two.
    std::optional<int> futa_wage_base;
    std::optional<double> ss_rate, medicare_rate, addl_medicare_rate;
    std::optional<int> addl_medicare_threshold;
    // Why the Additional Medicare Tax figures are missing; set only when they are.
    std::optional<std::string> addl_medicare_note;
};

// SourceError "Publication 15: the social security wage base was not found." or "...wage base
// for %d was not found.", or pdf_pages' own sentences.
P15 parse_p15(const std::string& data);

// The text the statements are looked for in: the pages joined by line ends, soft hyphens made
// hyphens, a word broken by a hyphen at a line end joined, every run of white space one blank.
std::string p15_normalised(const std::vector<std::string>& pages);

// {"year", "draft", "ss_wage_base", "futa_wage_base", "ss_rate", "medicare_rate",
// "addl_medicare_rate", "addl_medicare_threshold"[, "addl_medicare_note"]}, missing ones null.
nlohmann::ordered_json to_json(const P15& r);

} // namespace tw::official_sources
