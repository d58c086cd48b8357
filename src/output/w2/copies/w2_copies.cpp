/*
 * Turns W-2 box records into one PDF of employee copies. The overload that takes a connection
 * reads the day of the EFW2 file and the boxes, narrows them to one person when asked, and hands
 * both to the overload that draws. That one refuses negative amounts before it creates the canvas,
 * then places copies two to a page through a slot counter. On blank paper a notice page follows
 * each person's copies. Overflow warnings and the demo stamp come last, once the bytes exist.
 */
#include "output/w2/copies/w2_copies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "engine/base/employer.hpp"
#include "output/pdf/marks.hpp"
#include "output/w2/copies/canvas.hpp"
#include "output/w2/copies/face.hpp"
#include "output/w2/copies/forms.hpp"
#include "output/w2/copies/notice.hpp"
#include "store/transaction.hpp"

namespace tw::w2forms {

namespace {

// Inches as points; what isn't a finite number moves nothing.
float points(double inches) {
    return std::isfinite(inches) ? static_cast<float>(inches * 72.0) : 0.0f;
}

// The letters asked for that name a copy, in the order given; all three when none does.
std::vector<std::string> copy_letters(const std::vector<std::string>& asked) {
    std::vector<std::string> out;
    for (const auto& l : asked)
        if (l == "B" || l == "C" || l == "2")
            out.push_back(l);
    // Unknown letters are dropped and repeats are kept: "B", "X", "B" prints Copy B twice, while
    // "X" alone falls back to all three.
    if (out.empty())
        out = {"B", "C", "2"};
    return out;
}

} // namespace

// efw2_made_on finds the log entry by exact equality with this text, so a change of wording would
// hide entries logged under the old one.
std::string efw2_log_note(int year) {
    return fmt::format("EFW2 file for {}", year);
}

std::string efw2_made_on(db::Connection& conn, std::int64_t company_id, int year) {
    const auto row = conn.query_one("SELECT MAX(at) AS at FROM change_log WHERE company_id = ? AND "
                                    "kind = 'viewed' AND entity = 'company' AND note = ?",
                                    {company_id, efw2_log_note(year)});
    // MAX without GROUP BY returns a row even when no entry matches, so having a row doesn't prove
    // there is a date. The length test below decides, and it also keeps substr to a full
    // ten-character day.
    const std::string at = row ? row->text("at") : std::string();
    return at.size() >= 10 ? dates::us(std::string_view(at).substr(0, 10)) : std::string();
}

std::string copies_pdf(db::Connection& conn, const db::Row& company, int year,
                       const CopiesOptions& options) {
    std::vector<W2Box> chosen;
    CopiesOptions o = options;
    {
        // The log date and the boxes must come from the same state of the database. The block ends
        // the snapshot before the slower drawing begins.
        const db::ReadSnapshot one_state(conn);
        o.efw2_made = efw2_made_on(conn, company.integer("id"), year);
        std::set<std::int64_t> person;
        if (options.employee_id) {
            // One person can have several employee records. A box is wanted when any of its ids
            // belongs to that person, so asking by one id still finds a W-2 kept under another.
            const auto ids = employer::same_person_ids(conn, company, *options.employee_id);
            person.insert(ids.begin(), ids.end());
        }
        for (W2Box& b : employee_boxes(conn, company, year)) {
            const bool wanted =
                !options.employee_id ||
                std::any_of(b.employee_ids.begin(), b.employee_ids.end(),
                            [&person](std::int64_t id) { return person.count(id) > 0; }) ||
                person.count(b.employee_id) > 0;
            if (wanted)
                chosen.push_back(std::move(b));
        }
    }
    return copies_pdf(company, year, chosen, o);
}

std::string copies_pdf(const db::Row& company, int year, const std::vector<W2Box>& chosen,
                       const CopiesOptions& options) {
    // The whole list is checked before anything is drawn, so one negative amount stops the PDF for
    // everyone chosen.
    for (const W2Box& b : chosen)
        if (const std::string refused = negative_amount(b); !refused.empty())
            throw UserError(refused);

    const std::vector<std::string> letters = copy_letters(options.copies);
    const bool blank = options.paper == "blank";
    Canvas c(options.font_file);
    c.info(fmt::format("W-2 {} employee copies", year), options.app_name);
    const float ox = points(options.offset_x), oy = points(options.offset_y);
    const float half = c.page_height() / 2.0f;
    const std::string last_line = program_line(options.app_name, options.efw2_made);

    if (chosen.empty())
        c.draw(Font::helvetica, 11.0f, 72.0f, c.page_height() - 72.0f,
               fmt::format("No W-2 data for {}.", year));
    int slot = 0; // the place of the next copy: 0 the top half, 1 the bottom one, 2 none left
    for (const W2Box& b : chosen) {
        const std::vector<W2Form> fs = forms(b, year);
        for (const W2Form& f : fs) {
            // every Form W-2 begins on a fresh sheet
            if (slot != 0) {
                c.end_page();
                slot = 0;
            }
            for (const std::string& letter : letters) {
                // A page is ended when the next copy needs room, not when it fills up. With B, C
                // and 2, the first two share a sheet, "2" opens another, and the next form then
                // ends that half-used sheet.
                if (slot == 2) {
                    c.end_page();
                    slot = 0;
                }
                draw_copy(c, company, year, b, f, letter, blank, options.full_ssn, ox, oy,
                          c.page_height() - static_cast<float>(slot) * half, last_line);
                ++slot;
            }
        }
        // The notice is drawn once per person, after all of that person's forms. Slot goes back to
        // 0 so that the next form doesn't end a page that has just been ended.
        if (blank) {
            c.end_page();
            slot = 0;
            draw_notice(c, year, b, fs);
            c.end_page();
        }
    }
    std::string bytes = c.bytes();
    if (options.warnings)
        options.warnings->insert(options.warnings->end(), c.warnings().begin(), c.warnings().end());
    const bool demo = company.has("is_demo") && company.integer("is_demo") != 0;
    return demo ? pdf::stamp_demo(bytes) : bytes;
}

} // namespace tw::w2forms
