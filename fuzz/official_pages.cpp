// A downloaded agency web page, whatever it holds: the SSA and Michigan readers answer with
// their figures or a SourceError sentence, never another failure.
#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/mi.hpp"
#include "taxes/sources/ssa.hpp"
#include "taxes/sources/status.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    namespace os = tw::official_sources;
    try {
        (void)os::parse_ssa_cbb(page);
    } catch (const os::SourceError&) {
    }
    try {
        for (const auto& [year, f] : os::parse_mi_calendar(page))
            if (!std::isfinite(f.rate))
                __builtin_trap();
    } catch (const os::SourceError&) {
    }
    (void)os::find_mi_446_url(page, 2027, "https://www.michigan.gov/taxes/forms");
    (void)os::friendly_note(page);
    return 0;
}
