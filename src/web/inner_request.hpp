// A GET of one of this program's own links answered inside the request being served: the page
// the link names runs on this thread, on this request's connection, for its company and sign-in,
// without the request hooks, and its answer comes back to the caller instead of the browser.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "web/request.hpp"
#include "web/routing.hpp"

namespace tw::web {

// A link of this server matched as a GET.
struct InnerLink {
    const Rule* rule = nullptr;
    std::string endpoint;
    std::map<std::string, std::string> view_args;
    std::string path;  // as written, still percent-encoded
    std::string query; // as written
    MultiDict args;    // the query read into fields
};

// The link's path (as written, starting with "/") and query matched as a GET; nothing when no
// rule answers it with a page: none matches, the one that does takes no GET, or it would only
// send the browser to the path with its slash (never followed).
std::optional<InnerLink> match_get(const Application& app, const std::string& path,
                                   const std::string& query);

// Runs the link's page inside `outer` and answers what the page answered. The inner request has
// the link's path and query, the outer one's host, scheme and remote address ("127.0.0.1" when
// it has none), a copy of its signed-in session and of its record `g` (so the one connection is
// shared and the company is the outer one's copy), and nothing else of it: no cookies, no other
// headers, no form. Messages the page flashes reach the outer session's next page; nothing else
// the page changes in its session does. The outer request is the current one again when this
// returns or throws, whatever the page threw.
Response answer_inside(Request& outer, const InnerLink& link);

} // namespace tw::web
