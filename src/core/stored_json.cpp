#include "core/stored_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/text.hpp"

namespace tw::stored_json {
namespace {

void append_u16(std::string& out, unsigned cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    out += buf;
}

// Decodes one UTF-8 sequence at s[i]; invalid bytes come back as themselves (as Latin-1).
unsigned next_code_point(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return c;
    }
    unsigned cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

// Plain printable ASCII other than the quote and the backslash: written as it is.
bool plain(unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
}

void dump_string(std::string& out, std::string_view s, bool ensure_ascii) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        // most text is plain: one append for each run of it
        size_t run = i;
        while (run < s.size() && plain(static_cast<unsigned char>(s[run])))
            ++run;
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            if (i == s.size())
                break;
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        case '\b':
            out += "\\b";
            ++i;
            continue;
        case '\f':
            out += "\\f";
            ++i;
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            append_u16(out, c);
            ++i;
        } else if (c < 0x7F || (c == 0x7F && !ensure_ascii)) {
            out += char(c);
            ++i;
        } else if (!ensure_ascii) {
            size_t start = i;
            next_code_point(s, i);
            out.append(s.substr(start, i - start));
        } else {
            unsigned cp = next_code_point(s, i);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                append_u16(out, 0xD800 + (cp >> 10));
                append_u16(out, 0xDC00 + (cp & 0x3FF));
            } else {
                append_u16(out, cp);
            }
        }
    }
    out += '"';
}

template <class Int> void append_integer(std::string& out, Int n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

// A finite float as Python's repr writes it, appended: the shortest round-trip digits, in
// positional form from 1e-04 to below 1e+16 (keeping ".0" on whole numbers), else scientific.
void append_float(std::string& out, double d) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    const char* e = std::find(p, end, 'e');
    char digits[32];
    std::size_t n = 0;
    for (const char* q = p; q < e; ++q)
        if (*q != '.')
            digits[n++] = *q;
    const char* x = e + 1;
    const bool exp_neg = *x == '-';
    if (*x == '-' || *x == '+')
        ++x;
    int exp10 = 0;
    std::from_chars(x, end, exp10);
    if (exp_neg)
        exp10 = -exp10;
    const int decpt = exp10 + 1; // value = 0.DIGITS x 10^decpt
    if (decpt > -4 && decpt <= 16) {
        if (decpt <= 0) {
            out += "0.";
            out.append(std::size_t(-decpt), '0');
            out.append(digits, n);
        } else if (std::size_t(decpt) >= n) {
            out.append(digits, n);
            out.append(std::size_t(decpt) - n, '0');
            out += ".0";
        } else {
            out.append(digits, std::size_t(decpt));
            out += '.';
            out.append(digits + decpt, n - std::size_t(decpt));
        }
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        const int ex = decpt - 1;
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", ex < 0 ? '-' : '+', ex < 0 ? -ex : ex);
        out += eb;
    }
}

void dump(std::string& out, const json& v, const DumpOptions& o, int level) {
    auto newline = [&](int lv) {
        out += '\n';
        out.append(size_t(o.indent) * size_t(lv), ' ');
    };
    const char* item_sep = o.indent < 0 ? ", " : ",";
    switch (v.type()) {
    case json::value_t::null:
        out += "null";
        break;
    case json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case json::value_t::number_integer:
        append_integer(out, v.get<std::int64_t>());
        break;
    case json::value_t::number_unsigned:
        append_integer(out, v.get<std::uint64_t>());
        break;
    case json::value_t::number_float: {
        double d = v.get<double>();
        if (std::isnan(d))
            out += "NaN";
        else if (std::isinf(d))
            out += d > 0 ? "Infinity" : "-Infinity";
        else
            append_float(out, d);
        break;
    }
    case json::value_t::string:
        dump_string(out, v.get_ref<const std::string&>(), o.ensure_ascii);
        break;
    case json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first)
                out += item_sep;
            first = false;
            if (o.indent >= 0)
                newline(level + 1);
            dump(out, item, o, level + 1);
        }
        if (o.indent >= 0)
            newline(level);
        out += ']';
        break;
    }
    case json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            break;
        }
        out += '{';
        bool first = true;
        auto member = [&](const std::string& key, const json& value) {
            if (!first)
                out += item_sep;
            first = false;
            if (o.indent >= 0)
                newline(level + 1);
            dump_string(out, key, o.ensure_ascii);
            out += ": ";
            dump(out, value, o, level + 1);
        };
        if (o.sort_keys) {
            std::vector<json::const_iterator> items;
            items.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it)
                items.push_back(it);
            std::stable_sort(items.begin(), items.end(),
                             [](auto a, auto b) { return a.key() < b.key(); });
            for (auto it : items)
                member(it.key(), it.value());
        } else {
            for (auto it = v.begin(); it != v.end(); ++it)
                member(it.key(), it.value());
        }
        if (o.indent >= 0)
            newline(level);
        out += '}';
        break;
    }
    case json::value_t::binary:
    case json::value_t::discarded:
        throw std::invalid_argument("value cannot be written as JSON");
    }
}

void check_parsed(const json& v, int depth, int max_depth) {
    if (depth > max_depth)
        throw std::invalid_argument("JSON nesting is too deep");
    if (v.is_number_float() && !std::isfinite(v.get<double>()))
        throw std::invalid_argument("JSON number out of range");
    if (v.is_structured())
        for (const auto& item : v)
            check_parsed(item, depth + 1, max_depth);
}

// Whether the text opens more than `most` arrays and objects one inside another, counted
// outside its strings. Cheap and before any parse: a few kilobytes of "[" would otherwise cost
// the parser megabytes of open containers before it finds the text is no document.
bool nests_deeper(std::string_view text, int most) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > most)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

std::string float_repr(double d) {
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    std::string out;
    append_float(out, d);
    return out;
}

void append_string(std::string& out, std::string_view text, bool ensure_ascii) {
    dump_string(out, text, ensure_ascii);
}

std::string dumps(const json& value, const DumpOptions& options) {
    std::string out;
    out.reserve(1024);
    dump(out, value, options, 0);
    return out;
}

json loads(std::string_view text, int max_depth) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        throw std::invalid_argument("Unexpected UTF-8 BOM");
    // More than max_depth + 1 containers one inside another put one deeper than max_depth: the
    // check after the parse would refuse it; this refuses it before the parser holds them.
    if (nests_deeper(text, max_depth + 1))
        throw std::invalid_argument("JSON nesting is too deep");
    json v;
    try {
        v = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        throw std::invalid_argument(e.what());
    }
    check_parsed(v, 0, max_depth);
    return v;
}

namespace {

// The value of four hex digits at `at`, or -1.
int hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size())
        return -1;
    int v = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const char ch = s[k];
        const int d = ch >= '0' && ch <= '9'   ? ch - '0'
                      : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                               : -1;
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// Reads the string whose opening quote was just passed into `out`; false for text that is no
// JSON string.
bool read_string(std::string_view s, std::size_t& i, std::string& out) {
    while (i < s.size()) {
        const char ch = s[i++];
        if (ch == '"')
            return true;
        if (static_cast<unsigned char>(ch) < 0x20)
            return false;
        if (ch != '\\') {
            out += ch;
            continue;
        }
        if (i >= s.size())
            return false;
        switch (const char e = s[i++]; e) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            int cp = hex4(s, i);
            if (cp < 0)
                return false;
            i += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                // A pair of surrogates is one character; a lone one is no text.
                const int low =
                    i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' ? hex4(s, i + 2) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
                i += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return false;
            }
            text::append_utf8(out, char32_t(cp));
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

} // namespace

std::optional<Grid> string_rows(std::string_view s) {
    std::size_t i = 0;
    const auto blanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
            ++i;
    };
    const auto next = [&](char ch) {
        blanks();
        if (i < s.size() && s[i] == ch) {
            ++i;
            return true;
        }
        return false;
    };
    Grid out;
    std::string cell;
    if (!next('['))
        return std::nullopt;
    if (!next(']')) {
        do {
            if (!next('['))
                return std::nullopt;
            if (!next(']')) {
                do {
                    if (!next('"'))
                        return std::nullopt;
                    cell.clear();
                    if (!read_string(s, i, cell))
                        return std::nullopt;
                    out.add(cell);
                } while (next(','));
                if (!next(']'))
                    return std::nullopt;
            }
            out.end_row();
        } while (next(','));
        if (!next(']'))
            return std::nullopt;
    }
    blanks();
    if (i != s.size())
        return std::nullopt;
    return out;
}

} // namespace tw::stored_json
