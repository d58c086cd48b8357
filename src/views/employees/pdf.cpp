/*
 * Builds a filename part by copying the allowed ASCII characters and dropping the rest, so
 * "O'Neil, Al" becomes "ONeil Al".
 */
#include "views/employees/pdf.hpp"

namespace tw::views::employees::forms {

std::string file_part(const std::string& name) {
    std::string out;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '.' || c == '-')
            out += c;
    return out;
}

} // namespace tw::views::employees::forms
