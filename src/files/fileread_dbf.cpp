// The reader of dBase tables (.dbf), read here byte by byte.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "files/fileread.hpp"
#include "files/fileread_bytes.hpp"
#include "files/fileread_internal.hpp"

namespace tw::fileread {

using detail::fill;

namespace {

// Recognizes a dBase table by its fixed header and turns its records into a grid of text cells.
// The header gives the version, record count and sizes; the 32-byte column descriptions after it
// give each field's type and width, and those widths alone locate the values inside a record. Each
// value is parsed by type and falls back to its decoded raw text when it doesn't parse. Text goes
// through one iconv converter, chosen before the column names are read because they need it too.
// Columns left blank and deleted records are reported through the caller's notes.
constexpr unsigned char DBF_VERSIONS[] = {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43,
                                          0x63, 0x83, 0x8B, 0x8E, 0xCB, 0xF5, 0xFB};
constexpr const char* MEMO_TYPES = "MGPW";
constexpr const char* DBF_FIELD_TYPES = "CNFDLIMGPBYTOV@+0WQ";

// Versions 0x30 to 0x32 are the FoxPro ones. The answer picks the fallback code page and decides
// whether a 'B' field is an eight-byte double or a memo.
bool dos_version(unsigned char v) {
    return v != 0x30 && v != 0x31 && v != 0x32;
}

using detail::le16;
using detail::le32;

struct Head {
    unsigned char version;
    std::uint32_t records;
    std::uint16_t header_len, record_len;
};

// Besides recognizing the file, this sets the bounds read_dbf relies on: the header lies inside
// the data, so subtracting its length can't wrap, and the record length is never zero, so it can
// be divided by.
std::optional<Head> dbf_head(std::string_view d) {
    if (d.size() < 65)
        return std::nullopt;
    const auto v = static_cast<unsigned char>(d[0]);
    if (std::find(std::begin(DBF_VERSIONS), std::end(DBF_VERSIONS), v) == std::end(DBF_VERSIONS))
        return std::nullopt;
    Head h{v, le32(d, 4), le16(d, 8), le16(d, 10)};
    // 65 is the 32-byte header, one 32-byte column description and its one-byte terminator. A
    // record needs at least its deletion flag and one byte of data.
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
    default:
        return nullptr;
    }
}

// Bytes of one code page as UTF-8; an undecodable byte becomes U+FFFD.
class CodePage {
public:
    // iconv_open may not know the name; the object is then made all the same, and ok() must be
    // asked before decode().
    explicit CodePage(const char* name) : cd_(iconv_open("UTF-8", name)) {}
    ~CodePage() {
        if (ok())
            iconv_close(cd_);
    }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts through a fixed buffer until no input is left. Every round either consumes input or
    // skips one bad byte, so the loop ends. The converter's state is shared, so one CodePage must
    // not decode on two threads at once.
    std::string decode(std::string_view in) const {
        std::string out;
        // Puts the converter back in its initial state, so nothing left by an earlier text affects
        // this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        char buf[1024];
        while (left > 0) {
            char* dst = buf;
            std::size_t room = sizeof buf;
            const std::size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, std::size_t(dst - buf));
            // E2BIG means just that the buffer is full, and the next round carries on. Any other
            // failure, a sequence cut off at the end included, costs one byte: a lone CP932 lead
            // byte at the end of a field gives one U+FFFD.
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

// Thrown for a single value and caught in read_dbf's cell loop, so one bad value never refuses the
// file.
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

// A day number and milliseconds since midnight as a date and time; day 0 is a blank. Day 2440588
// gives ordinal 719163, which is 1970-01-01, and 48600000 ms adds 13:30:00.
Value julian(std::uint32_t day, std::uint32_t msec) {
    if (!day)
        return std::monostate{};
    using namespace std::chrono;
    const std::int64_t ordinal = std::int64_t(day) - 1721425; // 1 is 0001-01-01
    if (ordinal < 1 || ordinal > 3652059)
        throw ParseFailed{};
    const sys_days d = sys_days(year(1) / 1 / 1) + days(ordinal - 1);
    const std::int64_t us_total = std::int64_t(msec) * 1000;
    // Milliseconds of a full day or more carry into the date, so the upper limit has to be tested
    // again after the sum.
    const sys_days dd = d + days(us_total / 86400000000LL);
    if (dd > sys_days(year(9999) / 12 / 31))
        throw ParseFailed{};
    const year_month_day ymd{dd};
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
        std::string_view s = raw;
        // Trailing padding alone is cut; leading blanks belong to the text.
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
            s.remove_suffix(1);
        return cp.decode(s);
    }
    case 'N':
    case 'F': {
        // A field filled with asterisks ends up empty here and so reads as a blank.
        std::string s = trim_bytes(trim_bytes(raw, " \t\n\r\v\f"), "*");
        if (f.type == 'F')
            return s.empty() ? Value(std::monostate{}) : Value(float_of(s));
        // Tried before the float so that a whole number keeps every digit. One too large for 64
        // bits gives none here and goes on to be read as a float.
        if (auto i = detail::whole(s))
            return *i;
        if (trim_bytes(s, " \t\n\r\v\f").empty())
            return std::monostate{};
        // Accepts a decimal comma: "12,5" becomes "12.5".
        std::replace(s.begin(), s.end(), ',', '.');
        return float_of(s);
    }
    case 'D': {
        if (raw.size() >= 8) {
            const auto y = detail::whole(raw.substr(0, 4)), m = detail::whole(raw.substr(4, 2)),
                       d = detail::whole(raw.substr(6, 2));
            if (y && m && d) {
                using namespace std::chrono;
                const year_month_day ymd{year(int(*y)), month(unsigned(*m)), day(unsigned(*d))};
                if (*y >= 1 && *y <= 9999 && *m >= 1 && *m <= 12 && *d >= 1 && *d <= 31 && ymd.ok())
                    return Date{int(*y), int(*m), int(*d)};
            }
        }
        // A date of blanks, zeros or NULs, such as "00000000", is an empty one. The length is
        // given because the set itself holds a NUL, which would otherwise end it.
        if (trim_bytes(raw, std::string_view(" 0\0", 3)).empty())
            return std::monostate{};
        throw ParseFailed{};
    }
    case 'L':
        if (raw.size() == 1) {
            // strchr also matches the string's terminator, so a NUL byte has to be ruled out
            // separately.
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
        // The step through int32 keeps the sign: FF FF FF FF is -1, not 4294967295.
        return std::int64_t(std::int32_t(le32(raw, 0)));
    case 'O':
    case 'B': {
        if (raw.size() != 8 || (f.type == 'B' && !foxpro))
            throw ParseFailed{};
        return detail::le_double(raw, 0);
    }
    case 'Y': {
        if (raw.size() != 8)
            throw ParseFailed{};
        const auto v = std::int64_t(detail::le64(raw, 0));
        // The integer counts ten-thousandths; a decimal exponent keeps it exact, with no rounding
        // through a double. 12345 becomes "12345E-4", or 1.2345.
        return Decimal{std::to_string(v) + "E-4"};
    }
    case 'T':
    case '@':
        if (raw.size() != 8)
            throw ParseFailed{};
        return julian(le32(raw, 0), le32(raw, 4));
    default:
        throw ParseFailed{};
    }
}

std::string dbf_fault(const char* kind) {
    return fill("The dBase (.dbf) file's column list couldn't be read (%s). %s", {kind, CSV_HELP});
}

} // namespace

bool looks_like_dbf(std::string_view data) {
    return dbf_head(data).has_value();
}

// Throws FileReadError when the header, columns or size can't be accepted; a record cut short at
// the end is simply not read. Notes are added after the last record, so a refused file leaves
// none.
Grid read_dbf(std::string_view data, const Limits& lim, std::vector<std::string>& notes) {
    const auto head = dbf_head(data);
    if (!head)
        throw FileReadError(
            fill("This file isn't a dBase (.dbf) table Tallyworth recognizes. %s", {CSV_HELP}));
    const auto driver = static_cast<unsigned char>(data[29]);
    const char* fallback = dos_version(head->version) ? "CP437" : "CP1252";
    // A driver byte of zero or one outside the table leaves the choice to the version's fallback.
    const char* chosen = driver ? language_driver(driver) : nullptr;
    auto cp = std::make_unique<CodePage>(chosen ? chosen : fallback);
    // The table's name may be one this iconv doesn't have, so the fallback gets a try before the
    // file is refused.
    if (!cp->ok())
        cp = std::make_unique<CodePage>(fallback);
    if (!cp->ok())
        throw FileReadError(dbf_fault("code page"));
    std::vector<Field> fields;
    std::size_t pos = 32;
    while (pos + 32 <= head->header_len) {
        if (pos >= data.size() || data[pos] == '\x0D' || data[pos] == '\x0A')
            break;
        if (pos + 32 > data.size())
            throw FileReadError(dbf_fault("struct.error"));
        const std::string_view d = data.substr(pos, 32);
        pos += 32;
        Field f;
        // A name filling all 11 bytes has no NUL; find then gives npos and the minimum brings it
        // back to 11.
        const std::string_view name =
            d.substr(0, std::min<std::size_t>(d.substr(0, 11).find('\0'), 11));
        f.name = detail::strip_utf8(cp->decode(name));
        f.type = d[11];
        f.length = static_cast<unsigned char>(d[16]);
        f.decimals = static_cast<unsigned char>(d[17]);
        // Character fields use the decimals byte as the high byte of their length: 44 with
        // decimals 1 is 300 bytes wide.
        if (f.type == 'C') {
            f.length += 256 * std::size_t(f.decimals);
            f.decimals = 0;
        }
        fields.push_back(std::move(f));
        if (fields.size() > MAX_COLS)
            throw FileReadError(too_many_columns(MAX_COLS));
    }
    // Starts at 1 for the deletion flag. With the test below, this keeps every field inside its
    // record, so the cell loop needs no bounds check of its own.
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
        // Type '0' columns get no heading and no cell, yet their width still counts when the
        // fields after them are located.
        if (f.type == '0')
            continue;
        header.push_back(f.name);
        if ((f.type && std::strchr(MEMO_TYPES, f.type)) || (f.type == 'B' && !foxpro)) {
            memo.push_back(f.name);
            skip[i] = 1;
        } else if (!f.type || !std::strchr(DBF_FIELD_TYPES, f.type)) {
            unread.push_back(f.name);
            skip[i] = 1;
        }
    }
    const std::size_t available = (data.size() - head->header_len) / head->record_len;
    // The header's count is believed when it is above zero and the data can hold it. Otherwise the
    // number of complete records present is used: 1000 declared with room for 990 reads 990.
    const std::size_t count =
        head->records > 0 && head->records <= available ? head->records : available;
    // Every cell goes straight into the grid's one buffer: a table of 50,000 records of 256
    // one-letter columns is a few bytes a cell, and the rows are counted as they are read.
    Grid rows;
    {
        std::size_t shown = 0;
        for (const auto& f : fields)
            shown += f.type != '0';
        rows.reserve(count + 1, std::min<std::uint64_t>((count + 1) * shown, MAX_CELLS),
                     data.size() - head->header_len);
    }
    const std::size_t width = header.size();
    rows.push_back(header);
    std::int64_t deleted = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = head->header_len + i * head->record_len;
        // 0x1A in the flag's place marks the end of the table, even when the count promised more.
        if (at + head->record_len > data.size() || data[at] == '\x1A')
            break;
        if (data[at] == '*') {
            ++deleted;
            continue;
        }
        // A flag that is neither blank nor an asterisk drops the record without counting it as
        // deleted.
        if (data[at] != ' ')
            continue;
        lim.check(std::int64_t(rows.size()));
        // Tested before the row is added, so the grid never grows past the limit.
        if (rows.cells() + width > MAX_CELLS)
            throw FileReadError(TOO_MANY_CELLS);
        std::size_t off = at + 1;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const Field& f = fields[k];
            const std::string_view raw = data.substr(off, f.length);
            off += f.length;
            if (f.type == '0')
                continue;
            // An empty cell holds the place, so later values stay under their own headings.
            if (skip[k]) {
                rows.add("");
                continue;
            }
            try {
                // Parsing finishes before anything is added, so a failure leaves no half-made cell
                // and the fallback adds exactly one. A numeric field holding "abc" shows as "abc".
                rows.add(cell_text(parse_field(f, raw, *cp, foxpro)));
            } catch (const ParseFailed&) {
                rows.add(trim_bytes(cp->decode(raw), std::string_view(" \0", 2)));
            }
        }
        rows.end_row();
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
        notes.push_back(fill("%s marked as deleted in the old program %s left out.",
                             {text::counted(deleted, "record"), deleted == 1 ? "was" : "were"}));
    return rows;
}

} // namespace tw::fileread
