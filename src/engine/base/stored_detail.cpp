#include "engine/base/stored_detail.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/stored_json.hpp"

namespace tw::engine {

namespace {

// A stored detail checked as stored_json::loads reads it (well formed, numbers finite, no value
// deeper than 512), without building it, keeping where the value of each of its top-level members
// `keys` lies (the last one written, as a parse keeps).
class DetailScan {
public:
    DetailScan(std::string_view text, std::span<const std::string_view> keys)
        : s_(text), keys_(keys), members(keys.size()) {}

    // Whether the text reads; `members` then says where each key's value is, if it has one,
    // and `is_object` whether the text is an object.
    bool reads() {
        space();
        is_object = more() && s_[at_] == '{';
        if (!value(0))
            return false;
        space();
        return at_ == s_.size();
    }

private:
    static constexpr int MAX_DEPTH = 512; // stored_json::loads's default
    std::string_view s_;
    std::span<const std::string_view> keys_;
    std::size_t at_ = 0;

public:
    std::vector<std::optional<std::string_view>> members;
    bool is_object = false;

private:
    bool more() const { return at_ < s_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(s_[at_]); }
    void space() {
        while (more() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        if (!more() || s_[at_] != c)
            return false;
        ++at_;
        return true;
    }

    bool value(int depth) {
        if (depth > MAX_DEPTH || !more())
            return false;
        switch (s_[at_]) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }
    bool object(int depth) {
        ++at_;
        space();
        if (take('}'))
            return true;
        for (;;) {
            const std::size_t key_at = at_;
            if (!more() || s_[at_] != '"' || !string())
                return false;
            const std::string_view key = s_.substr(key_at, at_ - key_at);
            space();
            if (!take(':'))
                return false;
            space();
            const std::size_t from = at_;
            if (!value(depth + 1))
                return false;
            if (depth == 0 && !keys_.empty()) {
                std::string decoded;
                const std::optional<std::string_view> name = key_name(key, decoded);
                for (std::size_t k = 0; name && k < keys_.size(); ++k)
                    if (*name == keys_[k])
                        members[k] = s_.substr(from, at_ - from);
            }
            space();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
            space();
        }
    }
    bool array(int depth) {
        ++at_;
        space();
        if (take(']'))
            return true;
        for (;;) {
            if (!value(depth + 1))
                return false;
            space();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
            space();
        }
    }
    // A key's name, quotes taken off, its escapes read into `decoded` when it has any; none for
    // one that doesn't read.
    static std::optional<std::string_view> key_name(std::string_view key, std::string& decoded) {
        if (key.find('\\') == std::string_view::npos)
            return key.substr(1, key.size() - 2);
        try {
            decoded = stored_json::loads(key).get<std::string>();
            return std::string_view(decoded);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    bool word(std::string_view w) {
        if (s_.substr(at_, w.size()) != w)
            return false;
        at_ += w.size();
        return true;
    }
    int hex4() {
        if (at_ + 4 > s_.size())
            return -1;
        int v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_ + std::size_t(k)];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        at_ += 4;
        return v;
    }
    // `n` bytes that continue a UTF-8 character, the first of them in [lo, hi].
    bool continues(int n, unsigned char lo, unsigned char hi) {
        for (int k = 0; k < n; ++k, ++at_) {
            if (!more())
                return false;
            const unsigned char c = peek();
            if (k == 0 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF))
                return false;
        }
        return true;
    }
    // Whether a byte of a text needs a look of its own: the closing quote, an escape, a control
    // character or one past ASCII. The rest, most of a detail's texts, are passed in a tight loop.
    static bool special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }
    bool string() {
        ++at_;
        while (more()) {
            const char* p = s_.data() + at_;
            const char* const end = s_.data() + s_.size();
            while (p != end && !special(static_cast<unsigned char>(*p)))
                ++p;
            at_ = static_cast<std::size_t>(p - s_.data());
            if (!more())
                break;
            const unsigned char c = peek();
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++at_;
                if (!more())
                    return false;
                const char e = s_[at_++];
                if (e == 'u') {
                    const int u = hex4();
                    if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF))
                        return false;
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        if (!take('\\') || !take('u'))
                            return false;
                        const int low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF)
                            return false;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
                continue;
            }
            ++at_;
            if (c < 0x80)
                continue;
            bool ok = false;
            if (c >= 0xC2 && c <= 0xDF)
                ok = continues(1, 0x80, 0xBF);
            else if (c == 0xE0)
                ok = continues(2, 0xA0, 0xBF);
            else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
                ok = continues(2, 0x80, 0xBF);
            else if (c == 0xED)
                ok = continues(2, 0x80, 0x9F);
            else if (c == 0xF0)
                ok = continues(3, 0x90, 0xBF);
            else if (c >= 0xF1 && c <= 0xF3)
                ok = continues(3, 0x80, 0xBF);
            else if (c == 0xF4)
                ok = continues(3, 0x80, 0x8F);
            if (!ok)
                return false;
        }
        return false;
    }
    bool digits() {
        const std::size_t from = at_;
        while (more() && peek() >= '0' && peek() <= '9')
            ++at_;
        return at_ > from;
    }
    bool number() {
        const std::size_t from = at_;
        take('-');
        std::size_t whole = 0; // digits before the point, but a lone 0
        if (!take('0')) {
            const std::size_t first = at_;
            if (!digits())
                return false;
            whole = at_ - first;
        }
        if (take('.') && !digits())
            return false;
        long exponent = 0;
        if (more() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            const bool minus = take('-');
            if (!minus)
                take('+');
            const std::size_t first = at_;
            if (!digits())
                return false;
            for (std::size_t k = first; k < at_ && exponent < 100000; ++k)
                exponent = exponent * 10 + (s_[k] - '0');
            if (minus)
                exponent = -exponent;
        }
        // Far below the largest double the number is finite; near it, the stored-JSON reader
        // itself says whether it takes the number (it refuses one out of a double's range).
        if (long(whole) + exponent <= 300)
            return true;
        try {
            stored_json::loads(s_.substr(from, at_ - from));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

// A value of a text the scan found to read, built as stored_json::loads builds it: whole numbers
// as integers of the sign's kind, the rest as doubles, a key written twice in one map where it
// was first written with its last value. No check is made again: the scan made them all. A
// page reads a few members of hundreds of details, and parsing each member anew cost more than
// the scan of the whole detail.
class MemberBuild {
public:
    using json = nlohmann::ordered_json;
    explicit MemberBuild(std::string_view text) : s_(text) {}

    json value() {
        switch (s_[at_]) {
        case '{':
            return object();
        case '[':
            return array();
        case '"': {
            std::string text;
            string(text);
            return json(std::move(text));
        }
        case 't':
            at_ += 4;
            return json(true);
        case 'f':
            at_ += 5;
            return json(false);
        case 'n':
            at_ += 4;
            return json(nullptr);
        default:
            return number();
        }
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;

    void space() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    json object() {
        json out(json::value_t::object);
        auto& fields = out.get_ref<json::object_t&>();
        ++at_;
        space();
        if (s_[at_] == '}') {
            ++at_;
            return out;
        }
        for (;;) {
            std::string key;
            string(key);
            space();
            ++at_; // the colon
            space();
            json v = value();
            const auto same = std::find_if(fields.begin(), fields.end(),
                                           [&](const auto& field) { return field.first == key; });
            if (same != fields.end())
                same->second = std::move(v);
            else
                fields.emplace_back(std::move(key), std::move(v));
            space();
            if (s_[at_++] == '}')
                return out;
            space();
        }
    }
    json array() {
        json out(json::value_t::array);
        auto& items = out.get_ref<json::array_t&>();
        ++at_;
        space();
        if (s_[at_] == ']') {
            ++at_;
            return out;
        }
        for (;;) {
            items.push_back(value());
            space();
            if (s_[at_++] == ']')
                return out;
            space();
        }
    }
    unsigned hex4() {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            v = v * 16 + unsigned(c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                         : c - 'A' + 10);
        }
        return v;
    }
    void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    // The text of the string at the quote, its escapes read.
    void string(std::string& out) {
        ++at_;
        for (;;) {
            const std::size_t stop = s_.find_first_of("\"\\", at_);
            out.append(s_.data() + at_, stop - at_);
            at_ = stop + 1;
            if (s_[stop] == '"')
                return;
            switch (const char e = s_[at_++]; e) {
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
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    at_ += 2; // the low half's backslash and u
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
                }
                utf8(out, cp);
                break;
            }
            default: // the quote, the backslash and the slash stand for themselves
                out += e;
            }
        }
    }
    // A number as the JSON reader makes it: a whole number an unsigned integer, or a signed one
    // when it has a minus, while it fits; any other a double.
    json number() {
        const std::size_t from = at_;
        bool whole = true;
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c == '.' || c == 'e' || c == 'E')
                whole = false;
            else if (!(c >= '0' && c <= '9') && c != '-' && c != '+')
                break;
            ++at_;
        }
        const char* const first = s_.data() + from;
        const char* const last = s_.data() + at_;
        if (whole) {
            if (*first == '-') {
                std::int64_t v = 0;
                if (const auto r = std::from_chars(first, last, v); r.ec == std::errc())
                    return json(v);
            } else {
                std::uint64_t v = 0;
                if (const auto r = std::from_chars(first, last, v); r.ec == std::errc())
                    return json(v);
            }
        }
        double d = 0;
        if (const auto r = std::from_chars(first, last, d); r.ec == std::errc())
            return json(d);
        // Past a double's range at either end: as the reader itself has it.
        return stored_json::loads(s_.substr(from, at_ - from));
    }
};

// A member's value as stored_json::loads reads it, of a text the scan found to read.
nlohmann::ordered_json member_value(std::string_view text) {
    return MemberBuild(text).value();
}

} // namespace

std::optional<nlohmann::ordered_json> detail_member(std::string_view text, std::string_view key) {
    if (text.empty() || (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF"))
        return std::nullopt;
    const std::string_view keys[] = {key};
    DetailScan scan(text, keys);
    if (!scan.reads() || !scan.members[0])
        return std::nullopt;
    try {
        return member_value(*scan.members[0]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<nlohmann::ordered_json> detail_members(std::string_view text,
                                                     std::span<const std::string_view> keys) {
    if (text.empty() || (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF"))
        return std::nullopt;
    DetailScan scan(text, keys);
    if (!scan.reads())
        return std::nullopt;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (!scan.is_object)
        return out;
    auto& fields = out.get_ref<nlohmann::ordered_json::object_t&>();
    fields.reserve(keys.size());
    try {
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (scan.members[k] && std::find(keys.begin(), keys.begin() + std::ptrdiff_t(k),
                                             keys[k]) == keys.begin() + std::ptrdiff_t(k))
                fields.emplace_back(std::string(keys[k]), member_value(*scan.members[k]));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

} // namespace tw::engine
