/*
 * Turns a page's content stream into fragments of text, each with the point where it starts.
 * shown_text finds the page's resources, and parse drives a Lexer over the content, handing each
 * operator with its operands to TextWalk, which tracks matrices and font and gathers strings into
 * a run until a positioning operator or a boundary ends it. Strings become UTF-8 through FontText,
 * whose map is read by the same parse, since a CMap shares the content stream's syntax. Form
 * XObjects send the walk back into parse with their own content. An error thrown while parsing
 * ends the walk and keeps what was gathered.
 */
#include "output/official/shown_text.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "output/official/reading.hpp"

namespace tw::form_updates {

namespace {

// A key whose value is null counts as absent, as the PDF format has it. The dictionary test comes
// first, so callers may pass a handle of another type, such as the null from page_resources.
bool present(qpdf_data q, qpdf_oh dict, const char* key) {
    return qpdf_oh_is_dictionary(q, dict) && qpdf_oh_has_key(q, dict, key) &&
           !qpdf_oh_is_null(q, qpdf_oh_get_key(q, dict, key));
}

// The defaults are the identity. A point (x, y) goes to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// m × n, in the PDF's row-vector convention (m applied first).
Matrix times(const Matrix& m, const Matrix& n) {
    // A move by (10, 5) times a doubling matrix placed at (100, 700) gives e = 10·2 + 100 = 120
    // and f = 5·2 + 700 = 710. In the other order the move would not be doubled, giving (110,
    // 705).
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

// Dictionaries, true, false and null come as `other`: they keep their place among the operands,
// but nothing here looks into them.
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
    // `end` is the default kind, so an untouched token marks the end of the input and stops parse.
    enum Kind { end, number, string, name, open_array, close_array, open_dict, close_dict, word };
    Kind kind = end;
    double num = 0;
    std::string text;
};

// Holds only a view of the content, so the bytes must outlive the lexer.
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
            // This test stands before the one for a single `<`, which would otherwise read a
            // dictionary's opening as a hex string.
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
            // The text stays empty, so parse calls no operator for it but still drops the operands
            // gathered before it.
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
            // EI counts only after white space and before white space, a delimiter or the end, so
            // the same letters within image bytes such as xEIy don't end the image.
            if (s_[i_] == 'E' && s_[i_ + 1] == 'I' && i_ > 0 && white(s_[i_ - 1]) &&
                (i_ + 2 >= s_.size() || white(s_[i_ + 2]) || delimiter(s_[i_ + 2]))) {
                i_ += 2;
                return;
            }
            ++i_;
        }
        // With no EI found, the rest of the content counts as image data and the next token is
        // `end`.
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

    // Takes a sign, digits and at most one point. Exponents are refused, so 1e5 becomes a word.
    // For -.5 the body .5 is completed to 0.5 and the result is -0.5; 12. is cut to 12. from_chars
    // reads the point the same way in every locale, and a value beyond a double's range gives
    // nothing.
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

    // Unescaped parentheses nest, and only the one that brings the depth to 0 ends the string:
    // (a(b)c) gives a(b)c. A string that is never closed runs to the end of the content.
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
                    // A backslash before a line break joins the two lines, and CR LF counts as one
                    // break.
                    if (i_ < s_.size() && s_[i_] == '\n')
                        ++i_;
                    break;
                case '\n':
                    break;
                default:
                    // Up to three octal digits: \101 gives 1, then 1·8 + 0 = 8, then 8·8 + 1 = 65,
                    // the letter A. A value above 255 keeps its low eight bits.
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
        // Holds the first digit of a pair, or -1 while none is waiting. Characters that aren't hex
        // digits are passed over, and a last lone digit is completed with a zero: <48 6> gives the
        // bytes 0x48 and 0x60.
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
    // A value joins the innermost open list, or the operator's own operands when no list is open.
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
                // Such a list is not opened, so its values join the innermost open one. The count
                // lets its closing bracket be passed over, which would otherwise close a list
                // opened earlier.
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
                // The opening bracket decides the kind, so a closing bracket of the other sort
                // closes the list as well. One with nothing open is ignored.
                o.kind = open_is_dict.back() ? Operand::other : Operand::array;
                o.items = std::move(open.back());
                open.pop_back();
                open_is_dict.pop_back();
                push(std::move(o));
            }
            break;
        case Token::word:
            // These words are values; taken for operators, they would clear the operands read
            // before them.
            if (t.text == "true" || t.text == "false" || t.text == "null") {
                push({});
                break;
            }
            // An operator never stands inside a list, so lists still open are dropped unfinished.
            // A missing bracket thus costs this operator its list and leaves the following ones
            // whole.
            open.clear();
            open_is_dict.clear();
            too_deep = 0;
            // Raw image bytes follow ID and fit no token rule, so the lexer must go past them
            // before it reads again.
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

// Byte pairs, high byte first, become UTF-16 units, so a surrogate pair ends up as one character.
// An odd byte at the end is dropped.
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
    // Only 0x80 to 0x9F need the table; other bytes equal their code point. Bytes without a
    // character there give U+FFFD.
    return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : static_cast<char32_t>(b);
}

// How one font's codes become text: its /ToUnicode map where it has one, else one byte per
// code in Windows-1252 for a simple font; a composite font without a map shows nothing legible.
struct FontText {
    bool composite = false;
    // Must stay above 0, or decode would never advance; read_cmap takes only widths from 1 to 4.
    int code_bytes = 1;
    std::map<std::uint32_t, std::string> to_unicode;

    std::string decode(const std::string& s) const {
        std::string out;
        std::size_t step = static_cast<std::size_t>(code_bytes);
        // Codes are read high byte first: with two-byte codes, 00 41 is code 0x41. Bytes at the
        // end too few for a whole code are dropped.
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

// At most four bytes count, high byte first. The length isn't kept, so <41> and <0041> are the
// same key.
std::uint32_t code_of(const std::string& bytes) {
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        c = c << 8 | static_cast<unsigned char>(bytes[i]);
    return c;
}

constexpr std::uint32_t MAX_RANGE = 0x10000; // a map is never asked for more codes than this

void read_cmap(std::string_view cmap, FontText& font) {
    // The `begin...` words reach parse as operators too and clear the count written before them,
    // so each `end...` operator receives just the entries of its own section.
    parse(cmap, [&](const std::string& op, const std::vector<Operand>& args) {
        // The length of the first string sets the code width: <0000> means two bytes per code.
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
                // A reversed range is caught by itself, because the unsigned difference would wrap
                // and could look small. 0000 to FFFF, a difference of 0xFFFF, is still taken; a
                // longer range is skipped whole.
                if (hi < lo || hi - lo >= MAX_RANGE)
                    continue;
                const Operand& dst = args[i + 2];
                for (std::uint32_t c = lo; c <= hi; ++c) {
                    if (dst.kind == Operand::array) {
                        // An array gives each code a text of its own. Codes past its end, or whose
                        // item is not a string, get no entry from this range.
                        if (c - lo < dst.items.size() && dst.items[c - lo].kind == Operand::string)
                            font.to_unicode[c] = utf16be_to_utf8(dst.items[c - lo].str);
                    } else if (dst.kind == Operand::string && !dst.str.empty()) {
                        std::string target = dst.str;
                        // The last code unit counts up through the range.
                        std::uint32_t last = static_cast<unsigned char>(target.back()) + (c - lo);
                        if (target.size() >= 2) {
                            // The last two bytes are counted up as one number, so a carry reaches
                            // the high byte: for the range's second code, the target 00FF becomes
                            // 0x00FF + 1 = 0x0100.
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
        // qpdf leaves the buffer to the caller, so it is freed on both paths. The exception passes
        // up through parse to shown_text and ends the walk of the page.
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
    // The bound ends the climb when /Parent links form a ring.
    for (int depth = 0; depth < 32 && qpdf_oh_is_dictionary(q, node); ++depth) {
        if (present(q, node, "/Resources"))
            return qpdf_oh_get_key(q, node, "/Resources");
        if (!present(q, node, "/Parent"))
            break;
        node = qpdf_oh_get_key(q, node, "/Parent");
    }
    // A null handle makes each later `present` test on it false, so text is still read, with no
    // font or form found by name.
    return qpdf_oh_new_null(q);
}

FontText font_text(qpdf_data q, qpdf_oh resources, const std::string& name) {
    // A font that isn't found keeps these defaults, one-byte codes in Windows-1252, and so does
    // text shown before any Tf.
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
        // Two bytes is only the starting width. It has to be set before the /ToUnicode map is
        // read, because the map may replace it.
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

    // Operators not named here, or given too few operands, change nothing.
    void op(const std::string& op, const std::vector<Operand>& a) {
        // An operand that is missing or not a number counts as 0.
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
            // The new matrix applies first and the one already in force after it, so a cm inside
            // another works in the outer one's coordinates.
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
            // 0 -12 TD sets the leading to 12 and moves down by 12; a T* after it moves by (0,
            // -12) again.
            leading_ = -num(1);
            move(num(0), num(1));
        } else if (op == "TL" && !a.empty()) {
            leading_ = num(0);
        } else if (op == "T*") {
            move(0, -leading_);
        } else if (op == "Tf" && !a.empty() && a[0].kind == Operand::name) {
            // The pointer stays valid: entries of a std::map don't move when others are added, and
            // none are removed here.
            font_ = &font(a[0].str);
        } else if (op == "Tj" && !a.empty()) {
            show(a[0]);
        } else if (op == "'" && !a.empty()) {
            move(0, -leading_);
            show(a[0]);
        } else if (op == "\"" && a.size() >= 3) {
            move(0, -leading_);
            // The first two operands set word and character spacing, which play no part in where a
            // run starts.
            show(a[2]);
        } else if (op == "Do" && !a.empty() && a[0].kind == Operand::name) {
            form_xobject(a[0].str);
        } else if (op == "TJ" && !a.empty() && a[0].kind == Operand::array) {
            // A number is subtracted from the position, so a negative one widens the gap: -278
            // between (Form) and (941) reads "Form 941", while -60 reads "Form941". While no run
            // is open a gap adds nothing.
            for (const Operand& item : a[0].items) {
                if (item.kind == Operand::string)
                    show(item);
                else if (item.kind == Operand::number && item.num <= -WORD_GAP && open_)
                    text_ += ' '; // a gap of a quarter em or more reads as a space
            }
        }
    }

    // Closes the last run, which no operator need have ended, and gives the fragments away, so it
    // is called once, at the end.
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
        // Offsets count from the start of the line, not from the end of the shown text. With a
        // line matrix that doubles and stands at (100, 700), 10 -5 Td moves to (120, 690).
        tlm_ = times(Matrix{1, 0, 0, 1, tx, ty}, tlm_);
        tm_ = tlm_;
        end_run();
    }

    void show(const Operand& s) {
        if (s.kind != Operand::string)
            return;
        // Only the run's first string fixes its point. Later ones are appended to it, since glyph
        // widths are not followed. A text origin of (10, 20) under the matrix 0.5 0 0 0.5 100 200
        // gives (105, 210).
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
        // Folding comes first, so that trimming has only spaces to look for. Cutting leading
        // blanks doesn't move the point, and a run of nothing but blanks is dropped.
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
        // The depth limit also ends a form that draws itself.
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
        // Images are XObjects too; only those of subtype /Form hold operators to walk.
        if (!present(q_, dict, "/Subtype") ||
            !qpdf_oh_is_name_and_equals(q_, qpdf_oh_get_key(q_, dict, "/Subtype"), "/Form"))
            return;
        Matrix m;
        if (present(q_, dict, "/Matrix")) {
            qpdf_oh mo = qpdf_oh_get_key(q_, dict, "/Matrix");
            // Items that are missing or not numbers keep the identity's value.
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
        // The run before the form has to end here, or the form's first string would be joined to
        // it and take its point.
        end_run();
        Matrix ctm = ctm_, tm = tm_, tlm = tlm_;
        double leading = leading_;
        qpdf_oh resources = resources_;
        const FontText* font = font_;
        std::size_t saved = saved_.size();
        ctm_ = times(m, ctm_);
        // A form without resources of its own looks names up in those of the content that draws
        // it.
        if (present(q_, dict, "/Resources"))
            resources_ = qpdf_oh_get_key(q_, dict, "/Resources");
        ++depth_;
        parse(content,
              [this](const std::string& o, const std::vector<Operand>& args) { op(o, args); });
        --depth_;
        end_run();
        // Nothing the form's content set may reach the text after it. An exception skips this
        // restoring, but then only `done` follows, which reads none of these fields.
        ctm_ = ctm;
        tm_ = tm;
        tlm_ = tlm;
        leading_ = leading;
        resources_ = resources;
        font_ = font;
        // Drops states the form saved and never took back. The smaller size is used because resize
        // would otherwise fill a shortened list with blank states.
        saved_.resize(std::min(saved, saved_.size()));
    }

    qpdf_data q_;
    qpdf_oh resources_;
    // ctm_ leads to page coordinates, tm_ is where text is shown, and tlm_ is the start of the
    // line, from which moves count.
    Matrix ctm_, tm_, tlm_;
    double leading_ = 0;
    std::vector<Saved> saved_;
    // The resources are part of the key because a form may use the same font name for another font
    // than the page does.
    std::map<std::pair<qpdf_oh, std::string>, FontText> fonts_;
    int depth_ = 0;
    const FontText* font_ = nullptr;
    // While this is set, text_ gathers the run and x_ and y_ hold its start.
    bool open_ = false;
    std::string text_;
    double x_ = 0, y_ = 0;
    std::vector<Fragment> out_;
};

} // namespace

std::vector<Fragment> shown_text(qpdf_data q, qpdf_oh page) {
    TextWalk walk(q, page_resources(q, page));
    try {
        unsigned char* buf = nullptr;
        size_t len = 0;
        QPDF_ERROR_CODE rc = qpdf_oh_get_page_content_data(q, page, &buf, &len);
        // A null buffer gives empty content, and the copy lets the buffer be freed before parsing,
        // which may throw.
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
    // Fetching an error clears it in qpdf. Left pending, it could be taken for the fault of a
    // later call on the same handle.
    if (qpdf_has_error(q))
        (void)qpdf_get_error(q);
    return walk.done();
}

} // namespace tw::form_updates
