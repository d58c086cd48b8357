// The self-employed owners' estimated tax pages (/owners/): the list of the company's owner
// profiles with each one's estimate, an owner's page (the profile, the estimate with its four
// installments per agency, the year's entries and the estimated payments made) and the payment
// instructions of one installment. The owners model checks, figures and stores everything; the
// pages choose what is posted, what is flashed and where the browser goes next.
#pragma once

#include "web/application.hpp"

namespace tw::views::owners_views {

void register_routes(web::Blueprint& bp);

} // namespace tw::views::owners_views
