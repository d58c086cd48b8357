// Web addresses read the one way the fetcher reads them: libcurl's URL parser, so a check of an
// address (its scheme, its host) judges exactly the host a download would connect to, and an
// address such as "https://www.irs.gov@other.example/" is seen for the other.example it is.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tw::official_sources {

struct CurlUrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// The parsed form of an address the fetcher may request: an absolute address with a scheme,
// no blanks and nothing libcurl refuses. Empty when it is not one.
CurlUrl parse_for_fetch(std::string_view url);

// The parts of an address as the fetcher reads it; empty strings for parts not written. The
// scheme and host are in lower case.
struct UrlParts {
    std::string scheme, user, password, host, port, path, query, fragment;
};
std::optional<UrlParts> url_parts(std::string_view url);

// The address as it names its site in messages: the host, with the port when one is written,
// or the whole address when it has no host.
std::string site_of(std::string_view url);

// `ref` resolved against the page address `base` the way a browser resolves a link (RFC 3986):
// an absolute address stays as it is, a relative one takes what it needs of `base`. `ref`
// unchanged when either can't be read.
std::string resolve(std::string_view base, std::string_view ref);

// Whether `link` is an https address on the same host as the page `page` (which must be https
// itself), without a user part: the only links taken from an agency's page.
bool same_site_https(std::string_view link, std::string_view page);

} // namespace tw::official_sources
