// Who's off as the Dashboard and the time-off page list it: each row's words and the link to its
// line, offered only where the signed-in person may open it.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "output/timeoff/whosoff.hpp"
#include "web/request.hpp"

namespace tw::views {

nlohmann::ordered_json whos_off_rows(web::Request& rq, const std::vector<whosoff::Row>& rows);

} // namespace tw::views
