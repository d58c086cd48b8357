#include "taxes/sources/fetcher.hpp"

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/digest.hpp"
#include "core/local_time.hpp"
#include "core/log.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "taxes/sources/urls.hpp"

namespace tw::official_sources {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// What one transfer brought back: the body (at most MAX_BYTES + 1 bytes) and the headers of
// the last response only, since a redirect's own headers (its ETag) say nothing of the document.
struct Transfer {
    std::string body;
    std::map<std::string, std::string> headers; // lower-case names
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    const std::size_t room = MAX_BYTES + 1 - t->body.size();
    if (len > room) {
        // One byte more than allowed is enough to know the document is too large.
        t->body.append(data, room);
        return 0;
    }
    t->body.append(data, len);
    return len;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t len = size * n;
    std::string_view line(data, len);
    if (starts_with(line, "HTTP/")) {
        t->headers.clear();
        return len;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return len;
    std::string name = text::lower(text::strip(line.substr(0, colon)));
    t->headers[name] = text::strip(line.substr(colon + 1));
    return len;
}

bool asks_to_stop(const std::function<bool()>& cancelled) noexcept {
    try {
        return cancelled();
    } catch (...) {
        return true; // a question that can't be answered must not let the download run on
    }
}

// libcurl's progress callback: a non-zero answer aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return asks_to_stop(*static_cast<const std::function<bool()>*>(user)) ? 1 : 0;
}

constexpr const char* CANCELLED = "The download was stopped before it finished.";

} // namespace

// libcurl's own progress calls slow to one a second while a site is silent, too slow for a quit
// that must end in a second: the transfer is run in steps of at most 100 ms instead.
CURLcode perform_stoppable(CURL* c, const std::function<bool()>& cancelled) {
    if (!cancelled)
        return curl_easy_perform(c);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK)
        throw std::bad_alloc();
    CURLcode rc = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
            if (m->msg == CURLMSG_DONE && m->easy_handle == c) {
                rc = m->data.result;
                done = true;
            }
        if (done || running == 0)
            break;
        if (asks_to_stop(cancelled)) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(multi.get(), c);
    return rc;
}

namespace {

std::string read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("cannot read the cached document", p,
                                   std::make_error_code(std::errc::io_error));
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        throw fs::filesystem_error("cannot read the cached document", p,
                                   std::make_error_code(std::errc::io_error));
    return ss.str();
}

// Whether the address finally reached names the same file as the one asked for: its last
// path segment is that name and nothing (no query) follows it. A redirect to another file, or
// to one whose query merely ends in the name, is the site's way of saying the document isn't
// out yet.
bool same_file_name(const std::string& url, const std::string& reached) {
    const std::string name = url.substr(url.rfind('/') + 1);
    const auto p = url_parts(reached);
    if (!p)
        return ends_with(reached, name);
    return p->query.empty() && p->fragment.empty() && ends_with(p->path, "/" + name);
}

std::string header(const Transfer& t, const char* name) {
    const auto it = t.headers.find(name);
    return it == t.headers.end() ? std::string() : it->second;
}

json value_or_null(const std::string& s) {
    return s.empty() ? json(nullptr) : json(s);
}

// Both cache files of a download, the body first and its validators last, each through a
// temporary file: a half-written body never sits beside validators that would have the site
// answer "not modified" to it for ever.
void keep(const fs::path& body_file, const fs::path& meta_file, const std::string& url,
          const Transfer& t) {
    try {
        atomic_file::write(body_file, t.body, atomic_file::Sync::normal, 0600);
        const json meta = {{"url", url},
                           {"etag", value_or_null(header(t, "etag"))},
                           {"last_modified", value_or_null(header(t, "last-modified"))},
                           {"fetched", local_time::now("%Y-%m-%dT%H:%M:%S")}};
        atomic_file::write(meta_file, stored_json::dumps(meta), atomic_file::Sync::normal, 0600);
    } catch (const std::exception&) {
        log_ignored("Keeping a downloaded official document in the cache");
        std::error_code ec;
        fs::remove(meta_file, ec);
    }
}

} // namespace

void tls_settings(CURL* c, const std::string& ca_file) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
}

std::string cache_key(const std::string& url) {
    return digest::sha256_hex(url).substr(0, 24);
}

Fetcher::Fetcher(fs::path cache_dir, FetchOptions options)
    : cache_dir_(std::move(cache_dir)), options_(std::move(options)) {}

std::pair<fs::path, fs::path> Fetcher::paths(const std::string& url) const {
    const std::string key = cache_key(url);
    return {cache_dir_ / (key + ".bin"), cache_dir_ / (key + ".json")};
}

const std::string& Fetcher::get(const std::string& url) {
    if (auto it = memo_.find(url); it != memo_.end()) {
        if (it->second.error)
            std::rethrow_exception(it->second.error);
        return it->second.bytes;
    }
    Entry entry;
    try {
        entry = fetch(url);
    } catch (const SourceError&) {
        memo_[url].error = std::current_exception();
        throw;
    }
    return memo_.emplace(url, std::move(entry)).first->second.bytes;
}

std::string Fetcher::final_url(const std::string& url) const {
    const auto it = memo_.find(url);
    return it == memo_.end() || it->second.error ? std::string() : it->second.final_url;
}

Fetcher::Entry Fetcher::fetch(const std::string& url) {
    if (options_.cancelled && options_.cancelled())
        throw Cancelled(CANCELLED);
    const bool https = starts_with(url, "https://");
    const bool local = options_.local_files && starts_with(url, "file://");
    if (!https && !local)
        throw SourceError(fmt::format("Refusing a non-https address: {}", url));
    const std::string site = site_of(url);

    Slist headers;
    append(headers, "Accept: */*");
    std::optional<fs::path> cached_body;
    fs::path meta_file;
    if (!cache_dir_.empty() && https) {
        fs::create_directories(cache_dir_);
        auto [body_file, meta] = paths(url);
        cached_body = body_file;
        meta_file = meta;
        if (fs::exists(body_file) && fs::exists(meta)) {
            json record;
            try {
                record = json::parse(read_whole(meta));
            } catch (const json::exception&) {
                record = json::object();
            }
            if (record.is_object()) {
                const auto text_of = [&](const char* k) {
                    const auto it = record.find(k);
                    return it != record.end() && it->is_string() ? it->get<std::string>()
                                                                 : std::string();
                };
                if (const std::string etag = text_of("etag"); !etag.empty())
                    append(headers, "If-None-Match: " + etag);
                if (const std::string since = text_of("last_modified"); !since.empty())
                    append(headers, "If-Modified-Since: " + since);
            }
        }
    }

    CurlUrl address = parse_for_fetch(url);
    if (!address)
        throw Offline(fmt::format("Could not reach {} ({})", site, "the address can't be read"));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle)
        throw std::bad_alloc();
    CURL* c = handle.get();
    Transfer t;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Slist connect_to;
    for (const auto& entry : options_.connect_to)
        append(connect_to, entry);
    curl_easy_setopt(c, CURLOPT_CURLU, address.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, local ? "file" : "https");
    // A redirect may lead only to another https address, never to plain http or a local file.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (connect_to)
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
    // The time-out bounds connecting and each wait for data, not the whole transfer.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.timeout_seconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options_.timeout_seconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    tls_settings(c, options_.ca_file);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (options_.cancelled) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &options_.cancelled);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode rc = perform_stoppable(c, options_.cancelled);
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw Cancelled(CANCELLED);

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string final_address = effective ? effective : "";
    const bool capped = rc == CURLE_WRITE_ERROR && t.body.size() > MAX_BYTES;

    if (rc == CURLE_TOO_MANY_REDIRECTS) {
        ++successes_;
        throw SourceError(fmt::format("{} returned HTTP {}", url, status));
    }
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400) {
        // The site answered with a redirect to an address that isn't https.
        char* next = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
        ++successes_;
        throw SourceError(
            fmt::format("Refusing a non-https address: {}", next ? next : final_address));
    }
    if (rc != CURLE_OK && !capped)
        throw Offline(fmt::format("Could not reach {} ({})", site,
                                  errbuf[0] ? errbuf : curl_easy_strerror(rc)));
    if (local && status == 0)
        status = 200;

    if (status < 200 || status > 299) {
        ++successes_;
        if (status == 304 && cached_body)
            return {read_whole(*cached_body), nullptr, final_address};
        if (status == 404 || status == 410)
            throw SourceError(fmt::format("Not published yet ({} returned {})", url, status));
        throw SourceError(fmt::format("{} returned HTTP {}", url, status));
    }
    if (t.body.size() > MAX_BYTES)
        throw SourceError(fmt::format("{} is unexpectedly large", url));
    ++successes_;

    if (https) {
        // Redirects were limited to https; the address finally reached is checked all the same.
        const auto reached = url_parts(final_address);
        if (!reached || reached->scheme != "https")
            throw SourceError(fmt::format("Refusing a non-https address: {}", final_address));
    }
    if ((ends_with(url, ".pdf") || ends_with(url, ".xlsx")) && !final_address.empty() &&
        !same_file_name(url, final_address))
        throw SourceError(
            fmt::format("Not published yet ({} redirected to {})", url, final_address));
    if (cached_body)
        keep(*cached_body, meta_file, url, t);
    return {std::move(t.body), nullptr, final_address};
}

} // namespace tw::official_sources
