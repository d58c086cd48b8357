#include "web/inner_request.hpp"

#include <httplib.h>

#include "core/log.hpp"
#include "web/application.hpp"

namespace tw::web {

namespace detail {
void set_current_request(Request* rq);
}

namespace {

// Makes the inner request the current one, and on the way out, also by an exception, the outer
// one again with the inner page's flashes moved to the outer session.
class InnerScope {
public:
    InnerScope(Request& outer, Request& inner, std::string inner_fid)
        : outer_(outer), prev_(current_request()), inner_fid_(std::move(inner_fid)) {
        detail::set_current_request(&inner);
    }
    ~InnerScope() {
        detail::set_current_request(prev_);
        try {
            auto moved = outer_.app.flashes.take(inner_fid_);
            if (moved.empty())
                return;
            std::string fid = outer_.session.sign_in().flash_id;
            if (fid.empty()) {
                fid = token_urlsafe(16);
                outer_.session.set(session_keys::FLASH_ID, fid);
            }
            // Stored as they stand: a flash with a link keeps its link.
            for (auto& [category, message] : moved)
                outer_.app.flashes.add(fid, std::move(category), std::move(message));
        } catch (...) {
            tw::log_ignored("Carrying a document page's messages to the next page");
        }
    }
    InnerScope(const InnerScope&) = delete;
    InnerScope& operator=(const InnerScope&) = delete;

private:
    Request& outer_;
    Request* prev_;
    std::string inner_fid_;
};

} // namespace

std::optional<InnerLink> match_get(const Application& app, const std::string& path,
                                   const std::string& query) {
    const Match m = app.router.match(url_unquote(path), "GET");
    if (!m.rule || m.error != 0)
        return std::nullopt;
    InnerLink link;
    link.rule = m.rule;
    link.endpoint = m.rule->endpoint;
    link.view_args = m.args;
    link.path = path;
    link.query = query;
    link.args = parse_query(query);
    return link;
}

Response answer_inside(Request& outer, const InnerLink& link) {
    httplib::Request raw;
    raw.method = "GET";
    raw.path = url_unquote(link.path);
    raw.target = link.path + (link.query.empty() ? "" : "?" + link.query);
    raw.remote_addr = outer.remote_addr.empty() ? "127.0.0.1" : outer.remote_addr;
    if (const std::string host = outer.host(); !host.empty())
        raw.headers.emplace("Host", host);
    Request inner(outer.app, raw);
    inner.is_https = outer.is_https;
    inner.endpoint = link.endpoint;
    inner.view_args = link.view_args;
    inner.session = outer.session;
    // Its own flash id, so a page it draws takes none of the outer session's waiting messages;
    // what it flashes is moved across afterwards.
    const std::string inner_fid = token_urlsafe(16);
    inner.session.set(session_keys::FLASH_ID, inner_fid);
    inner.g = outer.g;
    InnerScope scope(outer, inner, inner_fid);
    return link.rule->handler(inner);
}

} // namespace tw::web
