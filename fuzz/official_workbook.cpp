// A downloaded credit-reduction workbook, whatever the file holds: the readers answer with rows
// or a SourceError sentence, never another failure, and every rate they give is finite.
#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/futa.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    namespace os = tw::official_sources;
    try {
        (void)os::xlsx_rows(file);
    } catch (const os::SourceError&) {
    }
    try {
        for (const auto& [year, rates] : os::parse_dol_actual(file).years)
            for (const auto& [state, r] : rates)
                if (!std::isfinite(r))
                    __builtin_trap();
    } catch (const os::SourceError&) {
    }
    try {
        for (const auto& [state, r] : os::parse_dol_potential(file).states)
            if (!std::isfinite(r))
                __builtin_trap();
    } catch (const os::SourceError&) {
    }
    return 0;
}
