#include "core/text.hpp"

#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

namespace tw::text {
namespace {
bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}
} // namespace

std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if (!continuation(c))
            ++n;
    return n;
}

std::string truncate(std::string_view s, std::size_t n) {
    std::size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
        if (!continuation(static_cast<unsigned char>(s[i]))) {
            if (chars == n)
                break;
            ++chars;
        }
    }
    return std::string(s.substr(0, i));
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        unsigned cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if (!continuation(cc))
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const unsigned min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_for_len[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

std::string mend_utf8(std::string_view bytes) {
    if (valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n && i + n <= bytes.size() && valid_utf8(bytes.substr(i, n))) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string strip(std::string_view s) {
    auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && ws(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && ws(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t space_at(std::string_view s, std::size_t at) {
    if (at >= s.size())
        return 0;
    const auto b = [&](std::size_t k) {
        return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0u;
    };
    const unsigned c0 = b(0);
    if (c0 < 0x80)
        return is_space(char32_t(c0)) ? 1 : 0;
    // Only two- and three-byte sequences hold white space: U+0085 and U+00A0, then
    // U+1680 to U+3000.
    if (c0 == 0xC2)
        return b(1) == 0x85 || b(1) == 0xA0 ? 2 : 0;
    if ((c0 & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
        const char32_t cp = ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return cp >= 0x800 && is_space(cp) ? 3 : 0;
    }
    return 0;
}

std::string plain_spaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = space_at(s, i)) {
            out += ' ';
            i += n;
        } else {
            out += s[i++];
        }
    }
    const std::size_t b = out.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return out.substr(b, out.find_last_not_of(' ') + 1 - b);
}

std::string strip_spaces(std::string_view s) {
    while (const std::size_t n = space_at(s, 0))
        s.remove_prefix(n);
    for (;;) {
        std::size_t n = 0;
        for (std::size_t k = 1; k <= 3 && k <= s.size() && !n; ++k)
            if (space_at(s, s.size() - k) == k)
                n = k;
        if (!n)
            return std::string(s);
        s.remove_suffix(n);
    }
}

std::string squeeze(std::string_view s) {
    std::string out;
    bool gap = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            gap = true;
            continue;
        }
        if (gap && !out.empty())
            out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += sep;
        out += items[i];
    }
    return out;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    if (from.empty())
        return s;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

namespace {

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of the braced name starting at `i` (one past its "}"), or npos when none starts there.
std::size_t braced_end(std::string_view tmpl, std::size_t i) {
    if (tmpl[i] != '{')
        return std::string_view::npos;
    std::size_t j = i + 1;
    while (j < tmpl.size() && name_char(tmpl[j]))
        ++j;
    return j > i + 1 && j < tmpl.size() && tmpl[j] == '}' ? j + 1 : std::string_view::npos;
}

} // namespace

std::string fill_braced(std::string_view tmpl,
                        const std::map<std::string, std::string, std::less<>>& names) {
    std::string out;
    out.reserve(tmpl.size());
    std::size_t i = 0;
    while (i < tmpl.size()) {
        if (const std::size_t end = braced_end(tmpl, i); end != std::string_view::npos) {
            const auto it = names.find(tmpl.substr(i + 1, end - i - 2));
            if (it != names.end())
                out += it->second;
            else
                out.append(tmpl.substr(i, end - i));
            i = end;
            continue;
        }
        out += tmpl[i++];
    }
    return out;
}

std::vector<std::string> braced_names(std::string_view tmpl) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < tmpl.size()) {
        if (const std::size_t end = braced_end(tmpl, i); end != std::string_view::npos) {
            out.emplace_back(tmpl.substr(i + 1, end - i - 2));
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

std::string counted(long long n, std::string_view one, std::string_view many) {
    std::string out = group_thousands(std::to_string(n)) + " ";
    if (n == 1 || n == -1)
        out += one;
    else if (!many.empty())
        out += many;
    else
        (out += one) += 's';
    return out;
}

std::string quantity(double x, std::string_view one, std::string_view many, int places) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places < 0 ? 0 : places > 6 ? 6 : places, x);
    std::string out = buf;
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    if (out == "-0")
        out = "0";
    const bool single = out == "1" || out == "-1";
    out = group_thousands(out) + ' ';
    if (single)
        out += one;
    else if (!many.empty())
        out += many;
    else
        (out += one) += 's';
    return out;
}

std::string group_thousands(std::string_view plain) {
    const std::size_t sign = !plain.empty() && (plain[0] == '-' || plain[0] == '+') ? 1 : 0;
    const std::size_t point = std::min(plain.find('.'), plain.size());
    const std::string_view whole = plain.substr(sign, point - sign);
    std::string out(plain.substr(0, sign));
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i && (whole.size() - i) % 3 == 0)
            out += ',';
        out += whole[i];
    }
    return out.append(plain.substr(point));
}

namespace {

// The code point of the UTF-8 sequence at `at` and its length; length 0 when the bytes there
// are not UTF-8.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    const std::size_t len = c < 0x80         ? 1
                            : (c >> 5) == 6  ? 2
                            : (c >> 4) == 14 ? 3
                            : (c >> 3) == 30 ? 4
                                             : 0;
    if (len == 0 || at + len > s.size())
        return {0, 0};
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(s[at + k]);
        if (!continuation(cc))
            return {0, 0};
        cp = (cp << 6) | (cc & 0x3F);
    }
    static const char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return {0, 0};
    return {cp, len};
}

// Characters Python's repr writes as escapes beyond ASCII: the C1 controls, the Unicode blanks,
// the line and paragraph separators, the invisible format characters and private use.
bool printable(char32_t c) {
    if ((c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x061C || c == 0x1680 || c == 0x180E ||
        (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
        (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF ||
        (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000)
        return false;
    return true;
}

void append_hex(std::string& out, char kind, char32_t c, int digits) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += HEX[(c >> shift) & 15];
}

} // namespace

std::string quoted(std::string_view s) {
    const bool dq = s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos;
    const char q = dq ? '"' : '\'';
    std::string out(1, q);
    for (std::size_t i = 0; i < s.size();) {
        const auto [cp, len] = decode_at(s, i);
        if (len == 0) {
            append_hex(out, 'x', static_cast<unsigned char>(s[i]), 2);
            ++i;
            continue;
        }
        if (cp == char32_t(q) || cp == '\\') {
            out += '\\';
            out += char(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp < 0x20 || cp == 0x7F || !printable(cp)) {
            append_hex(out,
                       cp < 0x100     ? 'x'
                       : cp < 0x10000 ? 'u'
                                      : 'U',
                       cp,
                       cp < 0x100     ? 2
                       : cp < 0x10000 ? 4
                                      : 8);
        } else {
            out.append(s.substr(i, len));
        }
        i += len;
    }
    out += q;
    return out;
}

void append_escaped_html(std::string& out, std::string_view text) {
    // The bytes between two that need escaping are copied as one run: a page's texts have few.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&#34;";
            break;
        case '\'':
            entity = "&#39;";
            break;
        default:
            continue;
        }
        out.append(text.data() + plain, i - plain);
        out.append(entity);
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_html(out, text);
    return out;
}

std::string percent_encode(std::string_view bytes, std::string_view safe) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' || c == '~' ||
                           (c < 0x80 && safe.find(ch) != std::string_view::npos);
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace tw::text
