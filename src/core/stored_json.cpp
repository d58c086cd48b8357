#include "core/stored_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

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

void dump_string(std::string& out, std::string_view s, bool ensure_ascii) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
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
        out += std::to_string(v.get<std::int64_t>());
        break;
    case json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        break;
    case json::value_t::number_float: {
        double d = v.get<double>();
        out += std::isnan(d)   ? "NaN"
               : std::isinf(d) ? (d > 0 ? "Infinity" : "-Infinity")
                               : float_repr(d);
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
        std::vector<json::const_iterator> items;
        for (auto it = v.begin(); it != v.end(); ++it)
            items.push_back(it);
        if (o.sort_keys)
            std::stable_sort(items.begin(), items.end(),
                             [](auto a, auto b) { return a.key() < b.key(); });
        out += '{';
        bool first = true;
        for (auto it : items) {
            if (!first)
                out += item_sep;
            first = false;
            if (o.indent >= 0)
                newline(level + 1);
            dump_string(out, it.key(), o.ensure_ascii);
            out += ": ";
            dump(out, it.value(), o, level + 1);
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

} // namespace

std::string float_repr(double d) {
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool neg = sci[0] == '-';
    if (neg)
        sci.erase(0, 1);
    auto epos = sci.find('e');
    int exp10 = std::stoi(sci.substr(epos + 1));
    std::string digits = sci.substr(0, epos);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    int decpt = exp10 + 1; // value = 0.DIGITS x 10^decpt
    std::string out = neg ? "-" : "";
    if (decpt > -4 && decpt <= 16) {
        if (decpt <= 0) {
            out += "0." + std::string(size_t(-decpt), '0') + digits;
        } else if (size_t(decpt) >= digits.size()) {
            out += digits + std::string(size_t(decpt) - digits.size(), '0') + ".0";
        } else {
            out += digits.substr(0, size_t(decpt)) + "." + digits.substr(size_t(decpt));
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        int e = decpt - 1;
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
        out += eb;
    }
    return out;
}

std::string dumps(const json& value, const DumpOptions& options) {
    std::string out;
    dump(out, value, options, 0);
    return out;
}

json loads(std::string_view text, int max_depth) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        throw std::invalid_argument("Unexpected UTF-8 BOM");
    json v;
    try {
        v = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        throw std::invalid_argument(e.what());
    }
    check_parsed(v, 0, max_depth);
    return v;
}

} // namespace tw::stored_json
