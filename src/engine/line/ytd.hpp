// The year-to-date figures of a line, and the checks that the tax table holds what this
// employee's withholding needs.
#pragma once

#include <string>
#include <vector>

#include "engine/base/vocabulary.hpp"
#include "engine/line/state.hpp"

namespace tw::engine {

// The year-to-date record as the round keeps it: each summed field, then "n".
json ytd_record(const YtdTotals& totals);

// Warnings and blocks about the table's nonresident-alien addition and carried-forward limits.
void table_checks(const json& tt_doc, std::int64_t table_year, const db::Row& emp,
                  std::vector<std::string>& warnings, std::vector<std::string>& blocks);

void year_to_date(const LineArgs& a, const RoundArgs& r, LineState& st);

} // namespace tw::engine
