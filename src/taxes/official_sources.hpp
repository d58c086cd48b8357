// The agencies' official publications that tax tables are made from: so far the titled links to
// them shown to the user.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tw::official_sources {

// (title, address) of each official publication, in the order they are shown.
const std::vector<std::pair<std::string, std::string>>& HUMAN_LINKS();

} // namespace tw::official_sources
