#include "output/pdf/report_pdf.hpp"

#include <algorithm>
#include <vector>

#include "core/local_time.hpp"
#include "core/money.hpp"
#include "output/pdf/marks.hpp"
#include "output/pdf/page_writer.hpp"

namespace tw::pdf {

namespace {

using json = nlohmann::ordered_json;

std::string cell_text(const json& v) {
    if (v.is_number_float())
        return money::grouped(v.get<double>());
    if (v.is_number())
        return v.dump();
    if (v.is_string())
        return v.get<std::string>();
    return "";
}

// Landscape for a column table of more than eight columns; only "table" sections count.
bool wide(const json& report) {
    for (const auto& sec : report.value("sections", json::array()))
        if (sec.value("kind", std::string()) == "table" &&
            sec.value("columns", json::array()).size() > 8)
            return true;
    return false;
}

std::string text_of(const json& record, const char* field) {
    if (!record.is_object() || !record.contains(field) || !record[field].is_string())
        return "";
    return record[field].get<std::string>();
}

constexpr Rgb DEMO_RED{0xc0 / 255.0f, 0x39 / 255.0f, 0x2b / 255.0f};

constexpr float GAP = 8.0f;      // between two columns
constexpr float SMALLEST = 5.0f; // the least text size a crowded table shrinks to

// Where each column of a table sits: text columns left-aligned and wrapped at blanks inside
// their width, amount columns right-aligned at their right edge. No cell is drawn wider than
// its column, so no label runs into an amount.
struct Columns {
    float size = 8.0f;
    std::vector<float> x, width;
    std::vector<bool> amount;
    float leading() const { return size + 3.0f; }
    float right(std::size_t i) const { return x[i] + width[i]; }
};

float widest_word(PageWriter& w, const std::string& s, float size, bool bold) {
    float most = 0.0f;
    for (const auto& piece : w.wrap(s, 0.0f, size, bold))
        most = std::max(most, w.text_width(piece, size, bold));
    return most;
}

// Every row and total of the report's table sections headed by `heads`: tables of the same
// columns are laid out alike, one under the other.
std::vector<json> table_rows(const json& report, const json& heads) {
    std::vector<json> out;
    for (const auto& sec : report.value("sections", json::array())) {
        if (sec.value("kind", std::string()) == "kv" ||
            sec.value("columns", json::array()) != heads)
            continue;
        for (const auto& r : sec.value("rows", json::array()))
            if (r.is_array())
                out.push_back(r);
        if (sec.contains("totals") && sec["totals"].is_array())
            out.push_back(sec["totals"]);
    }
    return out;
}

Columns columns_of(PageWriter& w, const json& report, const json& sec) {
    const json heads = sec.value("columns", json::array());
    const std::vector<json> rows = table_rows(report, heads);
    std::size_t n = heads.size();
    for (const json& r : rows)
        n = std::max(n, r.size());
    Columns c;
    if (n == 0)
        return c;
    c.amount.assign(n, false);
    // A column is one of amounts when every cell it has after the first column is a number.
    for (std::size_t i = 1; i < n; ++i) {
        bool numbers = true, any = false;
        for (const json& r : rows)
            if (i < r.size() && !r[i].is_null() &&
                !(r[i].is_string() && r[i].get<std::string>().empty())) {
                any = true;
                numbers = numbers && r[i].is_number();
            }
        c.amount[i] = any && numbers;
    }
    const float room = w.right() - w.left() - GAP * static_cast<float>(n - 1);
    std::vector<float> least(n), natural(n);
    // The largest size (at most 8 points, 7 with many columns) at which every column has room
    // for its longest word and its widest amount.
    for (c.size = n > 8 ? 7.0f : 8.0f;; c.size -= 0.5f) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string head = i < heads.size() ? cell_text(heads[i]) : std::string();
            least[i] = widest_word(w, head, c.size, true);
            natural[i] = least[i];
            for (const json& r : rows) {
                if (i >= r.size())
                    continue;
                const std::string t = cell_text(r[i]);
                const float whole = w.text_width(t, c.size, true);
                natural[i] = std::max(natural[i], whole);
                least[i] =
                    std::max(least[i], c.amount[i] ? whole : widest_word(w, t, c.size, true));
            }
            natural[i] = std::max(natural[i], w.text_width(head, c.size, true));
            sum += least[i];
        }
        if (sum <= room || c.size <= SMALLEST)
            break;
    }
    // Each column its least width, then the text columns what they want towards their whole
    // text (shared out by how much each wants), then what is left evenly to every column.
    c.width = least;
    float left_over = room;
    for (float v : least)
        left_over -= v;
    float wanted = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        if (!c.amount[i])
            wanted += natural[i] - least[i];
    if (left_over > 0.0f && wanted > 0.0f) {
        const float share = std::min(1.0f, left_over / wanted);
        for (std::size_t i = 0; i < n; ++i)
            if (!c.amount[i])
                c.width[i] += (natural[i] - least[i]) * share;
        left_over -= std::min(left_over, wanted);
    }
    if (left_over > 0.0f)
        for (auto& v : c.width)
            v += left_over / static_cast<float>(n);
    float x = w.left();
    for (std::size_t i = 0; i < n; ++i) {
        c.x.push_back(x);
        x += c.width[i] + GAP;
    }
    return c;
}

// The cells of a row, each broken into the lines of its column; amounts stay whole, the
// headings of their columns wrap.
std::vector<std::vector<std::string>> cells_of(PageWriter& w, const Columns& c, const json& fields,
                                               bool bold, bool heading = false) {
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
        const std::string t = i < fields.size() ? cell_text(fields[i]) : std::string();
        out.push_back(c.amount[i] && !heading ? std::vector<std::string>{t}
                                              : w.wrap(t, c.width[i], c.size, bold));
    }
    return out;
}

// One row of wrapped cells from the current line down; `bottom` sets shorter cells on the last
// lines (the headings sit on the rule below them), else on the first.
void draw_cells(PageWriter& w, const Columns& c, const std::vector<std::vector<std::string>>& cells,
                bool bold, bool bottom) {
    std::size_t most = 1;
    for (const auto& cell : cells)
        most = std::max(most, cell.size());
    if (!w.fits(c.leading() * static_cast<float>(most - 1)))
        w.new_page();
    for (std::size_t k = 0; k < most; ++k) {
        if (k > 0)
            w.down(c.leading());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto& cell = cells[i];
            const std::size_t skip = bottom ? most - cell.size() : 0;
            if (k < skip || k - skip >= cell.size())
                continue;
            const std::string& piece = cell[k - skip];
            if (c.amount[i])
                w.text_right(c.right(i), piece, c.size, bold);
            else
                w.text(c.x[i], piece, c.size, bold);
        }
    }
}

// The heading row of a table and the rule under it.
void draw_heading(PageWriter& w, const Columns& c, const json& heads) {
    draw_cells(w, c, cells_of(w, c, heads, true, true), true, true);
    w.down(4.0f);
    w.rule(w.left(), w.right());
}

// How many lines the tallest cell of a row takes.
std::size_t lines_of(const std::vector<std::vector<std::string>>& cells) {
    std::size_t most = 1;
    for (const auto& cell : cells)
        most = std::max(most, cell.size());
    return most;
}

// One row of a table below the last: when it doesn't fit on this page, the table goes on at the
// top of the next one under its heading row again, so every page of the table can be read
// alone. `before` is the space above the row (the totals' rule and its gap).
void table_row(PageWriter& w, const Columns& c, const json& heads, const json& fields, bool bold,
               float before = 0.0f, bool rule_above = false) {
    const auto cells = cells_of(w, c, fields, bold);
    const float height =
        before + c.leading() + 1.0f + c.leading() * static_cast<float>(lines_of(cells) - 1);
    if (!w.fits(height)) {
        w.new_page();
        draw_heading(w, c, heads);
    }
    if (rule_above) {
        w.down(before);
        w.rule(w.left(), w.right(), 0.8f);
    }
    w.down(c.leading() + 1.0f);
    draw_cells(w, c, cells, bold, false);
}

// Text wrapped to the page's width, one line per `leading`.
void paragraph(PageWriter& w, const std::string& s, float size, bool bold, float leading) {
    w.paragraph(w.left(), s, w.right() - w.left(), leading, size, bold);
}

// The widest a value may be and still sit in the amount column; a wider one is a sentence
// (the worksheet's line 16 answer, say) that would run back over the labels.
constexpr float VALUE_MOST = 160.0f;
constexpr float SENTENCE_INDENT = 12.0f;

bool is_sentence(PageWriter& w, const json& row, float size) {
    return row.is_array() && row.size() > 1 && row[1].is_string() &&
           w.text_width(cell_text(row[1]), size) > VALUE_MOST;
}

// A section of items: the label, its amount right-aligned at one edge for every section, and
// a note after it; label and note wrap inside their room. A sentence in the amount's place
// wraps on the lines under its label, across the page, its note after it.
void kv_section(PageWriter& w, const json& sec) {
    const float size = 9.0f, leading = 11.0f;
    const float amount_right = w.left() + 420.0f, note_x = w.left() + 440.0f;
    const float under_x = w.left() + SENTENCE_INDENT, under_room = w.right() - under_x;
    float widest = 0.0f;
    for (const auto& r : sec.value("rows", json::array()))
        if (r.is_array() && r.size() > 1 && !is_sentence(w, r, size))
            widest = std::max(widest, w.text_width(cell_text(r[1]), size));
    for (const auto& r : sec.value("rows", json::array())) {
        if (r.is_array() && !r.empty()) {
            const bool sentence = is_sentence(w, r, size);
            const auto label =
                w.wrap(cell_text(r[0]), amount_right - widest - GAP - w.left(), size);
            std::vector<std::string> under;
            if (sentence) {
                under = w.wrap(cell_text(r[1]), under_room, size);
                if (r.size() > 2)
                    for (auto& piece : w.wrap(cell_text(r[2]), under_room, size))
                        under.push_back(std::move(piece));
            }
            const auto note = r.size() > 2 && !sentence
                                  ? w.wrap(cell_text(r[2]), w.right() - note_x, size)
                                  : std::vector<std::string>{};
            const std::size_t beside = std::max<std::size_t>({1, label.size(), note.size()});
            const std::size_t most = beside + under.size();
            if (!w.fits(leading * static_cast<float>(most - 1)))
                w.new_page();
            for (std::size_t k = 0; k < most; ++k) {
                if (k > 0)
                    w.down(leading);
                if (k >= beside) {
                    w.text(under_x, under[k - beside], size);
                    continue;
                }
                if (k < label.size())
                    w.text(w.left(), label[k], size);
                if (k == 0 && r.size() > 1 && !sentence)
                    w.text_right(amount_right, cell_text(r[1]), size);
                if (k < note.size())
                    w.text(note_x, note[k], size);
            }
        }
        w.down(13.0f);
    }
}

} // namespace

namespace {

// When the report was made: a local stamp as every moment is shown, a date alone as it stands
// (the page writer shows it in the chosen style).
std::string generated_shown(const std::string& stamp, DateStyle dates) {
    return local_time::shown_local_stamp(stamp, dates == DateStyle::iso ? local_time::DateForm::iso
                                                                        : local_time::DateForm::us);
}

} // namespace

std::string render_report(const json& report, const std::string& program_name, DateStyle dates) {
    const json& company = report.at("company");
    const bool demo = report.value("demo", false);
    PageWriter w(wide(report));
    w.dates = dates;
    w.info(report.at("title").get<std::string>(), program_name);
    // Every page: the demo mark across it and its number at the foot, 0.5 in from the right.
    w.on_page = [demo](PageWriter& pw, int number) {
        watermark(pw, demo, pw.page_width(), pw.page_height());
        pw.at(25.2f);
        pw.text_right(pw.page_width() - 36.0f, "Page " + std::to_string(number), 7.0f);
    };
    w.new_page();
    const std::string name = company.at("name").get<std::string>();
    w.text(w.left(), name, 10.0f, true);
    if (demo) {
        w.color(DEMO_RED.r, DEMO_RED.g, DEMO_RED.b);
        w.text(w.left() + w.text_width(name, 10.0f, true) + 6.0f, "[DEMO]", 10.0f);
        w.color(0.0f, 0.0f, 0.0f);
    }
    w.down(11.0f);
    const std::string ein = text_of(company, "ein");
    paragraph(w,
              text_of(company, "address") + ", " + text_of(company, "city") + ", " +
                  text_of(company, "state") + " " + text_of(company, "zip") + "  |  EIN " +
                  (ein.empty() ? "-" : ein),
              7.5f, false, 9.0f);
    w.down(20.0f);
    paragraph(w, report.at("title").get<std::string>(), 14.0f, true, 18.0f);
    w.down(14.0f);
    paragraph(w, report.value("subtitle", std::string()), 7.5f, false, 9.0f);
    // What the report says before its figures (a return drawn as it was filed, and what differs).
    if (report.contains("lead") && report["lead"].is_array())
        for (const auto& line : report["lead"])
            if (line.is_string()) {
                w.down(14.0f);
                paragraph(w, line.get<std::string>(), 8.0f, true, 10.0f);
            }
    for (const auto& sec : report.at("sections")) {
        const bool kv = sec.at("kind").get<std::string>() == "kv";
        const json& rows = sec.at("rows");
        const bool has_totals =
            sec.contains("totals") && sec["totals"].is_array() && !sec["totals"].empty();
        // A table's heading starts a page when its column headings and first row would not
        // follow it on this one.
        Columns c;
        float keep = 40.0f;
        if (!kv) {
            c = columns_of(w, report, sec);
            if (!c.x.empty()) {
                const json first = !rows.empty() ? rows[0]
                                   : has_totals  ? sec["totals"]
                                                 : json::array({"(no data)"});
                const auto heading_lines = lines_of(cells_of(w, c, sec.at("columns"), true, true));
                const auto first_lines = lines_of(cells_of(w, c, first, false));
                keep = std::max(keep, 28.0f + 4.0f + c.leading() + 1.0f +
                                          c.leading() * static_cast<float>(heading_lines - 1 +
                                                                           first_lines - 1));
            }
        }
        w.down(26.0f);
        if (!w.fits(keep))
            w.new_page();
        paragraph(w, sec.at("heading").get<std::string>(), 11.0f, true, 13.0f);
        w.down(15.0f);
        if (kv) {
            kv_section(w, sec);
            continue;
        }
        const json& heads = sec.at("columns");
        if (c.x.empty())
            continue;
        draw_heading(w, c, heads);
        for (const auto& r : rows)
            table_row(w, c, heads, r, false);
        if (rows.empty() && !has_totals)
            table_row(w, c, heads, json::array({"(no data)"}), false);
        if (has_totals)
            table_row(w, c, heads, sec["totals"], true, 4.0f, true);
    }
    w.down(8.0f);
    for (const auto& note : report.value("notes", json::array())) {
        w.down(10.0f);
        paragraph(w, "* " + (note.is_string() ? note.get<std::string>() : std::string()), 7.5f,
                  false, 9.0f);
    }
    w.down(16.0f);
    paragraph(w,
              "Generated " + generated_shown(report.value("generated", std::string()), dates) +
                  " by " + program_name +
                  ". Figures should be checked against current IRS and Michigan Treasury "
                  "publications before filing.",
              7.5f, false, 9.0f);
    return w.bytes();
}

} // namespace tw::pdf
