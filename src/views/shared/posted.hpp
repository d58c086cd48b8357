// A refused form drawn again: what was typed laid over the page's record, the first value of
// each name, in one pass however many names the form carries.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "web/request.hpp"

namespace tw::views::posted {

// Sets `record[name]` to the first posted value of every name `keep` takes: a name the record
// holds keeps its place, a new one is added at the end.
void lay_over(nlohmann::ordered_json& record, const web::MultiDict& form,
              const std::function<bool(std::string_view name)>& keep);

} // namespace tw::views::posted
