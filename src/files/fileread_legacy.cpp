// The readers of the old binary formats: Excel 97-2003 (.xls, through libfreexl) and dBase
// tables (.dbf, read here byte by byte).
#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <iconv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "files/fileread.hpp"
#include "files/fileread_internal.hpp"

namespace tw::fileread {

using detail::fill;

// ---- old Excel ----

namespace {

// These bounds are the size of an old Excel grid and are applied twice: to the sizes declared in
// the stream before the library opens the file, and to the dimensions the library reports
// afterwards. The declared last row and column are one past the last used, so a value equal to the
// bound still passes.
constexpr unsigned int XLS_MAX_ROWS = 65536;
constexpr unsigned short XLS_MAX_COLS = 256;

const char* XLS_UNREADABLE =
    "The old Excel (.xls) file couldn't be read (it may be damaged or password-protected). Open "
    "it in Excel and save it as .xlsx or CSV, then upload that.";

// The upload as a file only this process can open, held in memory: the library reads by path,
// and nothing of the upload may reach the disk.
class MemFile {
public:
    explicit MemFile(std::string_view data) {
        // The close-on-exec flag keeps the descriptor from passing to a program this process might
        // start.
        fd_ = memfd_create("upload", MFD_CLOEXEC);
        if (fd_ < 0)
            throw FileReadError(XLS_UNREADABLE);
        std::size_t done = 0;
        // A single write may take fewer bytes than it was offered, so the loop goes on from where
        // the last one ended. An interrupted call is tried again, and a write of zero bytes counts
        // as a failure, since otherwise the loop could spin forever.
        while (done < data.size()) {
            const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw FileReadError(XLS_UNREADABLE);
            done += std::size_t(n);
        }
    }
    ~MemFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would own the same descriptor, and the second destructor would close a number that
    // may by then belong to something else.
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    // Opening this path gives a fresh file description that starts at offset 0, so it doesn't
    // matter that the writes left fd_ at the end. The path works only while this object lives.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_ = -1;
};

class Workbook {
public:
    // A refusal after the file opened runs no destructor, so the handle is closed before it. A
    // failed open is never closed: the library has freed some of what it set up by then, and a
    // close would free it again.
    explicit Workbook(const std::string& path) {
        if (freexl_open(path.c_str(), &h_) != FREEXL_OK)
            throw FileReadError(XLS_UNREADABLE);
        // Only a clear answer that the book is encrypted refuses it here; a failed query lets the
        // reading go on.
        unsigned int pw = 0;
        if (freexl_get_info(h_, FREEXL_BIFF_PASSWORD, &pw) == FREEXL_OK &&
            pw == FREEXL_BIFF_OBFUSCATED) {
            freexl_close(h_);
            throw FileReadError(XLS_UNREADABLE);
        }
    }
    ~Workbook() {
        if (h_)
            freexl_close(h_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    const void* handle() const { return h_; }

private:
    const void* h_ = nullptr;
};

// What the library leaves out of the first worksheet, by (row, column): it hands truth values
// and error codes both out as the numbers 0 and 1 (an #N/A would come through as 1), and a
// date-styled number as its date without the time of day. The workbook stream's cell records
// are read here for the truth values (none for an error) and the stored numbers.
using Cell = std::pair<unsigned, unsigned>;
// Both maps use zero-based positions, the same numbering read_xls passes to the library. In flags
// a key has three states: true, false, or an empty optional for an error cell. A position absent
// from both maps simply leaves the library's own value in force.
struct CellNotes {
    std::map<Cell, std::optional<bool>> flags;
    std::map<Cell, double> numbers;
};

// Unpacks a number squeezed into 32 bits. Bit 1 says the upper 30 bits are a signed integer,
// otherwise they are the top bits of a double whose other bits are zero; bit 0 says to divide by
// 100. For example 49383 has both bits set: 49383 >> 2 is 12345, and the result is 123.45.
double rk_number(std::uint32_t rk) {
    double x;
    if (rk & 2) {
        // The cast to signed comes before the shift so that the sign is kept: 0xFFFFFFFE becomes
        // -2 and then -1.
        x = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&x, &bits, sizeof x);
    }
    return rk & 1 ? x / 100 : x;
}

// Returns a copy of the workbook's record stream, or an empty string when the data isn't a
// compound document, holds no such stream or can't be read. read_xls treats an empty result as an
// unreadable file.
std::string workbook_stream(std::string_view data) {
    std::string out;
    // FALSE leaves the buffer with the caller, so libgsf only borrows the upload's bytes while
    // these objects live.
    GsfInput* mem = gsf_input_memory_new(reinterpret_cast<const guint8*>(data.data()),
                                         gsf_off_t(data.size()), FALSE);
    if (!mem)
        return out;
    GError* err = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(mem, &err);
    if (err)
        g_error_free(err);
    if (ole) {
        // Excel 97 and later name the stream "Workbook"; the older BIFF5 files name it "Book".
        GsfInput* wb = gsf_infile_child_by_name(ole, "Workbook");
        if (!wb)
            wb = gsf_infile_child_by_name(ole, "Book");
        if (wb) {
            const gsf_off_t size = gsf_input_size(wb);
            // A stream can't be longer than the file that holds it, so a larger claimed size is
            // dropped before anything of that size is set aside.
            if (size > 0 && std::uint64_t(size) <= data.size()) {
                // With no buffer given, the returned bytes belong to the input object, so they
                // must be copied into out before wb is released.
                const guint8* bytes = gsf_input_read(wb, size_t(size), nullptr);
                if (bytes)
                    out.assign(reinterpret_cast<const char*>(bytes), size_t(size));
            }
            g_object_unref(wb);
        }
        g_object_unref(ole);
    }
    g_object_unref(mem);
    return out;
}

// Whether every sheet of the workbook stream declares a size an old Excel sheet can have. The
// library sets aside a cell for every declared row and column when it opens the file, so a few
// bytes declaring a million rows are refused before it does.
bool sizes_fit(std::string_view wb) {
    auto u16at = [&](std::size_t at) {
        return unsigned(static_cast<unsigned char>(wb[at]) | static_cast<unsigned char>(wb[at + 1])
                                                                 << 8);
    };
    // A sheet declares its size once, in a record of its version's length: the library sets
    // aside the cells again for a second one and frees the first set twice.
    int declared = 0;
    // The stream is a chain of records: a two-byte type, a two-byte length, then that many bytes
    // of body, all little-endian. A record running past the end stops the walk without refusing
    // the file, so the verdict rests on the whole records before it.
    for (std::size_t at = 0; at + 4 <= wb.size();) {
        const unsigned type = u16at(at), len = u16at(at + 2);
        const std::size_t body = at + 4;
        if (body + len > wb.size())
            break;
        // This record begins a new part of the stream, either the workbook globals or a sheet, so
        // the count of declared sizes starts over.
        if (type == 0x0809) {
            declared = 0;
        } else if (type == 0x0200) {
            // The 14-byte form holds 32-bit row numbers and the 10-byte form 16-bit ones, which is
            // why the last row and last column sit at different offsets below. Other lengths are
            // refused.
            if (++declared > 1 || (len != 14 && len != 10))
                return false;
            // In the long form the row is put together from two halves: bytes 40 42 0F 00 give
            // 0x4240 and 0x000F, or 1,000,000, which is over the bound and refuses the file.
            const std::uint32_t last_row =
                len == 14 ? std::uint32_t(u16at(body + 4)) | std::uint32_t(u16at(body + 6)) << 16
                          : u16at(body + 2);
            const unsigned last_col = u16at(body + (len == 14 ? 10 : 6));
            if (last_row > XLS_MAX_ROWS || last_col > XLS_MAX_COLS)
                return false;
        }
        at = body + len;
    }
    return true;
}

// Whether every string of the shared-string table lies within its records (the table and the
// CONTINUE records after it): the library copies a string by the length it claims, past the end
// of what it read when the claim is false. A string's characters may go on in the next record,
// which starts with their flags byte again; its runs and phonetic text may go on as they are.
bool strings_fit(std::string_view wb) {
    auto u16at = [&](std::size_t at) {
        return unsigned(static_cast<unsigned char>(wb[at]) | static_cast<unsigned char>(wb[at + 1])
                                                                 << 8);
    };
    // The table's record comes first, followed by its continuations in stream order. These are
    // views into wb, so nothing is copied.
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at + 4 <= wb.size();) {
        const unsigned type = u16at(at), len = u16at(at + 2);
        const std::size_t body = at + 4;
        if (body + len > wb.size())
            break;
        if (type == 0x00FC)
            parts.assign(1, wb.substr(body, len));
        else if (type == 0x003C && !parts.empty())
            parts.push_back(wb.substr(body, len));
        else if (!parts.empty())
            break; // the first table is the one the library reads
        at = body + len;
    }
    // A workbook without a shared-string table has nothing to check.
    if (parts.empty())
        return true;
    // The cursor shared by the helpers below: the record being read and the offset in it. Each
    // helper moves it, so the calls must follow the order of the data.
    std::size_t part = 0, pos = 0;
    auto next_part = [&] {
        if (part + 1 >= parts.size())
            return false;
        ++part;
        pos = 0;
        return true;
    };
    // Moves over n bytes, crossing into later records as needed, and fails when the table runs out
    // first. It takes no notice of a flags byte at the start of a record, so it suits counts, runs
    // and phonetic data but not a string's characters.
    auto take = [&](std::size_t n, std::string* out) {
        while (n > 0) {
            if (pos == parts[part].size() && !next_part())
                return false;
            const std::size_t k = std::min(n, parts[part].size() - pos);
            if (out)
                out->append(parts[part].substr(pos, k));
            pos += k;
            n -= k;
        }
        return true;
    };
    // Reads n little-endian bytes by starting from the last: 34 12 gives 0x12, then 0x1234.
    auto number = [&](std::size_t n) -> std::optional<std::uint32_t> {
        std::string b;
        if (!take(n, &b))
            return std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t i = n; i-- > 0;)
            v = v << 8 | static_cast<unsigned char>(b[i]);
        return v;
    };
    // The first count is the number of uses of strings in the workbook, which isn't needed; only
    // the second, the number of distinct strings, drives the loop.
    if (!number(4))
        return false;
    const auto unique = number(4);
    if (!unique)
        return false;
    // A hugely overstated count can't keep this running for long, since each string uses up at
    // least three bytes and the first one that finds none left returns false.
    for (std::uint32_t i = 0; i < *unique; ++i) {
        const auto cch = number(2), flags = number(1);
        if (!cch || !flags)
            return false;
        std::uint32_t runs = 0, ext = 0;
        // The two optional sizes stand before the characters, the run count first, while the data
        // they describe follows the characters in the same order. Reading them out of turn would
        // throw off the position of all later strings.
        if (*flags & 0x08) {
            const auto n = number(2);
            if (!n)
                return false;
            runs = *n;
        }
        if (*flags & 0x04) {
            const auto n = number(4);
            if (!n)
                return false;
            ext = *n;
        }
        bool wide = *flags & 0x01;
        for (std::uint32_t left = *cch; left > 0;) {
            // At a record's end the characters go on in the next one, whose first byte may change
            // their width: a string can begin with one byte per character and continue with two.
            // The width is read again and pos starts at 1 to step over that byte.
            if (pos == parts[part].size()) {
                if (!next_part() || parts[part].empty())
                    return false;
                wide = parts[part][0] & 0x01;
                pos = 1;
            }
            // Only whole characters count as fitting. With 7 bytes left and two-byte characters, 3
            // fit; the odd byte that remains then gives a fit of 0, and the table is refused
            // because a character can't be split between records.
            const std::size_t fit = (parts[part].size() - pos) / (wide ? 2 : 1);
            if (fit == 0)
                return false;
            const std::size_t k = std::min<std::size_t>(left, fit);
            pos += k * (wide ? 2 : 1);
            left -= std::uint32_t(k);
        }
        // A formatting run takes 4 bytes and the phonetic size is already in bytes, so 3 runs and
        // a phonetic size of 10 skip 22 bytes in all.
        if (!take(std::size_t(runs) * 4, nullptr) || !take(ext, nullptr))
            return false;
    }
    return true;
}

// Works in two walks: the first goes through the workbook globals to find where the first sheet
// begins, the second reads that sheet's cell records. When no sheet is found the maps come back
// empty, and read_xls uses the library's values alone.
CellNotes cell_notes(std::string_view wb) {
    CellNotes cells;
    auto u16at = [&](std::size_t at) {
        return unsigned(static_cast<unsigned char>(wb[at]) | static_cast<unsigned char>(wb[at + 1])
                                                                 << 8);
    };
    auto u32at = [&](std::size_t at) {
        return std::uint32_t(u16at(at)) | std::uint32_t(u16at(at + 2)) << 16;
    };
    // The first sheet's offset is in the first sheet record of the workbook globals.
    std::size_t sheet = 0;
    for (std::size_t at = 0; at + 4 <= wb.size();) {
        const unsigned type = u16at(at), len = u16at(at + 2);
        if (at + 4 + len > wb.size())
            return cells;
        // The offset counts from the start of the stream. Stopping at the first sheet record
        // matches read_xls, which selects worksheet 0, so the notes and the library's cells share
        // positions.
        if (type == 0x0085 && len >= 4) {
            sheet = std::size_t(static_cast<unsigned char>(wb[at + 4])) |
                    std::size_t(static_cast<unsigned char>(wb[at + 5])) << 8 |
                    std::size_t(static_cast<unsigned char>(wb[at + 6])) << 16 |
                    std::size_t(static_cast<unsigned char>(wb[at + 7])) << 24;
            break;
        }
        // This record ends the globals, and sheet records can only stand before it.
        if (type == 0x000A)
            return cells;
        at += 4 + len;
    }
    // Something embedded in the sheet, such as a chart, has its own begin and end records.
    // Counting the nesting keeps its records from being taken for cells of the sheet, which are
    // read only at depth 1.
    int depth = 0;
    // An offset of zero means that no sheet was found, since the globals themselves start there.
    for (std::size_t at = sheet; sheet && at + 4 <= wb.size();) {
        const unsigned type = u16at(at), len = u16at(at + 2);
        const std::size_t body = at + 4;
        if (body + len > wb.size())
            break;
        // The chain relies on its order: an end record lowers depth inside its own condition and
        // stops the walk only when the sheet itself closes. Cell records begin with row, column
        // and format, two bytes each, so values start at byte 6. In a truth-or-error record byte 6
        // is the value and a nonzero byte 7 marks it as an error.
        if (type == 0x0809)
            ++depth;
        else if (type == 0x000A && --depth <= 0)
            break;
        else if (depth == 1 && type == 0x0205 && len >= 8)
            cells.flags[{u16at(body), u16at(body + 2)}] =
                wb[body + 7] ? std::nullopt : std::optional<bool>(wb[body + 6] != 0);
        else if (depth == 1 && type == 0x0203 && len >= 14) {
            double x;
            std::memcpy(&x, wb.data() + body + 6, sizeof x);
            cells.numbers[{u16at(body), u16at(body + 2)}] = x;
        } else if (depth == 1 && type == 0x027E && len >= 10) {
            cells.numbers[{u16at(body), u16at(body + 2)}] = rk_number(u32at(body + 6));
        } else if (depth == 1 && type == 0x00BD && len >= 6) {
            // One record holds a run of neighbouring numbers in a row: row and first column, then
            // 6 bytes per cell (format and packed number), then the last column.
            const unsigned row = u16at(body), first = u16at(body + 2);
            // The extra 2 in the bound keeps the closing column number from being read as part of
            // a cell. For three cells len is 24: k = 2 needs exactly 24 and is read, k = 3 would
            // need 30 and ends the loop.
            for (unsigned k = 0; 4 + k * 6 + 6 + 2 <= len; ++k)
                cells.numbers[{row, first + k}] = rk_number(u32at(body + 4 + k * 6 + 2));
        } else if (depth == 1 && type == 0x0006 && len >= 14 && u16at(body + 12) == 0xFFFF) {
            // A formula's result fills bytes 6 to 13, and 0xFFFF in the last two says it isn't a
            // number. Byte 6 then gives the kind, 1 for a truth value held in byte 8 and 2 for an
            // error; other kinds are left to the library.
            const auto kind = static_cast<unsigned char>(wb[body + 6]);
            if (kind == 1)
                cells.flags[{u16at(body), u16at(body + 2)}] = wb[body + 8] != 0;
            else if (kind == 2)
                cells.flags[{u16at(body), u16at(body + 2)}] = std::nullopt;
        }
        at = body + len;
    }
    return cells;
}

// Text of nothing but whitespace counts as blank, but a zero doesn't. An error cell arrives from
// the library as a number, so it doesn't count as blank here either; read_xls drops such a row
// later if nothing else is in it.
bool blank_cell(const FreeXL_CellValue& v) {
    if (v.type == FREEXL_CELL_NULL)
        return true;
    if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
        return !v.value.text_value || detail::strip_utf8(v.value.text_value).empty();
    return false;
}

std::string xls_text(const FreeXL_CellValue& v) {
    switch (v.type) {
    case FREEXL_CELL_INT:
        return cell_text(Value(std::int64_t(v.value.int_value)));
    case FREEXL_CELL_DOUBLE:
        return cell_text(Value(v.value.double_value));
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        return v.value.text_value ? cell_text(Value(std::string(v.value.text_value))) : "";
    case FREEXL_CELL_DATETIME: {
        std::string s = v.value.text_value ? v.value.text_value : "";
        // Midnight is the date alone, as a typed date-time at midnight is shown.
        if (s.size() == 19 && s.compare(10, 9, " 00:00:00") == 0)
            s.resize(10);
        return s;
    }
    // The library hands dates and times over as finished text, which is passed on as it is.
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_TIME:
        return v.value.text_value ? v.value.text_value : "";
    default:
        return "";
    }
}

// A date the library wrote with the time of day of its serial number, to the millisecond.
std::string with_time(const std::string& date, double serial) {
    // When the library's text doesn't read as a date, or the number isn't finite, the text is kept
    // unchanged.
    const auto d = dates::read_date(date);
    if (!d || !std::isfinite(serial))
        return date;
    // Only the fraction of the serial number is used. The day comes from the library's text, so it
    // doesn't matter which date the workbook counts from. For example 45356.75 leaves 0.75, which
    // is 64,800,000 ms or 18:00.
    const double frac = serial - std::floor(serial);
    const auto ms = std::int64_t(std::llround(frac * 86400000.0));
    if (ms == 0)
        return date;
    // Rounding can reach a full day: a fraction of 0.999999999 rounds to 86,400,000 ms. The
    // division then carries one day into the date and leaves a time of 00:00, where the hour would
    // otherwise come out as 24.
    const std::chrono::year_month_day day{*d + std::chrono::days(ms / 86400000)};
    const std::int64_t rest = ms % 86400000;
    return cell_text(DateTime{int(day.year()), int(unsigned(day.month())), int(unsigned(day.day())),
                              int(rest / 3600000), int(rest / 60000 % 60), int(rest / 1000 % 60),
                              int(rest % 1000 * 1000)});
}

} // namespace

Rows read_xls(std::string_view data, const Limits& lim) {
    // The library is handed only a workbook whose stream the compound document gives, whose
    // sheets declare sizes a sheet can have and whose shared strings lie within their records.
    const std::string stream = workbook_stream(data);
    if (stream.empty() || !sizes_fit(stream) || !strings_fit(stream))
        throw FileReadError(XLS_UNREADABLE);
    // The memory file is declared before the workbook, so it is destroyed after it and the path
    // stays valid for as long as the library has the book open.
    MemFile file(data);
    Workbook wb(file.path());
    const void* h = wb.handle();
    unsigned int nrows = 0;
    unsigned short ncols = 0;
    if (freexl_select_active_worksheet(h, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(h, &nrows, &ncols) != FREEXL_OK)
        throw FileReadError(XLS_UNREADABLE);
    // What the library took for the sheet's size, held to the same bounds.
    if (nrows > XLS_MAX_ROWS || ncols > XLS_MAX_COLS)
        throw FileReadError(XLS_UNREADABLE);
    FreeXL_CellValue v;
    // The rows holding a value, counted for the limit and then the only ones read: a blank row
    // gives nothing to keep.
    std::vector<unsigned int> filled;
    // A row is settled at its first cell with a value, so the full width is scanned only for blank
    // rows. This pass covers all columns the library reports, while the next one stops at width.
    for (unsigned int r = 0; r < nrows; ++r) {
        for (unsigned short c = 0; c < ncols; ++c) {
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                throw FileReadError(XLS_UNREADABLE);
            if (!blank_cell(v)) {
                filled.push_back(r);
                break;
            }
        }
    }
    // The header row isn't counted against the limit. The size is made signed before the
    // subtraction, so an empty sheet gives -1 and not a huge unsigned number. The check comes
    // before any row's text is built.
    lim.check(static_cast<std::int64_t>(filled.size()) - 1);
    const unsigned short width = std::min<unsigned short>(ncols, MAX_COLS);
    const CellNotes notes = cell_notes(stream);
    // Rows grow as they are kept, never by the declared count, and a row whose cells all come
    // out empty (error cells) is dropped as it is read, as the entry would drop it.
    Rows rows;
    rows.reserve(filled.size());
    for (const unsigned int r : filled) {
        Row row;
        row.reserve(width);
        for (unsigned short c = 0; c < width; ++c) {
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                throw FileReadError(XLS_UNREADABLE);
            auto flag = notes.flags.find({r, c});
            auto number = notes.numbers.find({r, c});
            // The flags are asked first because for these cells the library's value is a bare 0 or
            // 1 that can't be told from a number. An error becomes an empty cell.
            if (flag != notes.flags.end())
                row.push_back(!flag->second ? "" : *flag->second ? "TRUE" : "FALSE");
            else if (v.type == FREEXL_CELL_DATE && number != notes.numbers.end())
                row.push_back(with_time(xls_text(v), number->second));
            else
                row.push_back(xls_text(v));
        }
        if (std::any_of(row.begin(), row.end(),
                        [](const std::string& c) { return !detail::strip_utf8(c).empty(); }))
            rows.push_back(std::move(row));
    }
    return rows;
}

// ---- dBase ----

namespace {

constexpr unsigned char DBF_VERSIONS[] = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43,
                                          0x63, 0x83, 0x8B, 0x8E, 0xCB, 0xF5, 0xFB};
// Columns of these types hold only a reference to text kept in another file. Type B joins them
// outside the FoxPro versions, which read_dbf tests separately.
constexpr const char* MEMO_TYPES = "MGPW";
// A column whose type isn't listed here is left blank and named in a note to the user. For a
// listed type that parse_field has no case for, such as Q, the cell shows the decoded bytes.
constexpr const char* DBF_FIELD_TYPES = "CNFDLIMGPBYTOV@+0WQ";

// True for all versions but the three Visual FoxPro ones. The answer picks the fallback code page
// and decides whether a type B column is a double or a memo.
bool dos_version(unsigned char v) {
    return v != 0x30 && v != 0x31 && v != 0x32;
}

// Each byte passes through unsigned char because plain char may be signed, and a byte of 0x80 or
// more would then fill the upper bits with ones. The caller must make sure that at + 3 lies within
// d; u16 below works likewise with at + 1.
std::uint32_t u32(std::string_view d, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(d[at])) |
           std::uint32_t(static_cast<unsigned char>(d[at + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(d[at + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(d[at + 3])) << 24;
}

std::uint16_t u16(std::string_view d, std::size_t at) {
    return std::uint16_t(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1])
                                                                 << 8);
}

// header_len is also the offset of the first record, and record_len includes the one-byte deletion
// mark at the front of each record.
struct Head {
    unsigned char version;
    std::uint32_t records;
    std::uint16_t header_len, record_len;
};

// Gives the header only when its numbers can be used as they are by read_dbf. The least size of 65
// is the 32-byte file header, one 32-byte column description and the byte that ends the list; with
// two columns the header length would be 97.
std::optional<Head> dbf_head(std::string_view d) {
    if (d.size() < 65)
        return std::nullopt;
    const auto v = static_cast<unsigned char>(d[0]);
    if (std::find(std::begin(DBF_VERSIONS), std::end(DBF_VERSIONS), v) == std::end(DBF_VERSIONS))
        return std::nullopt;
    Head h{v, u32(d, 4), u16(d, 8), u16(d, 10)};
    // read_dbf depends on these bounds: a header no longer than the file keeps its subtraction
    // from wrapping below zero, and a record length of at least 2 (the mark and one byte of data)
    // rules out dividing by zero.
    if (h.header_len < 65 || h.header_len > d.size() || h.record_len < 2)
        return std::nullopt;
    return h;
}

// The dBase language-driver byte's code page (the iconv name), or none when the table has no
// entry for it.
const char* language_driver(unsigned char b) {
    switch (b) {
    case 0x01:
    case 0x09:
    case 0x0B:
    case 0x0D:
    case 0x0F:
    case 0x11:
    case 0x15:
    case 0x18:
    case 0x19:
    case 0x1B:
        return "CP437";
    case 0x02:
    case 0x0A:
    case 0x0E:
    case 0x10:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x1A:
    case 0x1D:
    case 0x25:
    case 0x37:
        return "CP850";
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
        return "CP1252";
    case 0x04:
        return "MACINTOSH";
    case 0x08:
    case 0x17:
    case 0x66:
        return "CP865";
    case 0x13:
    case 0x7B:
        return "CP932";
    case 0x1C:
    case 0x6C:
        return "CP863";
    case 0x1F:
    case 0x22:
    case 0x23:
    case 0x40:
    case 0x64:
    case 0x87:
        return "CP852";
    case 0x24:
        return "CP860";
    case 0x26:
    case 0x65:
        return "CP866";
    case 0x4D:
    case 0x7A:
        return "CP936";
    case 0x4E:
    case 0x79:
        return "CP949";
    case 0x4F:
    case 0x78:
        return "CP950";
    case 0x50:
    case 0x7C:
        return "CP874";
    case 0x67:
        return "CP861";
    case 0x6A:
    case 0x86:
        return "CP737";
    case 0x6B:
    case 0x88:
        return "CP857";
    case 0x7D:
        return "CP1255";
    case 0x7E:
        return "CP1256";
    case 0x96:
        return "MAC-CYRILLIC";
    case 0x97:
        return "MAC-CENTRALEUROPE";
    case 0x98:
        return "MACGREEK";
    case 0xC8:
        return "CP1250";
    case 0xC9:
        return "CP1251";
    case 0xCA:
        return "CP1254";
    case 0xCB:
        return "CP1253";
    case 0xCC:
        return "CP1257";
    // The caller then falls back on a code page chosen by the table's version.
    default:
        return nullptr;
    }
}

// Bytes of one code page as UTF-8; an undecodable byte becomes U+FFFD.
class CodePage {
public:
    // iconv_open reports a name it doesn't know by returning -1 as the descriptor, so ok() has to
    // be asked before decode is used.
    explicit CodePage(const char* name) : cd_(iconv_open("UTF-8", name)) {}
    ~CodePage() {
        if (ok())
            iconv_close(cd_);
    }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // The descriptor carries conversion state even though the method is const, so one CodePage
    // must not be used by two threads at once.
    std::string decode(std::string_view in) const {
        std::string out;
        // Puts the descriptor back in its initial state, so that nothing left over from an earlier
        // value affects this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char buf[1024];
        while (left > 0) {
            char* dst = buf;
            std::size_t room = sizeof buf;
            const std::size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, std::size_t(dst - buf));
            // E2BIG only means that buf is full; what was converted has been kept and the loop
            // goes on with an empty buffer. Other errors stop at a byte that can't be decoded,
            // including a two-byte character cut off at the end of the field. That one byte is
            // replaced and passed over, so the loop moves forward.
            if (r == std::size_t(-1) && errno != E2BIG) {
                out += "\xEF\xBF\xBD";
                ++src;
                --left;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

struct Field {
    std::string name;
    char type;
    std::size_t length;
    int decimals;
};

// Gives up on a single cell, not on the file: read_dbf catches it for each value and shows the
// field's bytes as text.
struct ParseFailed {};

std::string trim_bytes(std::string_view s, std::string_view chars) {
    const auto b = s.find_first_not_of(chars);
    if (b == std::string_view::npos)
        return "";
    const auto e = s.find_last_not_of(chars);
    return std::string(s.substr(b, e - b + 1));
}

// Python's float() of ASCII bytes, or a parse failure.
double float_of(const std::string& s) {
    const auto x = numbers::read_float(s);
    if (!x)
        throw ParseFailed{};
    return *x;
}

Value julian(std::uint32_t day, std::uint32_t msec) {
    // Day zero is how an empty date-time is stored, so it gives a blank whatever the milliseconds
    // say.
    if (!day)
        return std::monostate{};
    using namespace std::chrono;
    // Turns a Julian day number into a count of days from year 1: 2451545 gives 730120, which is
    // 2000-01-01. The upper bound below, 3652059, is 9999-12-31.
    const std::int64_t ordinal = std::int64_t(day) - 1721425; // 1 is 0001-01-01
    if (ordinal < 1 || ordinal > 3652059)
        throw ParseFailed{};
    const sys_days d = sys_days(year(1) / 1 / 1) + days(ordinal - 1);
    const std::int64_t us_total = std::int64_t(msec) * 1000;
    // Milliseconds of a day or more carry into the date: 86,400,000 gives midnight of the next
    // day. The carry can pass the end of year 9999 even when the day number itself was in range,
    // hence the second check.
    const sys_days dd = d + days(us_total / 86400000000LL);
    if (dd > sys_days(year(9999) / 12 / 31))
        throw ParseFailed{};
    const year_month_day ymd{dd};
    // What is left of the day is split from the largest unit down. For example 45,296,789 ms
    // becomes 12:34:56 and 789,000 microseconds.
    std::int64_t us = us_total % 86400000000LL;
    DateTime t{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), 0, 0, 0, 0};
    t.hour = int(us / 3600000000LL);
    us %= 3600000000LL;
    t.minute = int(us / 60000000LL);
    us %= 60000000LL;
    t.second = int(us / 1000000LL);
    t.microsecond = int(us % 1000000LL);
    return t;
}

// A field's typed value; ParseFailed when its bytes don't read as its type.
Value parse_field(const Field& f, std::string_view raw, const CodePage& cp, bool foxpro) {
    switch (f.type) {
    case 'C':
    case 'V': {
        // Only the padding at the end comes off, so leading spaces stay in the text.
        std::string_view s = raw;
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
            s.remove_suffix(1);
        return cp.decode(s);
    }
    case 'N':
    case 'F': {
        // A number too wide for its column is stored as a row of asterisks, which leaves nothing
        // after the trim and so reads as blank.
        std::string s = trim_bytes(trim_bytes(raw, " \t\n\r\v\f"), "*");
        if (f.type == 'F')
            return s.empty() ? Value(std::monostate{}) : Value(float_of(s));
        // A whole number is tried first and kept as an integer, since large ones would lose digits
        // as a double.
        if (auto i = detail::whole(s))
            return *i;
        if (trim_bytes(s, " \t\n\r\v\f").empty())
            return std::monostate{};
        // Accepts a decimal comma, so that "12,5" reads as 12.5. This applies to type N only, as F
        // has returned above.
        std::replace(s.begin(), s.end(), ',', '.');
        return float_of(s);
    }
    case 'D': {
        if (raw.size() >= 8) {
            const auto y = detail::whole(raw.substr(0, 4)), m = detail::whole(raw.substr(4, 2)),
                       d = detail::whole(raw.substr(6, 2));
            if (y && m && d) {
                using namespace std::chrono;
                // The calendar check catches days a month doesn't have: 20240230 passes the simple
                // ranges but not ok(). It isn't blank either, so it ends in ParseFailed and the
                // cell shows the digits as stored.
                const year_month_day ymd{year(int(*y)), month(unsigned(*m)), day(unsigned(*d))};
                if (*y >= 1 && *y <= 9999 && *m >= 1 && *m <= 12 && *d >= 1 && *d <= 31 && ymd.ok())
                    return Date{int(*y), int(*m), int(*d)};
            }
        }
        // An empty date may be stored as spaces, zeros or NUL bytes. The length of 3 is given
        // because a plain C string would end before the NUL and leave it out of the set.
        if (trim_bytes(raw, std::string_view(" 0\0", 3)).empty())
            return std::monostate{};
        throw ParseFailed{};
    }
    case 'L':
        if (raw.size() == 1) {
            // strchr also finds the NUL that ends its string, so without the second test a zero
            // byte would read as true.
            if (std::strchr("TtYy", raw[0]) && raw[0])
                return true;
            if (std::strchr("FfNn", raw[0]) && raw[0])
                return false;
            if (raw[0] == '?' || raw[0] == ' ')
                return std::monostate{};
        }
        throw ParseFailed{};
    case 'I':
    case '+':
        if (raw.size() != 4)
            throw ParseFailed{};
        return std::int64_t(std::int32_t(u32(raw, 0)));
    case 'O':
    case 'B': {
        if (raw.size() != 8 || (f.type == 'B' && !foxpro))
            throw ParseFailed{};
        const std::uint64_t bits = std::uint64_t(u32(raw, 0)) | std::uint64_t(u32(raw, 4)) << 32;
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    case 'Y': {
        if (raw.size() != 8)
            throw ParseFailed{};
        // Currency is a signed 64-bit count of ten-thousandths. Writing it as decimal text with an
        // exponent keeps it exact: 1234500 becomes 1234500E-4, or 123.45, without passing through
        // a double.
        const std::int64_t v =
            std::int64_t(std::uint64_t(u32(raw, 0)) | std::uint64_t(u32(raw, 4)) << 32);
        return Decimal{std::to_string(v) + "E-4"};
    }
    case 'T':
    case '@':
        if (raw.size() != 8)
            throw ParseFailed{};
        // The first four bytes are the day number and the next four the milliseconds since
        // midnight.
        return julian(u32(raw, 0), u32(raw, 4));
    default:
        throw ParseFailed{};
    }
}

std::string dbf_fault(const char* kind) {
    return fill("The dBase (.dbf) file's column list couldn't be read (%s). %s", {kind, CSV_HELP});
}

} // namespace

// Judges by the header alone, so read_dbf may still refuse the file over its columns.
bool looks_like_dbf(std::string_view data) {
    return dbf_head(data).has_value();
}

// The first row returned holds the column names and the rest hold the records that weren't
// deleted. What had to be left out is told to the user through notes, which is added to and not
// cleared.
Rows read_dbf(std::string_view data, const Limits& lim, std::vector<std::string>& notes) {
    const auto head = dbf_head(data);
    if (!head)
        throw FileReadError(
            fill("This file isn't a dBase (.dbf) table Tallyworth recognizes. %s", {CSV_HELP}));
    const auto driver = static_cast<unsigned char>(data[29]);
    const char* fallback = dos_version(head->version) ? "CP437" : "CP1252";
    const char* chosen = driver ? language_driver(driver) : nullptr;
    auto cp = std::make_unique<CodePage>(chosen ? chosen : fallback);
    // The installed iconv may not know the chosen code page; the version's usual one is then tried
    // before the file is refused.
    if (!cp->ok())
        cp = std::make_unique<CodePage>(fallback);
    if (!cp->ok())
        throw FileReadError(dbf_fault("code page"));
    std::vector<Field> fields;
    std::size_t pos = 32;
    // Column descriptions are 32 bytes each and start at offset 32. The list ends at its closing
    // byte or where the header has no room for another whole description.
    while (pos + 32 <= head->header_len) {
        if (pos >= data.size() || data[pos] == '\x0D' || data[pos] == '\x0A')
            break;
        if (pos + 32 > data.size())
            throw FileReadError(dbf_fault("struct.error"));
        const std::string_view d = data.substr(pos, 32);
        pos += 32;
        Field f;
        // A name that fills all 11 bytes has no NUL after it; find then returns npos and the
        // minimum brings it back to 11.
        const std::string_view name =
            d.substr(0, std::min<std::size_t>(d.substr(0, 11).find('\0'), 11));
        f.name = detail::strip_utf8(cp->decode(name));
        f.type = d[11];
        f.length = static_cast<unsigned char>(d[16]);
        f.decimals = static_cast<unsigned char>(d[17]);
        if (f.type == 'C') {
            // Text columns can be longer than one byte can say, so the decimals byte serves as the
            // high part of the length: 44 and 1 give 300.
            f.length += 256 * std::size_t(f.decimals);
            f.decimals = 0;
        }
        fields.push_back(std::move(f));
        if (fields.size() > MAX_COLS)
            throw FileReadError(
                fill("The dBase file has more than %d columns.", {std::to_string(MAX_COLS)}));
    }
    // The count starts at 1 for the deletion mark, so columns of 20 and 8 bytes need 29. Refusing
    // a larger need than the record length keeps the field slices below within their record, while
    // spare bytes at a record's end are allowed.
    std::size_t need = 1;
    for (const auto& f : fields)
        need += f.length;
    if (fields.empty() || need > head->record_len)
        throw FileReadError(fill("The dBase (.dbf) file's column list doesn't fit its records; the "
                                 "file may be damaged. Copy it again from the old program's "
                                 "folder. %s",
                                 {CSV_HELP}));
    const bool foxpro = !dos_version(head->version);
    std::vector<std::string> memo, unread;
    Row header;
    std::vector<char> skip(fields.size(), 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        // A type '0' column appears neither in the header nor in the rows, so both must pass over
        // it for the cells to stay under their names.
        if (f.type == '0')
            continue;
        header.push_back(f.name);
        // The type is tested for zero first because strchr would match a zero byte with the end of
        // the list.
        if ((f.type && std::strchr(MEMO_TYPES, f.type)) || (f.type == 'B' && !foxpro)) {
            memo.push_back(f.name);
            skip[i] = 1;
        } else if (!f.type || !std::strchr(DBF_FIELD_TYPES, f.type)) {
            unread.push_back(f.name);
            skip[i] = 1;
        }
    }
    const std::size_t available = (data.size() - head->header_len) / head->record_len;
    // The header's count is used only when the file can hold that many records. If it says 500 and
    // there is room for 320, 320 are read; a count of zero also means reading as many whole
    // records as the file holds.
    const std::size_t count =
        head->records > 0 && head->records <= available ? head->records : available;
    Rows rows;
    rows.push_back(std::move(header));
    std::int64_t deleted = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = head->header_len + i * head->record_len;
        // The byte 0x1A marks the end of the data, so what follows it isn't read even if the count
        // says there is more.
        if (at + head->record_len > data.size() || data[at] == '\x1A')
            break;
        if (data[at] == '*') {
            ++deleted;
            continue;
        }
        // A record that starts with neither a space nor an asterisk is passed over and isn't
        // counted as deleted.
        if (data[at] != ' ')
            continue;
        Row row;
        std::size_t off = at + 1;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const Field& f = fields[k];
            const std::string_view raw = data.substr(off, f.length);
            // The offset moves on before the column is judged, since columns that are hidden or
            // left blank still take up their bytes in the record.
            off += f.length;
            if (f.type == '0')
                continue;
            if (skip[k]) {
                // The empty cell keeps the columns after it lined up with the header.
                row.emplace_back();
                continue;
            }
            try {
                row.push_back(cell_text(parse_field(f, raw, *cp, foxpro)));
            } catch (const ParseFailed&) {
                row.push_back(trim_bytes(cp->decode(raw), std::string_view(" \0", 2)));
            }
        }
        rows.push_back(std::move(row));
        // Checked as each record is kept, so an oversized table is stopped at the limit and not
        // after it has been read in full. The header row isn't counted.
        lim.check(std::int64_t(rows.size()) - 1);
    }
    if (!memo.empty())
        notes.push_back(fill("The columns %s are memo (long text) columns. Their text is kept in a "
                             "separate .DBT or .FPT file that isn't uploaded, so they are left "
                             "blank. Pay amounts and dates are never memo columns.",
                             {text::join(memo, ", ")}));
    if (!unread.empty())
        notes.push_back(fill("The columns %s hold a kind of dBase value Tallyworth doesn't read, "
                             "so they are left blank.",
                             {text::join(unread, ", ")}));
    if (deleted > 0)
        notes.push_back(fill(
            "%d record%s marked as deleted in the old program %s left out.",
            {std::to_string(deleted), deleted == 1 ? "" : "s", deleted == 1 ? "was" : "were"}));
    return rows;
}

} // namespace tw::fileread
