// Same-site, CSRF and host checks, the response hardening and the security page context.
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "core/scan.hpp"
#include "core/text.hpp"
#include "security/users.hpp"
#include "web/frame_hooks.hpp"
#include "web/network_state.hpp"
#include "web/security.hpp"

namespace tw::security {

const std::set<std::string> LOCAL_HOSTS = {"localhost", "127.0.0.1", "[::1]", "::1"};

namespace {

// Where "http://" or "https://" (in any case) ends at the start of the address; 0 without one.
std::size_t after_scheme(std::string_view url, bool& https) {
    https = scan::word_at(url, 0, "https://");
    if (https)
        return 8;
    return scan::word_at(url, 0, "http://") ? 7 : 0;
}

// Whether a ":port" of digits may stand at `at`, then a '/' or the end (`whole`: the end only).
bool port_then_end(std::string_view url, std::size_t at, bool whole) {
    if (at < url.size() && url[at] == ':') {
        const std::size_t end = at + 1 + scan::digits(url, at + 1);
        if (end > at + 1 && (end == url.size() || (!whole && url[end] == '/')))
            return true;
    }
    return at == url.size() || (!whole && url[at] == '/');
}

// Whether the address names this computer: http(s)://localhost, 127.0.0.1 or [::1], a port,
// then a path or nothing (`whole`: nothing).
bool local_url(std::string_view url, bool whole) {
    bool https = false;
    const std::size_t start = after_scheme(url, https);
    if (start == 0)
        return false;
    for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"})
        if (scan::word_at(url, start, host))
            return port_then_end(url, start + host.size(), whole);
    return false;
}

// The host of an http(s) address: "[...]" or the text up to a ':' or '/', then a port, then a
// path or nothing.
std::optional<std::string> url_host(std::string_view url, bool& https) {
    const std::size_t start = after_scheme(url, https);
    if (start == 0)
        return std::nullopt;
    if (start < url.size() && url[start] == '[') {
        const std::size_t close = url.find(']', start + 1);
        if (close != std::string_view::npos && close > start + 1 &&
            port_then_end(url, close + 1, false))
            return std::string(url.substr(start, close + 1 - start));
    }
    std::size_t end = url.find_first_of("/:", start);
    if (end == std::string_view::npos)
        end = url.size();
    if (end > start && port_then_end(url, end, false))
        return std::string(url.substr(start, end - start));
    return std::nullopt;
}

// An Origin's scheme, host and port: "http(s)://host[:port]" and nothing after it; the port is
// the scheme's own when none is written.
struct OriginParts {
    bool https = false;
    std::string host;
    int port = 0;
};

std::optional<OriginParts> origin_parts(std::string_view url) {
    OriginParts out;
    const auto host = url_host(url, out.https);
    if (!host)
        return std::nullopt;
    out.host = text::lower(*host);
    const std::size_t at = (out.https ? 8 : 7) + host->size();
    if (at == url.size()) {
        out.port = out.https ? 443 : 80;
        return out;
    }
    if (url[at] != ':')
        return std::nullopt;
    const std::string_view port = url.substr(at + 1);
    if (port.empty() || port.size() > 5 || !scan::all_digits(port))
        return std::nullopt;
    out.port = std::stoi(std::string(port));
    return out;
}

// The port the request came in on: the connection's own, else the one its Host header names,
// else its scheme's.
int own_port(const web::Request& rq) {
    if (rq.raw.local_port > 0)
        return rq.raw.local_port;
    const std::string value = rq.host();
    const auto close = value.rfind(']');
    const auto colon = value.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        const std::string port = value.substr(colon + 1);
        if (!port.empty() && port.size() <= 5 && scan::all_digits(port))
            return std::stoi(port);
    }
    return rq.is_https ? 443 : 80;
}

// Whether `s` holds `word` (lower case) at `at`, in any case.
bool same_lower(const std::string& s, std::size_t at, std::string_view word) {
    if (at > s.size() || s.size() - at < word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(s[at + k])) != word[k])
            return false;
    return true;
}

// Where the next "<form", in any case, starts at or after `from`; npos when none does. Only a
// "<" with "fo" after it is looked at: a wide page has tens of thousands of other tags.
std::size_t next_form(const std::string& s, std::size_t from) {
    for (auto at = scan::tag_start(s, from, {"fo"}); at != std::string::npos;
         at = scan::tag_start(s, at + 1, {"fo"}))
        if (same_lower(s, at + 1, "form"))
            return at;
    return std::string::npos;
}

// Where the next "method=", in any case, starts at or after `from` and before `close`.
std::size_t next_method(const std::string& s, std::size_t from, std::size_t close) {
    for (auto at = from; at < close; ++at)
        if ((s[at] == 'm' || s[at] == 'M') && same_lower(s, at, "method="))
            return at;
    return std::string::npos;
}

} // namespace

bool is_remote(const web::Request* rq) {
    if (!rq)
        return false;
    try {
        std::string addr = rq->remote_addr.empty() ? "127.0.0.1" : rq->remote_addr;
        return !web::is_loopback(addr);
    } catch (...) {
        return false;
    }
}

std::string csrf_token(web::Request& rq) {
    std::string token = rq.session.sign_in().csrf;
    if (token.empty()) {
        token = web::token_urlsafe(32);
        rq.session.set(web::session_keys::CSRF, token);
    }
    return token;
}

bool csrf_ok(web::Request& rq) {
    std::string wanted = rq.session.sign_in().csrf;
    std::string given = rq.form().get_or("csrf_token");
    if (given.empty())
        given = rq.header("X-CSRF-Token");
    if (wanted.empty())
        return false;
    return web::constant_time_equal(wanted, given);
}

bool host_ok(const web::Request& rq) {
    std::string value = rq.host();
    std::string host;
    if (!value.empty() && value[0] == '[') {
        auto close = value.find(']');
        host = close == std::string::npos ? value : value.substr(0, close + 1);
    } else {
        auto colon = value.rfind(':');
        host = colon == std::string::npos ? value : value.substr(0, colon);
    }
    host = text::lower(host);
    if (LOCAL_HOSTS.count(host))
        return true;
    return rq.is_https && web::allowed_hosts(rq.app).count(host) > 0;
}

bool own_origin(const web::Request& rq, const std::string& url) {
    bool https = false;
    const auto found = url_host(url, https);
    if (!found)
        return false;
    const std::string host = text::lower(*found);
    if (LOCAL_HOSTS.count(host))
        return true;
    return https && web::allowed_hosts(rq.app).count(host) > 0;
}

bool origin_ok(const web::Request& rq) {
    std::string site = text::lower(rq.header("Sec-Fetch-Site"));
    if (site == "cross-site" || site == "same-site")
        return false;
    std::string origin = text::strip(rq.header("Origin"));
    if (text::lower(origin) == "null")
        return true;
    if (!origin.empty()) {
        // The page that sent the form must be this server's own: same scheme, host and port, so
        // another program on this computer (or another port of an office computer) is refused.
        const auto parts = origin_parts(origin);
        if (!parts || parts->https != rq.is_https || parts->port != own_port(rq))
            return false;
        if (LOCAL_HOSTS.count(parts->host))
            return true;
        return parts->https && web::allowed_hosts(rq.app).count(parts->host) > 0;
    }
    std::string referer = rq.header("Referer");
    return referer.empty() || local_url(referer, false) || own_origin(rq, referer);
}

namespace {

// Whether the address is one of this server's own pages: the same scheme, host and port.
bool same_origin_address(const web::Request& rq, std::string_view url) {
    bool https = false;
    const std::size_t start = after_scheme(url, https);
    if (start == 0)
        return false;
    const auto parts = origin_parts(url.substr(0, url.find('/', start)));
    if (!parts || parts->https != rq.is_https || parts->port != own_port(rq))
        return false;
    if (LOCAL_HOSTS.count(parts->host))
        return true;
    return parts->https && web::allowed_hosts(rq.app).count(parts->host) > 0;
}

} // namespace

bool own_page(const web::Request& rq) {
    const std::string site = text::lower(text::strip(rq.header("Sec-Fetch-Site")));
    if (site == "same-origin" || site == "none")
        return true;
    // Another port of this computer is the same site, and sends the session cookie.
    if (!site.empty())
        return false;
    const std::string wanted = rq.session.sign_in().csrf;
    if (const auto given = rq.args.get("csrf_token");
        given && !wanted.empty() && web::constant_time_equal(wanted, *given))
        return true;
    return same_origin_address(rq, text::strip(rq.header("Referer")));
}

std::optional<std::string> safe_next(const std::string& target) {
    if (target.empty() || target[0] != '/' || target.starts_with("//"))
        return std::nullopt;
    for (unsigned char c : target)
        if (c == '\\' || c < 33 || c == 127)
            return std::nullopt;
    return target;
}

std::string refused_request_page(const web::Request& rq) {
    const std::string root = rq.host_url();
    if (const std::string referer = rq.header("Referer"); referer.starts_with(root)) {
        // The same address may come escaped in one and raw in the other: compared as bytes.
        const bool posted = rq.method != "GET" && rq.method != "HEAD";
        if (posted ||
            web::url_unquote(referer.substr(root.size() - 1)) != web::url_unquote(rq.raw.target))
            return referer;
    }
    // An address whose query was refused opens its own page without that query: the page the
    // boxes belong to, not one that has none of them.
    if (rq.method == "GET" || rq.method == "HEAD") {
        const std::string& target = rq.raw.target;
        const auto mark = target.find('?');
        const std::string page = target.substr(0, mark);
        const bool printable = std::all_of(page.begin(), page.end(), [](unsigned char c) {
            return c > 32 && c < 127 && c != '\\';
        });
        if (mark != std::string::npos && printable && safe_next(page) &&
            rq.app.router.match(rq.path, "GET").error == 0)
            return page;
    }
    return rq.app.router.has_endpoint("main.dashboard") ? rq.url_for("main.dashboard") : "/";
}

void harden(web::Request& rq, web::Response& res) {
    if (rq.endpoint != "static") {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Pragma", "no-cache");
    }
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "same-origin");
    if (res.mimetype() != "text/html" || res.direct_passthrough)
        return;
    // The page is searched in place, each byte compared in lower case, never copied lowered:
    // a wide page is rewritten on every answer.
    const std::string& body = res.body;
    std::size_t at = next_form(body, 0);
    if (at == std::string::npos)
        return;
    // The opening form tags whose method is post (a plain scan; pages are rewritten on every
    // answer).
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Beside the token, the company the page was drawn for: a form sent from a window left on
    // another company never writes into the one chosen since.
    std::string field =
        "<input type=\"hidden\" name=\"csrf_token\" value=\"" + csrf_token(rq) + "\">";
    if (rq.g.company && rq.session.sign_in().auth)
        field += std::string("<input type=\"hidden\" name=\"") + web::DRAWN_COMPANY_FIELD +
                 "\" value=\"" + std::to_string(rq.g.company->integer("id")) + "\">";
    std::string out;
    std::size_t copied = 0;
    for (; at != std::string::npos; at = next_form(body, at + 1)) {
        auto close = body.find('>', at);
        if (close == std::string::npos)
            break;
        if (at + 5 < close && word(body[at + 5]))
            continue;
        bool post = false;
        for (auto m = next_method(body, at + 5, close); m != std::string::npos && !post;
             m = next_method(body, m + 1, close)) {
            if (word(body[m - 1]))
                continue;
            std::size_t v = m + 7;
            if (body[v] == '"' || body[v] == '\'')
                ++v;
            post = v + 4 <= close && same_lower(body, v, "post");
        }
        if (!post)
            continue;
        if (copied == 0) // room for the page and a token in each of a few dozen forms, made once
            out.reserve(body.size() + 32 * field.size());
        out.append(res.body, copied, close + 1 - copied);
        out += field;
        copied = close + 1;
    }
    if (copied == 0)
        return;
    out.append(res.body, copied, std::string::npos);
    res.body = std::move(out);
}

bool can_open(const web::Request& rq, const std::string& endpoint) {
    // A session without a role opens nothing.
    return users::allowed(rq.session.sign_in().role, endpoint);
}

users::SignedIn signed_in(const web::Request& rq) {
    web::SignIn who = rq.session.sign_in();
    return {std::move(who.user), std::move(who.role)};
}

nlohmann::ordered_json sec_ctx(web::Request& rq) {
    const web::SignIn who = rq.session.sign_in();
    const std::string &user = who.user, &role = who.role;
    return {{"csrf_token", csrf_token(rq)},
            {"idle_minutes", state(rq.app)->idle_minutes.load()},
            {"signed_in", who.auth},
            {"remote", is_remote(&rq)},
            {"me_user", user.empty() ? "owner" : user},
            {"me_role", role.empty() ? "owner" : role}};
}

} // namespace tw::security
