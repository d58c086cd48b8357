// One member of a pay line's stored detail, read without building the rest: the year's lines hold
// thousands of details, and a reader that wants one figure of each need not parse them whole.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace tw::engine {

// The value of the detail's top-level member `key` as reading the whole detail with
// stored_json::loads finds it (the last one written); none when the detail does not read that
// way (malformed, a number out of range, nested too deep), is no JSON object, or lacks it.
std::optional<nlohmann::ordered_json> detail_member(std::string_view text, std::string_view key);

} // namespace tw::engine
