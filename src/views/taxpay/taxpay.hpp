// The tax payment pages: the year's payments with the tax ACH form, one payment's page with how
// to pay it, recording a payment, and the payment log with removing an entry.
#pragma once

#include "web/application.hpp"

namespace tw::views::taxpay {

void register_routes(web::Blueprint& bp);

} // namespace tw::views::taxpay
