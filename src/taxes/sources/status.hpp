// What the publications reader and the tax-table update report, in plain words for the pages: a
// source's message cleaned for display, one sentence on how a year's check ended, and short
// words for the five source statuses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tw::official_sources {

// "ok" "found", "draft" "draft only, not final yet", "missing" "not out yet", "offline"
// "couldn't reach", "error" "problem reading it".
const std::map<std::string, std::string, std::less<>>& FRIENDLY_STATUS();

// The message without web addresses: a part in parentheses holding one goes with the blanks
// before it, any other address becomes "the official page"; "DRAFT" is written "draft".
std::string friendly_note(const std::optional<std::string>& message);

// How the check of `year`'s tables ended (`state`: "same", "installed", "waiting", "failed",
// "available", "manual_kept", "declined", or any other text), on a day of `this_year`.
std::string year_summary(int year, std::string_view state, int this_year);
// The same on today's date.
std::string year_summary(int year, std::string_view state);

} // namespace tw::official_sources
