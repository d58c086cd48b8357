// Reports > For your accountant (/accountant/): the journal of one payroll, a month, a quarter
// or a year summed by account, the recent payrolls, what changed since the last export, and
// the posts that download, send or download again the accountant's files; the company's
// account names on their own page.
#pragma once

#include "web/application.hpp"

namespace tw::views::accountant_views {

// The page and its download, send and download-again posts.
void register_routes(web::Blueprint& bp);
// The account names page (/accountant/accounts).
void register_account_routes(web::Blueprint& bp);

} // namespace tw::views::accountant_views
