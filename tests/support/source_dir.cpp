/*
 * Appends a path to the checkout folder fixed at compile time.
 */
#include "support/source_dir.hpp"

namespace tw::testing {

std::string source_path(std::string_view rest) {
    // No separator is added, so `rest` starts with its own slash.
    return std::string(TW_SOURCE_DIR) + std::string(rest);
}

} // namespace tw::testing
