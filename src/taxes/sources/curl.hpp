// libcurl as every download uses it: its global set-up, once per process, and its string lists.
#pragma once

#include <memory>
#include <string>

#include <curl/curl.h>

namespace tw::official_sources {

// libcurl's global set-up, once per process, before any of its handles is made.
void curl_ready();

// A libcurl string list (headers, connect-to entries), freed with its owner.
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;
// Adds one entry; std::bad_alloc when libcurl can't.
void append(Slist& list, const std::string& item);

} // namespace tw::official_sources
