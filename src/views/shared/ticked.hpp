// The ticks of a confirmation page whose rows each carry a box ("resend_12"), and the newest log
// row the page showed, so that a second click of the same page sends nothing twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "web/request.hpp"

namespace tw::views::ticked {

// The ids of the fields named `prefix` and digits, in the form's order; other names are passed
// over.
std::vector<std::int64_t> ids(const web::MultiDict& form, const std::string& prefix);

// The newest log row the page showed (its "log_seen" field); 0 when it is missing or not a plain
// positive number, so that nothing already sent goes again.
std::int64_t seen_log_id(const web::MultiDict& form);

} // namespace tw::views::ticked
