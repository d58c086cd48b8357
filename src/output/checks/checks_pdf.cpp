#include "output/checks/checks_pdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/routing_number.hpp"
#include "core/text.hpp"
#include "output/checks/check_styles.hpp"
#include "output/pdf/font_cmap.hpp"
#include "output/pdf/marks.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/pdf/printing.hpp"
#include "output/stubs/stubs_pdf.hpp"
#include "store/row_numbers.hpp"

namespace tw::checks {

namespace {

// A check sheet is US letter, in points from its bottom left corner.
constexpr float SHEET_W = 612.0f;
constexpr float SHEET_H = 792.0f;
constexpr float INCH = 72.0f;
constexpr float GAP = 8.0f; // the least room between two texts of one line

const char* const PREPRINTED_NOTE =
    "[Pre-printed checks: company, bank, check number and MICR line are not printed]";
const char* const MICR_OFF_NOTE =
    "[MICR line off - pre-printed check stock or enable MICR font in Settings]";

const char* const BAD_ROUTING =
    "The checks can't be printed: the bank routing number in Company Setup > Paper checks fails "
    "the routing number check (its last digit doesn't match the others), so the bank would turn "
    "every check away. Check it against a check of the account and correct it.";

// Which paper the stock names, as the alignment page says it.
std::string paper_text(const Stock& stock) {
    if (stock.preprinted)
        return "Check paper: pre-printed checks from the bank (its name, the check numbers and "
               "the MICR line are not printed).";
    if (!stock.micr_font.empty())
        return "Check paper: blank stock, the MICR line printed in the font " +
               std::filesystem::path(stock.micr_font).filename().string() + ".";
    return "Check paper: blank stock without a MICR line (choose the paper in Company Setup > "
           "Paper checks).";
}

// What the check section of one sheet shows.
struct Face {
    std::optional<std::int64_t> number; // none on an advice: neither printed nor on a MICR line
    std::string date, payee, memo;
    double amount = 0.0;
    Address address;
    bool advice = false; // a direct deposit shown like a check
    bool test = false;   // the alignment page's sample
};

// One sheet: the check section where the stock's style puts it, moved by the offsets; the
// perforations where the paper has them; the stub, when there is one, in both other sections.
// The MICR line along the foot of the check section: on-us field (account), transit field
// (routing number) and check number field, each placed by its last character's position
// counted from the right edge at eight characters to the inch.
// Why the stock's numbers can't make a MICR line bank machines read; empty when they can. The
// routing number fills the transit field's 9 places, the account the 18 of the on-us field.
std::string numbers_problem(const Stock& stock) {
    const std::string routing = text::strip(stock.routing);
    const std::string account = micr_account(text::strip(stock.account));
    if (routing.size() != 9 ||
        !std::all_of(routing.begin(), routing.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return "The checks print without the bank line (MICR): the bank routing number in "
               "Company Setup > Paper checks isn't 9 digits.";
    if (!routing_number::valid(routing))
        return BAD_ROUTING;
    if (account.empty() || account.size() > 18)
        return "The checks print without the bank line (MICR): the bank account number in "
               "Company Setup > Paper checks needs 1 to 18 digits, spaces or dashes.";
    return {};
}

// The baseline stands 3/16 inch above the check's own bottom edge, inside the band bank readers
// scan, for every style: the bottom style's check is 4 inches tall, so its bottom edge is the
// sheet's.
void micr_line(pdf::PageWriter& w, const Stock& stock, std::int64_t number, float right,
               float bottom) {
    w.at(bottom + 0.1875f * INCH);
    auto put = [&](const std::string& field, int last_pos) {
        for (std::size_t k = 0; k < field.size(); ++k) {
            const int pos = last_pos + static_cast<int>(k);
            w.text_in_font(right - 0.3125f * INCH - static_cast<float>(pos) * 0.125f * INCH,
                           std::string(1, field[field.size() - 1 - k]), 12.0f);
        }
    };
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(number));
    put(micr_account(text::strip(stock.account)) + "C", 14);
    put("A" + text::strip(stock.routing) + "A", 33);
    put(std::string("C") + digits + "C", 45);
}

// The company and bank blocks and the check number, printed on blank stock only. The name is
// fitted to the room the bank's lines leave in the middle, so a long name never runs into them.
void blank_stock_blocks(pdf::PageWriter& w, const Stock& stock, const Face& f, float top,
                        float left, float ox) {
    const float name_x = left + 0.1f * INCH, centre = SHEET_W / 2.0f + ox;
    const float right = SHEET_W - 0.4f * INCH + ox;
    const std::string number = f.number ? std::to_string(*f.number) : std::string();
    const float number_w = w.text_width(number, 12.0f, true);
    // the bank's lines stay in a column 2.5 inches wide at most, between the name's least room
    // and the check number, so a long bank name leaves the company's name its room
    const float bank_room =
        std::max(0.0f, std::min(2.5f * INCH, 2.0f * std::min(centre - name_x - 1.5f * INCH,
                                                             right - number_w - GAP - centre)));
    const float bank_w = std::min(bank_room, std::max({w.text_width(stock.bank, 8.0f, true),
                                                       w.text_width(stock.bank_address, 7.0f),
                                                       w.text_width(stock.fraction, 7.0f)}));
    const float name_end = bank_w > 0.0f ? centre - bank_w / 2.0f - GAP : right - number_w - GAP;
    w.at(top - 0.45f * INCH);
    w.text_in(name_x, name_end - name_x, stock.name, 11.0f, true);
    w.at(top - 0.6f * INCH);
    w.text_in(name_x, name_end - name_x, stock.street, 8.0f);
    w.at(top - 0.72f * INCH);
    w.text_in(name_x, name_end - name_x, stock.city_line, 8.0f);
    auto centred = [&](float y, const std::string& text, float size, bool bold) {
        if (text.empty())
            return;
        w.at(y);
        const float at = w.fitted_size(text, bank_room, size, bold);
        w.text_centred(centre, w.cut_to(text, bank_room, at, bold), at, bold);
    };
    centred(top - 0.45f * INCH, stock.bank, 8.0f, true);
    centred(top - 0.57f * INCH, stock.bank_address, 7.0f, false);
    centred(top - 0.69f * INCH, stock.fraction, 7.0f, false);
    if (!number.empty()) {
        w.at(top - 0.45f * INCH);
        w.text_right(right, number, 12.0f, true);
    }
}

// What is printed on every check, blank or pre-printed: the date, the amount in words and in
// figures, the payee with the address, the memo and the signature line; on an advice its texts
// in place of the amount and the signature; the marks of the test page and the demo company.
void face_text(pdf::PageWriter& w, const Stock& stock, const Face& f, float top, float left,
               float ox) {
    const float W = SHEET_W;
    w.at(top - 0.95f * INCH);
    w.text_right(W - 1.6f * INCH + ox, "DATE", 9.0f);
    w.text_right(W - 0.4f * INCH + ox, f.date, 9.0f);
    const float box_x = W - 1.95f * INCH + ox;
    if (f.advice) {
        w.at(top - 1.35f * INCH);
        w.text_centred(W / 2.0f + ox, pdf::ADVICE_TEXT, 15.0f, true);
    } else {
        w.at(top - 1.35f * INCH);
        w.text(left + 0.1f * INCH, "PAY", 9.0f);
        // never cut: a line longer than the room is drawn smaller
        const std::string line = words_line(f.amount);
        const float room = W - 0.4f * INCH + ox - (left + 0.5f * INCH);
        w.text(left + 0.5f * INCH, line, w.fitted_size(line, room, 9.5f, false, 4.0f));
        w.box(box_x, top - 1.85f * INCH, 1.55f * INCH, 0.3f * INCH);
        w.at(top - 1.75f * INCH);
        w.text_right(W - 0.5f * INCH + ox, "$**" + money::grouped(f.amount), 11.0f, true);
    }
    w.at(top - 1.7f * INCH);
    w.text(left + 0.1f * INCH, "TO THE", 7.0f);
    // the payee block ends before the amount box (an advice has none: before the right margin)
    const float payee_x = left + 0.75f * INCH;
    const float payee_room = (f.advice ? W - 0.4f * INCH + ox : box_x) - GAP - payee_x;
    w.at(top - 1.8f * INCH);
    w.text(left + 0.1f * INCH, "ORDER OF", 7.0f);
    w.text_in(payee_x, payee_room, f.payee, 9.5f);
    w.at(top - 1.95f * INCH);
    w.text_in(payee_x, payee_room, f.address.street, 9.5f);
    w.at(top - 2.1f * INCH);
    const std::string city = f.address.city + " " + f.address.state + " " + f.address.zip;
    w.text_in(payee_x, payee_room, text::strip(city).empty() ? std::string() : city, 9.5f);
    // the memo ends before the signature line
    w.at(top - 2.65f * INCH);
    const float memo_x = left + 0.1f * INCH;
    w.text_in(memo_x, (f.advice ? W - 0.4f * INCH : W - 3.4f * INCH) + ox - GAP - memo_x,
              "MEMO  " + f.memo, 8.0f);
    if (!f.advice) {
        w.line(W - 3.4f * INCH + ox, top - 2.65f * INCH, W - 0.4f * INCH + ox, top - 2.65f * INCH,
               0.5f);
        w.at(top - 2.77f * INCH);
        const std::string caption =
            text::strip(stock.signature).empty() ? "AUTHORIZED SIGNATURE" : stock.signature;
        const float at = w.fitted_size(caption, 3.0f * INCH, 6.5f, false, 4.0f);
        w.text_centred(W - 1.9f * INCH + ox, w.cut_to(caption, 3.0f * INCH, at), at);
    }
    if (f.test) {
        // stays centred across the sheet when the print is moved sideways
        w.stamp(W / 2.0f, top - 1.7f * INCH, "VOID - ALIGNMENT TEST", 30.0f, 12.0f);
    }
    if (stock.demo && !f.advice) {
        w.save();
        w.color(0.75f, 0.05f, 0.05f);
        w.at(top - 1.62f * INCH);
        w.text_centred(W / 2.0f + ox, pdf::DEMO_CHECK_TEXT, 22.0f, true);
        w.at(top - 2.58f * INCH);
        w.text_centred(W - 1.9f * INCH + ox, pdf::DEMO_CHECK_TEXT, 12.0f, true);
        w.restore();
    }
    if (f.advice) {
        w.at(top - 2.35f * INCH);
        w.text_centred(W / 2.0f + ox, "DIRECT DEPOSIT ADVICE", 15.0f, true);
    }
    if (f.test && stock.preprinted) {
        w.at(top - 3.25f * INCH);
        w.text(left + 1.0f * INCH, PREPRINTED_NOTE, 7.0f);
    }
}

// One sheet: the check section where the stock's style puts it, moved by the offsets; the
// perforations where the paper has them; the stub, when there is one, in both other sections.
void draw_sheet(pdf::PageWriter& w, const Stock& stock, const Face& f, const stubs::StubData* stub,
                bool micr) {
    const float ox = static_cast<float>(stock.offset_x) * INCH;
    const float oy = static_cast<float>(stock.offset_y) * INCH;
    const auto section = check_styles::check_section(check_styles::key(stock.style));
    const float top = SHEET_H - static_cast<float>(section.start) * INCH + oy;
    const float bottom = SHEET_H - static_cast<float>(section.end) * INCH + oy;
    const float left = 0.25f * INCH + ox;

    w.save();
    if (!stock.preprinted)
        blank_stock_blocks(w, stock, f, top, left, ox);
    face_text(w, stock, f, top, left, ox);
    const bool micr_printed = micr && !stock.preprinted && !f.advice && !stock.demo && f.number &&
                              numbers_problem(stock).empty();
    if (micr_printed) {
        micr_line(w, stock, *f.number, SHEET_W + ox, bottom);
    } else if (f.test && !stock.preprinted) {
        w.at(top - 3.25f * INCH);
        w.text(left + 1.0f * INCH, MICR_OFF_NOTE, 7.0f);
        // and why, above it, so the page that tests the stock names what to mend
        if (const std::string why = micr_problem(stock); !why.empty()) {
            w.at(top - 3.25f * INCH + 9.0f);
            w.text_in(left + 1.0f * INCH, SHEET_W - 0.4f * INCH + ox - (left + 1.0f * INCH), why,
                      7.0f);
        }
    }
    w.restore();

    // the perforations are cut into the paper, so no offset moves them
    for (const double inches : pdf::PERFORATIONS_IN) {
        const float p = static_cast<float>(inches);
        w.line(0.0f, SHEET_H - p * INCH, SHEET_W, SHEET_H - p * INCH, 1.0f, 2, 3);
    }
    if (stub)
        for (const auto& part : check_styles::stub_sections(check_styles::key(stock.style))) {
            const auto a = static_cast<float>(part.start), b = static_cast<float>(part.end);
            stubs::draw_stub(w, 0.45f * INCH + ox, SHEET_H - (a + 0.1f) * INCH + oy,
                             SHEET_W - 0.9f * INCH, (b - a - 0.2f) * INCH, *stub);
        }
}

// An offset setting in inches: empty counts as 0.
double offset_inches(const db::Row& company, const char* column, const char* label) {
    if (!company.has(column) || text::strip(db::column_text(company, column)).empty())
        return 0.0;
    const auto v = db::value_number(company[column]);
    if (!v || !std::isfinite(*v))
        throw UserError(std::string("The check offset ") + label +
                        " in Company Setup > Paper checks isn't a number of inches.");
    return *v;
}

} // namespace

std::string paper_sentence(const Stock& stock) {
    return paper_text(stock);
}

std::string micr_account(const std::string& account) {
    std::string out;
    for (char c : account) {
        if ((c >= '0' && c <= '9') || c == ' ')
            out += c;
        else if (c == '-')
            out += 'D';
    }
    return out;
}

std::string amount_words(double amount) {
    if (!std::isfinite(amount) || std::fabs(amount) > money::LARGEST_CHECK)
        throw UserError("A check can carry at most " + money::dollars(money::LARGEST_CHECK) +
                        "; this one's amount is larger, so it can't be printed.");
    // the words are those of the amount as the figure shows it, in cents
    return pdf::amount_in_words(money::r2(std::fabs(amount)));
}

std::string words_line(double amount) {
    std::string line = amount_words(amount) + " ";
    // padded to the line's 95 characters; longer words are kept whole
    if (line.size() < WORDS_LINE)
        line.append(WORDS_LINE - line.size(), '*');
    return line;
}

std::string micr_font_problem(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return "This font can't be used for the bank line: there is no file at that path.";
    pdf::PageWriter trial;
    if (!trial.load_font(path))
        return "This font can't be used for the bank line: the file isn't a TrueType font (.ttf) "
               "the program can read.";
    const auto missing = pdf::unmapped_chars_in_file(path, MICR_CHARS);
    if (!missing)
        return "This font can't be used for the bank line: its character map can't be read.";
    if (missing->empty())
        return {};
    std::vector<std::string> names;
    bool digits = false;
    for (const char c : *missing) {
        if (c == 'A')
            names.emplace_back("transit symbol (A)");
        else if (c == 'C')
            names.emplace_back("on-us symbol (C)");
        else if (c == 'D')
            names.emplace_back("dash symbol (D)");
        else
            digits = true;
    }
    if (digits)
        names.insert(names.begin(), "digits");
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return "This font can't print the bank line: it has no " + list +
           ". A MICR (E-13B) font draws the transit symbol as A, the on-us symbol as C and the "
           "dash as D.";
}

std::string print_refusal(const Stock& stock) {
    if (stock.preprinted || stock.demo || stock.micr_font.empty())
        return {};
    const std::string routing = text::strip(stock.routing);
    if (!routing.empty() && !routing_number::valid(routing))
        return BAD_ROUTING;
    return {};
}

std::string micr_problem(const Stock& stock) {
    if (stock.preprinted || stock.demo)
        return {};
    if (stock.micr_font.empty())
        return "The checks print without the bank line (MICR) that bank machines read: turn on "
               "MICR printing and choose the MICR font in Company Setup > Paper checks.";
    pdf::PageWriter w;
    if (!w.load_font(stock.micr_font))
        return "The checks print without the bank line (MICR): the MICR font file named in "
               "Company Setup > Paper checks is missing or isn't a TrueType font.";
    if (const auto missing = pdf::unmapped_chars_in_file(stock.micr_font, MICR_CHARS);
        !missing || !missing->empty())
        return "The checks print without the bank line (MICR): the font file named in Company "
               "Setup > Paper checks has no MICR symbols (transit A, on-us C, dash D).";
    return numbers_problem(stock);
}

Stock stock_of(const db::Row& company) {
    Stock s;
    s.name = db::column_text(company, "name");
    s.street = text::strip(db::column_text(company, "address"));
    const std::string city = text::strip(db::column_text(company, "city"));
    const std::string state = text::strip(db::column_text(company, "state"));
    const std::string zip = text::strip(db::column_text(company, "zip"));
    // a state alone (every company has one) is no address line
    if (!city.empty() || !zip.empty())
        s.city_line = city + ", " + state + " " + zip;
    s.bank = text::strip(db::column_text(company, "check_bank_name"));
    s.bank_address = text::strip(db::column_text(company, "check_bank_address"));
    s.fraction = text::strip(db::column_text(company, "check_fraction"));
    if (const auto sig = text::strip(db::column_text(company, "check_signature_text"));
        !sig.empty())
        s.signature = sig;
    s.style = check_styles::key(company);
    s.offset_x = offset_inches(company, "check_offset_x", "X");
    s.offset_y = offset_inches(company, "check_offset_y", "Y");
    s.preprinted = db::number_or_zero(company, "check_preprinted") != 0.0;
    s.demo = db::number_or_zero(company, "is_demo") != 0.0;
    if (db::number_or_zero(company, "check_micr_enabled") != 0.0)
        s.micr_font = text::strip(db::column_text(company, "check_micr_font_path"));
    s.routing = db::column_text(company, "check_routing");
    s.account = db::column_text(company, "check_account");
    return s;
}

std::string checks_pdf(const Stock& stock, const std::vector<Check>& checks,
                       const std::vector<Advice>& advices, const std::string& empty_text, bool demo,
                       pdf::DateStyle dates) {
    pdf::PageWriter w;
    w.dates = dates;
    if (checks.empty() && advices.empty()) {
        // the note page is no check: it carries no mark
        w.new_page();
        w.at(SHEET_H - 1.0f * INCH);
        w.text(1.0f * INCH, empty_text, 12.0f);
        return w.bytes();
    }
    // The mark is drawn first, so it lies under the check and its stubs.
    auto new_sheet = [&] {
        w.new_page();
        pdf::watermark(w, demo, SHEET_W, SHEET_H);
    };
    if (!checks.empty())
        if (const std::string why = print_refusal(stock); !why.empty())
            throw UserError(why);
    const bool micr = !checks.empty() && w.load_font(stock.micr_font) &&
                      pdf::unmapped_chars_in_file(stock.micr_font, MICR_CHARS) == "";
    for (const auto& c : checks) {
        new_sheet();
        draw_sheet(w, stock, {c.number, c.date, c.payee, c.memo, c.amount, c.address},
                   c.stub ? &*c.stub : nullptr, micr);
    }
    for (const auto& a : advices) {
        new_sheet();
        draw_sheet(w, stock,
                   {std::nullopt, a.date, a.payee, "Direct deposit", a.amount, a.address, true},
                   &a.stub, false);
    }
    return w.bytes();
}

std::string alignment_pdf(const Stock& stock) {
    pdf::PageWriter w;
    w.new_page();
    Face sample{999999, "2026-01-01", "SAMPLE PAYEE", "Alignment test", 1234.56, {}};
    sample.test = true;
    draw_sheet(w, stock, sample, nullptr,
               w.load_font(stock.micr_font) &&
                   pdf::unmapped_chars_in_file(stock.micr_font, MICR_CHARS) == "");

    // The ruler, the text lines and the perforations never move with the offsets.
    for (int i = 0; i <= 8; ++i) {
        const float x = static_cast<float>(i) * INCH;
        w.line(x, SHEET_H - 0.12f * INCH, x, SHEET_H, 0.5f);
        w.at(SHEET_H - 0.2f * INCH);
        w.text(x + 2.0f, std::to_string(i) + "\"", 8.0f);
    }
    const std::string style = check_styles::key(stock.style);
    const float lower_stub = static_cast<float>(check_styles::stub_sections(style)[1].start);
    const float stub_top = SHEET_H - (lower_stub + 0.5f) * INCH;
    const float x = 0.5f * INCH;
    w.at(stub_top);
    w.text(x,
           "Layout: 8.5 x 11, " + text::lower(check_styles::name(style)) +
               " (Company Setup > Paper checks). Dashed lines = perforations at 3.5\" and 7\" "
               "from the top edge.",
           8.0f);
    w.at(stub_top - 0.15f * INCH);
    w.text(x,
           "Print on PLAIN paper, lay it over a check sheet and hold both up to the light. Adjust "
           "the X/Y offsets (inches) in Company Setup > Paper checks.",
           8.0f);
    char offsets[96];
    std::snprintf(offsets, sizeof offsets, "Current offset: X %.3f in, Y %.3f in.", stock.offset_x,
                  stock.offset_y);
    w.at(stub_top - 0.35f * INCH);
    w.text(x, offsets, 8.0f);
    w.at(stub_top - 0.55f * INCH);
    w.text_in(x, SHEET_W - 2.0f * x, paper_text(stock), 8.0f, true);
    return w.bytes();
}

std::string slip_pdf(const std::string& company, const SlipRun& run,
                     const std::vector<SlipEntry>& entries, bool demo, pdf::DateStyle dates) {
    pdf::PageWriter w;
    w.dates = dates;
    w.new_page();
    // the slip's own pages carry the demo mark only: the slip is no stub
    pdf::watermark(w, demo, SHEET_W, SHEET_H);
    const float left = 0.6f * INCH;
    float y = SHEET_H - 0.7f * INCH;
    w.at(y);
    const std::string title = "Check-writing slip";
    w.text(left, title, 14.0f, true);
    const float name_x = left + w.text_width(title, 14.0f, true) + GAP;
    w.text_right_in(SHEET_W - 0.6f * INCH, SHEET_W - 0.6f * INCH - name_x, company, 9.0f);
    y -= 14.0f;
    w.at(y);
    w.text(left, "Payroll #" + std::to_string(run.id) + "   Period " + run.period_start + " to " +
                     run.period_end + "   Pay date " + run.pay_date);
    y -= 12.0f;
    w.at(y);
    w.text_oblique(left,
                   "Write each check exactly as shown, using the next check in your checkbook. "
                   "Then record each check number in the payroll (Record handwritten check).",
                   8.0f);
    y -= 16.0f;

    const float box_h = 1.05f * INCH;
    const auto per_page = static_cast<std::size_t>(std::floor((y - 0.9f * INCH) / box_h));
    const float x0 = 0.75f * INCH, right = SHEET_W - 0.75f * INCH;
    double total = 0.0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0 && i % per_page == 0) {
            // continuation pages have no header
            w.new_page();
            pdf::watermark(w, demo, SHEET_W, SHEET_H);
            y = SHEET_H - 0.7f * INCH;
        }
        const SlipEntry& e = entries[i];
        const double amount = e.stub.line.check_amount;
        total += amount;
        w.save();
        w.color(0x99 / 255.0f, 0x99 / 255.0f, 0x99 / 255.0f);
        w.box(left, y - box_h + 6.0f, SHEET_W - 1.2f * INCH, box_h - 10.0f);
        w.restore();

        const std::string figure = money::dollars(amount);
        const std::string date = "Date: " + e.issue_date;
        const float date_x = x0 + 1.6f * INCH;
        w.at(y - 12.0f);
        w.text_in(x0, date_x - GAP - x0,
                  "Check #" + (e.recorded ? std::to_string(e.check_number) : "________"), 10.0f,
                  true);
        w.text_right(right, figure, 10.0f, true);
        // the date gives way to the amount on the same line
        w.text_in(date_x, right - w.text_width(figure, 10.0f, true) - GAP - date_x, date);
        const std::string payee = e.stub.employee.first_name + " " + e.stub.employee.last_name;
        // a long payee or memo is drawn smaller rather than over the box's edge
        w.at(y - 27.0f);
        w.text_in(x0, right - x0, "Pay to the order of:  " + payee);
        w.at(y - 42.0f);
        w.text_in(x0, right - x0, "Amount in words:  " + amount_words(amount));
        w.at(y - 57.0f);
        w.text_in(x0, right - x0, "Memo:  " + e.memo);
        w.at(y - 70.0f);
        w.text_in(x0, right - x0,
                  "Check stub (left side): date " + e.issue_date + ", to " + payee + ", " +
                      money::dollars(amount) + ", for " + (e.memo.empty() ? "payroll" : e.memo),
                  7.0f);
        y -= box_h;
    }
    w.at(y - 6.0f);
    w.text(left,
           text::counted(static_cast<long long>(entries.size()), "check") + ", total " +
               money::dollars(money::r2(total)),
           10.0f, true);

    std::vector<stubs::StubData> list;
    list.reserve(entries.size());
    for (const auto& e : entries)
        list.push_back(e.stub);
    stubs::draw_stub_pages(w, list, demo, run.status != "final");
    return w.bytes();
}

} // namespace tw::checks
