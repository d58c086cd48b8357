// The e-mail telling an employee how their time-off request was decided: dates, kind, amounts
// and the decision note only, never pay or tax figures. Whether it went is kept on the request.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "output/mail/mailer.hpp"
#include "store/db.hpp"

namespace tw::timeoff {

// "Monday, November 23, 2026", or "<first> to <last>" for a range (dates as YYYY-MM-DD).
std::string date_text(const std::string& start, const std::string& end);

// The subject and body for request `r` of employee `emp`.
std::pair<std::string, std::string> decision_email(const db::Row& company, const db::Row& r,
                                                   const db::Row& emp);

// E-mails the decision on request `rid` when the company asks for it, records on the request
// whether it went and answers the sentence for the page (beginning with a space; empty when the
// company doesn't e-mail decisions). Never refuses: a failure is told in the sentence.
std::string notify(db::Connection& conn, const db::Row& company, std::int64_t rid,
                   const mailer::Connect& connect = nullptr);

} // namespace tw::timeoff
