#include "output/official/compare.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/errors.hpp"
#include "core/lexical_path.hpp"
#include "core/rounding.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/forms.hpp"

namespace tw::form_updates {

namespace {

// ---- Reading objects through qpdf's C interface (its C++ headers don't build with every
// compiler the program uses).

void check(qpdf_data q) {
    if (qpdf_has_error(q))
        throw std::runtime_error(std::string("The form's structure could not be read: ") +
                                 qpdf_get_error_full_text(q, qpdf_get_error(q)));
}

bool present(qpdf_data q, qpdf_oh dict, const char* key) {
    return qpdf_oh_is_dictionary(q, dict) && qpdf_oh_has_key(q, dict, key) &&
           !qpdf_oh_is_null(q, qpdf_oh_get_key(q, dict, key));
}

std::string text_of(qpdf_data q, qpdf_oh oh) {
    if (qpdf_oh_is_string(q, oh)) {
        const char* s = qpdf_oh_get_utf8_value(q, oh);
        return std::string(s, qpdf_get_last_string_length(q));
    }
    if (qpdf_oh_is_name(q, oh))
        return qpdf_oh_get_name(q, oh);
    return qpdf_oh_unparse(q, oh);
}

// A whole-number entry of the widget, else of its parent; absent, null, empty or zero counts as
// absent. Anything else is no number and is refused rather than read as 0.
long long inherited_number(qpdf_data q, qpdf_oh w, qpdf_oh parent, const char* key) {
    for (qpdf_oh node : {w, parent}) {
        if (!present(q, node, key))
            continue;
        qpdf_oh v = qpdf_oh_get_key(q, node, key);
        long long n = 0;
        if (qpdf_oh_is_integer(q, v))
            n = qpdf_oh_get_int_value(q, v);
        else if (qpdf_oh_is_real(q, v)) {
            double d = qpdf_oh_get_numeric_value(q, v);
            if (!std::isfinite(d) || std::fabs(d) > 9e15)
                throw std::runtime_error(std::string("A form field's ") + key +
                                         " is not a usable number.");
            n = static_cast<long long>(d);
        } else if (qpdf_oh_is_string(q, v) && text_of(q, v).empty())
            n = 0;
        else
            throw std::runtime_error(std::string("A form field's ") + key + " is not a number.");
        if (n != 0)
            return n;
    }
    return 0;
}

std::string inherited_type(qpdf_data q, qpdf_oh w, qpdf_oh parent) {
    for (qpdf_oh node : {w, parent})
        if (present(q, node, "/FT"))
            return text_of(q, qpdf_oh_get_key(q, node, "/FT"));
    return {};
}

std::vector<double> rectangle(qpdf_data q, qpdf_oh w) {
    if (!present(q, w, "/Rect"))
        return {0, 0, 0, 0};
    qpdf_oh rect = qpdf_oh_get_key(q, w, "/Rect");
    if (!qpdf_oh_is_array(q, rect))
        throw std::runtime_error("A form field's /Rect is not a list of numbers.");
    std::vector<double> out;
    int n = qpdf_oh_get_array_n_items(q, rect);
    for (int i = 0; i < n; ++i) {
        qpdf_oh v = qpdf_oh_get_array_item(q, rect, i);
        if (!qpdf_oh_is_number(q, v))
            throw std::runtime_error("A form field's /Rect is not a list of numbers.");
        double d = qpdf_oh_get_numeric_value(q, v);
        if (!std::isfinite(d))
            throw std::runtime_error("A form field's /Rect is not a list of numbers.");
        // Two places half-to-even on the binary value, the way these positions were always
        // rounded, so a coordinate stored as 100.125 is 100.12 on both sides of a comparison.
        out.push_back(rounding::half_even_on_binary(d, 2));
    }
    return out;
}

std::vector<std::string> keys_of(qpdf_data q, qpdf_oh dict) {
    std::vector<std::string> keys;
    qpdf_oh_begin_dict_key_iter(q, dict);
    while (qpdf_oh_dict_more_keys(q))
        keys.emplace_back(qpdf_oh_dict_next_key(q));
    return keys;
}

std::vector<std::string> appearance_states(qpdf_data q, qpdf_oh w) {
    if (!present(q, w, "/AP"))
        return {};
    qpdf_oh ap = qpdf_oh_get_key(q, w, "/AP");
    if (!present(q, ap, "/N"))
        return {};
    qpdf_oh n = qpdf_oh_get_key(q, ap, "/N");
    std::vector<std::string> states;
    if (qpdf_oh_is_stream(q, n))
        states = keys_of(q, qpdf_oh_get_dict(q, n));
    else if (qpdf_oh_is_dictionary(q, n))
        states = keys_of(q, n);
    std::sort(states.begin(), states.end()); // UTF-8 bytes sort in code-point order
    return states;
}

std::string five_names(const char* phrase, const std::vector<std::string>& keys) {
    std::string names;
    for (std::size_t i = 0; i < keys.size() && i < 5; ++i)
        names += (i ? ", " : "") + keys[i];
    std::string out = std::string(phrase) + names;
    if (keys.size() > 5)
        out += " and " + std::to_string(keys.size() - 5) + " more";
    return out;
}

bool moved(const Field& a, const Field& b) {
    if (a.page != b.page || a.type != b.type || a.max_len != b.max_len || a.flags != b.flags ||
        a.states != b.states)
        return true;
    std::size_t n = std::min(a.rect.size(), b.rect.size());
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(a.rect[i] - b.rect[i]) > RECT_TOLERANCE)
            return true;
    return false;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// ---- The page's content stream, read as far as the text it shows and where it starts.

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// m × n, in the PDF's row-vector convention (m applied first).
Matrix times(const Matrix& m, const Matrix& n) {
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

struct Operand {
    enum Kind { number, string, name, array, other } kind = other;
    double num = 0;
    std::string str; // bytes of a string, a name without its slash
    std::vector<Operand> items;
};

bool white(char ch) {
    return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\f' || ch == '\0';
}
bool delimiter(char ch) {
    return ch == '(' || ch == ')' || ch == '<' || ch == '>' || ch == '[' || ch == ']' ||
           ch == '{' || ch == '}' || ch == '/' || ch == '%';
}
int hex_value(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// One token of a content stream or CMap.
struct Token {
    enum Kind { end, number, string, name, open_array, close_array, open_dict, close_dict, word };
    Kind kind = end;
    double num = 0;
    std::string text;
};

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    Token next() {
        skip_space();
        Token t;
        if (i_ >= s_.size())
            return t;
        char ch = s_[i_];
        if (ch == '(') {
            t.kind = Token::string;
            t.text = literal();
        } else if (ch == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
            i_ += 2;
            t.kind = Token::open_dict;
        } else if (ch == '>' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
            i_ += 2;
            t.kind = Token::close_dict;
        } else if (ch == '<') {
            t.kind = Token::string;
            t.text = hex();
        } else if (ch == '[') {
            ++i_;
            t.kind = Token::open_array;
        } else if (ch == ']') {
            ++i_;
            t.kind = Token::close_array;
        } else if (ch == '/') {
            ++i_;
            t.kind = Token::name;
            t.text = regular();
        } else if (delimiter(ch)) {
            ++i_; // a stray delimiter: nothing to read in it
            t.kind = Token::word;
        } else {
            t.text = regular();
            if (auto n = number(t.text)) {
                t.kind = Token::number;
                t.num = *n;
            } else
                t.kind = Token::word;
        }
        return t;
    }

    // Inline image data runs from one white-space character after ID up to "EI" between
    // white space; the reader goes past it.
    void skip_inline_image() {
        if (i_ < s_.size())
            ++i_;
        while (i_ + 1 < s_.size()) {
            if (s_[i_] == 'E' && s_[i_ + 1] == 'I' && i_ > 0 && white(s_[i_ - 1]) &&
                (i_ + 2 >= s_.size() || white(s_[i_ + 2]) || delimiter(s_[i_ + 2]))) {
                i_ += 2;
                return;
            }
            ++i_;
        }
        i_ = s_.size();
    }

private:
    void skip_space() {
        while (i_ < s_.size()) {
            if (white(s_[i_]))
                ++i_;
            else if (s_[i_] == '%') {
                while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r')
                    ++i_;
            } else
                break;
        }
    }

    std::string regular() {
        std::size_t start = i_;
        while (i_ < s_.size() && !white(s_[i_]) && !delimiter(s_[i_]))
            ++i_;
        return std::string(s_.substr(start, i_ - start));
    }

    static std::optional<double> number(const std::string& w) {
        std::string t = w;
        if (!t.empty() && t[0] == '+')
            t.erase(0, 1);
        bool neg = !t.empty() && t[0] == '-';
        std::string body = neg ? t.substr(1) : t;
        if (body.empty() || body.find_first_not_of("0123456789.") != std::string::npos ||
            std::count(body.begin(), body.end(), '.') > 1 || body == ".")
            return std::nullopt;
        if (body[0] == '.')
            body.insert(0, "0");
        if (body.back() == '.')
            body.pop_back();
        double v = 0;
        auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
        if (ec != std::errc() || p != body.data() + body.size() || !std::isfinite(v))
            return std::nullopt;
        return neg ? -v : v;
    }

    std::string literal() {
        ++i_;
        std::string out;
        int depth = 1;
        while (i_ < s_.size()) {
            char ch = s_[i_++];
            if (ch == '\\' && i_ < s_.size()) {
                char e = s_[i_++];
                switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case '\r':
                    if (i_ < s_.size() && s_[i_] == '\n')
                        ++i_;
                    break;
                case '\n':
                    break;
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7';
                             ++k)
                            v = v * 8 + (s_[i_++] - '0');
                        out += static_cast<char>(v & 0xFF);
                    } else
                        out += e;
                }
            } else if (ch == '(') {
                ++depth;
                out += ch;
            } else if (ch == ')') {
                if (--depth == 0)
                    break;
                out += ch;
            } else
                out += ch;
        }
        return out;
    }

    std::string hex() {
        ++i_;
        std::string out;
        int high = -1;
        while (i_ < s_.size() && s_[i_] != '>') {
            int v = hex_value(s_[i_++]);
            if (v < 0)
                continue;
            if (high < 0)
                high = v;
            else {
                out += static_cast<char>(high * 16 + v);
                high = -1;
            }
        }
        if (high >= 0)
            out += static_cast<char>(high * 16);
        if (i_ < s_.size())
            ++i_;
        return out;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Operands nest no deeper than this, so no content, however odd, recurses far.
constexpr std::size_t MAX_NESTING = 32;

// Reads operands and operators, handing each operator with its operands to `on_op`.
template <class OnOp> void parse(std::string_view content, OnOp on_op) {
    Lexer lex(content);
    std::vector<Operand> stack;
    std::vector<std::vector<Operand>> open; // arrays and dictionaries being read
    std::vector<bool> open_is_dict;
    std::size_t too_deep = 0; // lists nested past MAX_NESTING are read as flat ones
    auto push = [&](Operand o) {
        if (open.empty())
            stack.push_back(std::move(o));
        else
            open.back().push_back(std::move(o));
    };
    for (Token t = lex.next(); t.kind != Token::end; t = lex.next()) {
        switch (t.kind) {
        case Token::number:
            push({Operand::number, t.num, {}, {}});
            break;
        case Token::string:
            push({Operand::string, 0, std::move(t.text), {}});
            break;
        case Token::name:
            push({Operand::name, 0, std::move(t.text), {}});
            break;
        case Token::open_array:
        case Token::open_dict:
            if (open.size() >= MAX_NESTING) {
                ++too_deep;
                break;
            }
            open.emplace_back();
            open_is_dict.push_back(t.kind == Token::open_dict);
            break;
        case Token::close_array:
        case Token::close_dict:
            if (too_deep > 0)
                --too_deep;
            else if (!open.empty()) {
                Operand o;
                o.kind = open_is_dict.back() ? Operand::other : Operand::array;
                o.items = std::move(open.back());
                open.pop_back();
                open_is_dict.pop_back();
                push(std::move(o));
            }
            break;
        case Token::word:
            if (t.text == "true" || t.text == "false" || t.text == "null") {
                push({});
                break;
            }
            open.clear();
            open_is_dict.clear();
            too_deep = 0;
            if (t.text == "ID")
                lex.skip_inline_image();
            else if (!t.text.empty())
                on_op(t.text, stack);
            stack.clear();
            break;
        case Token::end:
            break;
        }
    }
}

std::string utf16be_to_utf8(const std::string& bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                       static_cast<unsigned char>(bytes[i + 1]));
    std::string out;
    icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(out);
    return out;
}

std::string codepoint_utf8(char32_t c) {
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
    return out;
}

// Windows-1252, the encoding of the standard fonts' text.
char32_t win_ansi(unsigned char b) {
    static const char32_t high[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : static_cast<char32_t>(b);
}

// How one font's codes become text: its /ToUnicode map where it has one, else one byte per
// code in Windows-1252 for a simple font; a composite font without a map shows nothing legible.
struct FontText {
    bool composite = false;
    int code_bytes = 1;
    std::map<std::uint32_t, std::string> to_unicode;

    std::string decode(const std::string& s) const {
        std::string out;
        std::size_t step = static_cast<std::size_t>(code_bytes);
        for (std::size_t i = 0; i + step <= s.size(); i += step) {
            std::uint32_t code = 0;
            for (std::size_t k = 0; k < step; ++k)
                code = code << 8 | static_cast<unsigned char>(s[i + k]);
            auto it = to_unicode.find(code);
            if (it != to_unicode.end())
                out += it->second;
            else if (!composite)
                out += codepoint_utf8(win_ansi(static_cast<unsigned char>(code)));
        }
        return out;
    }
};

std::uint32_t code_of(const std::string& bytes) {
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        c = c << 8 | static_cast<unsigned char>(bytes[i]);
    return c;
}

constexpr std::uint32_t MAX_RANGE = 0x10000; // a map is never asked for more codes than this

void read_cmap(std::string_view cmap, FontText& font) {
    parse(cmap, [&](const std::string& op, const std::vector<Operand>& args) {
        if (op == "endcodespacerange" && !args.empty() && args[0].kind == Operand::string &&
            !args[0].str.empty() && args[0].str.size() <= 4)
            font.code_bytes = static_cast<int>(args[0].str.size());
        else if (op == "endbfchar") {
            for (std::size_t i = 0; i + 1 < args.size(); i += 2)
                if (args[i].kind == Operand::string && args[i + 1].kind == Operand::string)
                    font.to_unicode[code_of(args[i].str)] = utf16be_to_utf8(args[i + 1].str);
        } else if (op == "endbfrange") {
            for (std::size_t i = 0; i + 2 < args.size(); i += 3) {
                if (args[i].kind != Operand::string || args[i + 1].kind != Operand::string)
                    continue;
                std::uint32_t lo = code_of(args[i].str), hi = code_of(args[i + 1].str);
                if (hi < lo || hi - lo >= MAX_RANGE)
                    continue;
                const Operand& dst = args[i + 2];
                for (std::uint32_t c = lo; c <= hi; ++c) {
                    if (dst.kind == Operand::array) {
                        if (c - lo < dst.items.size() && dst.items[c - lo].kind == Operand::string)
                            font.to_unicode[c] = utf16be_to_utf8(dst.items[c - lo].str);
                    } else if (dst.kind == Operand::string && !dst.str.empty()) {
                        std::string target = dst.str;
                        // The last code unit counts up through the range.
                        std::uint32_t last = static_cast<unsigned char>(target.back()) + (c - lo);
                        if (target.size() >= 2) {
                            std::uint32_t unit =
                                (static_cast<unsigned char>(target[target.size() - 2]) << 8 |
                                 static_cast<unsigned char>(target.back())) +
                                (c - lo);
                            target[target.size() - 2] = static_cast<char>((unit >> 8) & 0xFF);
                            target.back() = static_cast<char>(unit & 0xFF);
                        } else
                            target.back() = static_cast<char>(last & 0xFF);
                        font.to_unicode[c] = utf16be_to_utf8(target);
                    }
                }
            }
        }
    });
}

std::string stream_bytes(qpdf_data q, qpdf_oh stream) {
    unsigned char* buf = nullptr;
    size_t len = 0;
    QPDF_BOOL filtered = QPDF_FALSE;
    if (qpdf_oh_get_stream_data(q, stream, qpdf_dl_generalized, &filtered, &buf, &len) &
        QPDF_ERRORS) {
        std::free(buf);
        throw std::runtime_error("a stream could not be read");
    }
    std::string out(reinterpret_cast<const char*>(buf), len);
    std::free(buf);
    return out;
}

// The page's /Resources, its own or the nearest inherited from the page tree.
qpdf_oh page_resources(qpdf_data q, qpdf_oh page) {
    qpdf_oh node = page;
    for (int depth = 0; depth < 32 && qpdf_oh_is_dictionary(q, node); ++depth) {
        if (present(q, node, "/Resources"))
            return qpdf_oh_get_key(q, node, "/Resources");
        if (!present(q, node, "/Parent"))
            break;
        node = qpdf_oh_get_key(q, node, "/Parent");
    }
    return qpdf_oh_new_null(q);
}

FontText font_text(qpdf_data q, qpdf_oh resources, const std::string& name) {
    FontText font;
    if (!present(q, resources, "/Font"))
        return font;
    qpdf_oh fonts = qpdf_oh_get_key(q, resources, "/Font");
    std::string key = "/" + name;
    if (!present(q, fonts, key.c_str()))
        return font;
    qpdf_oh f = qpdf_oh_get_key(q, fonts, key.c_str());
    if (present(q, f, "/Subtype") &&
        qpdf_oh_is_name_and_equals(q, qpdf_oh_get_key(q, f, "/Subtype"), "/Type0")) {
        font.composite = true;
        font.code_bytes = 2;
    }
    if (present(q, f, "/ToUnicode")) {
        qpdf_oh map = qpdf_oh_get_key(q, f, "/ToUnicode");
        if (qpdf_oh_is_stream(q, map))
            read_cmap(stream_bytes(q, map), font);
    }
    return font;
}

// Walks the content stream as a text extraction does, keeping for each run of shown text the
// point where it starts: the text matrix's origin carried through the transformation matrix.
class TextWalk {
public:
    TextWalk(qpdf_data q, qpdf_oh resources) : q_(q), resources_(resources) {}

    void op(const std::string& op, const std::vector<Operand>& a) {
        auto num = [&](std::size_t i) {
            return i < a.size() && a[i].kind == Operand::number ? a[i].num : 0.0;
        };
        auto matrix = [&] { return Matrix{num(0), num(1), num(2), num(3), num(4), num(5)}; };
        if (op == "q") {
            saved_.push_back({ctm_, leading_});
        } else if (op == "Q") {
            if (!saved_.empty()) {
                ctm_ = saved_.back().ctm;
                leading_ = saved_.back().leading;
                saved_.pop_back();
            }
        } else if (op == "cm" && a.size() >= 6) {
            ctm_ = times(matrix(), ctm_);
        } else if (op == "BT") {
            tm_ = tlm_ = Matrix{};
            end_run();
        } else if (op == "ET") {
            end_run();
        } else if (op == "Tm" && a.size() >= 6) {
            tm_ = tlm_ = matrix();
            end_run();
        } else if (op == "Td" && a.size() >= 2) {
            move(num(0), num(1));
        } else if (op == "TD" && a.size() >= 2) {
            leading_ = -num(1);
            move(num(0), num(1));
        } else if (op == "TL" && !a.empty()) {
            leading_ = num(0);
        } else if (op == "T*") {
            move(0, -leading_);
        } else if (op == "Tf" && !a.empty() && a[0].kind == Operand::name) {
            font_ = &font(a[0].str);
        } else if (op == "Tj" && !a.empty()) {
            show(a[0]);
        } else if (op == "'" && !a.empty()) {
            move(0, -leading_);
            show(a[0]);
        } else if (op == "\"" && a.size() >= 3) {
            move(0, -leading_);
            show(a[2]);
        } else if (op == "Do" && !a.empty() && a[0].kind == Operand::name) {
            form_xobject(a[0].str);
        } else if (op == "TJ" && !a.empty() && a[0].kind == Operand::array) {
            for (const Operand& item : a[0].items) {
                if (item.kind == Operand::string)
                    show(item);
                else if (item.kind == Operand::number && item.num <= -WORD_GAP && open_)
                    text_ += ' '; // a gap of a quarter em or more reads as a space
            }
        }
    }

    std::vector<Fragment> done() {
        end_run();
        return std::move(out_);
    }

private:
    static constexpr double WORD_GAP = 250; // thousandths of an em
    static constexpr int MAX_FORM_DEPTH = 8;

    struct Saved {
        Matrix ctm;
        double leading;
    };

    void move(double tx, double ty) {
        tlm_ = times(Matrix{1, 0, 0, 1, tx, ty}, tlm_);
        tm_ = tlm_;
        end_run();
    }

    void show(const Operand& s) {
        if (s.kind != Operand::string)
            return;
        if (!open_) {
            open_ = true;
            x_ = tm_.e * ctm_.a + tm_.f * ctm_.c + ctm_.e;
            y_ = tm_.e * ctm_.b + tm_.f * ctm_.d + ctm_.f;
        }
        text_ += font_ ? font_->decode(s.str) : FontText{}.decode(s.str);
    }

    void end_run() {
        if (!open_)
            return;
        open_ = false;
        std::string t = flat(text_);
        text_.clear();
        std::size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
        if (b == std::string::npos)
            return;
        out_.push_back({t.substr(b, e - b + 1), x_, y_});
    }

    const FontText& font(const std::string& name) {
        auto key = std::make_pair(resources_, name);
        auto it = fonts_.find(key);
        if (it == fonts_.end())
            it = fonts_.emplace(key, font_text(q_, resources_, name)).first;
        return it->second;
    }

    // Text drawn inside a form XObject is read in place, as if its content stood in the page's,
    // through the form's own matrix; forms nested deeper than a few levels are not followed.
    void form_xobject(const std::string& name) {
        if (depth_ >= MAX_FORM_DEPTH || !present(q_, resources_, "/XObject"))
            return;
        qpdf_oh all = qpdf_oh_get_key(q_, resources_, "/XObject");
        std::string key = "/" + name;
        if (!present(q_, all, key.c_str()))
            return;
        qpdf_oh x = qpdf_oh_get_key(q_, all, key.c_str());
        if (!qpdf_oh_is_stream(q_, x))
            return;
        qpdf_oh dict = qpdf_oh_get_dict(q_, x);
        if (!present(q_, dict, "/Subtype") ||
            !qpdf_oh_is_name_and_equals(q_, qpdf_oh_get_key(q_, dict, "/Subtype"), "/Form"))
            return;
        Matrix m;
        if (present(q_, dict, "/Matrix")) {
            qpdf_oh mo = qpdf_oh_get_key(q_, dict, "/Matrix");
            double v[6] = {1, 0, 0, 1, 0, 0};
            for (int i = 0;
                 i < 6 && qpdf_oh_is_array(q_, mo) && i < qpdf_oh_get_array_n_items(q_, mo); ++i) {
                qpdf_oh item = qpdf_oh_get_array_item(q_, mo, i);
                if (qpdf_oh_is_number(q_, item))
                    v[i] = qpdf_oh_get_numeric_value(q_, item);
            }
            m = {v[0], v[1], v[2], v[3], v[4], v[5]};
        }
        std::string content = stream_bytes(q_, x);
        end_run();
        Matrix ctm = ctm_, tm = tm_, tlm = tlm_;
        double leading = leading_;
        qpdf_oh resources = resources_;
        const FontText* font = font_;
        std::size_t saved = saved_.size();
        ctm_ = times(m, ctm_);
        if (present(q_, dict, "/Resources"))
            resources_ = qpdf_oh_get_key(q_, dict, "/Resources");
        ++depth_;
        parse(content,
              [this](const std::string& o, const std::vector<Operand>& args) { op(o, args); });
        --depth_;
        end_run();
        ctm_ = ctm;
        tm_ = tm;
        tlm_ = tlm;
        leading_ = leading;
        resources_ = resources;
        font_ = font;
        saved_.resize(std::min(saved, saved_.size()));
    }

    qpdf_data q_;
    qpdf_oh resources_;
    Matrix ctm_, tm_, tlm_;
    double leading_ = 0;
    std::vector<Saved> saved_;
    std::map<std::pair<qpdf_oh, std::string>, FontText> fonts_;
    int depth_ = 0;
    const FontText* font_ = nullptr;
    bool open_ = false;
    std::string text_;
    double x_ = 0, y_ = 0;
    std::vector<Fragment> out_;
};

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UserError("The blank " + std::filesystem::path(path).filename().string() +
                        " is missing from the program folder (" + path +
                        "). Reinstall Tallyworth.");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

const std::map<std::string, std::vector<Anchor>>& STAMP_ANCHORS() {
    static const std::map<std::string, std::vector<Anchor>> anchors = {
        {"mi5081",
         {{1, "17. Total number of W-2", 43, 542},
          {1, "18. Total Michigan income tax withheld", 43, 530}}},
    };
    return anchors;
}

std::string qualified(qpdf_data q, qpdf_oh widget) {
    std::vector<std::string> parts;
    qpdf_oh node = widget;
    bool have = true;
    for (int looked = 0; have && looked < 20; ++looked) {
        if (present(q, node, "/T"))
            parts.push_back(text_of(q, qpdf_oh_get_key(q, node, "/T")));
        have = present(q, node, "/Parent");
        if (have)
            node = qpdf_oh_get_key(q, node, "/Parent");
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        out += (it == parts.rbegin() ? "" : ".") + *it;
    return out;
}

FieldMap fields(const Document& r) {
    qpdf_data q = r.pdf();
    FieldMap out;
    std::set<std::string> taken;
    for (int p = 0; p < r.page_count(); ++p) {
        qpdf_oh page = qpdf_get_page_n(q, static_cast<size_t>(p));
        if (!present(q, page, "/Annots"))
            continue;
        qpdf_oh annots = qpdf_oh_get_key(q, page, "/Annots");
        int n = qpdf_oh_is_array(q, annots) ? qpdf_oh_get_array_n_items(q, annots) : 0;
        for (int i = 0; i < n; ++i) {
            qpdf_oh w = qpdf_oh_get_array_item(q, annots, i);
            if (!present(q, w, "/Subtype") ||
                !qpdf_oh_is_name_and_equals(q, qpdf_oh_get_key(q, w, "/Subtype"), "/Widget"))
                continue;
            qpdf_oh parent =
                present(q, w, "/Parent") ? qpdf_oh_get_key(q, w, "/Parent") : qpdf_oh_new_null(q);
            Field f;
            f.page = p;
            f.type = inherited_type(q, w, parent);
            f.rect = rectangle(q, w);
            f.max_len = inherited_number(q, w, parent, "/MaxLen");
            f.flags = inherited_number(q, w, parent, "/Ff");
            f.states = appearance_states(q, w);
            std::string name = qualified(q, w), key = name;
            for (int k = 2; taken.count(key); ++k)
                key = name + "#" + std::to_string(k);
            taken.insert(key);
            out.emplace_back(key, std::move(f));
        }
    }
    check(q);
    return out;
}

std::vector<Fragment> fragments(const Document& r, int page_index) {
    qpdf_data q = r.pdf();
    if (page_index < 0 || page_index >= r.page_count())
        return {};
    qpdf_oh page = qpdf_get_page_n(q, static_cast<size_t>(page_index));
    TextWalk walk(q, page_resources(q, page));
    try {
        unsigned char* buf = nullptr;
        size_t len = 0;
        QPDF_ERROR_CODE rc = qpdf_oh_get_page_content_data(q, page, &buf, &len);
        std::string content(reinterpret_cast<const char*>(buf), buf ? len : 0);
        std::free(buf);
        if (rc & QPDF_ERRORS)
            (void)qpdf_get_error(q); // what was read before the fault still counts
        parse(content,
              [&](const std::string& op, const std::vector<Operand>& args) { walk.op(op, args); });
    } catch (const std::exception&) {
        // A page whose content can't be read yields the text read so far: an anchor not
        // reached is then reported as moved, never passed.
    }
    if (qpdf_has_error(q))
        (void)qpdf_get_error(q);
    return walk.done();
}

std::vector<std::string> compare(const std::string& kind, const Document& next,
                                 const Document& base) {
    std::vector<std::string> out;
    if (next.page_count() != base.page_count())
        return {"it has " + std::to_string(next.page_count()) + " pages instead of " +
                std::to_string(base.page_count())};

    FieldMap fa = fields(next), fb = fields(base);
    std::map<std::string, const Field*> ma, mb;
    for (const auto& [k, f] : fa)
        ma[k] = &f;
    for (const auto& [k, f] : fb)
        mb[k] = &f;
    std::vector<std::string> added, gone, changed;
    for (const auto& [k, f] : ma) // std::map keeps its keys in byte, so code-point, order
        if (!mb.count(k))
            added.push_back(k);
    for (const auto& [k, f] : mb)
        if (!ma.count(k))
            gone.push_back(k);
    if (!added.empty())
        out.push_back(five_names("new or renamed fields: ", added));
    if (!gone.empty())
        out.push_back(five_names("fields no longer there: ", gone));
    for (const auto& [k, f] : ma) {
        auto other = mb.find(k);
        if (other != mb.end() && moved(*f, *other->second))
            changed.push_back(k);
    }
    if (!changed.empty())
        out.push_back(five_names("fields moved or changed: ", changed));

    std::vector<std::string> ta = page_texts(next), tb = page_texts(base);
    for (std::size_t i = 0; i < ta.size() || i < tb.size(); ++i) {
        std::string na = normalize(i < ta.size() ? ta[i] : std::string());
        std::string nb = normalize(i < tb.size() ? tb[i] : std::string());
        if (na == nb)
            continue;
        std::vector<std::string> wa = words(na), wb = words(nb);
        std::size_t j = 0;
        while (j < wa.size() && j < wb.size() && wa[j] == wb[j])
            ++j;
        std::string excerpt;
        for (std::size_t k = j >= 3 ? j - 3 : 0; k < wa.size() && k < j + 5; ++k)
            excerpt += (excerpt.empty() ? "" : " ") + wa[k];
        // The normalised words are plain ASCII, so 80 bytes are 80 characters.
        excerpt = excerpt.substr(0, 80);
        out.push_back("the printed wording on page " + std::to_string(i + 1) +
                      " differs (near \u201c" + excerpt + "\u201d)");
    }

    auto anchors = STAMP_ANCHORS().find(kind);
    if (anchors != STAMP_ANCHORS().end()) {
        for (const Anchor& a : anchors->second) {
            bool in_place = false;
            for (const Fragment& f : fragments(next, a.page))
                if (f.text.compare(0, a.label.size(), a.label) == 0 &&
                    std::fabs(f.x - a.x) <= ANCHOR_TOLERANCE &&
                    std::fabs(f.y - a.y) <= ANCHOR_TOLERANCE)
                    in_place = true;
            if (!in_place)
                out.push_back("the line \u201c" + a.label + "\u201d moved on page " +
                              std::to_string(a.page + 1));
        }
    }
    return out;
}

FileCheck compare_files(const std::string& kind, const std::string& new_data,
                        const std::string& base_data) {
    std::string base_bytes = base_data;
    if (base_bytes.empty()) {
        auto it = official_forms::FORMS().find(kind);
        if (it == official_forms::FORMS().end())
            throw UserError("There is no built-in blank form of the kind \"" + kind + "\".");
        base_bytes = read_whole(lexical_path::join(official_forms::FORM_DIR(), it->second.file));
    }
    Document next = reader(new_data);
    std::vector<std::string> texts = page_texts(next);
    FileCheck out;
    out.year = read_year(kind, texts);
    out.revision = read_revision(texts);
    Document base = reader(base_bytes);
    out.differences = compare(kind, next, base);
    return out;
}

std::string describe(const std::string& kind, const FileCheck& check) {
    std::string name = check.year ? display_name(kind, check.year, check.revision) : label(kind);
    std::string out;
    if (!check.year)
        out = name + ": the tax year couldn't be read from the form.";
    if (check.differences.empty())
        out += (out.empty() ? "" : "\n") + name +
               ": the same layout as the blank it was compared with.";
    else {
        out += (out.empty() ? "" : "\n") + name +
               ": the layout differs from the blank it was compared with:";
        for (const std::string& d : check.differences)
            out += "\n- " + d;
    }
    return out;
}

} // namespace tw::form_updates
