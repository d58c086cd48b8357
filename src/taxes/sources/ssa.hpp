// The Social Security Administration's "Contribution and Benefit Base" page read for the wage
// base of every year it lists from 1990 on, the year its headline announces included.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::official_sources {

struct SsaBases {
    // (year, base in whole dollars) in the order the page first gives them.
    std::vector<std::pair<int, int>> bases;
    std::optional<int> base_for(int year) const;
};

// SourceError "SSA page lists two different bases for %d." or "SSA page: the wage base table
// was not found." (fewer than three years).
SsaBases parse_ssa_cbb(const std::string& data);

// {"bases": {"2025": 176100, ...}}.
nlohmann::ordered_json to_json(const SsaBases& r);

} // namespace tw::official_sources
