/*
 * Draws overpayment letters through a PageWriter, one page for each Page, and hands back the PDF
 * bytes. letter_pdf shares one writer among the pages, and draw_page works down each page with a
 * single y, in points from the bottom edge, that falls as lines are printed. Typed lines are
 * wrapped by measured width where needed and checked for characters the fonts lack before they are
 * drawn. A text that doesn't fit or can't be printed throws a UserError, so no bytes come back for
 * the whole batch.
 */
#include "output/corrections/letters.hpp"

#include <algorithm>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "engine/corrections/records.hpp"
#include "output/pdf/page_writer.hpp"
#include "store/row_numbers.hpp"

namespace tw::letters {

namespace {

constexpr float INCH = 72.0f;
// US letter in points, 72 to the inch: 8.5 x 72 = 612 and 11 x 72 = 792.
constexpr float W = 612.0f, H = 792.0f;
constexpr float X = INCH;                  // the left margin
constexpr float TEXT_WIDTH = W - 2 * INCH; // 6.5 inches
// The lowest baseline the subject, body and signature block may reach: the copy note sits at
// half an inch and the fold note below it.
constexpr float LOWEST_LINE = 50.0f;

// Separators go in only between parts that exist: Lansing, MI and 48933 give "Lansing, MI 48933",
// a missing state gives "Lansing, 48933", and no parts at all give an empty line, which the page
// skips.
std::string city_line(const db::Row& r) {
    std::string state_zip = db::column_text(r, "state");
    const std::string zip = db::column_text(r, "zip");
    if (!zip.empty())
        state_zip += (state_zip.empty() ? "" : " ") + zip;
    std::string city = db::column_text(r, "city");
    if (!state_zip.empty())
        city += (city.empty() ? "" : ", ") + state_zip;
    return city;
}

void printable_or_refuse(const std::string& text) {
    if (const std::string bad = unprintable(text); !bad.empty())
        throw UserError("The letter can't print the character " + bad + " in \"" +
                        text::truncate(text, 60) +
                        "\": change it where it was typed and make the letter again.");
}

// The word cut into pieces no wider than `width`, whole characters each (a piece holds at least
// one character, however narrow the width).
std::vector<std::string> cut_word(pdf::PageWriter& w, const std::string& word, float width,
                                  float size, bool bold) {
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < word.size();) {
        const auto b = static_cast<unsigned char>(word[i]);
        // The top bits of the lead byte give the length of the UTF-8 character: 0xC3 >> 5 is 6, so
        // two bytes; 0xE2 >> 4 is 14, so three. A cut between those bytes would leave halves that
        // are no character.
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        const std::string one = word.substr(i, len);
        i += len;
        // An empty piece takes its character unmeasured; without that test an empty piece would be
        // pushed whenever one character alone is too wide.
        if (!piece.empty() && w.text_width(piece + one, size, bold) > width) {
            pieces.push_back(piece);
            piece.clear();
        }
        piece += one;
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// The words at every run of white space, joined by single blanks into lines no wider than
// `width` (equal still fits); a word wider than a line is cut at the width.
std::vector<std::string> wrap(pdf::PageWriter& w, const std::string& text, float width, float size,
                              bool bold) {
    std::vector<std::string> lines;
    std::string line;
    std::vector<std::string> words;
    const std::string flowing = text::squeeze(text::plain_spaces(text));
    for (std::size_t at = 0; at < flowing.size();) {
        // find gives npos after the last word, and min turns that into the end of the text.
        const std::size_t end = std::min(flowing.find(' ', at), flowing.size());
        words.push_back(flowing.substr(at, end - at));
        at = end + 1;
    }
    for (const auto& word : words) {
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (w.text_width(candidate, size, bold) <= width) {
            line = candidate;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        line = word;
        if (w.text_width(word, size, bold) > width) {
            auto pieces = cut_word(w, word, width, size, bold);
            // The last piece stays open as the current line so that the next words can follow it;
            // the pieces before it are finished lines.
            line = pieces.back();
            pieces.pop_back();
            lines.insert(lines.end(), pieces.begin(), pieces.end());
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void draw_page(pdf::PageWriter& w, const Page& p) {
    w.new_page();
    const bool mail = p.how == "mail";
    const float address_x = mail ? 0.5f * INCH : X;
    float y = H - 0.6f * INCH;
    // The first line that isn't empty is set larger and bold, so a company with no name shows its
    // street that way.
    bool first = true;
    for (const auto& line : company_lines(p.company)) {
        if (line.empty())
            continue;
        const std::string safe = pdf::pdf_safe(line);
        printable_or_refuse(safe);
        w.at(y);
        w.text(address_x, safe, first ? 11.0f : 9.5f, first);
        first = false;
        y -= 13;
    }
    if (const std::string phone = db::column_text(p.company, "phone"); !phone.empty()) {
        const std::string safe = pdf::pdf_safe(phone);
        printable_or_refuse(safe);
        w.at(y);
        w.text(address_x, safe, 9.5f);
        y -= 13;
    }
    // Takes y by reference, so the caller's position moves down 13 points for each line printed
    // and an empty line leaves no gap.
    auto address = [&](float x, float size) {
        for (const auto& line : emp_lines(p.emp)) {
            if (line.empty())
                continue;
            const std::string safe = pdf::pdf_safe(line);
            printable_or_refuse(safe);
            w.at(y);
            w.text(x, safe, size);
            y -= 13;
        }
    };
    const std::string date = dates::us(p.date_iso);
    if (mail) {
        // By post the places are fixed and don't follow the return address: the employee's first
        // line is at 792 - 2.05 x 72 = 644.4 and the date at 792 - 3.45 x 72 = 543.6, whatever was
        // printed above.
        y = H - 2.05f * INCH;
        address(0.95f * INCH, 10.5f);
        // Fold marks dividing the page in thirds.
        w.line(0.15f * INCH, H - 11.0f * INCH / 3, 0.35f * INCH, H - 11.0f * INCH / 3, 0.3f);
        w.line(0.15f * INCH, H - 22.0f * INCH / 3, 0.35f * INCH, H - 22.0f * INCH / 3, 0.3f);
        y = H - 3.45f * INCH;
        w.at(y);
        w.text(X, date, 10.0f);
        y -= 22;
    } else {
        y -= 10;
        w.at(y);
        w.text(X, date, 10.0f);
        y -= 20;
        address(X, 10.0f);
        y -= 10;
    }

    // Every line is known before any is drawn, so a letter that would run past its page is
    // refused whole, never cut.
    std::vector<std::string> subject;
    for (const auto& line : wrap(w, p.subject, TEXT_WIDTH, 10.5f, true))
        subject.push_back(pdf::pdf_safe(line));
    std::vector<std::vector<std::string>> body;
    for (const auto& para : p.paras)
        body.push_back(wrap(w, pdf::pdf_safe(para), TEXT_WIDTH, 10.0f, false));
    // Runs through the same steps as the drawing below. From y = 500 with one subject line and one
    // paragraph of three lines: 500 - 14 - 6 = 480, then 480 - 39 - 7 = 434; without a signature
    // block 20 is given back, and 454 is where the third line is drawn.
    float last = y - 14.0f * subject.size() - 6;
    for (const auto& lines : body)
        last -= 13.0f * lines.size() + 7;
    // These 70 points are the four steps y takes below when the signature block is drawn, so the
    // two places must change together.
    if (p.ack)
        last -= 10 + 16 + 14 + 30;
    else
        last += 7 + 13; // the baseline of the last line drawn, not the step after it
    if (last < LOWEST_LINE)
        throw UserError("The letter is too long for one page: shorten the reason and make it "
                        "again.");
    for (const auto& line : subject) {
        printable_or_refuse(line);
        w.at(y);
        w.text(X, line, 10.5f, true);
        y -= 14;
    }
    y -= 6;
    for (const auto& lines : body) {
        for (const auto& line : lines) {
            printable_or_refuse(line);
            w.at(y);
            w.text(X, line, 10.0f);
            y -= 13;
        }
        y -= 7;
    }
    if (p.ack) {
        y -= 10;
        w.line(X, y, W - INCH, y, 0.6f);
        y -= 16;
        w.at(y);
        w.text(X, "Acknowledgment", 10.0f, true);
        y -= 14;
        w.at(y);
        w.text(X, "I received a copy of this notice.", 10.0f);
        y -= 30;
        w.at(y);
        w.text(X, "Employee signature ________________________________     Date ______________",
               10.0f);
    }
    // Both notes sit at fixed heights, 36 and 25.2 points, below the 50 that the text above may
    // reach. This one is drawn as a single unwrapped line, so the caller has to keep it short.
    if (!p.copy_note.empty()) {
        printable_or_refuse(p.copy_note);
        w.at(0.5f * INCH);
        w.text_oblique(X, p.copy_note, 8.0f);
    }
    if (mail) {
        w.at(0.35f * INCH);
        w.text_oblique(X, "Fold in three to fit a #10 window envelope.", 7.0f);
    }
}

} // namespace

std::string unprintable(const std::string& typed) {
    const std::string utf8 = pdf::pdf_safe(typed);
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        const std::string one = utf8.substr(i, len);
        // printable answers "?" for a character the fonts have no form of, so a "?" that was
        // really typed has to be let through first.
        if (one != "?" && pdf::printable(one) == "?")
            return one;
        i += len;
    }
    return {};
}

std::array<std::string, 3> company_lines(const db::Row& company) {
    return {db::column_text(company, "name"), db::column_text(company, "address"),
            city_line(company)};
}

std::array<std::string, 3> emp_lines(const db::Row& emp) {
    return {db::column_text(emp, "first_name") + " " + db::column_text(emp, "last_name"),
            db::column_text(emp, "address"), city_line(emp)};
}

std::string letter_pdf(const std::vector<Page>& pages, pdf::DateStyle dates) {
    pdf::PageWriter w;
    w.dates = dates;
    for (const auto& p : pages)
        draw_page(w, p);
    return w.bytes();
}

} // namespace tw::letters
