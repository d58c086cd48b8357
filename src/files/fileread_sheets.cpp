// The two zip-packaged workbook readers: Excel .xlsx and OpenDocument .ods, each streamed part
// by part within the unpacked-size, row and column limits.
#include <algorithm>
#include <cmath>
#include <map>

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

const char* XLSX_UNREADABLE =
    "The Excel file couldn't be read. Save it as .xlsx or CSV and try again.";
const char* ODS_UNREADABLE =
    "The OpenDocument (.ods) file couldn't be read. Save it as .xlsx or CSV and try again.";

// What the rows of one read hold: every cell's text and a slot per cell, kept within the
// unpacked size the read allows, so one long text repeated in every cell can't fill the memory.
class Held {
public:
    Held(std::uint64_t cap, std::string what) : cap_(cap), what_(std::move(what)) {}
    void add(const Row& row) {
        std::uint64_t n = row.size() * sizeof(std::string);
        for (const auto& v : row)
            n += v.size();
        add(n);
    }
    void add(std::uint64_t n) {
        held_ += n;
        if (held_ > cap_)
            throw FileReadError(detail::fill("The %s file is too large once unpacked. Save only "
                                             "the list you need as .xlsx or CSV and try again.",
                                             {what_}));
    }

private:
    std::uint64_t cap_, held_ = 0;
    std::string what_;
};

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

std::optional<std::string> xlsx_cell(const Node& c, const std::vector<std::string>& shared,
                                     const std::set<std::int64_t>& dates) {
    const std::string* t = c.attr("t");
    if (t && *t == "inlineStr")
        return detail::string_item_text(c);
    const Node* v = c.child(NS + "v");
    if (!v || v->text.empty())
        return std::nullopt;
    if (t && *t == "s") {
        const auto i = detail::whole(v->text);
        if (!i || *i < 0 || std::uint64_t(*i) >= shared.size())
            throw Unreadable("bad shared string index");
        return shared[std::size_t(*i)];
    }
    if (t && *t == "b")
        return std::string(v->text == "1" ? "TRUE" : "FALSE");
    if (!t || *t == "n") {
        const std::string* s = c.attr("s");
        if (s && !s->empty()) {
            const auto style = detail::whole(*s);
            if (!style)
                throw Unreadable("bad style index");
            if (dates.count(*style)) {
                const auto x = numbers::read_float(v->text);
                if (x && std::isfinite(*x) && std::fabs(*x) < 1e9)
                    if (auto d = detail::serial_date(std::int64_t(std::trunc(*x))))
                        return *d;
                return v->text;
            }
        }
    }
    return v->text;
}

Rows xlsx_rows(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
    Archive z(data);
    const std::uint64_t cap = unpack_cap(lim, max_unpacked);
    detail::unpacked_guard(z, cap, "Excel");
    Held held(cap, "Excel");
    std::vector<std::string> shared;
    if (z.has("xl/sharedStrings.xml")) {
        XmlStream s(z.open("xl/sharedStrings.xml"), {NS + "si"});
        const Node *e, *parent;
        while (s.next(e, parent)) {
            shared.push_back(detail::string_item_text(*e));
            held.add(sizeof(std::string) + shared.back().size());
        }
    }
    const std::string sheet = first_sheet(z);
    const auto dates = detail::date_styles(z);
    Rows rows;
    std::map<std::int64_t, std::string> cells;
    std::int64_t ncells = 0, nrows = 0, prev = -1;
    XmlStream s(z.open(sheet), {NS + "c", NS + "row"});
    const Node *e, *parent;
    while (s.next(e, parent)) {
        if (e->tag == NS + "c") {
            if (!parent || parent->tag != NS + "row")
                continue;
            if (++ncells > MAX_SHEET_COLS)
                throw Unreadable("more cells in a row than a worksheet can have");
            const std::string* r = e->attr("r");
            const bool lettered = r && std::any_of(r->begin(), r->end(),
                                                   [](char ch) { return ch >= 'A' && ch <= 'Z'; });
            const std::int64_t col = lettered ? detail::col_index(*r) : prev + 1;
            prev = col;
            auto text = xlsx_cell(*e, shared, dates);
            if (!text)
                continue;
            if (col >= std::int64_t(MAX_COLS))
                throw FileReadError(detail::fill("The worksheet has more than %d columns.",
                                                 {std::to_string(MAX_COLS)}));
            cells[col] = detail::strip_utf8(*text);
        } else {
            if (++nrows > MAX_SHEET_ROWS)
                throw Unreadable("more rows than a worksheet can have");
            const bool any = std::any_of(cells.begin(), cells.end(),
                                         [](const auto& kv) { return !kv.second.empty(); });
            if (any) {
                Row row(std::size_t(cells.rbegin()->first + 1));
                for (auto& [k, v] : cells)
                    row[std::size_t(k)] = std::move(v);
                held.add(row);
                rows.push_back(std::move(row));
                lim.check(std::int64_t(rows.size()) - 1);
            }
            cells.clear();
            ncells = 0;
            prev = -1;
        }
    }
    return rows;
}

// Text of one OpenDocument cell by its value type.
std::string ods_value(const Node& cell) {
    const std::string* type = cell.attr(O_NS + "value-type");
    const std::string vt = type ? *type : "";
    auto attr = [&](const std::string& name) {
        const std::string* v = cell.attr(O_NS + name);
        return v ? *v : std::string();
    };
    if (vt == "float" || vt == "currency" || vt == "percentage")
        return attr("value");
    if (vt == "date") {
        const std::string v = attr("date-value");
        if (v.size() <= 10 || v.find_first_not_of("T0:.", 10) == std::string::npos)
            return v.substr(0, 10);
        std::string out = v;
        std::replace(out.begin(), out.end(), 'T', ' ');
        return out;
    }
    if (vt == "boolean")
        return attr("boolean-value") == "true" ? "TRUE" : "FALSE";
    std::string out;
    bool first = true;
    for (const auto& c : cell.children) {
        if (c->tag != X_NS + "p")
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
    const std::string* v = e.attr(T_NS + name);
    if (!v || v->empty())
        return 1;
    const auto n = detail::whole(*v, true);
    if (!n)
        throw Unreadable("repeat count is not a whole number");
    // Past this a count only runs into the column or row limits, so adding it can't overflow.
    return std::clamp<std::int64_t>(*n, 0, std::int64_t(1) << 40);
}

Rows ods_rows(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
    Archive z(data);
    const std::uint64_t cap = unpack_cap(lim, max_unpacked);
    detail::unpacked_guard(z, cap, "OpenDocument");
    Held held(cap, "OpenDocument");
    XmlStream s(z.open("content.xml"),
                {T_NS + "table-cell", T_NS + "covered-table-cell", T_NS + "table-row"},
                {T_NS + "table"});
    Rows rows;
    Row cells;
    std::int64_t pending = 0, ncells = 0, nrows = 0;
    bool table = false;
    const Node *e, *parent;
    while (s.next(e, parent)) {
        if (e->tag == T_NS + "table") {
            table = true;
            break;
        }
        if (e->tag == T_NS + "table-cell" || e->tag == T_NS + "covered-table-cell") {
            if (!parent || parent->tag != T_NS + "table-row")
                continue;
            if (++ncells > MAX_SHEET_COLS)
                throw Unreadable("more cells in a row than a sheet can have");
            const std::int64_t rep = repeat(*e, "number-columns-repeated");
            std::string val = ods_value(*e);
            if (val.empty()) {
                pending = std::min<std::int64_t>(pending + rep, std::int64_t(1) << 40);
                continue;
            }
            if (std::int64_t(cells.size()) + pending + rep > std::int64_t(MAX_COLS))
                throw FileReadError(detail::fill("The sheet has more than %d columns.",
                                                 {std::to_string(MAX_COLS)}));
            cells.resize(cells.size() + std::size_t(pending));
            cells.insert(cells.end(), std::size_t(rep), val);
            pending = 0;
        } else {
            if (++nrows > MAX_SHEET_ROWS)
                throw Unreadable("more rows than a sheet can have");
            if (!cells.empty()) {
                const std::int64_t n = repeat(*e, "number-rows-repeated");
                for (std::int64_t k = 0; k < n; ++k) {
                    if (std::int64_t(rows.size()) >= MAX_SHEET_ROWS)
                        throw Unreadable("more rows than a sheet can have");
                    held.add(cells);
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

Rows read_xlsx(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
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

Rows read_ods(std::string_view data, const Limits& lim, std::uint64_t max_unpacked) {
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

} // namespace tw::fileread
