#include "taxes/sources/readers.hpp"

#include <fmt/format.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <unicode/uchar.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "taxes/sources/entities.hpp"
#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/urls.hpp"

namespace tw::official_sources {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool continuation(unsigned char c, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return c >= lo && c <= hi;
}

// The code point starting at `at` of valid UTF-8 text, and its length in bytes.
char32_t code_point(std::string_view s, std::size_t at, std::size_t& len) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
    const unsigned char c = b(0);
    if (c < 0x80 || at + 1 >= s.size()) {
        len = 1;
        return c;
    }
    if (c < 0xE0) {
        len = 2;
        return ((c & 0x1F) << 6) | (b(1) & 0x3F);
    }
    if (c < 0xF0 && at + 2 < s.size()) {
        len = 3;
        return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    if (at + 3 < s.size()) {
        len = 4;
        return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
    len = 1;
    return c;
}

// A letter, digit or underscore as Python's \w reads them in text: any letter, any number.
bool word_cp(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER ||
        type == U_MODIFIER_LETTER || type == U_OTHER_LETTER)
        return true;
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// ASCII letters in lower case, every other byte as it is: byte offsets stay those of `s`.
std::string folded(std::string_view s) {
    return text::lower(s);
}

bool at_word(std::string_view lower, std::size_t at, std::string_view w) {
    return lower.substr(at, w.size()) == w;
}

// A numeric reference's character, as HTML5 maps the numbers that name no usable character.
void append_numeric(std::string& out, unsigned long num) {
    static constexpr std::array<char32_t, 32> WINDOWS_1252 = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    if (num == 0) {
        text::append_utf8(out, REPLACEMENT);
        return;
    }
    if (num == 0x0D) {
        out += '\r';
        return;
    }
    if (num >= 0x80 && num <= 0x9F) {
        text::append_utf8(out, WINDOWS_1252[num - 0x80]);
        return;
    }
    if ((num >= 0xD800 && num <= 0xDFFF) || num > 0x10FFFF) {
        text::append_utf8(out, REPLACEMENT);
        return;
    }
    const bool dropped = (num >= 0x01 && num <= 0x08) || num == 0x0B ||
                         (num >= 0x0E && num <= 0x1F) || (num >= 0x7F && num <= 0x9F) ||
                         (num >= 0xFDD0 && num <= 0xFDEF) || (num & 0xFFFE) == 0xFFFE;
    if (!dropped)
        text::append_utf8(out, static_cast<char32_t>(num));
}

// A numeric reference after "&#" at `at`: its length from "&" (0 when there is none) and the
// text it stands for appended to `out`.
std::size_t numeric_reference(std::string_view s, std::size_t amp, std::string& out) {
    std::size_t i = amp + 2;
    int base = 10;
    if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    }
    const std::size_t first = i;
    unsigned long num = 0;
    while (i < s.size() && text::hex_value(s[i]) >= 0 && (base == 16 || scan::digit(s[i]))) {
        // Any number past the last code point reads as the replacement character: stop
        // growing it there rather than overflow.
        if (num <= 0x10FFFF)
            num = num * base + static_cast<unsigned long>(text::hex_value(s[i]));
        ++i;
    }
    if (i == first)
        return 0;
    if (i < s.size() && s[i] == ';')
        ++i;
    append_numeric(out, num);
    return i - amp;
}

bool name_stop(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' ||
           c == ';';
}

// A named reference after "&" at `amp`: its length from "&" (0 when none is read) and its
// text appended to `out`. The name is the longest run of up to 32 characters a name may hold,
// with its ";"; when no reference has that name, the longest known name it starts with (two
// characters at least) counts and the rest stays as written.
std::size_t named_reference(std::string_view s, std::size_t amp, std::string& out) {
    std::size_t i = amp + 1, chars = 0;
    while (i < s.size() && chars < 32 && !name_stop(s[i])) {
        std::size_t len = 1;
        (void)code_point(s, i, len);
        i += len;
        ++chars;
    }
    if (chars == 0)
        return 0;
    if (i < s.size() && s[i] == ';')
        ++i;
    const std::string_view name = s.substr(amp + 1, i - amp - 1);
    if (const auto whole = entities::named(name)) {
        out += *whole;
        return i - amp;
    }
    // Shorter prefixes, longest first, down to two bytes (the names are ASCII).
    for (std::size_t n = name.size() - 1; n >= 2; --n) {
        if (const auto part = entities::named(name.substr(0, n))) {
            out += *part;
            out += name.substr(n);
            return i - amp;
        }
    }
    out += '&';
    out += name;
    return i - amp;
}

// The text with every script, style and noscript element (up to the nearest closing tag of
// its name, letter case aside) made one blank.
std::string without_scripts(std::string_view s) {
    static constexpr std::array<std::string_view, 3> NAMES = {"script", "style", "noscript"};
    const std::string lower = folded(s);
    // Where the search for each name's closing tag last failed: it fails from anywhere later.
    std::array<std::size_t, 3> no_close_from = {std::string::npos, std::string::npos,
                                                std::string::npos};
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, lt - i));
        std::size_t end = std::string::npos;
        for (std::size_t k = 0; k < NAMES.size() && end == std::string::npos; ++k) {
            const std::string_view name = NAMES[k];
            const std::size_t after = lt + 1 + name.size();
            if (!at_word(lower, lt + 1, name))
                continue;
            if (after < s.size()) {
                std::size_t len = 1;
                if (word_cp(code_point(s, after, len)))
                    continue;
            }
            if (no_close_from[k] != std::string::npos && after >= no_close_from[k])
                continue;
            const std::string close = "</" + std::string(name) + ">";
            const std::size_t found = lower.find(close, after);
            if (found == std::string::npos) {
                no_close_from[k] = after;
                continue;
            }
            end = found + close.size();
        }
        if (end == std::string::npos) {
            out += '<';
            i = lt + 1;
        } else {
            out += ' ';
            i = end;
        }
    }
    return out;
}

// Every "<" with at least one character before the next ">" made one blank, up to that ">".
std::string without_tags(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, lt - i));
        const std::size_t gt = s.find('>', lt + 1);
        if (gt == std::string_view::npos) {
            out.append(s.substr(lt));
            break;
        }
        if (gt == lt + 1) {
            out += '<';
            i = lt + 1;
        } else {
            out += ' ';
            i = gt + 1;
        }
    }
    return out;
}

// poppler keeps global state and prints its complaints: one document at a time, quietly.
std::mutex& poppler_lock() {
    static std::mutex m;
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    });
    return m;
}

void check_pdf(const std::string& data) {
    if (data.compare(0, 4, "%PDF") != 0)
        throw SourceError("The file is not a PDF (the site may have returned an error page).");
}

[[noreturn]] void unreadable(std::string_view what) {
    throw SourceError(fmt::format("The PDF could not be read ({}).", what));
}

// The failures named in "could not be read": the document didn't open, or a page gave no text.
constexpr const char* DOCUMENT_ERROR = "PdfReadError";
constexpr const char* PAGE_ERROR = "PageError";
const std::string TOO_MANY_PAGES = fmt::format("more than {} pages", MAX_PDF_PAGES);
const std::string TOO_SLOW = fmt::format("its pages took more than {} seconds", MAX_PDF_SECONDS);

std::unique_ptr<poppler::document> open_pdf(const std::string& data) {
    if (data.size() > static_cast<std::size_t>(INT_MAX))
        unreadable(DOCUMENT_ERROR);
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
    if (!doc || doc->is_locked())
        unreadable(DOCUMENT_ERROR);
    if (doc->pages() > MAX_PDF_PAGES)
        unreadable(TOO_MANY_PAGES);
    return doc;
}

// Refuses a document whose reading began longer ago than a document is given.
void within_time(std::chrono::steady_clock::time_point opened) {
    if (std::chrono::steady_clock::now() - opened > std::chrono::seconds(MAX_PDF_SECONDS))
        unreadable(TOO_SLOW);
}

// One page's text in physical layout, each printed line one text line with its words one blank
// apart; lines left empty by the layout dropped.
std::string page_text(const poppler::document& doc, int index) {
    std::unique_ptr<poppler::page> page(doc.create_page(index));
    if (!page)
        unreadable(PAGE_ERROR);
    const auto bytes = page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
    const std::string_view raw(bytes.data(), bytes.size());
    std::string out, line;
    const auto end_line = [&] {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) {
            if (!out.empty())
                out += '\n';
            out += line;
        }
        line.clear();
    };
    for (char c : raw) {
        if (c == '\n') {
            end_line();
        } else if (c == '\f' || c == '\r') {
            continue;
        } else if (c == ' ' || c == '\t') {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += c;
        }
    }
    end_line();
    return out;
}

} // namespace

std::string decode_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    while (i < s.size()) {
        const unsigned char c = byte(0);
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c == 0xE0) {
            need = 2, lo = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            need = 2;
        } else if (c == 0xED) {
            need = 2, hi = 0x9F;
        } else if (c == 0xF0) {
            need = 3, lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            need = 3;
        } else if (c == 0xF4) {
            need = 3, hi = 0x8F;
        }
        // The longest start of a well-formed sequence: taken whole when complete, else
        // replaced by one U+FFFD.
        std::size_t got = 1;
        if (need > 0 && continuation(static_cast<unsigned char>(byte(1)), lo, hi)) {
            got = 2;
            while (got <= need && continuation(static_cast<unsigned char>(byte(got))))
                ++got;
        }
        if (need > 0 && got == need + 1)
            out.append(s.substr(i, got));
        else
            text::append_utf8(out, REPLACEMENT);
        i += got;
    }
    return out;
}

std::string one_blank(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool gap = false;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = text::space_at(s, i)) {
            if (!gap)
                out += ' ';
            gap = true;
            i += n;
        } else {
            gap = false;
            out += s[i++];
        }
    }
    return out;
}

std::string decode_references(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, amp - i));
        std::size_t used = 0;
        if (amp + 1 < s.size() && s[amp + 1] == '#')
            used = numeric_reference(s, amp, out);
        else
            used = named_reference(s, amp, out);
        if (used == 0) {
            out += '&';
            i = amp + 1;
        } else {
            i = amp + used;
        }
    }
    return out;
}

std::string html_text(std::string_view data) {
    return one_blank(decode_references(without_tags(without_scripts(decode_utf8(data)))));
}

std::vector<std::string> html_links(std::string_view data, std::string_view base) {
    const std::string s = decode_utf8(data);
    static constexpr std::string_view OPEN = "href=\"";
    std::vector<std::string> out;
    std::size_t i = 0;
    while (true) {
        const std::size_t at = s.find(OPEN, i);
        if (at == std::string::npos)
            break;
        const std::size_t from = at + OPEN.size();
        const std::size_t close = s.find('"', from);
        if (close == std::string::npos)
            break;
        if (close == from) {
            // An empty value is no link; the search goes on from the next character.
            i = at + 1;
            continue;
        }
        out.push_back(
            resolve(base, decode_references(std::string_view(s).substr(from, close - from))));
        i = close + 1;
    }
    return out;
}

std::vector<std::string> page_links(std::string_view data, std::string_view page) {
    std::vector<std::string> out;
    for (auto& link : html_links(data, page))
        if (same_site_https(link, page))
            out.push_back(std::move(link));
    return out;
}

bool is_draft(const std::vector<std::string>& texts) {
    std::string joined;
    if (!texts.empty())
        joined = texts[0];
    if (texts.size() > 1)
        joined += " " + texts[1];
    const std::string lower = folded(joined);
    if (lower.find("early release draft") != std::string::npos)
        return true;
    static constexpr std::string_view MARK = "not for filing";
    for (std::size_t at = lower.find("draft"); at != std::string::npos;
         at = lower.find("draft", at + 1)) {
        std::size_t p = at + 5;
        for (int k = 0; k <= 3; ++k) {
            if (at_word(lower, p, MARK))
                return true;
            if (p >= lower.size())
                break;
            std::size_t len = 1;
            if (word_cp(code_point(joined, p, len)))
                break;
            p += len;
        }
    }
    return false;
}

std::vector<std::string> pdf_text(const std::string& data,
                                  const std::optional<std::vector<int>>& pages) {
    check_pdf(data);
    std::lock_guard lock(poppler_lock());
    const auto opened = std::chrono::steady_clock::now();
    const auto doc = open_pdf(data);
    const int count = doc->pages();
    std::vector<int> wanted;
    if (pages) {
        for (int p : *pages)
            if (p >= 0 && p < count)
                wanted.push_back(p);
    } else {
        for (int p = 0; p < count; ++p)
            wanted.push_back(p);
    }
    std::vector<std::string> out;
    for (int p : wanted) {
        within_time(opened);
        out.push_back(page_text(*doc, p));
    }
    return out;
}

struct PdfPages::Doc {
    std::unique_ptr<poppler::document> doc;
    int count = 0;
};

PdfPages::PdfPages(std::string data) : data_(std::move(data)) {}

PdfPages::~PdfPages() {
    if (doc_) {
        std::lock_guard lock(poppler_lock());
        doc_.reset();
    }
}

std::optional<std::string> PdfPages::next() {
    std::lock_guard lock(poppler_lock());
    if (!doc_) {
        check_pdf(data_);
        opened_ = std::chrono::steady_clock::now();
        auto d = std::make_unique<Doc>();
        d->doc = open_pdf(data_);
        d->count = d->doc->pages();
        doc_ = std::move(d);
    }
    if (at_ >= doc_->count)
        return std::nullopt;
    within_time(opened_);
    std::string t = page_text(*doc_->doc, at_);
    ++at_;
    return t;
}

double money(std::string_view s) {
    std::string plain;
    for (char c : s)
        if (c != '$' && c != ',')
            plain += c;
    const auto v = numbers::read_decimal(plain);
    if (!v)
        throw std::invalid_argument(fmt::format("not an amount: {}", text::quoted(s)));
    return *v;
}

nlohmann::ordered_json num(double v) {
    if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15)
        return static_cast<std::int64_t>(v);
    return v;
}

double rate(std::string_view tok) {
    std::string_view t = tok;
    while (!t.empty() && t.back() == '%')
        t.remove_suffix(1);
    const auto v = numbers::read_decimal(t);
    if (!v)
        throw std::invalid_argument(fmt::format("not a percentage: {}", text::quoted(tok)));
    return rounding::half_even_on_binary(*v / 100.0, 6);
}

} // namespace tw::official_sources
