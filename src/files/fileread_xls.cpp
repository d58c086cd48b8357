// The reader of old Excel workbooks (Excel 97-2003 .xls, through libfreexl), with the checks
// that keep a crafted file away from the library.
#include <freexl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "core/log.hpp"
#include "files/fileread.hpp"
#include "files/fileread_bytes.hpp"
#include "files/fileread_internal.hpp"

namespace tw::fileread {

using detail::le16;
using detail::le32;

namespace {

constexpr unsigned int XLS_MAX_ROWS = 65536;
constexpr unsigned short XLS_MAX_COLS = 256;

// What the container library complains of while one read runs (a damaged compound document
// makes it warn), kept for one log line instead of reaching the program's standard error.
struct LibraryMessages {
    std::string first;
    int count = 0;
};
thread_local LibraryMessages* collecting = nullptr;

void library_message(const gchar* domain, GLogLevelFlags level, const gchar* message,
                     gpointer data) {
    // Another thread's messages, and any outside a read, go where GLib sends them by default.
    if (!collecting) {
        g_log_default_handler(domain, level, message, data);
        return;
    }
    if (level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO))
        return;
    if (collecting->count++ == 0)
        collecting->first = std::string(domain ? domain : "glib") + ": " + (message ? message : "");
}

// Gathers the GLib messages of this thread's read until it ends, then logs them as one line;
// the messages of every other moment go on as GLib would send them.
class CollectMessages {
public:
    CollectMessages() {
        static std::once_flag once;
        std::call_once(once, [] { g_log_set_default_handler(library_message, nullptr); });
        collecting = &messages_;
    }
    ~CollectMessages() {
        collecting = nullptr;
        if (messages_.count == 1)
            log_line("Reading an old Excel file: " + messages_.first);
        else if (messages_.count > 1)
            log_line("Reading an old Excel file: " + messages_.first + " (and " +
                     std::to_string(messages_.count - 1) + " more messages)");
    }
    CollectMessages(const CollectMessages&) = delete;
    CollectMessages& operator=(const CollectMessages&) = delete;

private:
    LibraryMessages messages_;
};

// The upload as a file only this process can open, held in memory: the library reads by path,
// and nothing of the upload may reach the disk.
class MemFile {
public:
    explicit MemFile(std::string_view data) {
        fd_ = memfd_create("upload", MFD_CLOEXEC);
        if (fd_ < 0)
            throw FileReadError(XLS_UNREADABLE);
        std::size_t done = 0;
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
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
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
// are read here for the truth values (none for an error), the stored numbers and the cells of
// the shared-string table, whose texts are read here too.
using Cell = std::pair<unsigned, unsigned>;

// Values noted by cell, held flat (a few bytes each, never a tree node a cell, as a sheet of a
// million numbers would cost): noted in any order, sorted once before the first look-up, the
// last note of a cell kept.
template <class V> class ByCell {
public:
    using Item = std::pair<Cell, V>;
    using const_iterator = typename std::vector<Item>::const_iterator;
    V& operator[](const Cell& at) {
        sorted_ = false;
        items_.emplace_back(at, V{});
        return items_.back().second;
    }
    const_iterator find(const Cell& at) const {
        sort();
        const auto it = std::lower_bound(items_.begin(), items_.end(), at,
                                         [](const Item& i, const Cell& c) { return i.first < c; });
        return it != items_.end() && it->first == at ? it : items_.end();
    }
    const_iterator end() const {
        sort();
        return items_.end();
    }

private:
    void sort() const {
        if (sorted_)
            return;
        std::stable_sort(items_.begin(), items_.end(),
                         [](const Item& a, const Item& b) { return a.first < b.first; });
        // Of a cell noted twice, the later note stands.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i + 1 < items_.size() && items_[i + 1].first == items_[i].first)
                continue;
            items_[kept++] = std::move(items_[i]);
        }
        items_.resize(kept);
        sorted_ = true;
    }
    mutable std::vector<Item> items_;
    mutable bool sorted_ = true;
};

struct CellNotes {
    ByCell<std::optional<bool>> flags;
    ByCell<double> numbers;
    ByCell<std::uint32_t> strings; // the shared string's position
    double epoch_shift = 0;        // days from the 1904 date system's zero to 1899-12-30
    // The rows any cell record of the first sheet is in, when the sheet was found: the library
    // keeps a cell only from such a record, so no other row can hold a value.
    std::optional<std::set<unsigned>> rows;
};

// Record ids of the workbook stream.
constexpr unsigned BOF = 0x0809, END_OF_FILE = 0x000A, DIMENSIONS = 0x0200, SST = 0x00FC,
                   CONTINUE = 0x003C, LABELSST = 0x00FD, LABEL = 0x0204, RSTRING = 0x00D6,
                   FORMAT = 0x041E;
// What the shared-string table and its cells are renamed to before the library reads the
// stream: an id no record has, which it passes over as it passes over every record it doesn't
// know.
constexpr unsigned HIDDEN = 0x7FFF;

double rk_number(std::uint32_t rk) {
    double x;
    if (rk & 2) {
        x = double(std::int32_t(rk) >> 2);
    } else {
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&x, &bits, sizeof x);
    }
    return rk & 1 ? x / 100 : x;
}

// The compound document's workbook stream and its name ("Workbook", or "Book" for Excel 5).
struct Stream {
    std::string name, bytes;
};

Stream workbook_stream(std::string_view data) {
    Stream out;
    GsfInput* mem = gsf_input_memory_new(reinterpret_cast<const guint8*>(data.data()),
                                         gsf_off_t(data.size()), FALSE);
    if (!mem)
        return out;
    GError* err = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(mem, &err);
    if (err)
        g_error_free(err);
    if (ole) {
        out.name = "Workbook";
        GsfInput* wb = gsf_infile_child_by_name(ole, "Workbook");
        if (!wb) {
            out.name = "Book";
            wb = gsf_infile_child_by_name(ole, "Book");
        }
        if (wb) {
            const gsf_off_t size = gsf_input_size(wb);
            if (size > 0 && std::uint64_t(size) <= data.size()) {
                const guint8* bytes = gsf_input_read(wb, size_t(size), nullptr);
                if (bytes)
                    out.bytes.assign(reinterpret_cast<const char*>(bytes), size_t(size));
            }
            g_object_unref(wb);
        }
        g_object_unref(ole);
    }
    g_object_unref(mem);
    return out;
}

// A compound document holding only the workbook stream, for the library to open.
std::string container(const Stream& wb) {
    GsfOutput* mem = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(mem);
    std::string out;
    if (ole) {
        GsfOutput* child = gsf_outfile_new_child(ole, wb.name.c_str(), FALSE);
        bool written = false;
        if (child) {
            written = gsf_output_write(child, wb.bytes.size(),
                                       reinterpret_cast<const guint8*>(wb.bytes.data()));
            written = gsf_output_close(child) && written;
            g_object_unref(child);
        }
        written = gsf_output_close(GSF_OUTPUT(ole)) && written;
        g_object_unref(ole);
        const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
        if (written && bytes)
            out.assign(reinterpret_cast<const char*>(bytes), std::size_t(gsf_output_size(mem)));
    }
    g_object_unref(mem);
    return out;
}

// Whether every sheet of the workbook stream declares a size an old Excel sheet can have. The
// library sets aside a cell for every declared row and column when it opens the file, so a few
// bytes declaring a million rows are refused before it does.
bool sizes_fit(std::string_view wb) {
    // A sheet declares its size once, in a record of its version's length: the library sets
    // aside the cells again for a second one and frees the first set twice.
    int declared = 0;
    for (std::size_t at = 0; at + 4 <= wb.size();) {
        const unsigned type = le16(wb, at), len = le16(wb, at + 2);
        const std::size_t body = at + 4;
        if (body + len > wb.size())
            break;
        if (type == BOF) {
            declared = 0;
        } else if (type == DIMENSIONS) {
            if (++declared > 1 || (len != 14 && len != 10))
                return false;
            const std::uint32_t last_row = len == 14 ? le32(wb, body + 4) : le16(wb, body + 2);
            const unsigned last_col = le16(wb, body + (len == 14 ? 10 : 6));
            if (last_row > XLS_MAX_ROWS || last_col > XLS_MAX_COLS)
                return false;
        }
        at = body + len;
    }
    return true;
}

// Whether every text the library reads out of a record itself (a text cell's, a number format's)
// lies within that record. The library copies as many characters as a text declares, and a
// record of a few bytes declaring 65,280 two-byte characters would have it read far past it.
bool texts_fit(std::string_view wb) {
    bool biff8 = true;
    for (std::size_t at = 0; at + 4 <= wb.size();) {
        const unsigned type = le16(wb, at), len = le16(wb, at + 2);
        const std::size_t body = at + 4;
        if (body + len > wb.size())
            break;
        // Where the text starts (its length first) in the record's kinds that hold one.
        std::size_t text = 0;
        if (type == BOF && len >= 2)
            biff8 = le16(wb, body) == 0x0600;
        else if (type == LABEL || type == RSTRING)
            text = 6;
        else if (type == FORMAT)
            text = 2;
        if (text) {
            // BIFF8: a 16-bit count of characters, a flags byte (two-byte characters, a count
            // of formatting runs, extra bytes), then the characters. BIFF5 has one byte of
            // count in a number format, two in a cell, and one-byte characters.
            const bool byte_count = !biff8 && type == FORMAT;
            std::size_t need = text + (byte_count ? 1 : 2);
            if (need > len)
                return false;
            const std::size_t chars =
                byte_count ? std::uint8_t(wb[body + text]) : le16(wb, body + text);
            std::size_t width = 1;
            if (biff8) {
                if (need + 1 > len)
                    return false;
                const auto flags = std::uint8_t(wb[body + need]);
                need += 1 + (flags & 0x08 ? 2 : 0) + (flags & 0x04 ? 4 : 0);
                width = flags & 0x01 ? 2 : 1;
            }
            if (need + chars * width > len)
                return false;
        }
        at = body + len;
    }
    return true;
}

// The texts of the shared-string table (the table and the CONTINUE records after it), or none
// when a string doesn't lie within its records. A string's characters may go on in the next
// record, which starts with their flags byte again; its runs and phonetic text may go on as
// they are. An empty string is a text like any other: a cell holding one reads as empty.
std::optional<std::vector<std::string>> shared_strings(std::string_view wb) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at + 4 <= wb.size();) {
        const unsigned type = le16(wb, at), len = le16(wb, at + 2);
        const std::size_t body = at + 4;
        if (body + len > wb.size())
            break;
        if (type == SST)
            parts.assign(1, wb.substr(body, len));
        else if (type == CONTINUE && !parts.empty())
            parts.push_back(wb.substr(body, len));
        else if (!parts.empty())
            break; // the first table is the one read
        at = body + len;
    }
    std::vector<std::string> out;
    if (parts.empty())
        return out;
    std::size_t part = 0, pos = 0;
    auto next_part = [&] {
        if (part + 1 >= parts.size())
            return false;
        ++part;
        pos = 0;
        return true;
    };
    auto take = [&](std::size_t n, std::string* bytes) {
        while (n > 0) {
            if (pos == parts[part].size() && !next_part())
                return false;
            const std::size_t k = std::min(n, parts[part].size() - pos);
            if (bytes)
                bytes->append(parts[part].substr(pos, k));
            pos += k;
            n -= k;
        }
        return true;
    };
    auto number = [&](std::size_t n) -> std::optional<std::uint32_t> {
        std::string b;
        if (!take(n, &b))
            return std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t i = n; i-- > 0;)
            v = v << 8 | static_cast<unsigned char>(b[i]);
        return v;
    };
    if (!number(4))
        return std::nullopt;
    const auto unique = number(4);
    if (!unique)
        return std::nullopt;
    for (std::uint32_t i = 0; i < *unique; ++i) {
        const auto cch = number(2), flags = number(1);
        if (!cch || !flags)
            return std::nullopt;
        std::uint32_t runs = 0, ext = 0;
        if (*flags & 0x08) {
            const auto n = number(2);
            if (!n)
                return std::nullopt;
            runs = *n;
        }
        if (*flags & 0x04) {
            const auto n = number(4);
            if (!n)
                return std::nullopt;
            ext = *n;
        }
        bool wide = *flags & 0x01;
        std::u16string units;
        for (std::uint32_t left = *cch; left > 0;) {
            if (pos == parts[part].size()) {
                if (!next_part() || parts[part].empty())
                    return std::nullopt;
                wide = parts[part][0] & 0x01;
                pos = 1;
            }
            const std::string_view here = parts[part];
            const std::size_t fit = (here.size() - pos) / (wide ? 2 : 1);
            if (fit == 0)
                return std::nullopt;
            const std::size_t k = std::min<std::size_t>(left, fit);
            for (std::size_t j = 0; j < k; ++j)
                units += wide ? char16_t(le16(here, pos + 2 * j))
                              : char16_t(static_cast<unsigned char>(here[pos + j]));
            pos += k * (wide ? 2 : 1);
            left -= std::uint32_t(k);
        }
        if (!take(std::size_t(runs) * 4, nullptr) || !take(ext, nullptr))
            return std::nullopt;
        std::string text;
        for (std::size_t j = 0; j < units.size(); ++j) {
            char32_t c = units[j];
            if (c >= 0xD800 && c <= 0xDBFF && j + 1 < units.size() && units[j + 1] >= 0xDC00 &&
                units[j + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++j] - 0xDC00);
            else if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            detail::append_utf8(text, c);
        }
        out.push_back(std::move(text));
    }
    return out;
}

// The stream with its shared-string table and the cells pointing into it renamed HIDDEN, the
// lengths kept: the library refuses a whole sheet over one empty string in the table, and those
// cells are read from shared_strings instead.
std::string hide_strings(std::string wb) {
    bool in_table = false;
    for (std::size_t at = 0; at + 4 <= wb.size();) {
        const unsigned type = le16(wb, at), len = le16(wb, at + 2);
        if (at + 4 + len > wb.size())
            break;
        const bool hide = type == SST || type == LABELSST || (in_table && type == CONTINUE);
        in_table = type == SST || (in_table && type == CONTINUE);
        if (hide) {
            wb[at] = char(HIDDEN & 0xFF);
            wb[at + 1] = char(HIDDEN >> 8);
        }
        at += 4 + len;
    }
    return wb;
}

CellNotes cell_notes(std::string_view wb) {
    CellNotes cells;
    // The first sheet's offset is in the first sheet record of the workbook globals, and the
    // date system in its own record there.
    std::size_t sheet = 0;
    for (std::size_t at = 0; at + 4 <= wb.size();) {
        const unsigned type = le16(wb, at), len = le16(wb, at + 2);
        if (at + 4 + len > wb.size())
            return cells;
        if (type == 0x0022 && len >= 2 && le16(wb, at + 4) == 1)
            cells.epoch_shift = 1462; // the 1904 date system counts from 1904-01-01
        if (type == 0x0085 && len >= 4 && !sheet)
            sheet = le32(wb, at + 4);
        if (type == END_OF_FILE)
            break; // the end of the workbook globals
        at += 4 + len;
    }
    int depth = 0;
    std::set<unsigned> rows;
    for (std::size_t at = sheet; sheet && at + 4 <= wb.size();) {
        const unsigned type = le16(wb, at), len = le16(wb, at + 2);
        const std::size_t body = at + 4;
        if (body + len > wb.size())
            break;
        const Cell cell = len >= 4 ? Cell{le16(wb, body), le16(wb, body + 2)} : Cell{};
        // Every kind of record that places a cell, of every BIFF version, its row first.
        static constexpr unsigned PLACES_A_CELL[] = {
            0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0201, 0x0203, 0x0204, 0x0205,
            0x0206, 0x0406, 0x027E, 0x00BD, 0x00BE, 0x00D6, 0x00FD, 0x0021, 0x0221, 0x04BC};
        if (depth == 1 && len >= 2 &&
            std::find(std::begin(PLACES_A_CELL), std::end(PLACES_A_CELL), type) !=
                std::end(PLACES_A_CELL))
            rows.insert(le16(wb, body));
        if (type == BOF)
            ++depth;
        else if (type == END_OF_FILE && --depth <= 0)
            break;
        else if (depth == 1 && type == 0x0205 && len >= 8)
            cells.flags[cell] =
                wb[body + 7] ? std::nullopt : std::optional<bool>(wb[body + 6] != 0);
        else if (depth == 1 && type == 0x0203 && len >= 14) {
            cells.numbers[cell] = detail::le_double(wb, body + 6);
        } else if (depth == 1 && type == 0x027E && len >= 10) {
            cells.numbers[cell] = rk_number(le32(wb, body + 6));
        } else if (depth == 1 && type == 0x00BD && len >= 6) {
            for (unsigned k = 0; 4 + k * 6 + 6 + 2 <= len; ++k)
                cells.numbers[{cell.first, cell.second + k}] =
                    rk_number(le32(wb, body + 4 + k * 6 + 2));
        } else if (depth == 1 && type == 0x0006 && len >= 14 && le16(wb, body + 12) == 0xFFFF) {
            const auto kind = static_cast<unsigned char>(wb[body + 6]);
            if (kind == 1)
                cells.flags[cell] = wb[body + 8] != 0;
            else if (kind == 2)
                cells.flags[cell] = std::nullopt;
        } else if (depth == 1 && type == 0x0006 && len >= 14) {
            cells.numbers[cell] = detail::le_double(wb, body + 6); // a formula's number
        } else if (depth == 1 && type == LABELSST && len >= 10) {
            cells.strings[cell] = le32(wb, body + 6);
        }
        at = body + len;
    }
    // The sheet's records end at its end of file, or where the stream ends: the library reads
    // no cell past either. A sheet record pointing at no sheet leaves every row to be looked at.
    if (sheet && sheet + 4 <= wb.size() && le16(wb, sheet) == BOF)
        cells.rows = std::move(rows);
    return cells;
}

// The cell's text: the shared string it points to, the truth value or error the library can't
// tell, a date or time as every reader shows one, else the library's value as a CSV export
// would show it. Unreadable when it points past the shared strings.
std::string xls_text(const FreeXL_CellValue& v, const Cell& at, const CellNotes& notes,
                     const std::vector<std::string>& shared) {
    if (const auto s = notes.strings.find(at); s != notes.strings.end()) {
        if (s->second >= shared.size())
            throw detail::Unreadable("shared string past the table");
        return detail::strip_utf8(shared[s->second]);
    }
    if (const auto flag = notes.flags.find(at); flag != notes.flags.end())
        return !flag->second ? "" : *flag->second ? "TRUE" : "FALSE";
    const auto number = notes.numbers.find(at);
    switch (v.type) {
    case FREEXL_CELL_INT:
        return cell_text(Value(std::int64_t(v.value.int_value)));
    case FREEXL_CELL_DOUBLE:
        return cell_text(Value(v.value.double_value));
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        return v.value.text_value ? cell_text(Value(std::string(v.value.text_value))) : "";
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME: {
        const auto kind =
            v.type == FREEXL_CELL_TIME ? detail::SerialKind::time : detail::SerialKind::date;
        if (number != notes.numbers.end())
            if (auto t = detail::serial_text(number->second + notes.epoch_shift, kind))
                return *t;
        std::string t = v.value.text_value ? v.value.text_value : "";
        if (t.size() == 19 && t.compare(10, 9, " 00:00:00") == 0)
            t.resize(10);
        return t;
    }
    default:
        // The library leaves a formula's cell empty: its stored number is what Excel shows.
        if (number != notes.numbers.end())
            return cell_text(Value(number->second));
        return "";
    }
}

} // namespace

Grid detail::xls_grid(std::string_view data, const Limits& lim) {
    CollectMessages messages;
    // The library is handed only a workbook whose stream the compound document gives, whose
    // sheets declare sizes a sheet can have and whose texts lie within their records.
    const Stream stream = workbook_stream(data);
    if (stream.bytes.empty() || !sizes_fit(stream.bytes) || !texts_fit(stream.bytes))
        throw FileReadError(XLS_UNREADABLE);
    const auto shared = shared_strings(stream.bytes);
    if (!shared)
        throw FileReadError(XLS_UNREADABLE);
    const CellNotes notes = cell_notes(stream.bytes);
    const std::string book = container({stream.name, hide_strings(stream.bytes)});
    if (book.empty())
        throw FileReadError(XLS_UNREADABLE);
    MemFile file(book);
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
    try {
        FreeXL_CellValue v;
        auto text = [&](unsigned r, unsigned short c) {
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                throw FileReadError(XLS_UNREADABLE);
            return xls_text(v, {r, c}, notes, *shared);
        };
        // The rows holding a value (an error cell counts), counted for the limit and then the
        // only ones read: a blank row gives nothing to keep.
        auto holds_value = [&](unsigned r, unsigned short c) {
            if (const auto s = notes.strings.find({r, c}); s != notes.strings.end())
                return s->second < shared->size() &&
                       !detail::strip_utf8((*shared)[s->second]).empty();
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                throw FileReadError(XLS_UNREADABLE);
            if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                return v.value.text_value && !detail::strip_utf8(v.value.text_value).empty();
            return v.type != FREEXL_CELL_NULL || notes.numbers.find({r, c}) != notes.numbers.end();
        };
        std::vector<unsigned int> filled;
        auto look_at = [&](unsigned int r) {
            for (unsigned short c = 0; c < ncols; ++c)
                if (holds_value(r, c)) {
                    filled.push_back(r);
                    return;
                }
        };
        // Only the rows cell records are in: a sheet may declare 65,536 rows for a few filled.
        if (notes.rows) {
            for (const unsigned r : *notes.rows)
                if (r < nrows)
                    look_at(r);
        } else {
            for (unsigned int r = 0; r < nrows; ++r)
                look_at(r);
        }
        lim.check(static_cast<std::int64_t>(filled.size()) - 1);
        const unsigned short width = std::min<unsigned short>(ncols, MAX_COLS);
        // Rows grow as they are kept, never by the declared count.
        Grid rows;
        detail::Held held(MAX_READ_TEXT, "Excel");
        Row row;
        for (const unsigned int r : filled) {
            row.clear();
            for (unsigned short c = 0; c < width; ++c)
                row.push_back(text(r, c));
            if (std::any_of(row.begin(), row.end(),
                            [](const std::string& c) { return !detail::strip_utf8(c).empty(); })) {
                held.add_row(row);
                rows.push_back(row);
            }
        }
        return rows;
    } catch (const detail::Unreadable&) {
        throw FileReadError(XLS_UNREADABLE);
    }
}

Rows read_xls(std::string_view data, const Limits& lim) {
    return detail::xls_grid(data, lim).rows();
}

} // namespace tw::fileread
