#include "output/csv/history_csv.hpp"

namespace tw::csv {

namespace {

bool digits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "-" then digits, then optionally "." and digits: nothing else.
bool plain_negative(std::string_view t) {
    if (t.size() < 2 || t.front() != '-')
        return false;
    t.remove_prefix(1);
    const auto dot = t.find('.');
    if (dot == std::string_view::npos)
        return digits(t);
    return digits(t.substr(0, dot)) && digits(t.substr(dot + 1));
}

std::string quoted(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string q = "\"";
    for (char c : text) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

std::string record(const HistoryRecord& fields, bool guard) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += quoted(guard ? history_cell(fields[i]) : fields[i]);
    }
    return out + "\r\n";
}

} // namespace

std::string history_cell(std::string_view text) {
    if (text.empty())
        return "";
    switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        if (plain_negative(text))
            return std::string(text);
        return "'" + std::string(text);
    default:
        return std::string(text);
    }
}

std::string history_header() {
    return record({"When", "Signed in", "Windows user", "Kind", "Employee", "What", "Field",
                   "Old value", "New value", "Note"},
                  false);
}

std::string history_record(const HistoryRecord& fields) {
    return record(fields, true);
}

} // namespace tw::csv
