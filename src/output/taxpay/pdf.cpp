/*
 * Turns one tax obligation into the bytes of a PDF, either a payment slip for a bank or
 * instructions for writing a check. Text passes through a wrapper that works on decoded code
 * points, so widths count characters, not bytes or points. The two page builders share a cursor
 * `y`, measured up from the page bottom: each drawing helper takes the baseline to start at and
 * returns the next one down, which the caller must keep. The footer alone sits at a fixed height.
 * The page must be started before anything is drawn, and the bytes are taken last.
 */
#include "output/taxpay/pdf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "core/money.hpp"
#include "core/text.hpp"
#include "output/pdf/marks.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/taxpay/slip.hpp"
#include "output/taxpay/txp.hpp"
#include "store/row_numbers.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::taxpay {

namespace {

// ---- Word wrap by characters ----

std::u32string decode(std::string_view s) {
    // Decoding is lenient and never fails. A stray byte, or a lead byte whose sequence would run
    // past the end, becomes one code point with the byte's own value. Continuation bytes are not
    // checked, only masked.
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + n > s.size())
            n = 1;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. For C3 A9 that gives 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string encode(std::u32string_view s) {
    std::string out;
    for (char32_t c : s)
        text::append_utf8(out, c);
    return out;
}

// The blanks the wrap breaks at: ASCII white space only, as a non-breaking space must not break.
bool blank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool digit(char32_t c) {
    return c >= '0' && c <= '9';
}

// A letter for the hyphen rule: a word character that is not a digit (the underscore counts).
bool letter(char32_t c) {
    // Above ASCII there is no table: each code point from U+00C0 up is a letter, except the
    // multiplication and division signs at 0xD7 and 0xF7.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool word_char(char32_t c) {
    return letter(c) || digit(c);
}

// A character after which a dash run may stand between words.
bool word_punct(char32_t c) {
    return word_char(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' ||
           c == '?';
}

bool at(const std::u32string& s, std::size_t i, bool (*test)(char32_t)) {
    // The bounds test comes first, so callers may look ahead past the end and get false.
    return i < s.size() && test(s[i]);
}

// Whether a run of two or more dashes starts at `i` and a word character follows it.
std::size_t dash_run(const std::u32string& s, std::size_t i) {
    std::size_t j = i;
    while (j < s.size() && s[j] == '-')
        ++j;
    // Returns the length of the run, or 0 when it is a single dash or no word character follows,
    // so the result serves as both test and count.
    return j - i >= 2 && at(s, j, word_char) ? j - i : 0;
}

// The pieces a line may break between: blank runs, words, and the parts of a hyphenated word
// (each part keeping its hyphen).
std::vector<std::u32string> chunks(const std::u32string& s) {
    // The pieces are in order and never empty, and together they have as many characters as the
    // input. "well-known fact" gives "well-", "known", " ", "fact".
    std::vector<std::u32string> out;
    std::size_t p = 0;
    while (p < s.size()) {
        if (blank(s[p])) {
            std::size_t e = p;
            while (e < s.size() && blank(s[e]))
                ++e;
            out.emplace_back(e - p, U' ');
            p = e;
            continue;
        }
        // In "a--b" the word loop below stops before the dashes, and this step then takes them as
        // a piece of their own: "a", "--", "b".
        if (p > 0 && word_punct(s[p - 1]))
            if (const std::size_t n = dash_run(s, p)) {
                out.push_back(s.substr(p, n));
                p += n;
                continue;
            }
        // Starting one past `p` guarantees a piece of at least one character, so the outer loop
        // always advances.
        std::size_t e = p + 1;
        for (;; ++e) {
            // A hyphen after two letters (or letter-hyphen-letter) before a letter pair.
            if (e < s.size() && s[e] == '-') {
                // Two letters are needed on both sides, or a letter, hyphen and letter.
                // "48909-7906" has digits there and stays whole, and so does "e-mail", with one
                // letter before its hyphen.
                const bool behind =
                    (e >= 2 && letter(s[e - 2]) && letter(s[e - 1])) ||
                    (e >= 3 && letter(s[e - 3]) && s[e - 2] == '-' && letter(s[e - 1]));
                const std::size_t next = e + 1;
                const bool ahead =
                    at(s, next, letter) &&
                    (at(s, next + 1, letter) ||
                     (next + 1 < s.size() && s[next + 1] == '-' && at(s, next + 2, letter)));
                if (behind && ahead) {
                    // Step past the hyphen so that it stays with the part before it.
                    ++e;
                    break;
                }
            }
            if (e >= s.size() || blank(s[e]))
                break;
            if (word_punct(s[e - 1]) && dash_run(s, e))
                break;
        }
        out.push_back(s.substr(p, e - p));
        p = e;
    }
    return out;
}

bool all_blank(const std::u32string& c) {
    // An empty piece counts as blank too.
    for (char32_t ch : c)
        if (!blank(ch))
            return false;
    return true;
}

std::u32string expand_tabs(const std::u32string& s) {
    std::u32string out;
    for (char32_t c : s) {
        // The column is the length so far: after "ab" a tab adds 6 spaces to reach 8, and at
        // column 8 it adds a full 8. Other white space becomes one space each.
        if (c == '\t')
            out.append(8 - out.size() % 8, U' ');
        else
            out.push_back(blank(c) ? U' ' : c);
    }
    return out;
}

std::vector<std::string> wrap_paragraph(const std::u32string& para, std::size_t width) {
    std::vector<std::string> lines;
    // Tabs are expanded before the split, so their columns count from the start of the paragraph,
    // not of the wrapped line. The list is then reversed to let the next piece be taken cheaply
    // from the back.
    std::vector<std::u32string> rest = chunks(expand_tabs(para));
    std::reverse(rest.begin(), rest.end());
    while (!rest.empty()) {
        std::vector<std::u32string> cur;
        std::size_t len = 0;
        // Blanks that would open a continuation line go. On the first line they stay as
        // indentation.
        if (all_blank(rest.back()) && !lines.empty())
            rest.pop_back();
        // Greedy fill: `len` is the sum of the pieces already in `cur` and never exceeds `width`.
        while (!rest.empty() && len + rest.back().size() <= width) {
            len += rest.back().size();
            cur.push_back(std::move(rest.back()));
            rest.pop_back();
        }
        // A piece that merely doesn't fit the rest of this line waits for the next one. Only a
        // piece longer than a whole line is cut, and its first part fills the room left here: at
        // width 10, "ab " and a 12-letter word put 7 letters on this line and 5 on the next.
        if (!rest.empty() && rest.back().size() > width) {
            // A word too long for any line: as much as fits, broken after a hyphen if one lies
            // inside that part and something other than hyphens comes before it.
            const std::size_t room = width < 1 ? 1 : width - len;
            // Width 0 is treated as room for one character, so each pass still consumes something
            // and the loop ends.
            std::u32string& word = rest.back();
            std::size_t end = room;
            const std::size_t hyphen = word.rfind(U'-', room == 0 ? 0 : room - 1);
            // At width 10, "abc-123456789" has its hyphen at index 3, so the cut is at 4: "abc-",
            // then "123456789". Without a usable hyphen the cut falls at `room`.
            if (hyphen != std::u32string::npos && hyphen > 0 && hyphen < room &&
                word.find_first_not_of(U'-') < hyphen)
                end = hyphen + 1;
            cur.push_back(word.substr(0, end));
            // The remainder stays at the back of `rest` and is the first piece of the next pass.
            word.erase(0, end);
        }
        if (!cur.empty() && all_blank(cur.back()))
            cur.pop_back();
        if (!cur.empty()) {
            std::u32string line;
            for (const auto& c : cur)
                line += c;
            lines.push_back(encode(line));
        }
    }
    // A blank paragraph loses its only piece above and reaches this point with no lines. One empty
    // line is returned so that it still takes up height on the page.
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

// ---- Drawing ----

enum class Font { regular, bold, oblique, mono_bold };

// In points, 72 to the inch: 8.5 by 11 inches. Baselines are measured up from the bottom, so TOP
// is 792 - 57.6 = 734.4 and FOOT is 50.4.
constexpr float PAGE_W = 612.0f, PAGE_H = 792.0f;
constexpr float X = 54.0f;                   // 0.75 in
constexpr float TOP = PAGE_H - 0.8f * 72.0f; // the first baseline
constexpr float FOOT = 0.7f * 72.0f;

void draw(pdf::PageWriter& w, float x, float y, const std::string& s, float size, Font font) {
    // The text calls take only x, so the height has to be set first.
    w.at(y);
    switch (font) {
    case Font::regular:
        w.text(x, s, size, false);
        break;
    case Font::bold:
        w.text(x, s, size, true);
        break;
    case Font::oblique:
        w.text_oblique(x, s, size);
        break;
    case Font::mono_bold:
        w.text_mono_bold(x, s, size);
        break;
    }
}

// A block of wrapped text from (x, y) down; the baseline below its last line.
float lines(pdf::PageWriter& w, float x, float y, const std::string& text, float size = 10.0f,
            float lead = 13.0f, Font font = Font::regular, std::size_t width = 95) {
    // Empty text still wraps to one empty line, so the result is at least one `lead` below `y`.
    // `width` is in characters and doesn't follow `size`: a caller that changes the font size has
    // to choose a fitting width too.
    for (const std::string& line : wrap_chars(text, width)) {
        draw(w, x, y, line, size, font);
        y -= lead;
    }
    return y;
}

// The measures of the label and value rows of one paper.
struct Rows {
    float column; // where the values start
    float size, lead, gap;
    // Characters per value line, to be matched by hand to `size` and the room right of `column`.
    // On the slip, values start at 54 + 187.2 = 241.2 and the right margin is at 558.
    std::size_t width;
};
constexpr Rows SLIP_ROWS{X + 2.6f * 72.0f, 10.0f, 13.0f, 2.0f, 60};
constexpr Rows CHECK_ROWS{X + 2.4f * 72.0f, 11.0f, 14.0f, 4.0f, 58};

float row(pdf::PageWriter& w, const Rows& r, float y, const std::string& label,
          const std::string& value) {
    // The label shares the baseline of the first value line and is not wrapped, so it must fit
    // left of `column`. A two-line value on the slip moves the cursor down 2 * 13 + 2 = 28 points.
    draw(w, X, y, label + ":", 10.0f, Font::bold);
    return lines(w, r.column, y, value, r.size, r.lead, Font::regular, r.width) - r.gap;
}

std::string last4(const std::string& s) {
    // Counted in characters, so a multi-byte one is never split. Four or fewer come back
    // unchanged.
    const std::u32string u = decode(s);
    return encode(u.size() > 4 ? u.substr(u.size() - 4) : u);
}

std::string company_line(const db::Row& co) {
    std::string where;
    // Empty fields are skipped along with their separator, so a missing city leaves no doubled
    // comma.
    for (const char* k : {"address", "city", "state", "zip"}) {
        const std::string v = db::column_text(co, k);
        if (!v.empty())
            where += (where.empty() ? "" : ", ") + v;
    }
    return db::column_text(co, "name") + "  -  " + where;
}

std::string bank_line(const std::optional<TaxBank>& b) {
    // With no bank chosen, the line is left as rules to be filled in by hand.
    if (!b)
        return "____________________________ (account ending ______)";
    return fmt::format("{}, {} account ending {}",
                       b->bank_name.empty() ? b->nickname : b->bank_name, b->acct_type,
                       last4(b->account));
}

std::string money_words(double amount) {
    return money::dollars(amount) + "  (" + pdf::amount_in_words(amount) + ")";
}

bool is_demo(const db::Row& co) {
    // The column is tested before it is read; a row without it counts as not a demo.
    return co.has("is_demo") && co.integer("is_demo") != 0;
}

void footer(pdf::PageWriter& w, const std::string& text) {
    // Starts at FOOT whatever the page above holds, and further lines run down from there toward
    // the page edge.
    lines(w, X, FOOT, text, 7.5f, 9.0f, Font::oblique, 140);
}

pdf::PageWriter& start(pdf::PageWriter& w, const Paper& p) {
    // The date style and document info are set before the page is opened, and the mark needs an
    // open page to be drawn on.
    w.dates = p.dates;
    w.info("Tallyworth tax payment", "Tallyworth");
    w.new_page();
    // The demo company's mark first, so everything else lies over it.
    pdf::watermark(w, is_demo(p.company), PAGE_W, PAGE_H);
    return w;
}

} // namespace

std::vector<std::string> wrap_chars(std::string_view text, std::size_t width) {
    std::vector<std::string> out;
    // Paragraphs are split here, before white space is normalised, because `expand_tabs` would
    // turn a newline into a space. A trailing newline yields a final empty line: "a\n" gives "a"
    // and "".
    const std::u32string all = decode(text);
    std::size_t from = 0;
    for (;;) {
        const std::size_t nl = all.find(U'\n', from);
        const auto para =
            all.substr(from, nl == std::u32string::npos ? std::u32string::npos : nl - from);
        for (auto& line : wrap_paragraph(para, width))
            out.push_back(std::move(line));
        if (nl == std::u32string::npos)
            break;
        from = nl + 1;
    }
    return out;
}

std::string paper_name(std::string_view prefix, std::string_view kind, std::string_view key) {
    // Works byte by byte, so a two-byte letter becomes two underscores. "Grand Rapids" becomes
    // "Grand_Rapids"; slashes and dots are replaced as well. The prefix is used as given.
    const auto safe = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_';
            out.push_back(ok ? c : '_');
        }
        return out;
    };
    return fmt::format("{}_{}_{}.pdf", prefix, safe(kind), safe(key));
}

double paper_amount(const Obligation& o) {
    // With 500 due and 120 left this is 120; at 0 or below left it is 500, so a paper for a
    // settled obligation never shows zero for that reason.
    return o.remaining > 0 ? o.remaining : o.amount;
}

std::string slip_pdf(const Paper& p) {
    const Obligation& o = p.o;
    const Destination d = destination(o, p.f);
    const double amount = paper_amount(o);
    pdf::PageWriter w;
    start(w, p);
    float y = TOP;
    draw(w, X, y, "Tax payment instructions for my bank", 16.0f, Font::bold);
    y -= 18.0f;
    y = lines(w, X, y, company_line(p.company), 10.0f) - 8.0f;

    const auto system = ONLINE_SYSTEM.find(o.agency);
    const std::string acct =
        p.bank ? fmt::format("my {} account ending {}", p.bank->acct_type, last4(p.bank->account))
               : std::string("my account ending ______");
    // Filled before the sentence is drawn, so the text lies on top. The box runs from y - 50 to y
    // + 12, which holds four baselines at a lead of 15, and reaches 6 points past the text on
    // either side.
    w.fill_rect(X - 6.0f, y - 50.0f, PAGE_W - 2.0f * X + 12.0f, 62.0f, {0.93f, 0.95f, 0.98f});
    // An agency with no entry in ONLINE_SYSTEM simply gets no parenthesis after its name.
    y = lines(w, X, y,
              fmt::format("Please pay {} to {}{} for {}, {}, from {}. It must arrive by {}, so "
                          "please send it by {}.",
                          money::dollars(amount), d.agency_name,
                          system == ONLINE_SYSTEM.end() ? "" : " (" + system->second + ")",
                          o.kind_label, o.period_label, acct, o.due_date, o.send_by),
              12.0f, 15.0f, Font::bold, 80) -
        22.0f;

    const Rows& r = SLIP_ROWS;
    // A city gets a payee, memo and mailing address from the check instructions, while other kinds
    // get routing details and a TXP record. Both branches leave `y` where the signature rules
    // start.
    if (o.kind == "city") {
        const CheckInstructions ci = check_instructions(p.company, o, p.f);
        y = row(w, r, y, "Pay to", ci.payee);
        y = row(w, r, y, "Amount", money_words(amount));
        y = row(w, r, y, "Memo / reference", ci.memo);
        y = row(w, r, y, "Include", ci.voucher);
        y = row(w, r, y, "Mail to", ci.address);
        y = row(w, r, y, "Must arrive by", o.due_date + "  (please send it by " + o.send_by + ")");
        y = row(w, r, y, "From my account", bank_line(p.bank)) - 6.0f;
        y = lines(w, X, y,
                  "City income tax is not sent as an ACH tax payment: please send it as a bill "
                  "payment or official check, and give me the confirmation or check number.",
                  9.0f) -
            14.0f;
    } else {
        draw(w, X, y, "For the bank's ACH department", 11.0f, Font::bold);
        y -= 14.0f;
        y = lines(w, X, y,
                  "Send it as an ACH CREDIT in CCD+ format with the TXP addenda record shown "
                  "below, so that it settles ON OR BEFORE the date shown.",
                  9.0f) -
            6.0f;
        y = row(w, r, y, "Pay to", d.agency_name + " (" + d.name + ")");
        y = row(w, r, y, "Receiving routing number (RDFI)", d.routing);
        y = row(w, r, y, "Receiving account number", d.account);
        y = row(w, r, y, "Amount", money_words(amount));
        y = row(w, r, y, "Settle on or before",
                o.due_date + "  (please send it by " + o.send_by + ")");
        y = row(w, r, y, "Tax", o.kind_label + " - " + o.period_label);
        y = row(w, r, y, "Identification number (positions 40-54)", ident_number(p.company, o));
        y = row(w, r, y, "SEC code / transaction",
                "CCD+ credit (transaction code 22 checking / 32 savings)");
        y = row(w, r, y, "From my account", bank_line(p.bank)) - 6.0f;
        // A receiving number changed from the agency's published one is said where the bank
        // reads it, so a redirected payment can't pass unnoticed.
        const auto warnings = receiving_warnings(p.f, o.agency);
        if (!warnings.empty()) {
            w.color(0.7f, 0.1f, 0.1f);
            for (const auto& warning : warnings)
                y = lines(w, X, y, "CHECK: " + warning + ".", 9.0f, 11.0f, Font::bold, 110);
            // Back to black, or the record and everything after it would be drawn in red.
            w.color(0.0f, 0.0f, 0.0f);
            y -= 4.0f;
        }
        draw(w, X, y,
             "TXP addenda record (payment related information, type 05) - type exactly:", 10.0f,
             Font::bold);
        y -= 16.0f;
        // Drawn with `draw`, not `lines`: the record has to be copied exactly, and wrapping could
        // break it or drop blanks.
        draw(w, X, y, txp(p.company, o, p.f), 11.0f, Font::mono_bold);
        y -= 18.0f;
        if (o.kind == "941") {
            // A part absent from the obligation prints as zero dollars, and looking it up doesn't
            // alter the map.
            const auto part = [&](const char* k) {
                const auto it = o.parts.find(k);
                return money::dollars(it == o.parts.end() ? 0.0 : it->second);
            };
            y = lines(w, X, y,
                      fmt::format("Breakdown: social security {}, Medicare {}, federal income "
                                  "tax withheld {} (the TXP subcategories 1, 2 and 3).",
                                  part("ss"), part("medicare"), part("fitw")),
                      9.0f);
        }
        // The last text is the fallback for any agency other than "irs" and "mi", so a new agency
        // in this branch needs its own case here.
        const char* note =
            o.agency == "irs"
                ? "Federal ACH credit payments go to EFTPS and need the taxpayer to be enrolled in "
                  "EFTPS with the ACH credit option. EFTPS must receive the payment by 2:15 a.m. "
                  "ET on the due date. Please give me the trace number or acknowledgment."
            : o.agency == "mi"
                ? "Format per Michigan Treasury Form 2329 (EFT credit, CCD+). Tax period end date "
                  "= last day of the period; amount is $$$$$$$$cc with cents."
                : "Format per the UIA ACH Credit Reference Document (CCD+). Amount is $$$$$$$$cc "
                  "with cents; the period date is the last day of the quarter.";
        y = lines(w, X, y, note, 9.0f) - 14.0f;
    }

    for (const char* label :
         {"Authorized signature", "Date", "Bank confirmation / trace number", "Bank employee"}) {
        draw(w, X, y, std::string(label) + ":", 10.0f, Font::regular);
        // The rule sits 2 points below the label's baseline, from the value column to the right
        // margin.
        w.line(X + 2.6f * 72.0f, y - 2.0f, PAGE_W - X, y - 2.0f, 0.5f);
        y -= 26.0f;
    }
    footer(w, "Made by Tallyworth from finalized payrolls on " + dates::iso(p.today) +
                  ". Check amounts and the agency's account details (Tax payments > Agency "
                  "details) before you sign.");
    return w.bytes();
}

std::string check_pdf(const Paper& p) {
    const Obligation& o = p.o;
    const CheckInstructions ci = check_instructions(p.company, o, p.f);
    // The same amount feeds the figures and the words below, so the two can't disagree on the
    // check.
    const double amount = paper_amount(o);
    pdf::PageWriter w;
    start(w, p);
    float y = TOP;
    draw(w, X, y, "Paying by check: " + o.agency_name, 16.0f, Font::bold);
    y -= 18.0f;
    y = lines(w, X, y, o.kind_label + " - " + o.period_label, 10.0f) - 6.0f;
    // The warning counts only when present and not empty; the red is undone right after it.
    if (ci.warning && !ci.warning->empty()) {
        w.color(0.7f, 0.1f, 0.1f);
        y = lines(w, X, y, "IMPORTANT: " + *ci.warning, 10.0f, 13.0f, Font::bold) - 6.0f;
        w.color(0.0f, 0.0f, 0.0f);
    }
    const Rows& r = CHECK_ROWS;
    y = row(w, r, y, "Pay to the order of", ci.payee);
    y = row(w, r, y, "Amount", money::dollars(amount));
    y = row(w, r, y, "Amount in words", pdf::amount_in_words(amount));
    y = row(w, r, y, "Memo line", ci.memo);
    y = row(w, r, y, "Include", ci.voucher);
    y = row(w, r, y, "Mail to", ci.address);
    if (ci.address_alt && !ci.address_alt->empty())
        y = row(w, r, y, "Mailing it with Form 5080 instead?", *ci.address_alt);
    // The deadline text must bring its own closing full stop, as a new sentence is joined straight
    // to it.
    y = row(w, r, y, "Deadline", ci.deadline + " Mail it by " + o.send_by + " to be safe.") - 8.0f;
    lines(w, X, y,
          "Don't staple the check to the voucher or return. Keep a copy, and record the check "
          "number in Tallyworth (Tax payments > Payment log).",
          9.0f);
    footer(w, "Made by Tallyworth on " + dates::iso(p.today) +
                  " from finalized payrolls. Payee, address and memo come from Tax payments > "
                  "Agency details: compare them with the agency's current form.");
    return w.bytes();
}

} // namespace tw::taxpay
