// What the file reader's parts share and nobody else needs: text helpers, the zip archive over
// the uploaded bytes, and the streaming XML reader that hands out finished elements one at a
// time and forgets the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/grid.hpp"

struct zip;
struct XML_ParserStruct;

namespace tw::fileread {
struct Limits;
}

namespace tw::fileread::detail {

// Python's str.isspace(): Unicode white space and U+001C to U+001F.
bool is_space(char32_t c);
std::u32string strip32(std::u32string_view s);
std::string to_utf8(std::u32string_view s);
void append_utf8(std::string& out, char32_t c);
// UTF-8 text to code points; invalid bytes become U+FFFD.
std::u32string from_utf8(std::string_view s);
// Trims Unicode white space at both ends of UTF-8 text.
std::string strip_utf8(std::string_view s);
// The whole number of `s` (optional sign, digits, surrounding white space); none otherwise or
// when it does not fit. Saturates instead of overflowing when `saturate` is set.
std::optional<std::int64_t> whole(std::string_view s, bool saturate = false);
// "%s" substitution, left to right.
std::string fill(std::string_view pattern, const std::vector<std::string>& args);

// The most characters one field may hold: past it is what an unclosed quote makes of the rest
// of a file, and it keeps huge cells away from the cell readers.
inline constexpr std::size_t FIELD_LIMIT = 131072;

// How delimited text is split: the delimiter, the quote character (a quote inside a quoted
// field written doubled), whether blanks before a field are skipped, the most fields a record
// may hold (checked as it grows, so a line of delimiters can't fill the memory), and the most
// it keeps: fields past `keep_fields` are read but dropped, so a reader that refuses a wide
// record by its own sentence still reads the rest of the text first. `max_chars` bounds a
// field; the delimiter test, which only counts fields, lifts it so that one long cell doesn't
// hide the delimiter and get the file called unsplittable.
struct CsvDialect {
    char32_t delim = U',';
    char32_t quote = U'"';
    bool skip_blanks = false;
    std::size_t max_fields = SIZE_MAX;
    std::size_t keep_fields = SIZE_MAX;
    std::size_t max_chars = FIELD_LIMIT;
};

// A field longer than the dialect's `max_chars` (`quoted` when it opened with a quote, which
// may be one left unclosed), or a record of more fields than the dialect allows.
struct CsvError {
    enum Kind { long_field, wide_record } kind = long_field;
    bool quoted = false;
};

// One record of UTF-8 text as each_record hands it out: its fields' texts end to end and where
// each ends, taken again for the next record, so no field is a string of its own.
struct Record {
    std::string text;
    std::vector<std::size_t> ends;
    std::size_t size() const { return ends.size(); }
    std::string_view field(std::size_t i) const {
        const std::size_t b = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(b, ends[i] - b);
    }
};
// Splits UTF-8 text into records and hands each to `on_record`: fields separated by the
// delimiter, quoted fields that may hold the delimiter and line breaks, a record ending at LF,
// CR LF or a lone CR; a blank line is a record with no fields. The delimiter and quote are ASCII,
// a field's length counted in characters. Throws CsvError on a field too long or a record too
// wide.
void each_record(std::string_view t, const CsvDialect& d,
                 const std::function<void(const Record&)>& on_record);

// UTF-8 text trimmed of Unicode white space at both ends, or at its end alone.
std::string_view strip_view(std::string_view s);
std::string_view rstrip_view(std::string_view s);

// A damaged archive, a malformed part or a value a workbook can't have: the reader turns it into
// its plain message.
class Unreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A zip archive opened over the uploaded bytes (kept alive by the caller).
class Archive {
public:
    // Unreadable when the bytes are not a zip archive.
    explicit Archive(std::string_view data);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    const std::vector<std::string>& names() const { return names_; }
    bool has(const std::string& name) const;
    // The declared unpacked size of every member, added up.
    std::uint64_t total_size() const { return total_; }
    // The member's declared size; none when absent.
    std::optional<std::uint64_t> size(const std::string& name) const;
    // A reader of the member's bytes, never giving more than its declared size; Unreadable when
    // the member is missing, and from the reader when its data is damaged.
    std::function<std::size_t(char*, std::size_t)> open(const std::string& name) const;

private:
    ::zip* za_ = nullptr;
    std::vector<std::string> names_;
    std::uint64_t total_ = 0;
};

// What the rows of one read hold, counted as each cell is taken, as the grid it makes will
// hold them: the cells (each a place of four bytes, at most MAX_CELLS) and their text, with any
// text held apart (a workbook's shared texts). The text is held to the smaller of the read's
// unpacked cap and MAX_READ_TEXT, so a shared text repeated in every cell, or a row repeated a
// million times, is refused long before it fills the memory.
class Held {
public:
    Held(std::uint64_t cap, std::string what);
    // Text bytes held (a cell's, or one held apart).
    void add(std::uint64_t n);
    // `n` cells more, their text counted apart.
    void add_cells(std::uint64_t n);
    void add_row(const std::vector<std::string>& row) { add_rows(row, 1); }
    // `times` copies of the row, counted before any is made.
    void add_rows(const std::vector<std::string>& row, std::uint64_t times);
    // Refuses the read as too large once unpacked.
    [[noreturn]] void refuse() const;

private:
    std::uint64_t cap_, held_ = 0, cells_ = 0;
    std::string what_;
};

// The workbook readers' rows as the grid they make (read_xlsx, read_ods and read_xls copy
// them out as strings).
Grid xlsx_grid(std::string_view data, const Limits& lim, std::uint64_t max_unpacked);
Grid ods_grid(std::string_view data, const Limits& lim, std::uint64_t max_unpacked);
Grid xls_grid(std::string_view data, const Limits& lim);

// Refuses an archive whose declared unpacked sizes add up to more than `cap`.
void unpacked_guard(const Archive& z, std::uint64_t cap, const std::string& what = "Excel");

// The deepest nesting of elements the XML reader takes: real workbook parts stay under a
// dozen levels, and a deeper one is refused before it can cost a stack or a heap.
inline constexpr std::size_t MAX_XML_DEPTH = 256;
// The most elements the XML reader holds at once: a real part holds the open elements and the
// one cell, shared string or style being read, never more than a few thousand, while a small
// upload could name millions of empty elements inside one cell for the reader to keep.
inline constexpr std::size_t MAX_HELD_ELEMENTS = 262144;
// The most text one element may hold before its first child, or after it inside its parent, and
// the most one joined cell text may hold: Excel keeps 32,767 characters to a cell.
inline constexpr std::size_t MAX_ELEMENT_TEXT = FIELD_LIMIT;

// An element as the streaming reader keeps it: tag in expanded form ("{uri}local"). Freed,
// searched and read without recursion, so no nesting reaches the stack.
struct Node {
    Node() = default;
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text; // before the first child
    std::string tail; // after this element, inside its parent
    std::vector<std::unique_ptr<Node>> children;
    // The attribute's value, or none.
    const std::string* attr(std::string_view name) const;
    // The first child of that tag, or none.
    const Node* child(std::string_view tag) const;
    // Every descendant of that tag in document order.
    void descendants(std::string_view tag, std::vector<const Node*>& out) const;
    // All the text inside, in document order (text and tails of descendants); refused with
    // the sentence of a cell too long when `out` would pass MAX_ELEMENT_TEXT.
    void itertext(std::string& out) const;
};

// The text of a workbook string (a shared string or an inline one): its <t> pieces joined, so
// rich-text runs read as one text. Refused as a cell too long past MAX_ELEMENT_TEXT.
std::string string_item_text(const Node& item);

// Reads one XML document element by element with flat memory; elements whose tags are in
// `tags` or `marks` are handed out once they end. A DOCTYPE is refused: no DTD, no entities;
// so are elements nested deeper than MAX_XML_DEPTH, more than MAX_HELD_ELEMENTS held at once
// and texts longer than MAX_ELEMENT_TEXT (inside the elements handed out, a cell's text: the
// sentence of a cell too long).
class XmlStream {
public:
    using Source = std::function<std::size_t(char*, std::size_t)>;
    XmlStream(Source src, std::set<std::string> tags, std::set<std::string> marks = {});
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;
    // The next finished element and its parent (none for the root); false at the end.
    // Unreadable on malformed XML, when the bad place is reached. The pointers hold until the
    // next call.
    bool next(const Node*& elem, const Node*& parent);
    // Parses everything and gives the root element (the small parts of a workbook).
    std::unique_ptr<Node> whole();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A small member parsed whole; Unreadable when missing, declared larger than `limit`, or
// malformed.
std::unique_ptr<Node> small_xml(const Archive& z, const std::string& name,
                                std::uint64_t limit = 5242880);

// What a number styled as a date or time shows: a date (with its time of day when it has one)
// or a time of day alone.
enum class SerialKind { date, time };

// The cell style positions of an .xlsx workbook whose number format shows a date or a time,
// with which: a format showing a year or a day, or a month alone, is a date; one showing hours
// or seconds and no date a time.
std::map<std::int64_t, SerialKind> date_styles(const Archive& z);

// A spreadsheet's day count (since 30 December 1899) as every workbook reader shows it,
// whatever format carried it, to the nearest second: a date "2027-01-05", with its time when it
// has one ("2027-01-05 13:30:00"); a time alone, from a serial under one day, "13:30:00" (a
// later serial holds a day and shows as a date and time). None outside the years 1 to 9999 or
// when not finite.
std::optional<std::string> serial_text(double serial, SerialKind kind);

// The time of day of a number of seconds since midnight: "13:30:00".
std::string time_text(std::int64_t seconds);

// Zero-based column number of a cell reference (A1 gives 0); -1 for none.
std::int64_t col_index(std::string_view ref);

// Days since 30 December 1899 as YYYY-MM-DD, or none outside the years 1 to 9999.
std::optional<std::string> serial_date(std::int64_t days);

} // namespace tw::fileread::detail
