/*
 * Wraps libcurl's start-up, string lists and handles in owning types, and supplies callbacks that
 * move a transfer's bytes into a capped string or out of a rewindable view in memory.
 */
#include "taxes/sources/curl.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace tw::official_sources {

void curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void append(Slist& list, const std::string& item) {
    curl_slist* grown = curl_slist_append(list.get(), item.c_str());
    // On failure libcurl returns null and leaves the old list intact, so `list` still owns it when
    // the exception leaves.
    if (!grown)
        throw std::bad_alloc();
    (void)list.release();
    // Without the release above, reset would free the old nodes, which the grown list still
    // contains.
    list.reset(grown);
}

Easy easy() {
    curl_ready();
    Easy handle(curl_easy_init());
    if (!handle)
        throw std::bad_alloc();
    return handle;
}

std::size_t write_capped(char* data, std::size_t size, std::size_t n, void* user) {
    auto* sink = static_cast<CappedSink*>(user);
    const std::size_t bytes = size * n;
    if (!sink->out)
        return bytes;
    // With a cap of 10 and 8 bytes held the room is 2, so 3 more are refused whole; the min keeps
    // the subtraction from wrapping.
    if (bytes > sink->cap - std::min(sink->cap, sink->out->size())) {
        sink->over = true;
        return 0;
    }
    sink->out->append(data, bytes);
    return bytes;
}

std::size_t read_source(char* buffer, std::size_t size, std::size_t n, void* user) {
    auto* source = static_cast<MemorySource*>(user);
    const std::size_t bytes = std::min(size * n, source->data.size() - source->at);
    std::memcpy(buffer, source->data.data() + source->at, bytes);
    source->at += bytes;
    return bytes;
}

int seek_source(void* user, curl_off_t offset, int origin) {
    auto* source = static_cast<MemorySource*>(user);
    if (origin != SEEK_SET || offset < 0 || std::size_t(offset) > source->data.size())
        return CURL_SEEKFUNC_CANTSEEK;
    source->at = std::size_t(offset);
    return CURL_SEEKFUNC_OK;
}

} // namespace tw::official_sources
