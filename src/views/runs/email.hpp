// E-mailing a finished payroll's pay stubs: the confirmation page that lists who gets one and why
// the others don't, the sending (all, the failed ones again, corrected copies), and clearing the
// failed attempts that a later sent one settled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "web/application.hpp"

namespace tw::views::runs {

// The employee ids ticked for a corrected copy: every field named "corrected_" and digits, in
// the form's order; other names are passed over.
std::vector<std::int64_t> corrected_ids(const web::MultiDict& form);

// The employee ids ticked to be sent again although their last try may have arrived: every field
// named "resend_" and digits, in the form's order.
std::vector<std::int64_t> resend_ids(const web::MultiDict& form);

// "/<id>/email" and "/<id>/email-log/clear".
void register_email_routes(web::Blueprint& bp);

} // namespace tw::views::runs
