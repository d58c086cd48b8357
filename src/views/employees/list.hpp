// The employee list (search, active/inactive, sort by name or number, 25 to a page) and the
// finder behind the Find boxes of other pages, which answers names and ids only.
#pragma once

#include <nlohmann/json.hpp>

#include "web/application.hpp"

namespace tw::views::employees_list {

inline constexpr std::int64_t PER_PAGE = 25;
// The shortest name the finder looks for, and the most matches it answers.
inline constexpr std::size_t FIND_MIN_LETTERS = 3;
inline constexpr std::int64_t FIND_MAX = 50;

// What a page that shows a Find box adds to its context for `_empfind_script.html`:
// `empfind.url`, the finder's address.
nlohmann::ordered_json find_context(web::Request& rq);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_list
