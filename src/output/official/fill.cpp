#include "output/official/fill.hpp"

#include <hpdf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "output/official/recording.hpp"

namespace tw::official_forms {

namespace {

// qpdf is used through its C interface: its C++ headers don't build with every compiler the
// program is built with.

// One open PDF. The bytes it was read from live as long as it does, which qpdf requires.
class Pdf {
public:
    Pdf() : q_(qpdf_init()) {
        qpdf_silence_errors(q_);
        // Warnings are collected, not printed: `settle` turns each into a failure.
        qpdf_set_suppress_warnings(q_, QPDF_TRUE);
    }
    ~Pdf() { qpdf_cleanup(&q_); }
    Pdf(const Pdf&) = delete;
    Pdf& operator=(const Pdf&) = delete;

    qpdf_data get() const { return q_; }

    void read(const std::string& bytes) {
        bytes_ = bytes;
        // An agency's form may be encrypted with an owner password only: the empty user password
        // opens it.
        done(qpdf_read_memory(q_, "form", bytes_.data(), bytes_.size(), ""));
    }

    void empty() { done(qpdf_empty_pdf(q_)); }

    // The whole document, unencrypted, its streams as they are, with an ID made from its
    // content so the same input gives the same bytes.
    std::string write() {
        done(qpdf_init_write_memory(q_));
        qpdf_set_preserve_encryption(q_, QPDF_FALSE);
        qpdf_set_stream_data_mode(q_, qpdf_s_preserve);
        qpdf_set_deterministic_ID(q_, QPDF_TRUE);
        done(qpdf_write(q_));
        return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q_)),
                           qpdf_get_buffer_length(q_));
    }

    void done(QPDF_ERROR_CODE rc) const {
        if ((rc & QPDF_ERRORS) || qpdf_has_error(q_))
            throw std::runtime_error(std::string("The PDF library failed: ") +
                                     qpdf_get_error_full_text(q_, qpdf_get_error(q_)));
    }

private:
    qpdf_data q_;
    std::string bytes_;
};

// Fails on an error left by an object call, and on any warning: a form that qpdf had to repair
// or second-guess is not handed out as filled. The warnings go to the log, the sentence to the
// user.
void settle(qpdf_data q, const char* sentence) {
    if (qpdf_has_error(q))
        throw std::runtime_error(std::string("The PDF library failed: ") +
                                 qpdf_get_error_full_text(q, qpdf_get_error(q)));
    bool warned = false;
    while (qpdf_more_warnings(q)) {
        warned = true;
        log_line(std::string("Official form: the PDF library warned: ") +
                 qpdf_get_error_full_text(q, qpdf_next_warning(q)));
    }
    if (warned)
        throw FormError(sentence);
}

constexpr const char* FILL_WARNED =
    "The blank form has a fault Tallyworth can't fill around, so it isn't filled in. Use the "
    "worksheet and the official form from the agency's website.";
constexpr const char* MERGE_WARNED =
    "The filled forms couldn't be joined into one PDF. Make each form on its own.";

// Object helpers. Every lookup checks the object's type first: qpdf warns about a key read from
// something that isn't a dictionary, and a warning fails the fill.

bool is_dict(qpdf_data q, qpdf_oh o) {
    return o && qpdf_oh_is_dictionary(q, o);
}

bool has(qpdf_data q, qpdf_oh o, const char* key) {
    return is_dict(q, o) && qpdf_oh_has_key(q, o, key);
}

// The entry, or a null handle's answer (0) when there is none.
qpdf_oh get(qpdf_data q, qpdf_oh o, const char* key) {
    if (!has(q, o, key))
        return 0;
    qpdf_oh v = qpdf_oh_get_key(q, o, key);
    return qpdf_oh_is_null(q, v) ? 0 : v;
}

std::optional<std::string> name_of(qpdf_data q, qpdf_oh o) {
    if (!o || !qpdf_oh_is_name(q, o))
        return std::nullopt;
    return std::string(qpdf_oh_get_name(q, o));
}

std::optional<std::string> string_of(qpdf_data q, qpdf_oh o) {
    if (!o || !qpdf_oh_is_string(q, o))
        return std::nullopt;
    const char* v = nullptr;
    std::size_t n = 0;
    if (!qpdf_oh_get_value_as_utf8(q, o, &v, &n))
        return std::nullopt;
    return std::string(v, n);
}

std::optional<double> number_of(qpdf_data q, qpdf_oh o) {
    double d = 0;
    if (!o || !qpdf_oh_get_value_as_number(q, o, &d) || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::vector<qpdf_oh> items(qpdf_data q, qpdf_oh o) {
    std::vector<qpdf_oh> out;
    if (!o || !qpdf_oh_is_array(q, o))
        return out;
    const int n = qpdf_oh_get_array_n_items(q, o);
    for (int i = 0; i < n; ++i)
        out.push_back(qpdf_oh_get_array_item(q, o, i));
    return out;
}

// Four numbers of a rectangle as stored, or none.
std::optional<std::array<double, 4>> rect_of(qpdf_data q, qpdf_oh o) {
    const auto v = items(q, o);
    if (v.size() != 4)
        return std::nullopt;
    std::array<double, 4> r{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto d = number_of(q, v[i]);
        if (!d)
            return std::nullopt;
        r[i] = *d;
    }
    return r;
}

using Id = std::pair<int, int>;
Id id_of(qpdf_data q, qpdf_oh o) {
    return {qpdf_oh_get_object_id(q, o), qpdf_oh_get_generation(q, o)};
}

// A copy of a direct object, so two dictionaries never share one array.
qpdf_oh clone(qpdf_data q, qpdf_oh o) {
    return qpdf_oh_parse(q, qpdf_oh_unparse(q, o));
}

// A field attribute as a field inherits it: its own, else the nearest ancestor's.
qpdf_oh inherited(qpdf_data q, qpdf_oh o, const char* key) {
    for (int depth = 0; is_dict(q, o) && depth < 32; ++depth) {
        if (qpdf_oh v = get(q, o, key))
            return v;
        o = get(q, o, "/Parent");
    }
    return 0;
}

long long int_of(qpdf_data q, qpdf_oh o) {
    auto d = number_of(q, o);
    return d ? static_cast<long long>(*d) : 0;
}

std::vector<qpdf_oh> pages_of(qpdf_data q) {
    std::vector<qpdf_oh> out;
    const int n = qpdf_get_num_pages(q);
    for (int i = 0; i < n; ++i)
        out.push_back(qpdf_get_page_n(q, static_cast<std::size_t>(i)));
    return out;
}

void set_stream(qpdf_data q, qpdf_oh stream, const std::string& content) {
    qpdf_oh_replace_stream_data(q, stream, reinterpret_cast<const unsigned char*>(content.data()),
                                content.size(), qpdf_oh_new_null(q), qpdf_oh_new_null(q));
}

// Numbers of the marks: two decimals, the way C's "%.2f" writes them.
std::string two(double x) {
    return fmt::format("{:.2f}", x);
}

// Numbers of the text appearances: two decimals, never "-0.00".
std::string at(double x) {
    return std::fabs(x) < 0.005 ? std::string("0.00") : two(x);
}

// --- Text: WinAnsi and glyph widths ---------------------------------------------------------

// The WinAnsi byte of a code point, or none for one the encoding lacks.
std::optional<unsigned char> winansi(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    static const std::map<char32_t, unsigned char> extra = {
        {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
        {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
        {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
        {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
        {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
        {0x017E, 0x9E}, {0x0178, 0x9F}};
    auto it = extra.find(c);
    if (it == extra.end())
        return std::nullopt;
    return it->second;
}

// The text in WinAnsi bytes, or what can't be printed of it: "that isn't UTF-8", or the first
// character the encoding lacks, quoted.
struct WinAnsi {
    std::string bytes;
    std::optional<std::string> refused;
};

WinAnsi winansi_of(const std::string& utf8) {
    WinAnsi out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        std::size_t len = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
        if (len == 0 || i + len > utf8.size()) {
            out.refused = "that isn't UTF-8";
            return out;
        }
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            const auto t = static_cast<unsigned char>(utf8[i + k]);
            if ((t >> 6) != 2) {
                out.refused = "that isn't UTF-8";
                return out;
            }
            c = (c << 6) | (t & 0x3F);
        }
        const auto byte = winansi(c);
        if (!byte) {
            out.refused = fmt::format("\"{}\"", utf8.substr(i, len));
            return out;
        }
        out.bytes += static_cast<char>(*byte);
        i += len;
    }
    return out;
}

// The text in WinAnsi bytes; FormError naming the field for a character it can't print.
std::string to_winansi(const std::string& utf8, const std::string& field) {
    WinAnsi w = winansi_of(utf8);
    if (w.refused)
        throw FormError(fmt::format("The character {} in the text for field {} can't be printed "
                                    "on the form; change it where it was typed and make the form "
                                    "again.",
                                    *w.refused, field));
    return std::move(w.bytes);
}

// A PDF literal string of WinAnsi bytes.
std::string literal(const std::string& bytes) {
    std::string out = "(";
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '(' || ch == ')' || ch == '\\')
            out += std::string("\\") + ch;
        else if (b >= 0x80)
            out += fmt::format("\\{:03o}", b);
        else
            out += ch;
    }
    return out + ")";
}

using Widths = std::array<double, 256>;

// The widths (in thousandths of the font size) of a standard font's WinAnsi characters, from
// the metrics libharu carries; Helvetica's for a font it doesn't know.
const Widths& standard_widths(const std::string& base_font) {
    static std::mutex lock;
    static std::map<std::string, Widths> made;
    static const std::set<std::string> known = {
        "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
        "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
        "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic"};
    const std::string name = known.count(base_font) ? base_font : "Helvetica";
    const std::lock_guard<std::mutex> hold(lock);
    if (auto it = made.find(name); it != made.end())
        return it->second;
    Widths w{};
    HPDF_Doc doc = HPDF_New(nullptr, nullptr);
    if (!doc)
        throw std::runtime_error("The PDF writer could not start");
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, void (*)(HPDF_Doc)> guard(doc, HPDF_Free);
    HPDF_Font font = HPDF_GetFont(doc, name.c_str(), "WinAnsiEncoding");
    if (!font)
        throw std::runtime_error("The PDF writer has no metrics for " + name);
    for (int b = 0x20; b < 256; ++b) {
        const auto byte = static_cast<HPDF_BYTE>(b);
        w[static_cast<std::size_t>(b)] = HPDF_Font_TextWidth(font, &byte, 1).width;
    }
    return made.emplace(name, w).first->second;
}

// --- Text fields --------------------------------------------------------------------------

struct Da {
    std::string font = "Helv";
    double size = 0;
    std::string colour = "0 g";
};

std::optional<double> read_number(std::string_view t) {
    double d = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// The font, size and colour of a default appearance ("/Helv 0 Tf 0 g").
Da read_da(const std::string& da) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < da.size()) {
        while (i < da.size() && std::isspace(static_cast<unsigned char>(da[i])))
            ++i;
        std::size_t start = i;
        while (i < da.size() && !std::isspace(static_cast<unsigned char>(da[i])))
            ++i;
        if (i > start)
            tokens.push_back(da.substr(start, i - start));
    }
    Da out;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const std::string& op = tokens[k];
        if (op == "Tf" && k >= 2 && tokens[k - 2].size() > 1 && tokens[k - 2][0] == '/') {
            if (auto s = read_number(tokens[k - 1])) {
                out.font = tokens[k - 2].substr(1);
                out.size = std::max(0.0, *s);
            }
            continue;
        }
        const std::size_t args = op == "g" ? 1 : op == "rg" ? 3 : op == "k" ? 4 : 0;
        if (args == 0 || k < args)
            continue;
        std::string colour;
        bool numbers = true;
        for (std::size_t a = k - args; a < k; ++a) {
            numbers = numbers && read_number(tokens[a]).has_value();
            colour += tokens[a] + " ";
        }
        if (numbers)
            out.colour = colour + op;
    }
    return out;
}

// The font a text is drawn in: the resource to name in the appearance, and its widths.
struct Font {
    qpdf_oh resource = 0;
    Widths widths{};
};

Font field_font(qpdf_data q, qpdf_oh acro, const std::string& name, const std::string& field) {
    qpdf_oh font = get(q, get(q, get(q, acro, "/DR"), "/Font"), ("/" + name).c_str());
    auto own_font = [&](const std::string& base) {
        Font f;
        f.resource = qpdf_make_indirect_object(
            q, qpdf_oh_parse(q, ("<< /Type /Font /Subtype /Type1 /BaseFont /" + base +
                                 " /Encoding /WinAnsiEncoding >>")
                                    .c_str()));
        f.widths = standard_widths(base);
        return f;
    };
    if (!is_dict(q, font))
        return own_font("Helvetica");
    const std::string subtype = name_of(q, get(q, font, "/Subtype")).value_or("");
    std::string base = name_of(q, get(q, font, "/BaseFont")).value_or("/Helvetica");
    base = base.substr(1);
    const bool winansi_font = name_of(q, get(q, font, "/Encoding")) == "/WinAnsiEncoding";
    qpdf_oh desc = get(q, font, "/FontDescriptor");
    const bool embedded =
        has(q, desc, "/FontFile") || has(q, desc, "/FontFile2") || has(q, desc, "/FontFile3");
    const bool simple = subtype == "/Type1" || subtype == "/TrueType" || subtype == "/MMType1";
    if (simple && !winansi_font && !embedded)
        // A standard font without WinAnsi: the appearance names the same font with WinAnsi, so
        // the bytes written mean the letters typed.
        return own_font(base);
    if (!simple || !winansi_font)
        throw FormError(fmt::format("The blank form's font for field {} can't print typed text, "
                                    "so it isn't filled in. Use the worksheet and the official "
                                    "form from the agency's website.",
                                    field));
    Font f;
    f.resource = font;
    const auto widths = items(q, get(q, font, "/Widths"));
    if (widths.empty()) {
        f.widths = standard_widths(base);
        return f;
    }
    const long long first = int_of(q, get(q, font, "/FirstChar"));
    const double missing = number_of(q, get(q, desc, "/MissingWidth")).value_or(0.0);
    for (int b = 0; b < 256; ++b) {
        const long long k = b - first;
        f.widths[static_cast<std::size_t>(b)] =
            k >= 0 && k < static_cast<long long>(widths.size())
                ? number_of(q, widths[static_cast<std::size_t>(k)]).value_or(missing)
                : missing;
    }
    return f;
}

double units(const Widths& w, const std::string& bytes) {
    double sum = 0;
    for (char ch : bytes)
        sum += w[static_cast<unsigned char>(ch)];
    return sum;
}

constexpr double PAD = 2.0;          // text starts and ends this far inside the box
constexpr double AUTO_LARGEST = 12;  // an auto-sized text is never larger
constexpr double SMALLEST = 4;       // below this a text isn't legible: it is refused
constexpr double CAP_HEIGHT = 0.718; // of Helvetica, to centre capitals and figures

std::string too_long(const std::string& field) {
    return fmt::format("The text for field {} is too long to print on the form; shorten it "
                       "where it was typed and make the form again.",
                       field);
}

constexpr long long FF_MULTILINE = 1 << 12;
constexpr long long FF_PASSWORD = 1 << 13;
constexpr long long FF_FILE_SELECT = 1 << 20;
constexpr long long FF_COMB = 1 << 24;
constexpr long long FF_PUSH_BUTTON = 1 << 16;

// The lines of a typed value: split at every line break (CR LF, CR or LF).
std::vector<std::string> lines_of(const std::string& value) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' || value[i] == '\n') {
            if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
            out.emplace_back();
        } else {
            out.back() += value[i];
        }
    }
    return out;
}

constexpr double LEADING = 1.15; // the distance between two lines' baselines, per point of size

// The normal appearance of a text widget showing `value`, in the field's own font, size and
// colour: one character per cell in a comb field, placed by /Q otherwise, shrunk to fit. A
// multi-line field draws each line of the value under the one before, the lines together
// centred in the box; a field of one line shows a value's lines side by side, a blank between.
void write_text_appearance(qpdf_data q, qpdf_oh acro, qpdf_oh widget, const std::string& field,
                           const std::string& value) {
    const auto rect = rect_of(q, get(q, widget, "/Rect"));
    if (!rect)
        throw std::runtime_error("A text field of the blank has no rectangle");
    const double w = std::fabs((*rect)[2] - (*rect)[0]);
    const double h = std::fabs((*rect)[3] - (*rect)[1]);
    std::string da_text = string_of(q, inherited(q, widget, "/DA")).value_or("");
    if (da_text.empty())
        da_text = string_of(q, get(q, acro, "/DA")).value_or("/Helv 0 Tf 0 g");
    const Da da = read_da(da_text);
    qpdf_oh q_entry = inherited(q, widget, "/Q");
    const long long align = q_entry ? int_of(q, q_entry) : int_of(q, get(q, acro, "/Q"));
    const long long flags = int_of(q, inherited(q, widget, "/Ff"));
    const long long max_len = int_of(q, inherited(q, widget, "/MaxLen"));
    const bool multiline = (flags & FF_MULTILINE) != 0;
    const bool comb = (flags & FF_COMB) && max_len > 0 &&
                      !(flags & (FF_MULTILINE | FF_PASSWORD | FF_FILE_SELECT));
    std::vector<std::string> lines;
    if (comb) {
        lines.push_back(to_winansi(value, field));
    } else {
        for (const std::string& line : lines_of(value))
            lines.push_back(to_winansi(line, field));
        if (!multiline && lines.size() > 1) {
            std::vector<std::string> words;
            for (const std::string& line : lines)
                if (!text::strip(line).empty())
                    words.push_back(text::strip(line));
            lines = {text::join(words, " ")};
        }
    }
    std::size_t length = lines.size() - 1; // the line breaks count as characters of the value
    for (const std::string& line : lines)
        length += line.size();
    if (max_len > 0 && static_cast<long long>(length) > max_len)
        throw FormError(too_long(field));
    const bool any = length > lines.size() - 1;
    const Font font = field_font(q, acro, da.font, field);

    const double rows = static_cast<double>(lines.size());
    // Every line's caps and the leading between them fit in the box.
    const double tallest = (h - 2 * PAD) / (CAP_HEIGHT + (rows - 1) * LEADING);
    double size = da.size > 0 ? da.size : std::min(AUTO_LARGEST, rows > 1 ? tallest : h - 2 * PAD);
    if (rows > 1)
        size = std::min(size, std::floor(tallest * 100) / 100);
    const double cell = comb ? w / static_cast<double>(max_len) : 0;
    double widest = 0; // in thousandths: the widest line, or the widest character in a comb
    if (comb)
        for (char ch : lines.front())
            widest = std::max(widest, font.widths[static_cast<unsigned char>(ch)]);
    else
        for (const std::string& line : lines)
            widest = std::max(widest, units(font.widths, line));
    const double room = comb ? cell - 1 : w - 2 * PAD;
    if (widest > 0 && widest * size / 1000 > room)
        size = std::floor(room * 1000 / widest * 100) / 100;
    if (any && size < SMALLEST)
        throw FormError(too_long(field));

    // The lowest line's caps sit as far above the box's bottom as the highest's sit below its top.
    const double lowest = (h - (CAP_HEIGHT + (rows - 1) * LEADING) * size) / 2;
    std::string body;
    if (any) {
        body = fmt::format("BT\n/{} {} Tf\n{}\n", da.font, at(size), da.colour);
        if (comb) {
            const std::string& bytes = lines.front();
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const double cw = font.widths[static_cast<unsigned char>(bytes[i])] * size / 1000;
                const double x = static_cast<double>(i) * cell + (cell - cw) / 2;
                body += fmt::format("1 0 0 1 {} {} Tm\n{} Tj\n", at(x), at(lowest),
                                    literal(bytes.substr(i, 1)));
            }
        } else if (lines.size() == 1) {
            const std::string& bytes = lines.front();
            const double tw = units(font.widths, bytes) * size / 1000;
            const double x = align == 2 ? w - PAD - tw : align == 1 ? (w - tw) / 2 : PAD;
            body += fmt::format("{} {} Td\n{} Tj\n", at(x), at(lowest), literal(bytes));
        } else {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const double tw = units(font.widths, lines[i]) * size / 1000;
                const double x = align == 2 ? w - PAD - tw : align == 1 ? (w - tw) / 2 : PAD;
                const double y = lowest + (rows - 1 - static_cast<double>(i)) * LEADING * size;
                body += fmt::format("1 0 0 1 {} {} Tm\n{} Tj\n", at(x), at(y), literal(lines[i]));
            }
        }
        body += "ET\n";
    }
    const std::string content =
        body.empty()
            ? std::string("/Tx BMC\nEMC\n")
            : fmt::format("/Tx BMC\nq\n1 1 {} {} re W n\n{}Q\nEMC\n", at(w - 2), at(h - 2), body);

    qpdf_oh stream = qpdf_oh_new_stream(q);
    qpdf_oh dict = qpdf_oh_get_dict(q, stream);
    qpdf_oh_replace_key(q, dict, "/Type", qpdf_oh_new_name(q, "/XObject"));
    qpdf_oh_replace_key(q, dict, "/Subtype", qpdf_oh_new_name(q, "/Form"));
    qpdf_oh_replace_key(q, dict, "/BBox",
                        qpdf_oh_parse(q, fmt::format("[0 0 {} {}]", at(w), at(h)).c_str()));
    qpdf_oh fonts = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, fonts, ("/" + da.font).c_str(), font.resource);
    qpdf_oh resources = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, resources, "/Font", fonts);
    qpdf_oh_replace_key(q, dict, "/Resources", resources);
    set_stream(q, stream, content);
    qpdf_oh ap = qpdf_oh_new_dictionary(q);
    qpdf_oh_replace_key(q, ap, "/N", stream);
    qpdf_oh_replace_key(q, widget, "/AP", ap);
}

// Sets the values of one page's fields: text with its appearance; for a button the value on its
// terminal field and the state on each widget whose appearances hold it (else /Off). The button
// states are set here rather than by qpdf, which ignores states other than /Yes and refuses radio
// groups below the form's top level. A value is never dropped: a name no widget of the page
// bears, a push button given a value, and a state to switch on that no widget of the name holds
// each refuse the fill, naming the box. `page_index` counts from 0; the sentences count from 1.
void set_fields(qpdf_data q, qpdf_oh acro, qpdf_oh page, int page_index, const FieldMap& fields) {
    std::set<Id> ticked;          // button fields whose value one of their widgets holds
    std::set<std::string> found;  // names some widget of the page bears
    std::set<std::string> holder; // button names some widget of which holds the state asked for
    std::set<std::string> pushed; // names of push buttons given a value
    for (qpdf_oh widget : items(q, get(q, page, "/Annots"))) {
        if (name_of(q, get(q, widget, "/Subtype")) != "/Widget")
            continue;
        qpdf_oh terminal = has(q, widget, "/T") ? widget : get(q, widget, "/Parent");
        const auto name = string_of(q, get(q, terminal, "/T"));
        if (!name)
            continue;
        const auto value = fields.find(*name);
        if (value == fields.end())
            continue;
        found.insert(*name);
        const std::string type = name_of(q, inherited(q, widget, "/FT")).value_or("");
        if (type == "/Btn") {
            if (int_of(q, inherited(q, widget, "/Ff")) & FF_PUSH_BUTTON) {
                pushed.insert(*name);
                continue;
            }
            std::string state = value->second;
            if (!state.empty() && state[0] == '/')
                state.erase(0, 1);
            state = state.empty() ? "/Off" : "/" + state;
            const bool holds =
                state != "/Off" && has(q, get(q, get(q, widget, "/AP"), "/N"), state.c_str());
            if (holds || state == "/Off")
                holder.insert(*name);
            qpdf_oh_replace_key(q, widget, "/AS",
                                qpdf_oh_new_name(q, holds ? state.c_str() : "/Off"));
            const Id field_id = id_of(q, terminal);
            if (holds)
                ticked.insert(field_id);
            if (holds || !ticked.count(field_id))
                qpdf_oh_replace_key(q, terminal, "/V",
                                    qpdf_oh_new_name(q, holds ? state.c_str() : "/Off"));
        } else {
            holder.insert(*name);
            qpdf_oh_replace_key(q, terminal, "/V",
                                qpdf_oh_new_unicode_string(q, value->second.c_str()));
            write_text_appearance(q, acro, widget, *name, value->second);
        }
    }
    for (const auto& [name, value] : fields) {
        if (!found.count(name))
            throw FormError(fmt::format("The blank form has no box {} on page {}, so the form "
                                        "isn't filled in. Use the worksheet and the official form "
                                        "from the agency's website.",
                                        name, page_index + 1));
        if (holder.count(name))
            continue;
        if (pushed.count(name))
            throw FormError(fmt::format("The box {} on page {} of the blank form is a button that "
                                        "holds no value, so the form isn't filled in. Use the "
                                        "worksheet and the official form from the agency's "
                                        "website.",
                                        name, page_index + 1));
        throw FormError(fmt::format("The box {} on page {} of the blank form can't be ticked as "
                                    "{}, so the form isn't filled in. Use the worksheet and the "
                                    "official form from the agency's website.",
                                    name, page_index + 1, value));
    }
}

// Takes the fields of removed pages (and of removed push buttons) out of the form, so nothing
// refers to a page that isn't in the document any more.
void prune_fields(qpdf_data q, qpdf_oh acro) {
    std::set<Id> on_pages;
    for (qpdf_oh page : pages_of(q))
        for (qpdf_oh a : items(q, get(q, page, "/Annots")))
            if (qpdf_oh_is_indirect(q, a))
                on_pages.insert(id_of(q, a));
    std::set<Id> kept;
    std::function<bool(qpdf_oh, int)> keep = [&](qpdf_oh node, int depth) -> bool {
        if (!is_dict(q, node) || depth > 32)
            return false;
        const bool indirect = qpdf_oh_is_indirect(q, node);
        qpdf_oh kids = get(q, node, "/Kids");
        bool any = false;
        if (kids && qpdf_oh_is_array(q, kids)) {
            qpdf_oh left = qpdf_oh_new_array(q);
            for (qpdf_oh kid : items(q, kids))
                if (keep(kid, depth + 1)) {
                    qpdf_oh_append_item(q, left, kid);
                    any = true;
                }
            qpdf_oh_replace_key(q, node, "/Kids", left);
        } else if (name_of(q, get(q, node, "/Subtype")) == "/Widget") {
            any = !indirect || on_pages.count(id_of(q, node));
        } else {
            any = true; // a field without widgets of its own shows nothing and refers to no page
        }
        if (any && indirect)
            kept.insert(id_of(q, node));
        return any;
    };
    qpdf_oh fields = get(q, acro, "/Fields");
    if (fields && qpdf_oh_is_array(q, fields)) {
        qpdf_oh left = qpdf_oh_new_array(q);
        for (qpdf_oh f : items(q, fields))
            if (keep(f, 0))
                qpdf_oh_append_item(q, left, f);
        qpdf_oh_replace_key(q, acro, "/Fields", left);
    }
    if (qpdf_oh order = get(q, acro, "/CO"); order && qpdf_oh_is_array(q, order)) {
        qpdf_oh left = qpdf_oh_new_array(q);
        for (qpdf_oh f : items(q, order))
            if (qpdf_oh_is_indirect(q, f) && kept.count(id_of(q, f)))
                qpdf_oh_append_item(q, left, f);
        qpdf_oh_replace_key(q, acro, "/CO", left);
    }
}

} // namespace

// --- Filling --------------------------------------------------------------------------------

std::string fill(const std::string& kind, int year, const PageMap& pages,
                 const std::optional<std::string>& data_dir, const Shelf& shelf) {
    return fill_blank(blank(kind, year, data_dir, shelf), pages);
}

std::string fill_blank(const std::string& bytes, const PageMap& pages) {
    if (Recording* r = Recording::current(); r && r->record(bytes, pages))
        return bytes;
    Pdf pdf;
    pdf.read(bytes);
    qpdf_data q = pdf.get();
    settle(q, FILL_WARNED);
    const qpdf_oh acro = get(q, qpdf_get_root(q), "/AcroForm");
    if (has(q, acro, "/XFA"))
        qpdf_oh_remove_key(q, acro, "/XFA");
    // The agency's usage rights are signed over the blank as it was: once filled, a reader that
    // checks them would call the form changed.
    if (has(q, qpdf_get_root(q), "/Perms"))
        qpdf_oh_remove_key(q, qpdf_get_root(q), "/Perms");
    const std::vector<qpdf_oh> all = pages_of(q);
    for (const auto& [index, fields] : pages) {
        if (fields.empty())
            continue;
        if (index < 0 || index >= static_cast<int>(all.size()))
            throw std::out_of_range(fmt::format("The blank has no page {} to fill", index));
        set_fields(q, acro, all[static_cast<std::size_t>(index)], index, fields);
    }
    drop_push_buttons(q);
    draw_checks(q);
    no_regenerate(q);
    for (std::size_t i = all.size(); i-- > 0;)
        if (!pages.count(static_cast<int>(i)))
            pdf.done(qpdf_remove_page(q, all[i]));
    if (is_dict(q, acro))
        prune_fields(q, acro);
    settle(q, FILL_WARNED);
    std::string out = pdf.write();
    settle(q, FILL_WARNED);
    return out;
}

void drop_push_buttons(qpdf_data q) {
    for (qpdf_oh page : pages_of(q)) {
        const auto annots = items(q, get(q, page, "/Annots"));
        if (annots.empty())
            continue;
        qpdf_oh left = qpdf_oh_new_array(q);
        for (qpdf_oh a : annots) {
            qpdf_oh parent = get(q, a, "/Parent");
            qpdf_oh ff = has(q, a, "/Ff") ? get(q, a, "/Ff") : get(q, parent, "/Ff");
            qpdf_oh ft = has(q, a, "/FT") ? get(q, a, "/FT") : get(q, parent, "/FT");
            if (name_of(q, ft) == "/Btn" && (int_of(q, ff) & FF_PUSH_BUTTON))
                continue;
            qpdf_oh_append_item(q, left, a);
        }
        qpdf_oh_replace_key(q, page, "/Annots", left);
    }
}

void draw_checks(qpdf_data q) {
    for (qpdf_oh page : pages_of(q))
        for (qpdf_oh widget : items(q, get(q, page, "/Annots"))) {
            if (name_of(q, get(q, widget, "/Subtype")) != "/Widget")
                continue;
            const auto state = name_of(q, get(q, widget, "/AS"));
            qpdf_oh ap = get(q, widget, "/AP");
            if (!state || *state == "/Off" || !ap)
                continue;
            qpdf_oh normal = get(q, ap, "/N");
            qpdf_oh old = get(q, normal, state->c_str());
            if (!old)
                continue;
            qpdf_oh rect_entry = get(q, widget, "/Rect");
            if (!rect_entry)
                throw std::runtime_error("A ticked box of the form has no rectangle");
            qpdf_oh old_dict = qpdf_oh_is_stream(q, old) ? qpdf_oh_get_dict(q, old) : old;
            qpdf_oh box = get(q, old_dict, "/BBox");
            if (!box)
                box = rect_entry;
            const auto r = rect_of(q, box);
            if (!r)
                throw std::runtime_error("A ticked box of the form has no usable rectangle");
            const auto [x0, y0, x1, y1] = *r;
            const double wd = x1 - x0, ht = y1 - y0;
            const std::string caption =
                string_of(q, get(q, get(q, widget, "/MK"), "/CA")).value_or("");
            std::string content;
            if (caption == "l") {
                const double cx = x0 + wd / 2, cy = y0 + ht / 2;
                const double rad = 0.3 * std::min(wd, ht), k = 0.5523 * rad;
                content = fmt::format(
                    "q 0 g {} {} m {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c {} "
                    "{} {} {} {} {} c f Q",
                    two(cx + rad), two(cy), two(cx + rad), two(cy + k), two(cx + k), two(cy + rad),
                    two(cx), two(cy + rad), two(cx - k), two(cy + rad), two(cx - rad), two(cy + k),
                    two(cx - rad), two(cy), two(cx - rad), two(cy - k), two(cx - k), two(cy - rad),
                    two(cx), two(cy - rad), two(cx + k), two(cy - rad), two(cx + rad), two(cy - k),
                    two(cx + rad), two(cy));
            } else {
                const double m = 0.2 * std::min(wd, ht);
                content = fmt::format("q 0 G 1.1 w 1 J {} {} m {} {} l {} {} m {} {} l S Q",
                                      two(x0 + m), two(y0 + m), two(x1 - m), two(y1 - m),
                                      two(x0 + m), two(y1 - m), two(x1 - m), two(y0 + m));
            }
            qpdf_oh mark = qpdf_oh_new_stream(q);
            qpdf_oh dict = qpdf_oh_get_dict(q, mark);
            qpdf_oh_replace_key(q, dict, "/Type", qpdf_oh_new_name(q, "/XObject"));
            qpdf_oh_replace_key(q, dict, "/Subtype", qpdf_oh_new_name(q, "/Form"));
            qpdf_oh_replace_key(q, dict, "/BBox", clone(q, box));
            qpdf_oh_replace_key(q, dict, "/Resources", qpdf_oh_new_dictionary(q));
            set_stream(q, mark, content);
            qpdf_oh_replace_key(q, normal, state->c_str(), mark);
        }
}

void no_regenerate(qpdf_data q) {
    qpdf_oh acro = get(q, qpdf_get_root(q), "/AcroForm");
    if (is_dict(q, acro))
        qpdf_oh_replace_key(q, acro, "/NeedAppearances", qpdf_oh_new_bool(q, QPDF_FALSE));
}

// --- Joining --------------------------------------------------------------------------------

std::string merge(const std::vector<std::string>& pdfs) {
    if (Recording::current() && !pdfs.empty() && Recording::is_token(pdfs.front()))
        return pdfs.front();
    Pdf out;
    out.empty();
    qpdf_data qo = out.get();
    // Each input stays open until the join is written: the output's copies are made from it.
    std::vector<std::unique_ptr<Pdf>> inputs;
    qpdf_oh form = 0;
    std::set<std::string> top_names;
    for (const std::string& bytes : pdfs) {
        auto& in = *inputs.emplace_back(std::make_unique<Pdf>());
        in.read(bytes);
        qpdf_data qi = in.get();
        settle(qi, MERGE_WARNED);
        // The pages first, each copied whole; their widgets' fields come with the form below.
        for (qpdf_oh page : pages_of(qi)) {
            out.done(qpdf_add_page(qo, qi, page, QPDF_FALSE));
            const int count = qpdf_get_num_pages(qo);
            qpdf_oh copied = qpdf_get_page_n(qo, static_cast<std::size_t>(count - 1));
            // A widget copied with another page's field tree lost its page: give it this one.
            for (qpdf_oh a : items(qo, get(qo, copied, "/Annots")))
                if (is_dict(qo, a))
                    qpdf_oh_replace_key(qo, a, "/P", copied);
        }
        qpdf_oh acro = get(qi, qpdf_get_root(qi), "/AcroForm");
        if (!is_dict(qi, acro))
            continue;
        if (!qpdf_oh_is_indirect(qi, acro))
            acro = qpdf_make_indirect_object(qi, acro);
        const qpdf_oh copy = qpdf_oh_copy_foreign_object(qo, qi, acro);
        const std::vector<qpdf_oh> fields = items(qo, get(qo, copy, "/Fields"));
        if (!form) {
            form = copy;
            qpdf_oh_replace_key(qo, form, "/Fields", qpdf_oh_new_array(qo));
            qpdf_oh_replace_key(qo, qpdf_get_root(qo), "/AcroForm", form);
        }
        // The field fonts: a name the output doesn't hold yet comes from this form.
        qpdf_oh dr = get(qo, form, "/DR");
        if (!is_dict(qo, dr)) {
            dr = qpdf_oh_new_dictionary(qo);
            qpdf_oh_replace_key(qo, form, "/DR", dr);
        }
        qpdf_oh fonts = get(qo, dr, "/Font");
        if (!is_dict(qo, fonts)) {
            fonts = qpdf_oh_new_dictionary(qo);
            qpdf_oh_replace_key(qo, dr, "/Font", fonts);
        }
        if (copy != form) {
            qpdf_oh theirs = get(qo, get(qo, copy, "/DR"), "/Font");
            if (is_dict(qo, theirs)) {
                qpdf_oh_begin_dict_key_iter(qo, theirs);
                std::vector<std::string> names;
                while (qpdf_oh_dict_more_keys(qo))
                    names.emplace_back(qpdf_oh_dict_next_key(qo));
                for (const auto& n : names)
                    if (!qpdf_oh_has_key(qo, fonts, n.c_str()))
                        qpdf_oh_replace_key(qo, fonts, n.c_str(),
                                            qpdf_oh_get_key(qo, theirs, n.c_str()));
            }
        }
        qpdf_oh list = get(qo, form, "/Fields");
        for (qpdf_oh f : fields) {
            if (auto name = string_of(qo, get(qo, f, "/T"))) {
                std::string unique = *name;
                for (int n = 1; top_names.count(unique); ++n)
                    unique = fmt::format("{}+{}", *name, n);
                if (unique != *name)
                    qpdf_oh_replace_key(qo, f, "/T",
                                        qpdf_oh_new_unicode_string(qo, unique.c_str()));
                top_names.insert(unique);
            }
            qpdf_oh_append_item(qo, list, f);
        }
    }
    no_regenerate(qo);
    settle(qo, MERGE_WARNED);
    std::string bytes = out.write();
    settle(qo, MERGE_WARNED);
    return bytes;
}

// --- The boxes' texts -----------------------------------------------------------------------

std::pair<std::string, std::string> ein_parts(const std::optional<std::string>& ein) {
    std::string digits;
    for (char c : ein.value_or(""))
        if (c >= '0' && c <= '9')
            digits += c;
    if (digits.size() != 9)
        return {"", ""};
    return {digits.substr(0, 2), digits.substr(2)};
}

std::optional<std::string> unprintable(const std::string& utf8) {
    for (const std::string& line : lines_of(utf8))
        if (auto refused = winansi_of(line).refused)
            return refused;
    return std::nullopt;
}

namespace {

// Whole cents of an amount already rounded to cents.
std::int64_t cents_of(double rounded) {
    return static_cast<std::int64_t>(std::llround(std::fabs(rounded) * 100));
}

} // namespace

std::pair<std::string, std::string> dc(double amount) {
    if (!std::isfinite(amount))
        throw FormError("An amount for the form isn't a number, so the form isn't filled in.");
    const double rounded = money::r2(amount);
    const std::int64_t cents = cents_of(rounded);
    std::string dollars = text::group_thousands(std::to_string(cents / 100));
    if (rounded < 0 && cents != 0)
        dollars = "-" + dollars;
    return {dollars, fmt::format("{:02d}", cents % 100)};
}

std::string money(double amount) {
    if (!std::isfinite(amount))
        throw FormError("An amount for the form isn't a number, so the form isn't filled in.");
    return money::grouped(amount);
}

void put(FieldMap& vals, const std::string& dollars_field, const std::string& cents_field,
         std::optional<double> amount, bool always) {
    if (!always && (!amount || *amount == 0))
        return;
    const auto [dollars, cents] = dc(amount.value_or(0.0));
    vals[dollars_field] = dollars;
    vals[cents_field] = cents;
}

Address addr(const db::Row& company) {
    auto field = [&](const char* column) {
        return company.has(column) && !company.is_null(column) ? company.text(column)
                                                               : std::string();
    };
    std::string state = field("state");
    if (state.empty())
        state = "MI";
    state = text::upper(text::strip_spaces(state));
    // The first two characters, not bytes: a letter of two bytes stays whole.
    std::size_t cut = 0;
    for (int n = 0; n < 2 && cut < state.size(); ++n) {
        ++cut;
        while (cut < state.size() && (static_cast<unsigned char>(state[cut]) & 0xC0) == 0x80)
            ++cut;
    }
    return {text::strip_spaces(field("address")), text::strip_spaces(field("city")),
            state.substr(0, cut), text::strip_spaces(field("zip"))};
}

} // namespace tw::official_forms
