// The W-2 e-mail page: who may be e-mailed their W-2 and why others get paper, the latest attempt
// of each, the W-2s changed since they were sent, and sending, retrying and clearing failures.
#pragma once

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "output/w2/mail.hpp"
#include "web/application.hpp"

namespace tw::views::reports_w2email {

// The W-2 year of a request: "year" as a whole number from 1900 to 9999; when none is typed, the
// year just ended from January through March and this year from April; anything else typed, the
// year just ended.
int year_of(const std::string& typed, dates::Date today);

// Why a send emailed nobody, as the page's one sentence: no W-2 of the year, nothing failed
// to retry, everyone eligible already sent, no consent recorded, or what those with a consent
// still lack (their PIN, an address, ...), each counted.
std::string nothing_sent(const std::vector<w2mail::Recipient>& recs, int year, bool retry);

// "clear" and "retry" as posted; every other value sends.
std::string action_of(const std::string& posted);

// "/w2-email".
void register_routes(web::Blueprint& bp);

namespace testing {
// What makes each employee's PDF on this page; empty (production) means the W-2 copies.
w2mail::PdfMaker& pdf_maker();
} // namespace testing

} // namespace tw::views::reports_w2email
