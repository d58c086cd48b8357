// Who's off: every day off coming up, in date order, so that someone can line up a replacement
// in time; and the weekly e-mail of the next two weeks of it. The list only reads. The weekly
// e-mail is taken by one sender alone: a conditional update claims the week before anything is
// sent, so two visits at once never send it twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "output/mail/mailer.hpp"
#include "store/db.hpp"

namespace tw::whosoff {

inline constexpr int DAYS_SHOWN = 28; // the list on the pages
inline constexpr int EMAIL_DAYS = 14; // the weekly e-mail

struct Row {
    dates::Date start{}, end{};
    std::string when, who, what;
    std::string status; // "approved", "waiting", or empty for rows that aren't requests
    std::string amount; // the amount in words, empty when it can't be put so
    std::string kind;
    bool today = false;
    std::string note;
    std::optional<std::int64_t> rid;
    std::string source;
};

// "Tue 11/3".
std::string day_text(dates::Date d);
// "Mon 11/2 to Fri 11/6", or one day.
std::string span_text(dates::Date a, dates::Date b);
// "8 hours", "1 day", "2 weeks".
std::string amount_text(double amount, const std::string& unit);

// The days off from `start` through `start` + `days` - 1: approved and waiting time-off requests
// of active employees. `now` is the current date (for the rows' `today`).
std::vector<Row> upcoming(db::Connection& conn, const db::Row& company, dates::Date start, int days,
                          dates::Date now);

// Whether the weekly e-mail is due: turned on with an address, not failed today, not sent
// since this week's Monday.
bool weekly_due(const db::Row& company, dates::Date today);

// The weekly e-mail's text for the rows of `start` .. `start` + `days` - 1.
std::string email_text(const db::Row& company, const std::vector<Row>& rows, dates::Date start,
                       int days);

// Sends the weekly e-mail of the company when it is due: empty text when it went out or was
// not due (or another visit took it), else the reason it didn't go. Claims the week and records
// the outcome in transactions of its own, so call it on a connection with nothing pending.
std::string send_weekly(db::Connection& conn, std::int64_t company_id, dates::Date today,
                        const mailer::Connect& connect = nullptr);

} // namespace tw::whosoff
