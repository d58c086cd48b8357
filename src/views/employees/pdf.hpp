// What the employee's printed forms share on the page side: file names made safe for a download
// header. The forms themselves are drawn in output/forms.
#pragma once

#include <string>

namespace tw::views::employees::forms {

// A person's name for a file name: letters A-Z and a-z, digits, blank, "." and "-" only.
std::string file_part(const std::string& name);

} // namespace tw::views::employees::forms
