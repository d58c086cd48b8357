#include "files/timeclock_xlsx.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "core/text.hpp"
#include "files/fileread_internal.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw::timeclock {
namespace {

using fileread::detail::Archive;
using fileread::detail::Node;
using fileread::detail::Unreadable;
using fileread::detail::XmlStream;

// Only the transitional SpreadsheetML namespace Excel writes is read; a prefix on the elements
// is resolved by the XML reader, and the strict form's namespace matches nothing.
const std::string NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}";
const std::string SHARED = "xl/sharedStrings.xml";
const std::string SHEET1 = "xl/worksheets/sheet1.xml";
const std::string STYLES = "xl/styles.xml";

// The member's reader, refused when it unpacks to more than a workbook part may hold. The
// reader never gives more than the declared size, so the declared size bounds the work.
XmlStream::Source part(const Archive& z, const std::string& name) {
    const auto size = z.size(name);
    if (!size || *size > MAX_PART_BYTES)
        throw Unreadable("part too large");
    return z.open(name);
}

std::vector<std::string> shared_strings(const Archive& z) {
    std::vector<std::string> out;
    if (!z.has(SHARED))
        return out;
    std::uint64_t bytes = 0;
    XmlStream s(part(z, SHARED), {NS + "si"});
    const Node *e, *parent;
    while (s.next(e, parent)) {
        if (!parent || parent->tag != NS + "sst")
            continue; // only the list's own entries
        out.push_back(fileread::detail::string_item_text(*e));
        bytes += out.back().size();
        if (bytes > MAX_SHEET_TEXT)
            throw Unreadable("shared strings too large");
    }
    return out;
}

std::string worksheet(const Archive& z) {
    if (z.has(SHEET1))
        return SHEET1;
    std::vector<std::string> sheets;
    for (const auto& n : z.names())
        if (n.starts_with("xl/worksheets/sheet") && n.ends_with(".xml"))
            sheets.push_back(n);
    if (sheets.empty())
        throw ImportError_(NO_WORKSHEET);
    return *std::min_element(sheets.begin(), sheets.end());
}

// The cell's text, or none when it holds no value.
std::optional<std::string> cell_text(const Node& c, const std::vector<std::string>& shared,
                                     const std::set<std::int64_t>& date_styles) {
    const std::string* t = c.attr("t");
    const std::string type = t ? *t : "";
    if (type == "inlineStr")
        return fileread::detail::string_item_text(c);
    const Node* v = c.child(NS + "v");
    if (!v || v->text.empty())
        return std::nullopt;
    if (type == "s") {
        const auto i = fileread::detail::whole(v->text);
        if (!i || *i < 0 || std::uint64_t(*i) >= shared.size())
            throw Unreadable("bad shared string index");
        return shared[std::size_t(*i)];
    }
    // A date cell ("d") holds ISO text, which the date readers take as it stands.
    if (type == "str" || type == "d")
        return v->text;
    const std::string* style = c.attr("s");
    if (style && !style->empty()) {
        const auto n = fileread::detail::whole(*style);
        if (!n)
            throw Unreadable("bad style index");
        if (date_styles.count(*n))
            return "xl:" + v->text;
    }
    return v->text;
}

} // namespace

std::int64_t col_index(std::string_view letters) {
    // Far past XFD and far from overflowing: a longer reference stays out of range.
    constexpr std::int64_t CAP = std::int64_t(1) << 40;
    std::int64_t n = 0;
    for (char ch : letters) {
        const auto c = static_cast<unsigned char>(ch);
        const int code = (c >= 'a' && c <= 'z') ? c - 32 : c;
        n = std::clamp<std::int64_t>(n * 26 + (code - 64), -CAP, CAP);
    }
    return std::max<std::int64_t>(n - 1, 0);
}

std::vector<std::vector<std::string>> xlsx_rows(std::string_view data) {
    try {
        const Archive z(data);
        const std::vector<std::string> shared = shared_strings(z);
        const std::string sheet = worksheet(z);
        std::set<std::int64_t> dates;
        if (z.has(STYLES)) {
            part(z, STYLES); // its size is checked before it is read
            dates = fileread::detail::date_styles(z, fileread::detail::StyleRule::dates_and_times);
        }
        std::vector<std::vector<std::string>> rows;
        std::map<std::int64_t, std::string> cells;
        std::int64_t running = -1;
        std::uint64_t positions = 0, bytes = 0;
        XmlStream s(part(z, sheet), {NS + "c", NS + "row"});
        const Node *e, *parent;
        while (s.next(e, parent)) {
            if (e->tag == NS + "c") {
                if (!parent || parent->tag != NS + "row")
                    continue;
                std::string letters;
                if (const std::string* r = e->attr("r"))
                    for (char ch : *r)
                        if (ch < '0' || ch > '9')
                            letters += ch;
                const std::int64_t col = letters.empty() ? running + 1 : col_index(letters);
                if (col > MAX_SHEET_COLUMN)
                    throw Unreadable("column past XFD");
                running = col;
                auto value = cell_text(*e, shared, dates);
                if (!value)
                    continue;
                if (!text::valid_utf8(*value))
                    throw Unreadable("text that is not UTF-8");
                // Counted as each cell is kept, so one shared text in every cell of a row stops
                // at the bound, not after the row is built.
                bytes += value->size();
                if (bytes > MAX_SHEET_TEXT)
                    throw Unreadable("more text than a time clock file holds");
                cells[col] = text::strip_spaces(*value);
                continue;
            }
            if (!cells.empty()) {
                std::vector<std::string> row(std::size_t(cells.rbegin()->first + 1));
                positions += row.size();
                if (positions > MAX_SHEET_CELLS)
                    throw Unreadable("more cells than a time clock file holds");
                for (auto& [k, v] : cells)
                    row[std::size_t(k)] = std::move(v);
                rows.push_back(std::move(row));
            }
            cells.clear();
            running = -1;
        }
        return rows;
    } catch (const Unreadable&) {
        throw ImportError_(XLSX_UNREADABLE);
    }
}

} // namespace tw::timeclock
