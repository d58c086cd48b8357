// A downloaded web page's links, whatever the page holds: the reader always answers, and the
// links kept for an agency's page are all https on that page's own host.
#include "taxes/sources/readers.hpp"
#include "taxes/sources/urls.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string base = "https://www.michigan.gov/taxes/biz-forms/withholding/page";
    const auto all = tw::official_sources::html_links(page, base);
    const auto kept = tw::official_sources::page_links(page, base);
    if (kept.size() > all.size())
        __builtin_trap();
    for (const auto& link : kept) {
        const auto parts = tw::official_sources::url_parts(link);
        if (!parts || parts->scheme != "https" || parts->host != "www.michigan.gov" ||
            !parts->user.empty())
            __builtin_trap();
    }
    return 0;
}
