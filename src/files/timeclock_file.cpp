#include "files/timeclock_file.hpp"

#include <algorithm>
#include <optional>

#include "core/text.hpp"
#include "files/fileread.hpp"
#include "files/fileread_internal.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw::timeclock {
namespace {

using fileread::detail::CsvError;

// How many lines above the header (a report title, a date range) may hide the columns from the
// delimiter test before the comma is taken.
constexpr int MAX_TITLE_LINES = 10;

constexpr std::string_view ZIP_SIGNATURE("PK\x03\x04", 4);

std::string too_many_rows() {
    return fileread::too_many_rows(MAX_ROWS) + " " + SHORTER_RANGE;
}

// What follows the first line and the blank lines after it.
std::u32string_view after_first_line(std::u32string_view s) {
    const auto br = s.find_first_of(U"\r\n");
    if (br == std::u32string_view::npos)
        return {};
    const auto next = s.find_first_not_of(U"\r\n", br);
    return next == std::u32string_view::npos ? std::u32string_view{} : s.substr(next);
}

// The upload reader's delimiter test, tried again without the first line while it finds none:
// lines above the header, or a header narrower than rows ending in an empty cell ("Ann;8;"
// under "Name;In"), would otherwise leave the file one column wide.
std::optional<char32_t> sniff_delimiter(std::u32string_view sample) {
    for (int skipped = 0; skipped <= MAX_TITLE_LINES && !sample.empty(); ++skipped) {
        if (auto d = fileread::sniff_delimiter({std::u32string(sample)}))
            return d;
        sample = after_first_line(sample);
    }
    return std::nullopt;
}

bool splits(char32_t c) {
    return c == U',' || c == U';' || c == U'\t' || c == U'|' || c == U'\n' || c == U'\r';
}

// The quote of the sample's quoted fields: the single quote only when fields are wrapped in it
// and none in the double quote. Any of the delimiters ends a field here, as the delimiter is
// not known yet.
char32_t sniff_quote(std::u32string_view sample) {
    std::size_t doubles = 0, singles = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= sample.size(); ++i) {
        if (i < sample.size() && !splits(sample[i]))
            continue;
        const std::u32string f = fileread::detail::strip32(sample.substr(start, i - start));
        if (f.size() >= 2 && f.front() == f.back()) {
            doubles += f.front() == U'"';
            singles += f.front() == U'\'';
        }
        start = i + 1;
    }
    return singles > 0 && doubles == 0 ? U'\'' : U'"';
}

// Whether a quoted field somewhere follows its delimiter after blanks ("a, "b"").
bool sniff_blanks(std::u32string_view sample, char32_t delim, char32_t quote) {
    for (std::size_t i = 0; i < sample.size(); ++i) {
        if (sample[i] != delim)
            continue;
        std::size_t j = i + 1;
        while (j < sample.size() && sample[j] == U' ')
            ++j;
        if (j > i + 1 && j < sample.size() && sample[j] == quote)
            return true;
    }
    return false;
}

bool blank(const std::vector<std::string>& row) {
    return std::all_of(row.begin(), row.end(), [](const std::string& c) { return c.empty(); });
}

// The first SNIFF_CHARS characters of UTF-8 text, a character to a code point: all the dialect
// test reads, never the whole text four bytes a character.
std::u32string sample_of(std::string_view text) {
    std::size_t end = 0, chars = 0;
    while (end < text.size() && chars < SNIFF_CHARS) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        ++chars;
    }
    return fileread::detail::from_utf8(text.substr(0, end));
}

Grid text_rows(std::string_view data) {
    fileread::Utf8Text decoded;
    try {
        decoded = fileread::decode_utf8(data, fileread::DecodeRule::exact);
    } catch (const fileread::FileReadError&) {
        throw ImportError_(TEXT_UNREADABLE);
    }
    const std::string_view text = decoded.text();
    // No clock writes a NUL into its text: this is a binary file, or UTF-16 gone wrong.
    if (text.find('\0') != std::string_view::npos)
        throw ImportError_(TEXT_UNREADABLE);
    const Dialect d = sniff_dialect(sample_of(text));
    Grid rows;
    std::size_t content = 0;
    bool past_cells = false;
    std::vector<std::string> row;
    try {
        fileread::detail::each_record(text, {d.delimiter, d.quote, d.skip_blanks, MAX_ROW_CELLS},
                                      [&](const fileread::detail::Record& rec) {
                                          row.clear();
                                          for (std::size_t i = 0; i < rec.size(); ++i)
                                              row.push_back(text::strip_spaces(rec.field(i)));
                                          if (blank(row))
                                              return;
                                          // Rows past a bound are counted, not kept: the whole text
                                          // is still read, so a malformed one is refused as such,
                                          // and a file of too many rows is told so whatever its
                                          // rows hold.
                                          if (++content > std::size_t(MAX_ROWS) || past_cells)
                                              return;
                                          if (rows.cells() + row.size() > MAX_SHEET_CELLS) {
                                              past_cells = true;
                                              return;
                                          }
                                          rows.push_back(row);
                                      });
    } catch (const CsvError& e) {
        // A bound of the text, said as every upload says it: the text itself was read.
        throw ImportError_(e.kind == CsvError::wide_record
                               ? fileread::too_many_columns(MAX_ROW_CELLS)
                               : fileread::too_long_cell(e.quoted));
    }
    if (content > std::size_t(MAX_ROWS))
        throw ImportError_(too_many_rows());
    if (past_cells)
        throw ImportError_(TOO_MANY_CELLS);
    return rows;
}

} // namespace

Dialect sniff_dialect(std::u32string_view text) {
    const std::u32string_view sample = text.substr(0, SNIFF_CHARS);
    const char32_t quote = sniff_quote(sample);
    // The delimiter test knows only the double quote: single-quoted fields are shown to it so.
    std::u32string shown(sample);
    if (quote == U'\'')
        for (auto& c : shown)
            c = c == U'\'' ? U'"' : c == U'"' ? U'\'' : c;
    const auto delim = sniff_delimiter(shown);
    if (!delim)
        return {};
    return {*delim, quote, sniff_blanks(sample, *delim, quote)};
}

namespace {

// A workbook through the upload reader every upload shares, with its bounds and its sentences;
// none when the file is no workbook.
std::optional<Grid> workbook_rows(std::string_view lower, std::string_view data) {
    const auto dot = lower.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? "" : lower.substr(dot + 1);
    const fileread::Limits lim{MAX_ROWS, too_many_rows()};
    try {
        // A zip archive named as text is text (a NUL refuses it there).
        if (data.starts_with(ZIP_SIGNATURE) && (ext == "csv" || ext == "txt"))
            return std::nullopt;
        auto book = fileread::read_workbook(ext, data, lim, MAX_UNPACKED);
        if (!book)
            return std::nullopt;
        return std::move(book->rows);
    } catch (const fileread::FileReadError& e) {
        throw ImportError_(e.what());
    }
}

} // namespace

Grid read_file(std::string_view name, std::string_view data) {
    // Before any decoding or unzipping: the limit bounds all the work below.
    if (data.size() > MAX_BYTES)
        throw ImportError_(FILE_TOO_LARGE);
    const std::string lower = text::lower(name);
    Grid rows;
    if (auto book = workbook_rows(lower, data)) {
        // A row at a time, so the workbook's cells are never held as strings.
        std::vector<std::string> row;
        for (std::size_t r = 0; r < book->size(); ++r) {
            row.clear();
            for (std::size_t c = 0, w = book->width(r); c < w; ++c)
                row.push_back(text::strip_spaces(book->cell(r, c)));
            if (!blank(row))
                rows.push_back(row);
        }
    } else {
        rows = text_rows(data);
    }
    if (rows.empty())
        throw ImportError_(NO_ROWS);
    if (rows.size() > std::size_t(MAX_ROWS))
        throw ImportError_(too_many_rows());
    return rows;
}

} // namespace tw::timeclock
