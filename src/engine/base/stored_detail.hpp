// One member of a pay line's stored detail, read without building the rest: the year's lines hold
// thousands of details, and a reader that wants one figure of each need not parse them whole.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace tw::engine {

// The value of the detail's top-level member `key` as reading the whole detail with
// stored_json::loads finds it (the last one written); none when the detail does not read that
// way (malformed, a number out of range, nested too deep), is no JSON object, or lacks it.
std::optional<nlohmann::ordered_json> detail_member(std::string_view text, std::string_view key);

// Of the members `keys`, those the detail holds, read in one pass as the whole detail read finds
// them: an object of them (empty of a detail that reads as no object); none when the detail does
// not read. A page that shows a few members of every line reads its lines so.
std::optional<nlohmann::ordered_json> detail_members(std::string_view text,
                                                     std::span<const std::string_view> keys);

} // namespace tw::engine
