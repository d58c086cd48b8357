#include "timekeeping/whosoff.hpp"

namespace tw::whosoff {

std::string holiday_row_id(std::string_view hkey, std::string_view actual) {
    std::string out = "hol-";
    for (const char ch : hkey) {
        // Keys are ASCII; each byte of any other character becomes a "-".
        const bool kept = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                          (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
        out += kept ? ch : '-';
    }
    out += '-';
    out += actual;
    return out;
}

std::string holiday_row_id(std::string_view hkey, dates::Date actual) {
    return holiday_row_id(hkey, dates::iso(actual));
}

} // namespace tw::whosoff
