/*
 * Keeps text from running as a spreadsheet formula and quotes fields for CSV; a writer guards with
 * csv_text first and quotes with csv_quoted last, so the apostrophe lands inside the quotes.
 */
#include "output/csv/cells.hpp"

namespace tw::cells {

bool looks_like_formula(std::string_view text) {
    // front() of an empty view is undefined, so empty text is answered first.
    if (text.empty())
        return false;
    switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

std::string csv_text(std::string_view text) {
    if (looks_like_formula(text))
        return "'" + std::string(text);
    return std::string(text);
}

std::string csv_quoted(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(field);
    std::string q = "\"";
    for (char c : field) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

} // namespace tw::cells
