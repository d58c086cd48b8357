// The W-2 e-mail walk's company: three employees paid in November of last year (a finished
// year, nothing left open), Ann with an e-mail address, and the company's mail settings pointing
// at the walk's loopback server.
#pragma once

#include "store/db.hpp"

namespace tw::e2e_seed {

// Makes the company and its payrolls; mail goes to 127.0.0.1 on `smtp_port`. Prints the
// employees' ids and the year as JSON.
void seed_w2_email(db::Connection& c, int smtp_port);

} // namespace tw::e2e_seed
