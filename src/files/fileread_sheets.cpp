// The two zip-packaged workbook readers: Excel .xlsx and OpenDocument .ods, each streamed part
// by part within the unpacked-size, row and column limits.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "files/fileread.hpp"
#include "files/fileread_internal.hpp"

namespace tw::fileread {

using detail::Archive;
using detail::Node;
using detail::Unreadable;
using detail::XmlStream;

namespace {

const std::string NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}";
const std::string REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}";
const std::string T_NS = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}";
const std::string O_NS = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}";
const std::string X_NS = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}";
// The names met at every cell, made once rather than for each cell.
const std::string XLSX_CELL = NS + "c", XLSX_ROW = NS + "row", XLSX_VALUE = NS + "v";
const std::string ODS_CELL = T_NS + "table-cell", ODS_COVERED = T_NS + "covered-table-cell",
                  ODS_ROW = T_NS + "table-row", ODS_TABLE = T_NS + "table",
                  ODS_TYPE = O_NS + "value-type", ODS_PARAGRAPH = X_NS + "p",
                  ODS_COLUMNS_REPEATED = T_NS + "number-columns-repeated",
                  ODS_ROWS_REPEATED = T_NS + "number-rows-repeated";

// The worksheet's member name: the workbook's first sheet through its relationship, else sheet1.
std::string first_sheet(const Archive& z) {
    std::string sheet = "xl/worksheets/sheet1.xml";
    try {
        auto wb = detail::small_xml(z, "xl/workbook.xml");
        const Node* sheets = wb->child(NS + "sheets");
        const Node* first = sheets ? sheets->child(NS + "sheet") : nullptr;
        const std::string* rid = first ? first->attr(REL + "id") : nullptr;
        if (!rid)
            return sheet;
        auto rels = detail::small_xml(z, "xl/_rels/workbook.xml.rels");
        for (const auto& c : rels->children) {
            const std::string* id = c->attr("Id");
            if (!id || *id != *rid)
                continue;
            // A match without a target ends the search with the sheet found so far.
            const std::string* target = c->attr("Target");
            if (!target)
                return sheet;
            std::string t = *target;
            t.erase(0, std::min(t.find_first_not_of('/'), t.size()));
            sheet = t.rfind("xl/", 0) == 0 ? t : "xl/" + t;
        }
    } catch (const Unreadable&) {
        // A missing, oversized or malformed workbook part leaves the default sheet.
    }
    return sheet;
}

// Digits from `at` read as one whole number; their count in `n`.
std::optional<std::int64_t> digits_at(std::string_view s, std::size_t& at, std::size_t most) {
    std::size_t n = 0;
    std::int64_t v = 0;
    while (at < s.size() && n < most && s[at] >= '0' && s[at] <= '9') {
        v = v * 10 + (s[at++] - '0');
        ++n;
    }
    return n ? std::optional(v) : std::nullopt;
}

// Milliseconds of seconds written "SS" or "SS.fff...", rounded; none when not so.
std::optional<std::int64_t> seconds_ms(std::string_view s) {
    std::size_t at = 0;
    const auto whole_s = digits_at(s, at, 12);
    if (!whole_s)
        return std::nullopt;
    double frac = 0;
    if (at < s.size() && s[at] == '.') {
        double scale = 0.1;
        for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, scale /= 10)
            frac += (s[at] - '0') * scale;
    }
    if (at != s.size())
        return std::nullopt;
    return *whole_s * 1000 + std::llround(frac * 1000);
}

// An OpenDocument time value ("PT13H30M00S") as every reader shows a time.
std::optional<std::string> time_value(std::string_view v) {
    if (!v.starts_with("PT"))
        return std::nullopt;
    std::size_t at = 2;
    std::int64_t ms = 0;
    const std::pair<char, std::int64_t> parts[] = {{'H', 3600000}, {'M', 60000}};
    for (const auto& [mark, unit] : parts) {
        std::size_t back = at;
        const auto n = digits_at(v, at, 9);
        if (n && at < v.size() && v[at] == mark) {
            ms += *n * unit;
            ++at;
        } else {
            at = back;
        }
    }
    if (at < v.size()) {
        if (v.back() != 'S')
            return std::nullopt;
        const auto s = seconds_ms(v.substr(at, v.size() - at - 1));
        if (!s)
            return std::nullopt;
        ms += *s;
    }
    // A day or more reads as the serial it is, as from a workbook of the other formats.
    return detail::serial_text(double(ms) / 86400000.0, detail::SerialKind::time);
}

// An OpenDocument date value ("2027-01-05", "2027-01-05T13:30:00.250") as every reader shows a
// date.
std::optional<std::string> date_value(std::string_view v) {
    if (v.size() < 10)
        return std::nullopt;
    std::string date(v.substr(0, 10));
    if (v.size() == 10)
        return date;
    if (v[10] != 'T' || v.size() < 19 || v[13] != ':' || v[16] != ':')
        return std::nullopt;
    std::size_t at = 11;
    const auto h = digits_at(v, at, 2);
    at = 14;
    const auto m = digits_at(v, at, 2);
    const auto s = seconds_ms(v.substr(17));
    if (!h || !m || !s || *h > 23 || *m > 59 || *s >= 60000)
        return std::nullopt;
    const std::int64_t secs = (*h * 3600000 + *m * 60000 + *s + 500) / 1000;
    if (secs == 0)
        return date;
    // A time rounding up to midnight is the next day's, as from a serial.
    const auto day = dates::read_date(date);
    if (!day)
        return std::nullopt;
    const auto serial =
        double((*day - std::chrono::sys_days(std::chrono::year(1899) / 12 / 30)).count()) +
        double(secs) / 86400.0;
    return detail::serial_text(serial, detail::SerialKind::date);
}

// The texts of one worksheet: the shared strings once, and every other cell's own text end to
// end in one buffer. A kept row holds a place a cell: a shared string's position, or the end of
// its own text (the rows' own texts follow each other in the buffer, in the rows' order). So a
// shared string used in a million cells is held once, a number cell costs its text and its
// place, and the rows are built of copies only once the whole sheet is read within the bound.
struct SheetTexts {
    static constexpr std::uint32_t OWN = 0x80000000u;
    std::vector<std::string> shared{std::string()}; // 0: the empty cell
    std::string own;
    // A cell of the row being read, before the row takes its place.
    struct Cell {
        std::uint32_t shared = 0; // its shared string's position, 0 for an own text
        std::string text;
    };
    std::string_view text(const Cell& c) const {
        return c.shared ? std::string_view(shared[c.shared]) : std::string_view(c.text);
    }
    // The place of a cell in a kept row, its own text moved into the buffer.
    std::uint32_t place(const Cell& c) {
        if (c.shared || c.text.empty())
            return c.shared;
        own += c.text;
        if (own.size() >= OWN)
            throw Unreadable("more text than a worksheet read holds");
        return OWN | std::uint32_t(own.size());
    }
};

// The cell's text as the row keeps it; none when it holds no value.
std::optional<SheetTexts::Cell> xlsx_cell(const Node& c, const SheetTexts& st,
                                          const std::map<std::int64_t, detail::SerialKind>& dates) {
    using Cell = SheetTexts::Cell;
    const std::string* t = c.attr("t");
    if (t && *t == "inlineStr")
        return Cell{0, detail::strip_utf8(detail::string_item_text(c))};
    const Node* v = c.child(XLSX_VALUE);
    if (!v || v->text.empty())
        return std::nullopt;
    if (t && *t == "s") {
        const auto i = detail::whole(v->text);
        if (!i || *i < 0 || std::uint64_t(*i) + 1 >= st.shared.size())
            throw Unreadable("bad shared string index");
        return Cell{std::uint32_t(*i + 1), {}};
    }
    if (t && *t == "b")
        return Cell{0, v->text == "1" ? "TRUE" : "FALSE"};
    // A date cell holds ISO text, shown as every other date is.
    if (t && *t == "d") {
        auto d = date_value(v->text);
        return Cell{0, d ? std::move(*d) : detail::strip_utf8(v->text)};
    }
    if (!t || *t == "n") {
        const std::string* s = c.attr("s");
        if (s && !s->empty()) {
            const auto style = detail::whole(*s);
            if (!style)
                throw Unreadable("bad style index");
            if (const auto kind = dates.find(*style); kind != dates.end()) {
                const auto x = numbers::read_float(v->text);
                if (x)
                    if (auto d = detail::serial_text(*x, kind->second))
                        return Cell{0, std::move(*d)};
            }
        }
    }
    return Cell{0, detail::strip_utf8(v->text)};
}

Grid xlsx_rows(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
    Archive z(data);
    const std::uint64_t cap = unpack_cap(lim, max_unpacked);
    detail::unpacked_guard(z, cap, "Excel");
    detail::Held held(cap, "Excel");
    SheetTexts st;
    if (z.has("xl/sharedStrings.xml")) {
        XmlStream s(z.open("xl/sharedStrings.xml"), {NS + "si"});
        const Node *e, *parent;
        while (s.next(e, parent)) {
            if (st.shared.size() >= SheetTexts::OWN - 1)
                throw Unreadable("too many shared strings");
            st.shared.push_back(detail::strip_utf8(detail::string_item_text(*e)));
            held.add(sizeof(std::string) + st.shared.back().size());
        }
    }
    const std::string sheet = first_sheet(z);
    const auto dates = detail::date_styles(z);
    std::vector<std::vector<std::uint32_t>> refs;
    std::map<std::int64_t, SheetTexts::Cell> cells;
    std::int64_t ncells = 0, nrows = 0, prev = -1;
    std::uint64_t cell_count = 0, text_bytes = 0; // what the grid will hold
    XmlStream s(z.open(sheet), {XLSX_CELL, XLSX_ROW});
    const Node *e, *parent;
    while (s.next(e, parent)) {
        if (e->tag == XLSX_CELL) {
            if (!parent || parent->tag != XLSX_ROW)
                continue;
            if (++ncells > MAX_SHEET_COLS)
                throw Unreadable("more cells in a row than a worksheet can have");
            const std::string* r = e->attr("r");
            const bool lettered = r && std::any_of(r->begin(), r->end(),
                                                   [](char ch) { return ch >= 'A' && ch <= 'Z'; });
            const std::int64_t col = lettered ? detail::col_index(*r) : prev + 1;
            prev = col;
            auto cell = xlsx_cell(*e, st, dates);
            if (!cell)
                continue;
            if (col >= std::int64_t(MAX_COLS))
                throw FileReadError(too_many_columns(MAX_COLS));
            // Counted as each cell is taken, at what its copy will hold, and an own text once
            // more for the buffer holding it until then.
            const std::uint64_t n = st.text(*cell).size();
            held.add(cell->shared ? n : 2 * n);
            cells[col] = std::move(*cell);
        } else {
            if (++nrows > MAX_SHEET_ROWS)
                throw Unreadable("more rows than a worksheet can have");
            const bool any = std::any_of(cells.begin(), cells.end(), [&](const auto& kv) {
                return !st.text(kv.second).empty();
            });
            if (any) {
                std::vector<std::uint32_t> row(std::size_t(cells.rbegin()->first + 1), 0);
                held.add_cells(row.size());
                for (const auto& [k, v] : cells) {
                    row[std::size_t(k)] = st.place(v);
                    text_bytes += st.text(v).size();
                }
                cell_count += row.size();
                refs.push_back(std::move(row));
                lim.check(std::int64_t(refs.size()) - 1);
            }
            cells.clear();
            ncells = 0;
            prev = -1;
        }
    }
    // Every cell counted: the copies are made.
    Grid rows;
    rows.reserve(refs.size(), cell_count, text_bytes);
    std::size_t own_at = 0;
    for (auto& r : refs) {
        for (const std::uint32_t k : r) {
            if (k & SheetTexts::OWN) {
                const std::size_t end = k & ~SheetTexts::OWN;
                rows.add(std::string_view(st.own).substr(own_at, end - own_at));
                own_at = end;
            } else {
                rows.add(st.shared[k]);
            }
        }
        rows.end_row();
        std::vector<std::uint32_t>().swap(r);
    }
    return rows;
}

// Text of one OpenDocument cell by its value type.
std::string ods_value(const Node& cell) {
    const std::string* type = cell.attr(ODS_TYPE);
    const std::string vt = type ? *type : "";
    auto attr = [&](const std::string& name) {
        const std::string* v = cell.attr(O_NS + name);
        return v ? *v : std::string();
    };
    if (vt == "float" || vt == "currency" || vt == "percentage")
        return attr("value");
    if (vt == "date") {
        // "2027-01-05" or "2027-01-05T13:30:00[.250]", shown as every workbook reader shows it.
        const std::string v = attr("date-value");
        if (auto t = date_value(v))
            return *t;
        return v;
    }
    if (vt == "time") {
        const std::string v = attr("time-value");
        if (auto t = time_value(v))
            return *t;
        return v;
    }
    if (vt == "boolean")
        return attr("boolean-value") == "true" ? "TRUE" : "FALSE";
    std::string out;
    bool first = true;
    for (const auto& c : cell.children) {
        if (c->tag != ODS_PARAGRAPH)
            continue;
        if (!first)
            out += '\n';
        first = false;
        c->itertext(out);
    }
    return detail::strip_utf8(out);
}

// A repeat count: any number of digits, saturating instead of overflowing; none when it isn't
// a whole number.
std::int64_t repeat(const Node& e, const std::string& name) {
    const std::string* v = e.attr(name);
    if (!v || v->empty())
        return 1;
    const auto n = detail::whole(*v, true);
    if (!n)
        throw Unreadable("repeat count is not a whole number");
    // Past this a count only runs into the column or row limits, so adding it can't overflow.
    return std::clamp<std::int64_t>(*n, 0, std::int64_t(1) << 40);
}

Grid ods_rows(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
    Archive z(data);
    const std::uint64_t cap = unpack_cap(lim, max_unpacked);
    detail::unpacked_guard(z, cap, "OpenDocument");
    detail::Held held(cap, "OpenDocument");
    XmlStream s(z.open("content.xml"), {ODS_CELL, ODS_COVERED, ODS_ROW}, {ODS_TABLE});
    Grid rows;
    Row cells; // the row being read: at most MAX_COLS cells
    std::int64_t pending = 0, ncells = 0, nrows = 0;
    bool table = false;
    const Node *e, *parent;
    while (s.next(e, parent)) {
        if (e->tag == ODS_TABLE) {
            table = true;
            break;
        }
        if (e->tag == ODS_CELL || e->tag == ODS_COVERED) {
            if (!parent || parent->tag != ODS_ROW)
                continue;
            if (++ncells > MAX_SHEET_COLS)
                throw Unreadable("more cells in a row than a sheet can have");
            const std::int64_t rep = repeat(*e, ODS_COLUMNS_REPEATED);
            std::string val = ods_value(*e);
            if (val.empty()) {
                pending = std::min<std::int64_t>(pending + rep, std::int64_t(1) << 40);
                continue;
            }
            if (std::int64_t(cells.size()) + pending + rep > std::int64_t(MAX_COLS))
                throw FileReadError(too_many_columns(MAX_COLS));
            cells.resize(cells.size() + std::size_t(pending));
            cells.insert(cells.end(), std::size_t(rep), val);
            pending = 0;
        } else {
            if (++nrows > MAX_SHEET_ROWS)
                throw Unreadable("more rows than a sheet can have");
            if (!cells.empty()) {
                const std::int64_t n = repeat(*e, ODS_ROWS_REPEATED);
                // A repeat past the rows a sheet can have unpacks to more than any sheet.
                if (n > MAX_SHEET_ROWS - std::int64_t(rows.size()))
                    held.refuse();
                // Every copy counted before one is made.
                held.add_rows(cells, std::uint64_t(n));
                for (std::int64_t k = 0; k < n; ++k) {
                    if (std::int64_t(rows.size()) >= MAX_SHEET_ROWS)
                        throw Unreadable("more rows than a sheet can have");
                    rows.push_back(cells);
                    lim.check(std::int64_t(rows.size()) - 1);
                }
            }
            cells.clear();
            pending = 0;
            ncells = 0;
        }
    }
    if (!table && rows.empty())
        throw FileReadError("The OpenDocument file has no sheet.");
    return rows;
}

} // namespace

Grid detail::xlsx_grid(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
    try {
        return xlsx_rows(data, lim, max_unpacked);
    } catch (const FileReadError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw FileReadError(XLSX_UNREADABLE);
    }
}

Grid detail::ods_grid(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
    try {
        return ods_rows(data, lim, max_unpacked);
    } catch (const FileReadError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw FileReadError(ODS_UNREADABLE);
    }
}

Rows read_xlsx(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
    return detail::xlsx_grid(data, lim, max_unpacked).rows();
}

Rows read_ods(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
    return detail::ods_grid(data, lim, max_unpacked).rows();
}

} // namespace tw::fileread
