/*
 * Reads two kinds of credit-reduction workbook straight from their bytes and turns them into rates
 * per state. xlsx_rows unpacks the shared strings, then one sheet, and yields rows of (column
 * letters, text) pairs. The two parsers scan those rows in sheet order and carry what a heading
 * row said into the rows below it. Limits on a part's unpacked size, on nesting and on total text
 * bound what a workbook can cost. The JSON functions turn both results into ordered objects and
 * back.
 */
#include "taxes/sources/futa.hpp"

#include <pugixml.hpp>

#include <cstring>

#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "core/zip_memory.hpp"
#include "taxes/sources/fetcher.hpp"
#include "taxes/sources/match.hpp"

namespace tw::official_sources {

namespace {

// SpreadsheetML's main namespace (transitional schema). Elements of any other namespace, the
// strict schema's included, are not read.
constexpr const char* NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// No part of a credit-reduction workbook comes near this unpacked; a larger one is refused
// before it is inflated.
constexpr std::uint64_t MAX_PART_BYTES = 64ull * 1024 * 1024;

[[noreturn]] void unreadable() {
    throw SourceError("The DOL spreadsheet could not be read.");
}

// The namespace an element's prefix stands for where it is written.
std::string namespace_of(const pugi::xml_node& n) {
    const std::string name = n.name();
    const auto colon = name.find(':');
    const std::string attr =
        colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
    // The nearest declaration wins, so the walk starts at the element itself and climbs. It ends
    // at the document node, which isn't an element; a prefix declared nowhere gives an empty
    // namespace.
    for (pugi::xml_node at = n; at && at.type() == pugi::node_element; at = at.parent())
        if (const auto a = at.attribute(attr.c_str()))
            return a.value();
    return {};
}

std::string local_name(const pugi::xml_node& n) {
    const std::string name = n.name();
    const auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The prefix itself doesn't matter: `x:row` with `xmlns:x` set to NS and a plain `row` with
// `xmlns` set to NS both pass for "row", while a row in no namespace doesn't.
bool is(const pugi::xml_node& n, const char* local) {
    return n.type() == pugi::node_element && local_name(n) == local && namespace_of(n) == NS;
}

// Real workbook parts nest a dozen levels at most; past this a part is no workbook's.
constexpr int MAX_DEPTH = 256;

// Whether any node lies deeper than MAX_DEPTH, walked without recursion.
bool too_deep(const pugi::xml_node& doc) {
    // Counts steps below the document's own children, which are at depth 0; the 257th level below
    // them refuses the part.
    int depth = 0;
    pugi::xml_node n = doc.first_child();
    while (n) {
        if (n.first_child()) {
            if (++depth > MAX_DEPTH)
                return true;
            n = n.first_child();
            continue;
        }
        // Climbs out of a finished branch until a node has a sibling left. Depth falls by one per
        // level, so the next branch is counted from its true level.
        while (n && !n.next_sibling() && n != doc) {
            n = n.parent();
            --depth;
        }
        if (!n || n == doc)
            break;
        n = n.next_sibling();
    }
    return false;
}

// A part parsed with its blank texts kept; a DOCTYPE (whose own entities a reader would have
// to expand) is refused, and so is one nested deeper than any workbook.
void parse_part(pugi::xml_document& doc, const std::string& bytes) {
    // parse_default drops a DOCTYPE silently, so without parse_doctype the check below would never
    // see one. parse_ws_pcdata keeps a text of blanks alone: the runs "New", " " and "York" would
    // otherwise join as "NewYork".
    const auto ok =
        doc.load_buffer(bytes.data(), bytes.size(),
                        pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype);
    if (!ok)
        unreadable();
    for (const auto& n : doc.children())
        if (n.type() == pugi::node_doctype)
            unreadable();
    if (too_deep(doc))
        unreadable();
}

std::string text_of(const pugi::xml_node& n) {
    for (const auto& c : n.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            return c.value();
    return {};
}

bool has_text(const pugi::xml_node& n) {
    for (const auto& c : n.children())
        if ((c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) && *c.value())
            return true;
    return false;
}

std::vector<std::string> shared_strings(const zip_memory::Reader& zip) {
    std::vector<std::string> out;
    // A workbook may have no shared strings; the list is then empty, and row_of refuses any cell
    // that refers to it.
    const auto part = zip.read("xl/sharedStrings.xml", MAX_PART_BYTES);
    if (!part)
        return out;
    pugi::xml_document doc;
    parse_part(doc, *part);
    const pugi::xml_node root = doc.document_element();
    for (const auto& si : root.children()) {
        if (!is(si, "si"))
            continue;
        // One entry may be split into several formatted runs, each with its own `t`, so the texts
        // at every depth below it are joined.
        std::string s;
        for (const auto& t : si.select_nodes(".//*"))
            if (is(t.node(), "t"))
                s += text_of(t.node());
        // Pushed even when empty: cells name a string by its position, and a skipped entry would
        // shift all those after it.
        out.push_back(std::move(s));
    }
    return out;
}

// The rows of a sheet hold no more text than a part may unpack to: one long shared string named
// by every cell is refused, not copied into each.
Row row_of(const pugi::xml_node& n, const std::vector<std::string>& strings, std::uint64_t& held) {
    Row row;
    for (const auto& c : n.children()) {
        if (!is(c, "c"))
            continue;
        pugi::xml_node v;
        for (const auto& k : c.children())
            if (is(k, "v")) {
                v = k;
                break;
            }
        // A cell without a value is left out, so a row's size, which both parsers test, doesn't
        // count cells that are merely formatted.
        if (!v || !has_text(v))
            continue;
        std::string value = text_of(v);
        // Type "s" means the value is an index into `strings`, counted from 0: with 3 strings, 2
        // is the last valid index and 3 refuses the sheet.
        if (std::strcmp(c.attribute("t").value(), "s") == 0) {
            const std::string index = text::strip_spaces(value);
            if (!scan::all_digits(index))
                unreadable();
            const auto i = numbers::read_int(index);
            if (!i || *i < 0 || static_cast<std::uint64_t>(*i) >= strings.size())
                unreadable();
            value = strings[static_cast<std::size_t>(*i)];
        }
        // Keeps the letters of the cell's reference: "B12" gives "B", the form in which
        // column_text looks a column up.
        std::string column;
        for (char ch : std::string(c.attribute("r").value()))
            if (ch < '0' || ch > '9')
                column += ch;
        // `held` runs on from row to row and is tested before the cell joins its row, so the limit
        // bounds the whole sheet and not one row.
        held += column.size() + value.size();
        if (held > MAX_PART_BYTES)
            unreadable();
        row.emplace_back(std::move(column), text::strip_spaces(value));
    }
    return row;
}

// Every row element under `at` in document order, a row inside a row a row too; walked with a
// list of its own, never the stack.
void collect_rows(const pugi::xml_node& at, const std::vector<std::string>& strings,
                  std::vector<Row>& out) {
    std::vector<pugi::xml_node> todo;
    const auto push_children = [&](const pugi::xml_node& n) {
        // Pushed last to first because the list is popped from its end: children a, b, c go in as
        // c, b, a and come out in document order.
        for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
            if (c.type() == pugi::node_element)
                todo.push_back(c);
    };
    push_children(at);
    std::uint64_t held = 0;
    while (!todo.empty()) {
        const pugi::xml_node n = todo.back();
        todo.pop_back();
        if (is(n, "row")) {
            Row row = row_of(n, strings, held);
            if (!row.empty())
                out.push_back(std::move(row));
        }
        push_children(n);
    }
}

std::string column_text(const Row& row, const std::string& column) {
    std::string out;
    for (const auto& [c, t] : row)
        if (c == column)
            out = t; // the last cell of a column counts, as a lookup by column would keep
    return out;
}

// Needs a capital, then at least one more character, with only letters, blanks and dots to the
// end; "(5)" or a cell with digits is no state.
bool state_name(const std::string& s) {
    return !s.empty() && match_start(R"([A-Z][A-Za-z .]+$)", s).has_value();
}

// A state named twice keeps its first place and takes the later rate, so each list built here has
// one entry per state.
void put(StateRates& rates, const std::string& state, double r) {
    for (auto& [s, old] : rates)
        if (s == state) {
            old = r;
            return;
        }
    rates.emplace_back(state, r);
}

} // namespace

std::vector<Row> xlsx_rows(const std::string& data) {
    try {
        zip_memory::Reader zip(data);
        // Read before the sheet, whose cells may hold only indexes into this list.
        const auto strings = shared_strings(zip);
        const auto sheet = zip.read("xl/worksheets/sheet1.xml", MAX_PART_BYTES);
        if (!sheet)
            unreadable();
        pugi::xml_document doc;
        parse_part(doc, *sheet);
        std::vector<Row> rows;
        collect_rows(doc, strings, rows);
        return rows;
    } catch (const zip_memory::ZipError&) {
        // An archive error gets the same sentence as a malformed part; a SourceError raised above
        // passes through as it is.
        unreadable();
    }
}

// Gives a rate as a fraction: "0.6%" becomes 0.006, and a plain "0.006" stays 0.006. Blank text or
// text that isn't a number gives nothing, but text shaped like a percentage whose number can't be
// read throws.
std::optional<double> pct(const std::string& s) {
    const std::string t = text::strip_spaces(s);
    if (t.empty())
        return std::nullopt;
    if (const auto m = match_start(R"(([0-9.]+)%)", t)) {
        const auto v = numbers::read_decimal((*m)[1]);
        if (!v)
            throw std::invalid_argument("not a percentage");
        return rounding::half_even_on_binary(*v / 100.0, 6);
    }
    const auto v = numbers::read_decimal(t);
    if (!v)
        return std::nullopt;
    return rounding::half_even_on_binary(*v, 6);
}

// The pointer leads into `years`, so adding a year may leave it dangling; null means the year
// isn't listed.
const StateRates* DolActual::year(int y) const {
    for (const auto& [yy, rates] : years)
        if (yy == y)
            return &rates;
    return nullptr;
}

DolActual parse_dol_actual(const std::string& data) {
    return reading("DOL actual credit reductions", [&] {
        DolActual out;
        std::optional<std::vector<std::pair<std::string, int>>> header;
        for (const auto& row : xlsx_rows(data)) {
            std::vector<std::pair<std::string, int>> cells;
            for (const auto& [c, t] : row)
                if (const auto m = match_start(R"(CY (20[0-9][0-9])$)", t))
                    cells.emplace_back(c, whole((*m)[1]));
            // It takes three year cells to make a heading row, so a line that names a single year
            // isn't mistaken for one. A later heading replaces the column map, while years already
            // listed keep their rates.
            if (cells.size() >= 3) {
                header = cells;
                for (const auto& [c, y] : cells)
                    if (!out.year(y))
                        out.years.emplace_back(y, StateRates{});
                continue;
            }
            const std::string state = column_text(row, "B");
            if (!header || !state_name(state) || row.size() < 2)
                continue;
            for (const auto& [c, y] : *header) {
                const auto r = pct(column_text(row, c));
                // Blank and zero cells aren't stored: rate_of answers 0.0 for a state it doesn't
                // find, so nothing is lost. A year without rates still stays listed.
                if (r && *r != 0)
                    for (auto& [yy, rates] : out.years)
                        if (yy == y)
                            put(rates, state, *r);
            }
        }
        if (!header)
            throw SourceError("DOL actual credit reductions: the year columns were not found.");
        return out;
    });
}

DolPotential parse_dol_potential(const std::string& data) {
    return reading("DOL potential credit reductions", [&] {
        DolPotential out;
        bool have_year = false, on = false;
        for (const auto& row : xlsx_rows(data)) {
            std::vector<std::string> texts;
            for (const auto& [c, t] : row)
                texts.push_back(t);
            const std::string line = text::join(texts, " ");
            // The first title that matches sets the year; later ones are ignored.
            if (!have_year)
                if (const auto m =
                        find_first(R"(Potential (20[0-9][0-9]) Federal Unemployment)", line)) {
                    out.year = whole((*m)[1]);
                    have_year = true;
                }
            // Rows count as states only after this heading, and a repeated heading turns the
            // reading on again after a note has ended it.
            if (contains(R"(Credit Reduction\(5\)|Potential Total)", line)) {
                on = true;
                continue;
            }
            const std::string b = column_text(row, "B");
            if (on && state_name(b) && row.size() >= 2) {
                // The last readable rate in the row wins, whatever its column: 0.3%, 0.6% and 0.9%
                // give 0.009. Cells of other text are passed over, and a zero is kept here, unlike
                // in the actual rates.
                std::optional<double> last;
                for (const auto& [c, t] : row)
                    if (c != "B")
                        if (const auto r = pct(t))
                            last = r;
                if (last)
                    put(out.states, b, *last);
            } else if (on && !b.empty() && b.front() == '(') {
                // A "(" at the start of column B, as in a numbered note, ends the table, so that
                // text further down isn't read as a state.
                on = false;
            }
        }
        if (!have_year)
            throw SourceError("DOL potential credit reductions: the year was not found.");
        return out;
    });
}

// A state that isn't listed has no reduction, hence 0.0 and not an error.
double rate_of(const StateRates& rates, const std::string& state) {
    for (const auto& [s, r] : rates)
        if (s == state)
            return r;
    return 0.0;
}

nlohmann::ordered_json to_json(const StateRates& rates) {
    auto out = nlohmann::ordered_json::object();
    for (const auto& [s, r] : rates)
        out[s] = r;
    return out;
}

// JSON keys are strings, so the year 2023 is written as "2023" and dol_actual_from_json turns it
// back into a number; the order of the years is kept.
nlohmann::ordered_json to_json(const DolActual& r) {
    auto out = nlohmann::ordered_json::object();
    for (const auto& [y, rates] : r.years)
        out[std::to_string(y)] = to_json(rates);
    return out;
}

nlohmann::ordered_json to_json(const DolPotential& r) {
    return {{"year", r.year}, {"states", to_json(r.states)}};
}

namespace {
StateRates rates_from_json(const nlohmann::ordered_json& j) {
    StateRates out;
    for (const auto& [s, r] : j.items())
        out.emplace_back(s, r.get<double>());
    return out;
}
} // namespace

DolActual dol_actual_from_json(const nlohmann::ordered_json& j) {
    DolActual out;
    // std::stoi throws on a key that doesn't begin with a number, so such a record fails as a
    // whole.
    for (const auto& [y, rates] : j.items())
        out.years.emplace_back(std::stoi(y), rates_from_json(rates));
    return out;
}

DolPotential dol_potential_from_json(const nlohmann::ordered_json& j) {
    // `at` throws when a key is absent, so a partial record isn't taken for one with no states.
    return {j.at("year").get<int>(), rates_from_json(j.at("states"))};
}

} // namespace tw::official_sources
