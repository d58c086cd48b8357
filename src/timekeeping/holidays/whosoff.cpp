#include "timekeeping/holidays/whosoff.hpp"

namespace tw::whosoff {

std::string holiday_row_id(std::string_view hkey, std::string_view actual) {
    std::string out = "hol-";
    bool in_character = false; // inside the bytes of one character beyond ASCII
    for (const char ch : hkey) {
        const auto byte = static_cast<unsigned char>(ch);
        // The bytes after the first of one UTF-8 character add nothing: a character is one "-".
        if (in_character && (byte & 0xC0) == 0x80)
            continue;
        in_character = byte >= 0x80;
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
