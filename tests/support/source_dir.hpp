// Where the checkout is, for the fixtures shared by many tests: a function, so the files that
// include them don't carry the checkout's path in their compile line.
#pragma once

#include <string>
#include <string_view>

namespace tw::testing {

// The checkout's folder followed by `rest` ("/tax_tables").
std::string source_path(std::string_view rest = "");

} // namespace tw::testing
