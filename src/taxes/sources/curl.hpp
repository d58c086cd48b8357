// libcurl as every download uses it: its global set-up, once per process, and its string lists.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

// An easy handle, cleaned up with its owner.
struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
// A new easy handle after the global set-up; std::bad_alloc when libcurl can't make one.
Easy easy();

// An answer's body kept in memory up to `cap` bytes: a longer one stops the transfer (the write
// callback answers 0) with `over` set. Without `out` the answer is read and dropped.
struct CappedSink {
    std::string* out = nullptr;
    std::size_t cap = 0;
    bool over = false;
};
// CURLOPT_WRITEFUNCTION for a CappedSink given as CURLOPT_WRITEDATA.
std::size_t write_capped(char* data, std::size_t size, std::size_t n, void* sink);

// Bytes an upload sends from memory; libcurl may rewind them to send again.
struct MemorySource {
    std::string_view data;
    std::size_t at = 0;
};
// CURLOPT_READFUNCTION and CURLOPT_SEEKFUNCTION for a MemorySource given as their data.
std::size_t read_source(char* buffer, std::size_t size, std::size_t n, void* source);
int seek_source(void* source, curl_off_t offset, int origin);

} // namespace tw::official_sources
