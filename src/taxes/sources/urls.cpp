/*
 * Splits, resolves and compares addresses with libcurl's URL parser. Each call makes its own
 * handle, freed by its unique_ptr, after curl_ready has run. Failure is told by the return value:
 * an empty handle, nothing, false or the input text. parse_for_fetch is strict and resolve
 * lenient, so a resolved link may still be one that parse_for_fetch refuses.
 */
#include "taxes/sources/urls.hpp"

#include <mutex>

#include "core/text.hpp"
#include "taxes/sources/curl.hpp"

namespace tw::official_sources {

namespace {

// An absent part and a failed read both give an empty string. libcurl allocates the text, so it is
// copied and then released with curl_free.
std::string part(CURLU* u, CURLUPart which) {
    char* out = nullptr;
    if (curl_url_get(u, which, &out, 0) != CURLUE_OK || !out)
        return {};
    std::string s(out);
    curl_free(out);
    return s;
}

// An address with a NUL inside would be cut short by the C interface: refused outright.
bool has_nul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

} // namespace

CurlUrl parse_for_fetch(std::string_view url) {
    curl_ready();
    if (has_nul(url))
        return {};
    CurlUrl u(curl_url());
    if (!u)
        return {};
    const std::string text(url);
    // With no flags set, libcurl guesses no scheme and refuses blanks and schemes it does not
    // support.
    if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return {};
    return u;
}

std::optional<UrlParts> url_parts(std::string_view url) {
    CurlUrl u = parse_for_fetch(url);
    if (!u)
        return std::nullopt;
    UrlParts p;
    p.scheme = text::lower(part(u.get(), CURLUPART_SCHEME));
    p.user = part(u.get(), CURLUPART_USER);
    p.password = part(u.get(), CURLUPART_PASSWORD);
    p.host = text::lower(part(u.get(), CURLUPART_HOST));
    p.port = part(u.get(), CURLUPART_PORT);
    p.path = part(u.get(), CURLUPART_PATH);
    p.query = part(u.get(), CURLUPART_QUERY);
    p.fragment = part(u.get(), CURLUPART_FRAGMENT);
    return p;
}

std::string site_of(std::string_view url) {
    const auto p = url_parts(url);
    if (!p || p->host.empty())
        return std::string(url);
    // The port is present only when the address writes it, as no default is asked for.
    return p->port.empty() ? p->host : p->host + ":" + p->port;
}

std::string resolve(std::string_view base, std::string_view ref) {
    curl_ready();
    if (has_nul(base) || has_nul(ref))
        return std::string(ref);
    // Links may be of any scheme (mailto:, javascript:) and hold blanks; they are resolved as
    // written, not judged: what may be fetched is decided later.
    constexpr unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
    CurlUrl u(curl_url());
    const std::string b(base), r(ref);
    // Setting a URL on a handle that already holds one resolves it against that one, so the base
    // must go in first: "b.html" on a page at /a/c.html gives /a/b.html.
    if (!u || curl_url_set(u.get(), CURLUPART_URL, b.c_str(), flags) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_URL, r.c_str(), flags) != CURLUE_OK)
        return r;
    char* out = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || !out)
        return r;
    std::string s(out);
    curl_free(out);
    return s;
}

bool same_site_https(std::string_view link, std::string_view page) {
    const auto l = url_parts(link), p = url_parts(page);
    if (!l || !p)
        return false;
    // Ports are compared as written: a link with ":443" does not match a page address that names
    // no port.
    return l->scheme == "https" && p->scheme == "https" && !l->host.empty() && l->host == p->host &&
           l->port == p->port && l->user.empty() && l->password.empty();
}

} // namespace tw::official_sources
