// Who's off: every day off coming up, in date order, so that someone can line up a replacement
// in time; the weekly e-mail of the next two weeks of it and the note about each new request.
// The list only reads. The weekly e-mail is taken by one sender alone: a conditional update
// claims the week before anything is sent, so two visits at once never send it twice, and no
// e-mail is ever sent while a transaction holds the write lock.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "output/mail/mailer.hpp"
#include "security/users.hpp"
#include "store/db.hpp"

namespace tw::whosoff {

inline constexpr int DAYS_SHOWN = 28; // the list on the pages
inline constexpr int EMAIL_DAYS = 14; // the weekly e-mail

// One entry of the list: a waiting or approved request (call-ins included), an automatic
// birthday day off, or a paid holiday, on which everyone is off.
struct Row {
    dates::Date start{}, end{};
    std::string when, who, what;
    std::string status; // "approved", "waiting", or empty for rows that aren't requests
    std::string amount; // the amount in words, empty when it can't be put so
    std::string kind;   // the request's kind, "birthday_auto" or "holiday"
    bool today = false;
    std::string note;
    std::optional<std::int64_t> rid;
    std::string source;
    // Whose day off it is: set on request and birthday rows, never on a holiday's, so a
    // supervisor's list is narrowed by the person and never by a name two people may share.
    std::optional<std::int64_t> emp_id;
    std::string row_id; // a holiday's anchor on the Holidays page
};

// "Mon 11/2 to Fri 11/6", or one day.
std::string span_text(dates::Date a, dates::Date b);

// The days off from `start` through `start` + `days` - 1: approved and waiting time-off requests
// of active employees, the automatic birthday days off when the company pays the birthday by
// itself, and the paid holidays. `now` is the current date (for the rows' `today`).
std::vector<Row> upcoming(db::Connection& conn, const db::Row& company, dates::Date start, int days,
                          dates::Date now);

// The rows of these employees, and the rows of everyone (holidays).
std::vector<Row> only_people(std::vector<Row> rows, const std::set<std::int64_t>& emp_ids);
// The rows the signed-in person may see: everything when their scope isn't limited, else the
// rows of the company's employees at their locations and the rows of everyone.
std::vector<Row> for_scope(db::Connection& conn, const std::optional<users::SignedIn>& who,
                           std::int64_t company_id, std::vector<Row> rows);

// Builds a page address from an endpoint and its values; empty when the page doesn't exist.
using LinkMaker =
    std::function<std::string(const std::string& endpoint, const nlohmann::ordered_json& values)>;
// Whether the signed-in person may open a page (by endpoint).
using CanOpen = std::function<bool(const std::string& endpoint)>;
// Where a row leads: a request to its line on the time-off requests page of its year
// ("#req-<id>", "#callin-<id>" for a call-in), a holiday to its row on the Holidays page, an
// automatic birthday to the employee's birth date. Empty when the row leads nowhere, the page
// doesn't exist or this person may not open it; without `can_open` every page may be opened.
std::string link(const Row& row, const LinkMaker& url_for, const CanOpen& can_open = nullptr);

// Whether the weekly e-mail is due: turned on with an address, not failed today, not sent
// since this week's Monday.
bool weekly_due(const db::Row& company, dates::Date today);

// The weekly e-mail's text for the rows of `start` .. `start` + `days` - 1.
std::string email_text(const db::Row& company, const std::vector<Row>& rows, dates::Date start,
                       int days);

// Sends the weekly e-mail of the company when it is due: empty text when it went out or was
// not due (or another visit took it), else the reason it didn't go. Never for the demo company.
// Claims the week and records the outcome in transactions of its own, so call it on a
// connection with nothing pending; inside a transaction it refuses with std::logic_error.
std::string send_weekly(db::Connection& conn, std::int64_t company_id, dates::Date today,
                        const mailer::Connect& connect = nullptr);

// Sends the note about the company's new request `rid` to the Who's off address when the
// company wants one: empty text when it went out or isn't wanted (turned off, no address, not a
// request of the company), else the reason it didn't go. Every failure comes back as the
// reason, never as an error: the request is saved before this is called and stays saved.
// `today` is the current date (for "In 3 days."). Call it after the request's commit; inside a
// transaction it refuses with std::logic_error, since no e-mail may wait on the write lock.
std::string send_new_request(db::Connection& conn, const db::Row& company, std::int64_t rid,
                             dates::Date today, const mailer::Connect& connect = nullptr);
// The warning a page shows for a new-request e-mail that didn't go out; empty for no reason.
std::string new_request_warning(const std::string& reason);

} // namespace tw::whosoff
