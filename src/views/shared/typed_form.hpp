// A refused form that is saved by one page and shown on another: its post redirects, so what
// was typed and the sentences it was refused with ride in the session to the next showing of
// the page that holds the form, and are gone after it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/request.hpp"

namespace tw::views::typed_form {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The company's time-off settings: saved by the time-off pages, shown on the Time settings page.
inline constexpr char TIMEOFF_SETTINGS[] = "timeoff_settings";

struct Kept {
    Fields fields;                    // as posted, in order
    std::vector<std::string> refused; // the sentences, in order
};

// Keeps the posted fields and the sentences for the form `name`, in place of any kept before.
// A form too large for the session cookie is not kept: the page then shows the stored values.
void keep(web::Request& rq, const std::string& name, const Fields& fields,
          const std::vector<std::string>& refused);

// What was kept for the form `name`, taken out of the session; nothing when none was.
std::optional<Kept> take(web::Request& rq, const std::string& name);

} // namespace tw::views::typed_form
