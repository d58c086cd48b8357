// The links a page draws: a link is drawn only to a page its reader's role may open, as the
// guard would judge the request (users::allowed), so no page offers a link that answers "Your
// sign-in can't open that page."
#pragma once

#include <string>

#include "web/request.hpp"

namespace tw::web {

// Whether the request's reader may open `endpoint`: an owner every page, another sign-in the
// pages of its role, and nobody signed in what the guard lets through (it sends them to sign
// in). An endpoint no page has is never open.
bool may_open(const Request& rq, const std::string& endpoint);

// The address of `endpoint` (as url_for makes it) when the reader may open it; empty when not,
// so the page draws the words without the link.
std::string link_for(const Request& rq, const std::string& endpoint,
                     const json& values = json::object());

// The address of the reader's own first page: the Dashboard, a supervisor's Timesheet, an
// employee's own page (users::landing); the Dashboard for nobody signed in, who is sent to sign
// in first.
std::string home_link(const Request& rq);

} // namespace tw::web
