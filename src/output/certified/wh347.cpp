/*
 * Builds the finished WH-347 PDF for one job and week by drawing the text on pages of its own and
 * then laying those pages over the blank form. The week's record becomes row sheets of up to eight
 * rows, then one statement page, then plain continuation sheets for what the statement has no room
 * for. The merging step relies on that page order and on the counts returned with the drawn bytes,
 * and throws if they disagree with the PDF. The entry point at the end figures the week, proves
 * the blank readable, numbers the payroll, draws, merges and stamps demo companies' files. Places
 * are given from the top edge and turned into PDF heights, which run from the bottom, as the text
 * is drawn.
 */
#include "output/certified/wh347.hpp"

#include <fmt/format.h>
#include <qpdf/qpdf-c.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "output/official/forms.hpp"
#include "output/pdf/marks.hpp"

namespace tw::certpay {
namespace {

// Every place below fits the January 2025 edition of the form: x from the left edge, top down
// from the top edge to the text's middle line.
constexpr std::array<double, 7> DAY_LEFT = {341.6, 355.8, 368.0, 380.4, 392.8, 405.1, 417.5};
constexpr std::array<double, 7> DAY_RIGHT = {355.3, 367.6, 379.9, 392.3, 404.6, 417.0, 430.2};
// Nine edges bound eight rows: row k lies between BANDS[k] and BANDS[k + 1], so the first row runs
// from 282.2 to 310.7.
constexpr std::array<double, 9> BANDS = {282.2, 310.7, 338.6, 366.6, 395.5,
                                         424.4, 451.9, 479.8, 507.7};
// Must stay one less than the number of BANDS edges, since draw_sheet reads BANDS[k + 1] for the
// last row without a check.
constexpr int ROWS_PER_SHEET = 8;
// The statement's room: apprentices, plans, workers with credits, remark lines.
constexpr std::array<double, 3> APPRENTICE_LINES = {241.3, 253.3, 264.8};
// The left reference of each plan's column. The name, type and number start 47 to the right of it,
// the unfunded box 45, and the hourly credits end at 89.
constexpr std::array<double, 6> PLAN_COLUMNS = {149.4, 243.8, 338.4, 432.8, 527.4, 621.8};
constexpr std::array<double, 8> CREDIT_LINES = {374.0, 385.5, 397.0, 408.4,
                                                420.0, 431.5, 443.0, 454.4};
// When anything is continued, the last of these lines goes to CONTINUED_NOTE and the remarks get
// one fewer.
constexpr std::size_t REMARK_LINES = 3;
// Remarks are wrapped to this width at 6.5 points, and draw_statement must print them at that same
// size for the measured lines to hold.
constexpr double REMARKS_WIDTH = 720.0;
constexpr char NO_WORK_ROW[] = "No work performed on this project this week.";
constexpr char NO_WORK_REMARK[] = "No work was performed on this project this week.";
constexpr char CONTINUED_NOTE[] =
    "Continued on the attached continuation sheet: more than this page has room for.";

// Says what the x given to Sheet::text means: the text's left edge, its right edge or its centre.
enum class Align { left, right, centre };

// Draws on a page measured from its top edge, as the form's places are given.
class Sheet {
public:
    // Holds a reference to the writer and draws on its current page, so the caller opens the page
    // first and the writer must outlive the Sheet.
    explicit Sheet(pdf::PageWriter& w) : w_(w) {}

    // Prints nothing for an empty string. A width of 0 means no limit: the text keeps its size and
    // stays on one line. With a width, fitted() shrinks it first, and pieces() breaks it only if
    // it is still too wide.
    void text(double x, double top, const std::string& s, double size, bool bold = false,
              Align align = Align::left, double width = 0) {
        if (s.empty())
            return;
        const double at = width > 0 ? fitted(w_, s, size, width, bold) : size;
        // Still too wide at the smallest size: printed whole on lines of its own, one over the
        // other about the same middle line, never cut and never over the next box.
        const std::vector<std::string> lines = width > 0 && w_.measured_width(s, at, bold) > width
                                                   ? pieces(s, at, width, bold)
                                                   : std::vector<std::string>{s};
        const double leading = 1.15 * at;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Spreads the lines evenly about `top`. Two lines at size 4 have a leading of 4.6, so
            // their middles fall 2.3 above and 2.3 below it; a single line sits on `top` itself.
            const double middle =
                top +
                (static_cast<double>(i) - static_cast<double>(lines.size() - 1) / 2) * leading;
            // Turns the middle line into a baseline measured from the page's bottom edge, 0.35 of
            // the type size below the middle so that the characters look centred on it.
            w_.at(static_cast<float>(certpay::H - middle - 0.35 * at));
            const auto fx = static_cast<float>(x);
            const auto fs = static_cast<float>(at);
            if (align == Align::right)
                w_.text_right(fx, lines[i], fs, bold);
            else if (align == Align::centre)
                w_.text_centred(fx, lines[i], fs, bold);
            else
                w_.text(fx, lines[i], fs, bold);
        }
    }
    // An "X" in the box of side `size` whose top-left corner is (x, top).
    void tick(double x, double top, double size = 9.0) {
        // The baseline lies 0.8 of the box's side below its top: 7.2 points down for the usual
        // 9-point box, with an X of 8.55 points.
        w_.at(static_cast<float>(certpay::H - top - 0.8 * size));
        w_.text_centred(static_cast<float>(x + size / 2), "X", static_cast<float>(0.95 * size),
                        true);
    }
    pdf::PageWriter& writer() { return w_; }

    // `s` in pieces each at most `width` wide: broken after a blank or a hyphen, and a piece
    // without one between characters.
    std::vector<std::string> pieces(const std::string& s, double size, double width, bool bold) {
        // Each token keeps the blank or hyphen that ends it, so joining tokens again gives back
        // the original text.
        std::vector<std::string> tokens;
        std::string token;
        for (char c : s) {
            token += c;
            if (c == ' ' || c == '-') {
                tokens.push_back(token);
                token.clear();
            }
        }
        if (!token.empty())
            tokens.push_back(token);
        // Measured without outer blanks, because finish() strips them too: a blank at the end of a
        // line must not push its word to the next one.
        auto fits = [&](const std::string& t) {
            return w_.measured_width(text::strip_spaces(t), size, bold) <= width;
        };
        std::vector<std::string> out;
        std::string line;
        // Ends the current line. One that holds nothing but blanks is dropped, so no empty piece
        // comes back.
        auto finish = [&] {
            if (!text::strip_spaces(line).empty())
                out.push_back(text::strip_spaces(line));
            line.clear();
        };
        for (const std::string& t : tokens) {
            if (fits(line + t)) {
                line += t;
                continue;
            }
            // The token doesn't fit behind what is already on the line, so that line ends and the
            // token is tried again on a fresh one.
            finish();
            if (fits(t)) {
                line = t;
                continue;
            }
            // one character at a time, a character's UTF-8 bytes kept together
            for (std::size_t i = 0; i < t.size();) {
                std::size_t n = 1;
                // UTF-8 continuation bytes have 10 as their top two bits. Taking them along with
                // their lead byte keeps a split from leaving half a character on each line.
                while (i + n < t.size() && (static_cast<unsigned char>(t[i + n]) & 0xC0) == 0x80)
                    ++n;
                const std::string ch = t.substr(i, n);
                // The test for an empty line lets a character wider than the whole width stand
                // alone, so the loop still moves on. What is left in `line` after the token stays
                // open for the next token to join.
                if (!line.empty() && !fits(line + ch))
                    finish();
                line += ch;
                i += n;
            }
        }
        finish();
        return out;
    }

private:
    pdf::PageWriter& w_;
};

// "%m/%d" without the leading zero of the whole text: only the month loses it.
std::string day_label(dates::Date d) {
    const std::string iso = dates::iso(d);
    std::string s = iso.substr(5, 2) + "/" + iso.substr(8, 2);
    return s.front() == '0' ? s.substr(1) : s;
}

// The legal name kept for forms wins; the company's everyday name is used when that is empty.
std::string contractor_name(const db::Row& company) {
    std::string n = company.text("forms_legal_name");
    return n.empty() ? company.text("name") : n;
}

// Joins the parts that are present with commas, and the state and zip with a blank, so an empty
// part leaves no stray comma: without a city the street is followed directly by the state and zip.
std::string contractor_address(const db::Row& company) {
    std::string state_zip = company.text("state");
    const std::string zip = company.text("zip");
    if (!zip.empty())
        state_zip += (state_zip.empty() ? "" : " ") + zip;
    std::string out;
    for (const std::string& part : {company.text("address"), company.text("city"), state_zip})
        if (!part.empty())
            out += (out.empty() ? "" : ", ") + part;
    return out;
}

// Two decimals at all times, so 4.5 prints as "4.50" and the credits line up at their right edge.
std::string with_period(double v) {
    return fmt::format("{:.2f}", v);
}

// Words split at every run of Unicode white space.
std::vector<std::string> words_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(text::plain_spaces(s));
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Joins the stored remarks, the no-work sentence when the week has no rows, and the week's notes
// into one text, then fills lines word by word. Line breaks typed in the remarks are lost, since
// words_of() splits at them like any other white space.
std::vector<std::string> remark_lines(pdf::PageWriter& w, const WeekRecord& week) {
    std::string all = week.week ? week.week->remarks : std::string();
    if (week.rows.empty())
        all += std::string(" ") + NO_WORK_REMARK;
    for (const auto& n : week.notes)
        all += " " + n;
    std::vector<std::string> lines;
    std::string line;
    for (const auto& word : words_of(all)) {
        const std::string longer = line.empty() ? word : line + " " + word;
        // A word that starts a line is taken whatever its width, so a very long word gets a line
        // to itself and no empty line is pushed before it.
        if (line.empty() || w.measured_width(longer, 6.5) <= REMARKS_WIDTH) {
            line = longer;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The texts that the row sheets, the statement and, in part, the continuation titles share, made
// once in draw_wh347 so the pages can't differ.
struct Header {
    std::string name, project_no, location, wage_det, contractor, address, number, week_ending;
};

// Draws one row sheet on the page the caller has opened. `rows` may hold at most ROWS_PER_SHEET
// rows, and its pointers lead into week.rows, so the record must outlive the call.
void draw_sheet(Sheet& s, const WeekRecord& week, const Header& h,
                const std::vector<const WeekRow*>& rows) {
    if (week.week && week.week->final)
        s.tick(40.4, 101.4);
    // A role other than "sub" ticks the left of the two boxes, an empty one included.
    s.tick(week.project.role == "sub" ? 576.0 : 432.0, 101.4);
    s.text(47, 142, h.name, 7, false, Align::left, 146);
    s.text(202, 142, h.project_no, 7, false, Align::left, 136);
    s.text(348, 142, h.number, 7);
    s.text(446, 142, h.contractor, 7, false, Align::left, 318);
    s.text(47, 174, h.location, 7, false, Align::left, 146);
    s.text(202, 174, h.wage_det, 7, false, Align::left, 136);
    s.text(348, 174, h.week_ending, 7);
    s.text(446, 174, h.address, 7, false, Align::left, 318);
    std::array<double, 7> centre{};
    for (std::size_t i = 0; i < 7; ++i) {
        centre[i] = (DAY_LEFT[i] + DAY_RIGHT[i]) / 2;
        s.text(centre[i], 229.5, std::string(1, day_letter(week.days[i])), 6.5, false,
               Align::centre);
        s.text(centre[i], 243.0, day_label(week.days[i]), 4.6, false, Align::centre);
    }
    // A week without rows still gets its header and dates, with a bold sentence in the first row's
    // place.
    if (rows.empty()) {
        s.text(70, (BANDS[0] + BANDS[1]) / 2, NO_WORK_ROW, 7, true);
        return;
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const WeekRow& r = *rows[k];
        const double top = BANDS[k], bottom = BANDS[k + 1];
        const double mid = (top + bottom) / 2;
        // Regular hours print in the upper part of the row and overtime in the lower. In the first
        // row, 28.5 points high, the lines fall about 7.7 and 21.4 points below its top.
        const double st_line = top + 0.27 * (bottom - top);
        const double ot_line = top + 0.75 * (bottom - top);
        s.text(53, mid, std::to_string(r.entry), 7, false, Align::centre);
        s.text(68, mid, r.last, 6.5, false, Align::left, 46);
        s.text(118, mid, r.first, 6.5, false, Align::left, 46);
        s.text(178.4, mid, r.mi, 6.5, false, Align::centre);
        s.text(206.2, mid, r.worker_no, 6.5, false, Align::centre, 28);
        // An apprentice's level follows the code, so "RA" with level "2nd" prints "RA 2nd"; any
        // other status prints alone.
        const std::string status =
            r.status == "RA" && !r.appr_level.empty() ? r.status + " " + r.appr_level : r.status;
        s.text(238.5, mid, status, 6.5, false, Align::centre, 33);
        // A long classification takes two lines, broken at a blank.
        pdf::PageWriter& w = s.writer();
        const auto space = r.cls.find(' ');
        if (w.measured_width(r.cls, 6) > 52 && space != std::string::npos) {
            std::size_t cut = std::string::npos;
            // Tries each blank and keeps the last one whose left part still fits in 52 points, so
            // the first line takes as many words as it can.
            for (std::size_t at = r.cls.find(' '); at != std::string::npos;
                 at = r.cls.find(' ', at + 1))
                if (w.measured_width(r.cls.substr(0, at), 6) <= 52)
                    cut = at;
            // Not even the first word fits, so the break comes after it, and Sheet::text shrinks
            // or splits that word to stay in the box.
            if (cut == std::string::npos)
                cut = space;
            s.text(258, mid - 3.6, r.cls.substr(0, cut), 6, false, Align::left, 52);
            s.text(258, mid + 3.6, r.cls.substr(cut + 1), 6, false, Align::left, 52);
        } else {
            s.text(258, mid, r.cls, 6, false, Align::left, 52);
        }
        // fmt_hours() gives an empty text for zero, so a day without hours stays blank, while the
        // week's sums below print "0" instead.
        for (std::size_t i = 0; i < 7; ++i) {
            s.text(centre[i], st_line, fmt_hours(r.st_days[i]), 5.8, false, Align::centre, 12);
            s.text(centre[i], ot_line, fmt_hours(r.ot_days[i]), 5.8, false, Align::centre, 12);
        }
        const std::string st = fmt_hours(r.st), ot = fmt_hours(r.ot);
        s.text(450, st_line, st.empty() ? "0" : st, 6, false, Align::centre);
        s.text(450, ot_line, ot.empty() ? "0" : ot, 6, false, Align::centre);
        s.text(496.5, st_line, fmt_rate(r.pay.rate_st), 5.6, false, Align::right, 26);
        s.text(496.5, ot_line, fmt_rate(r.pay.rate_ot), 5.6, false, Align::right, 26);
        s.text(523, mid, fmt_money(r.pay.fringe_credit), 5.6, false, Align::right, 24);
        s.text(549.5, mid, fmt_money(r.pay.cash), 5.6, false, Align::right, 24);
        s.text(575.8, mid, fmt_money(r.pay.gross), 5.6, false, Align::right, 24);
        // The paycheck's figures stand on one row per worker at most, so someone with two
        // classifications doesn't show the same paycheck twice. Rows without them leave these
        // columns blank.
        if (r.all) {
            s.text(603.2, mid, fmt_money(r.all->gross), 5.6, false, Align::right, 25);
            s.text(630.2, mid, fmt_money(r.all->tax), 5.6, false, Align::right, 25);
            s.text(657.1, mid, fmt_money(r.all->fica), 5.6, false, Align::right, 25);
            s.text(688.1, mid, fmt_money(r.all->other), 5.6, false, Align::right, 29);
            s.text(711.6, mid, fmt_money(r.all->total), 5.6, false, Align::right, 21);
            s.text(750, mid, fmt_money(r.all->net), 5.6, false, Align::right, 36);
        }
    }
}

// A plan the worker has no entry for counts as a credit of 0.
double credit_under(const WeekRow& r, std::int64_t plan_id) {
    const auto c = r.credits.find(plan_id);
    return c == r.credits.end() ? 0.0 : c->second;
}

// The workers with a credit, each at their first row.
std::vector<const WeekRow*> credit_workers(const WeekRecord& week) {
    std::vector<const WeekRow*> out;
    std::set<std::int64_t> seen;
    for (const WeekRow& r : week.rows) {
        // Marks the worker as seen before looking at the credits, so the first row alone decides
        // and later rows of the same worker are passed over.
        if (!seen.insert(r.employee_id).second)
            continue;
        if (std::any_of(r.credits.begin(), r.credits.end(),
                        [](const auto& c) { return c.second != 0; }))
            out.push_back(&r);
    }
    return out;
}

// Draws the one statement page. `remark_room` is how many remark lines may print; with `continued`
// it must leave the line after them free for the pointer to the continuation sheets. What goes
// past the room for apprentices, plans or workers is left to continued_lines(), which has to use
// the same limits.
void draw_statement(Sheet& s, const WeekRecord& week, const Header& h,
                    const std::vector<std::string>& remarks, std::size_t remark_room,
                    bool continued, std::string_view app_name) {
    const Project& p = week.project;
    s.text(38, 49, h.name, 7, false, Align::left, 200);
    s.text(245, 49, h.project_no, 7, false, Align::left, 134);
    s.text(385, 49, h.number, 7);
    s.text(479, 49, h.contractor, 7, false, Align::left, 284);
    s.text(38, 81, h.location, 7, false, Align::left, 340);
    s.text(385, 81, h.week_ending, 7);
    std::string official;
    for (const std::string& part : {p.cert_name, p.cert_title})
        if (!part.empty())
            official += (official.empty() ? "" : ", ") + part;
    s.text(479, 81, official, 7, false, Align::left, 284);
    // These four boxes are ticked on every statement; the two after them depend on whether the
    // week has apprentices or plans.
    for (double top : {125.2, 156.0, 176.2, 472.3})
        s.tick(38.2, top);
    if (!week.apprentices.empty())
        s.tick(38.2, 199.8);
    if (!week.plans.empty())
        s.tick(38.2, 284.6);
    s.text(482, 540.5, p.cert_phone, 5.8, false, Align::left, 135);
    s.text(623, 545, p.cert_email, 6.5, false, Align::left, 140);

    for (std::size_t n = 0; n < week.apprentices.size() && n < APPRENTICE_LINES.size(); ++n) {
        const Apprentice& a = week.apprentices[n];
        const double line = APPRENTICE_LINES[n];
        s.text(60, line + 4, a.program, 6.5, false, Align::left, 320);
        // A registration other than these two codes ticks neither box.
        if (a.reg == "OA")
            s.tick(383.4, line - 0.9, 8);
        else if (a.reg == "SAA")
            s.tick(432.8, line - 0.9, 8);
        s.text(479, line + 4, a.cls, 6.5, false, Align::left, 284);
    }
    for (std::size_t n = 0; n < week.plans.size() && n < PLAN_COLUMNS.size(); ++n) {
        const Plan& plan = week.plans[n];
        const double x = PLAN_COLUMNS[n];
        s.text(x + 47, 333.5, plan.name, 5.5, false, Align::left, 45);
        s.text(x + 47, 345.4, plan.kind, 5.5, false, Align::left, 45);
        s.text(x + 47, 357.4, plan.plan_no, 5.5, false, Align::left, 45);
        // The same tick goes in the left box for a funded plan and 45 points to the right for an
        // unfunded one.
        s.tick(plan.funded ? x : x + 45, 363.9, 7);
    }
    const auto workers = credit_workers(week);
    for (std::size_t k = 0; k < workers.size() && k < CREDIT_LINES.size(); ++k) {
        const WeekRow& r = *workers[k];
        const double top = CREDIT_LINES[k] + 3.6;
        s.text(57, top, fmt::format("{}. {} {}", r.entry, r.first, r.last), 5.8, false, Align::left,
               86);
        // Sums just the plans that have a column on this page, so the row adds up as printed. A
        // worker with credits under later plans gets the full total on the continuation sheet.
        double total = 0;
        for (std::size_t n = 0; n < week.plans.size() && n < PLAN_COLUMNS.size(); ++n) {
            const double c = credit_under(r, week.plans[n].id);
            total += c;
            if (c != 0)
                s.text(PLAN_COLUMNS[n] + 89, top, with_period(c), 5.6, false, Align::right);
        }
        s.text(755, top, with_period(total), 5.8, false, Align::right);
    }
    for (std::size_t i = 0; i < remarks.size() && i < remark_room; ++i)
        s.text(38, 512 + 7.0 * static_cast<double>(i), remarks[i], 6.5);
    // The last remark line says where the rest is, so the signer sees nothing was left off.
    if (continued)
        s.text(38, 512 + 7.0 * static_cast<double>(remark_room), CONTINUED_NOTE, 6.5, true);

    pdf::PageWriter& w = s.writer();
    w.color(0.4f, 0.4f, 0.4f);
    w.at(static_cast<float>(certpay::H - 553));
    w.text_oblique(140,
                   fmt::format("Sign by hand (or with a valid electronic signature) and date "
                               "it. Made by {}.",
                               app_name),
                   5);
    // Back to black, since the gray would otherwise carry on into whatever the writer draws next.
    w.color(0, 0, 0);
}

// What the statement has no room for, as lines of continuation sheets (a heading is bold).
struct Line {
    std::string text;
    bool bold = false;
};

// Gathers what draw_statement() left out, under a heading for each part that has something to
// continue. An empty result means no continuation sheet is needed, and draw_wh347 also uses it as
// that test.
std::vector<Line> continued_lines(const WeekRecord& week, const std::vector<std::string>& remarks,
                                  std::size_t remark_room) {
    std::vector<Line> out;
    if (week.apprentices.size() > APPRENTICE_LINES.size()) {
        out.push_back({"Registered apprentices (box 4), continued:", true});
        for (std::size_t n = APPRENTICE_LINES.size(); n < week.apprentices.size(); ++n) {
            const Apprentice& a = week.apprentices[n];
            out.push_back({fmt::format("Program: {}. Registered with: {}. Classification: {}.",
                                       a.program.empty() ? "(none typed)" : a.program,
                                       a.reg.empty() ? "(none typed)" : a.reg, a.cls)});
        }
    }
    if (week.plans.size() > PLAN_COLUMNS.size()) {
        out.push_back({"Fringe benefit plans (box 5), continued:", true});
        for (std::size_t n = PLAN_COLUMNS.size(); n < week.plans.size(); ++n) {
            const Plan& p = week.plans[n];
            out.push_back({fmt::format("{}. Type: {}. Plan no.: {}. {}.", p.name, p.kind, p.plan_no,
                                       p.funded ? "Funded" : "Unfunded")});
        }
    }
    const auto workers = credit_workers(week);
    std::vector<Line> credits;
    for (std::size_t k = 0; k < workers.size(); ++k) {
        const WeekRow& r = *workers[k];
        const bool printed = k < CREDIT_LINES.size();
        std::string list;
        double total = 0, shown = 0;
        for (std::size_t n = 0; n < week.plans.size(); ++n) {
            const double c = credit_under(r, week.plans[n].id);
            total += c;
            if (n < PLAN_COLUMNS.size())
                shown += c;
            // A worker already on the statement lists only the plans beyond its six columns; one
            // who didn't fit there lists every plan with a credit.
            if ((!printed || n >= PLAN_COLUMNS.size()) && c != 0)
                list += (list.empty() ? "" : ", ") +
                        fmt::format("{} {}", week.plans[n].name, with_period(c));
        }
        // Comparing doubles exactly works here: both sums add the same numbers in the same order
        // and part only at a nonzero credit past the sixth plan. With 4.00 in the columns and 1.50
        // under a seventh plan, 5.50 differs from 4.00 and the worker gets a line.
        if (printed && total == shown)
            continue;
        credits.push_back({fmt::format("{}. {} {}: {}; hourly credit under all plans {}.", r.entry,
                                       r.first, r.last, list, with_period(total))});
    }
    if (!credits.empty()) {
        out.push_back({"Hourly credits of the workers (box 5), continued:", true});
        out.insert(out.end(), credits.begin(), credits.end());
    }
    if (remarks.size() > remark_room) {
        out.push_back({"Remarks, continued:", true});
        for (std::size_t i = remark_room; i < remarks.size(); ++i)
            out.push_back({remarks[i]});
    }
    return out;
}

// Continuation sheets on plain pages: a title, then the lines 11 points apart.
int draw_continued(pdf::PageWriter& w, const Header& h, const std::vector<Line>& lines) {
    constexpr double first_top = 72, last_top = 570, leading = 11;
    std::vector<std::vector<Line>> pages;
    // Starts past the end of a page so that the first piece opens one. With tops from 72 to 570 in
    // steps of 11, a page holds 46 lines.
    double top = last_top + 1;
    for (const Line& l : lines) {
        for (const auto& piece : w.wrap(l.text, 716.0f, 7.0f, l.bold)) {
            if (top > last_top) {
                pages.emplace_back();
                top = first_top;
            }
            pages.back().push_back({piece, l.bold});
            top += leading;
        }
    }
    for (std::size_t n = 0; n < pages.size(); ++n) {
        w.new_page();
        Sheet s(w);
        s.text(38, 40,
               fmt::format("Form WH-347, Statement of Compliance, continued ({} of {}): {}, "
                           "payroll no. {}, week ending {}",
                           n + 1, pages.size(), h.name, h.number, h.week_ending),
               9, true, Align::left, 716);
        double at = first_top;
        for (const Line& l : pages[n]) {
            s.text(38, at, l.text, 7, l.bold, Align::left, 716);
            at += leading;
        }
    }
    return static_cast<int>(pages.size());
}

// qpdf through its C interface (its C++ headers don't build with every compiler we use).
class Qpdf {
public:
    Qpdf() : q_(qpdf_init()) {
        // Keeps the library from printing errors itself; they stay in the handle until check()
        // turns them into an exception.
        qpdf_silence_errors(q_);
        qpdf_set_suppress_warnings(q_, QPDF_TRUE);
    }
    ~Qpdf() { qpdf_cleanup(&q_); }
    Qpdf(const Qpdf&) = delete;
    Qpdf& operator=(const Qpdf&) = delete;
    qpdf_data get() const { return q_; }
    void check(QPDF_ERROR_CODE rc) const {
        // Tests only the error bit of the result, so a file qpdf merely warns about is accepted.
        // Errors kept in the handle count too, because many object calls return no code of their
        // own.
        if ((rc & QPDF_ERRORS) || qpdf_has_error(q_))
            throw std::runtime_error(std::string("The PDF library failed: ") +
                                     qpdf_get_error_full_text(q_, qpdf_get_error(q_)));
    }

private:
    qpdf_data q_;
};

constexpr char BLANK_UNUSABLE[] =
    "The blank Form WH-347 (Rev. January 2025) on this computer can't be read as a two-page "
    "form: put the Department of Labor's blank in its place as wh347_rev-2025-01.pdf and try "
    "again.";

// Loads the blank into `b` and throws FormError if it can't be read or has fewer than two pages.
// qpdf goes on reading from the given bytes, so `blank` must outlive `b`.
void read_blank(Qpdf& b, const std::string& blank) {
    const QPDF_ERROR_CODE rc = qpdf_read_memory(b.get(), "WH-347", blank.data(), blank.size(), "");
    if ((rc & QPDF_ERRORS) || qpdf_get_num_pages(b.get()) < 2)
        throw official_forms::FormError(BLANK_UNUSABLE);
    // Page settings such as resources and size may be inherited from the page tree. Putting them
    // on the pages themselves keeps them when a page is copied into another file.
    b.check(qpdf_push_inherited_attributes_to_page(b.get()));
}

// The two nulls are the filter and its parameters: the bytes go in as plain, unencoded content.
qpdf_oh stream_of(qpdf_data q, const std::string& data) {
    const qpdf_oh st = qpdf_oh_new_stream(q);
    qpdf_oh_replace_stream_data(q, st, reinterpret_cast<const unsigned char*>(data.data()),
                                data.size(), qpdf_oh_new_null(q), qpdf_oh_new_null(q));
    return st;
}

// Gives the dictionary under `key`, putting a new empty one there when the key is missing or holds
// something else, so the caller can add entries to it directly.
qpdf_oh dict_key(qpdf_data q, qpdf_oh holder, const char* key) {
    qpdf_oh d = qpdf_oh_get_key(q, holder, key);
    if (!qpdf_oh_is_dictionary(q, d)) {
        d = qpdf_oh_new_dictionary(q);
        qpdf_oh_replace_key(q, holder, key, d);
    }
    return d;
}

} // namespace

// No value prints as nothing, which keeps an unknown amount apart from a zero.
std::string fmt_money(std::optional<double> v) {
    return v ? money::format_cents(*v) : std::string();
}

// Four decimals with the zeros at the end dropped down to two: 25.5 gives "25.50", 25.125 gives
// "25.125" and 25.1234 stays whole.
std::string fmt_rate(double v) {
    std::string s = fmt::format("{:.4f}", v);
    while (s.size() > 3 && s.back() == '0' && s[s.size() - 3] != '.')
        s.pop_back();
    return s;
}

std::string fmt_hours(double v) {
    if (v == 0)
        return {};
    // Hours print to 2 places as they always have: ties to even on the binary value.
    return fmt::format("{:g}", rounding::half_even_on_binary(v, 2));
}

// Shrinks in steps of 0.25 and stops at 4 points even if the text is still too wide, so the caller
// must measure again. From 5.6 the steps end at 4.1 and then 4.0.
double fitted(pdf::PageWriter& w, const std::string& text, double size, double width, bool bold) {
    double at = size;
    while (at > 4.0 && w.measured_width(text, at, bold) > width)
        at = std::max(4.0, at - 0.25);
    return at;
}

// Draws all the pages without the blank beneath them and counts the row sheets and continuation
// pages for over_blank(). The statement page is not in either count.
Drawn draw_wh347(const WeekRecord& week, const db::Row& company, std::int64_t payroll_no,
                 std::string_view app_name) {
    pdf::PageWriter w(true);
    const Project& p = week.project;
    const Header h{p.name,
                   p.project_no,
                   p.location,
                   p.wage_det,
                   contractor_name(company),
                   contractor_address(company),
                   std::to_string(payroll_no),
                   dates::us(week.end)};
    Drawn d;
    std::vector<const WeekRow*> all;
    for (const WeekRow& r : week.rows)
        all.push_back(&r);
    // The first pass runs even without rows, so there is at least one sheet; 17 rows make three
    // sheets of 8, 8 and 1.
    for (std::size_t first = 0; first == 0 || first < all.size(); first += ROWS_PER_SHEET) {
        const auto last = std::min(all.size(), first + ROWS_PER_SHEET);
        w.new_page();
        Sheet s(w);
        draw_sheet(s, week, h,
                   std::vector<const WeekRow*>(all.begin() + static_cast<long>(first),
                                               all.begin() + static_cast<long>(last)));
        ++d.sheets;
        if (all.empty())
            break;
    }
    w.new_page();
    Sheet s(w);
    const auto remarks = remark_lines(w, week);
    // With anything else to continue, the third remark line points to the continuation.
    const bool continued = !continued_lines(week, {}, 0).empty() || remarks.size() > REMARK_LINES;
    const std::size_t room = continued ? REMARK_LINES - 1 : REMARK_LINES;
    draw_statement(s, week, h, remarks, room, continued, app_name);
    // Must be given the same `room` as draw_statement(), or remark lines would be lost or printed
    // twice.
    d.continued = draw_continued(w, h, continued_lines(week, remarks, room));
    d.pdf = w.bytes();
    return d;
}

// Lays each drawn sheet over the blank's first page and the statement over its second, then adds
// the continuation pages as they are. Throws std::runtime_error when qpdf reports an error and
// FormError when the blank is unusable.
std::string over_blank(const std::string& blank, const Drawn& drawn) {
    Qpdf drawn_doc;
    drawn_doc.check(
        qpdf_read_memory(drawn_doc.get(), "drawn", drawn.pdf.data(), drawn.pdf.size(), ""));
    qpdf_data qd = drawn_doc.get();
    drawn_doc.check(qpdf_push_inherited_attributes_to_page(qd));
    const int over = drawn.sheets + 1;
    // The loops below pick pages by position, so a wrong count would put text over the wrong side
    // of the form.
    if (qpdf_get_num_pages(qd) != over + drawn.continued)
        throw std::logic_error("The drawn WH-347 pages don't match their count");

    Qpdf out;
    qpdf_data qo = out.get();
    out.check(qpdf_empty_pdf(qo));
    // One reading of the blank for each page laid over it: a page is copied once per reading.
    // Each stays open until the file is written, since the copies are made from it.
    std::vector<std::unique_ptr<Qpdf>> blanks;
    for (int i = 0; i < over; ++i) {
        auto& b = *blanks.emplace_back(std::make_unique<Qpdf>());
        read_blank(b, blank);
        // Pages count from 0 here: the blank's first page goes under every row sheet, its second
        // under the statement.
        const qpdf_oh page = qpdf_get_page_n(b.get(), i < drawn.sheets ? 0 : 1);
        out.check(qpdf_add_page(qo, b.get(), page, QPDF_FALSE));
    }
    for (int i = over; i < over + drawn.continued; ++i)
        out.check(
            qpdf_add_page(qo, qd, qpdf_get_page_n(qd, static_cast<std::size_t>(i)), QPDF_FALSE));

    for (int i = 0; i < over; ++i) {
        const qpdf_oh dp = qpdf_get_page_n(qd, static_cast<std::size_t>(i));
        unsigned char* buf = nullptr;
        std::size_t len = 0;
        drawn_doc.check(qpdf_oh_get_page_content_data(qd, dp, &buf, &len));
        const std::string content(reinterpret_cast<const char*>(buf), len);
        // qpdf allocates this buffer with malloc and leaves it to the caller to free; the content
        // is in a string by now.
        std::free(buf);
        qpdf_oh res = qpdf_oh_get_key(qd, dp, "/Resources");
        // qpdf copies only indirect objects from one file to another, so resources written
        // directly in the page are made indirect first.
        if (!qpdf_oh_is_indirect(qd, res))
            res = qpdf_make_indirect_object(qd, res);
        const qpdf_oh resources = qpdf_oh_copy_foreign_object(qo, qd, res);

        // The drawn page as a form over the blank page's own content, which is closed in a saved
        // state so nothing it leaves set moves what is drawn.
        const qpdf_oh form = stream_of(qo, content);
        const qpdf_oh dict = qpdf_oh_get_dict(qo, form);
        qpdf_oh_replace_key(qo, dict, "/Type", qpdf_oh_new_name(qo, "/XObject"));
        qpdf_oh_replace_key(qo, dict, "/Subtype", qpdf_oh_new_name(qo, "/Form"));
        // The whole landscape letter page, 11 by 8.5 inches at 72 points an inch. A form's content
        // is clipped to this box.
        qpdf_oh_replace_key(qo, dict, "/BBox",
                            qpdf_oh_parse(qo, fmt::format("[0 0 {} {}]", 792, 612).c_str()));
        // The form carries the drawn page's own resources, so its font names are looked up there
        // and can't clash with equal names on the blank.
        qpdf_oh_replace_key(qo, dict, "/Resources", resources);

        const qpdf_oh page = qpdf_get_page_n(qo, static_cast<std::size_t>(i));
        const qpdf_oh xobjects = dict_key(qo, dict_key(qo, page, "/Resources"), "/XObject");
        qpdf_oh_replace_key(qo, xobjects, "/TwWh347", form);
        const qpdf_oh old = qpdf_oh_get_key(qo, page, "/Contents");
        const qpdf_oh contents = qpdf_oh_new_array(qo);
        qpdf_oh_append_item(qo, contents, stream_of(qo, "q\n"));
        // A page's content may be one stream or an array of them. Both are kept in their order
        // between the opening q and the closing Q, and a page with neither gets just the drawn
        // form.
        if (qpdf_oh_is_array(qo, old)) {
            for (int k = 0; k < qpdf_oh_get_array_n_items(qo, old); ++k)
                qpdf_oh_append_item(qo, contents, qpdf_oh_get_array_item(qo, old, k));
        } else if (qpdf_oh_is_stream(qo, old)) {
            qpdf_oh_append_item(qo, contents, old);
        }
        // The line break before Q keeps it apart from the last operator of the blank's content.
        // The form comes last, so the typed text lies on top of the blank's lines and shading.
        qpdf_oh_append_item(qo, contents, stream_of(qo, "\nQ\nq /TwWh347 Do Q\n"));
        qpdf_oh_replace_key(qo, page, "/Contents", contents);
    }
    out.check(qpdf_init_write_memory(qo));
    // The result is written without any encryption taken from an input file, which the
    // deterministic ID also requires.
    qpdf_set_preserve_encryption(qo, QPDF_FALSE);
    // Derives the file's ID from its content instead of the time, so the ID doesn't change when
    // the same output is written again.
    qpdf_set_deterministic_ID(qo, QPDF_TRUE);
    out.check(qpdf_write(qo));
    // The buffer belongs to the qpdf handle, so its bytes are copied out before `out` is destroyed
    // on return.
    return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(qo)),
                       qpdf_get_buffer_length(qo));
}

// Names the downloads folder when there is one, else the program's own form folder, so the user
// knows where to save the blank.
std::string missing_blank_sentence(const std::optional<std::string>& data_dir) {
    const auto folder = official_forms::downloaded_dir(data_dir);
    return fmt::format("No blank Form WH-347 (Rev. January 2025) is installed: save the "
                       "Department of Labor's blank as {} in the folder {} and print again.",
                       FORM_FILE, folder ? *folder : official_forms::FORM_DIR());
}

// Throws FormError when no blank is found or it can't be used. A `blank_path` that is given is
// taken as it is, with no search in the folders.
std::string wh347_pdf(db::Connection& conn, const db::Row& company, const Project& project,
                      std::string_view week_end, std::string_view app_name,
                      const std::optional<std::string>& blank_path,
                      const std::optional<std::string>& data_dir) {
    const WeekRecord week = certpay::week(conn, company, project, week_end);
    // The blank is read before the week is numbered, so a missing one numbers nothing.
    const std::optional<std::string> found =
        blank_path ? blank_path : official_forms::blank_file(FORM_FILE, data_dir);
    if (!found)
        throw official_forms::FormError(missing_blank_sentence(data_dir));
    const std::string& path = *found;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw official_forms::FormError(BLANK_UNUSABLE);
    const std::string blank((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    {
        // A trial reading, dropped at the end of this block, so that a damaged or one-page blank
        // also stops the print before payroll_no() is called. over_blank() reads the same bytes
        // again for its own copies.
        Qpdf check;
        read_blank(check, blank);
    }
    const std::int64_t number = payroll_no(conn, project.id, week.end);
    const std::string file = over_blank(blank, draw_wh347(week, company, number, app_name));
    // The demo stamp goes on the merged file, after the blank and the drawn text are one.
    return company.integer("is_demo") != 0 ? pdf::stamp_demo(file) : file;
}

} // namespace tw::certpay
