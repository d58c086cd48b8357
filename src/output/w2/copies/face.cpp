/*
 * Prints one copy of a W-2: its entries and, when blank is set, the outline, labels and legend
 * around them. draw_copy takes the list from boxes, lets grid draw it and hands the same list to
 * Face, so an entry lands in the box drawn for it. Box places are in inches, with y growing down
 * the form, and Place turns them into the canvas's points. Face::put fits each entry to its box
 * and reports through Canvas::warn what it had to cut.
 */
#include "output/w2/copies/face.hpp"

#include <fmt/format.h>

#include <map>

#include "core/text.hpp"

namespace tw::w2forms {

namespace {

// Box 13's three check boxes: inches from the box's left edge and the two lines of the label.
struct Check {
    double dx;
    const char *first, *second;
};
constexpr Check BOX13_CHECKS[] = {{0.12, "Statutory", "employee"},
                                  {0.75, "Retirement", "plan"},
                                  {1.38, "Third-party", "sick pay"}};

std::string field(const db::Row& row, std::string_view column) {
    // A column the row lacks reads as empty, which city_line and Face::put both accept.
    return row.has(column) ? row.text(column) : std::string();
}

// "City, ST 12345"; a part left empty leaves out its comma or blank, so a record without a city
// prints no stray comma.
std::string city_line(const std::string& city, const std::string& state, const std::string& zip) {
    // The outer strip removes the blank left over when one half is empty: no state and "78701"
    // give "78701".
    const std::string tail = text::strip(text::strip(state) + " " + text::strip(zip));
    const std::string head = text::strip(city);
    // At least one side is empty here, so joining them yields the other one without a comma.
    if (head.empty() || tail.empty())
        return head + tail;
    return head + ", " + tail;
}

struct PutAt {
    // Amounts keep this default; text entries switch it off and then get their font from ink,
    // unless font names one.
    bool right = true;
    int line = 0;
    float size = 9.0f;
    int row = -1; // the two lines of boxes 15 to 20; -1: by `line`
    // When set, the text is drawn in this font as given and ink isn't asked.
    std::optional<Font> font{};
};

// The smallest type an entry is made to fit in; smaller would not read on paper.
constexpr float SMALLEST_SIZE = 5.0f;

// `s` less its last character: a whole UTF-8 sequence in the text font, one byte in the
// standard fonts (Windows-1252).
void drop_last(std::string& s, Font font) {
    if (s.empty())
        return;
    std::size_t n = s.size() - 1;
    // UTF-8 continuation bytes have 10 as their top bits. For "é", bytes C3 A9, the loop steps
    // back from A9 to C3 and the erase takes both, so no half character is left.
    if (font == Font::text)
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
    s.erase(n);
}

// The entries of one copy at the places of its boxes.
class Face {
public:
    Face(Canvas& c, const std::vector<BoxSpot>& spots, const Place& at, std::string who)
        : c_(c), at_(at), who_(std::move(who)) {
        for (const auto& s : spots)
            pos_[s.key] = s;
    }

    // Throws std::out_of_range for a key missing from the list; put looks its box up the same way.
    const BoxSpot& spot(const std::string& key) const { return pos_.at(key); }

    // `text` in the box: never wrapped, but made smaller until it fits between the box's sides,
    // 4 points kept free on each. Below 5 points it would not read: then it prints at 5 points
    // cut at the box's side, never over the next box, and the user is told.
    void put(const std::string& key, const std::string& text, const PutAt& o = {}) {
        // An empty entry leaves its box blank and can't cause a warning.
        if (text.empty())
            return;
        Font font = Font::courier;
        std::string shown = text;
        // A font named by the caller wins; other left-aligned text goes through ink, which may
        // also change the text; right-aligned entries stay in Courier.
        if (o.font) {
            font = *o.font;
        } else if (!o.right) {
            Ink i = ink(text, c_.font_file());
            font = i.font;
            shown = std::move(i.text);
        }
        const BoxSpot& b = pos_.at(key);
        // A box 2.0 inches wide leaves 136 points. Courier at 9 points takes 5.4 a character, so
        // 25 characters (135 points) fit at full size.
        const float inner = 72.0f * static_cast<float>(b.w) - 8.0f;
        float size = o.size;
        const float wide = c_.width(font, size, shown);
        // Width grows in proportion to size, so one step is enough: 26 characters measure 140.4
        // points and come out at 9 * 136 / 140.4, about 8.7 points.
        if (wide > inner)
            size = size * inner / wide;
        if (size < SMALLEST_SIZE) {
            size = SMALLEST_SIZE;
            // Measured again after each cut, since characters of the text font differ in width. In
            // a 136-point box, 45 Courier characters remain at 5 points.
            while (!shown.empty() && c_.width(font, size, shown) > inner)
                drop_last(shown, font);
            // box a holds the SSN, which a warning never repeats
            c_.warn(fmt::format("Box {} of {}'s W-2 can't hold {} even in 5-point type, so the "
                                "copies print it cut short; shorten it where it is typed.",
                                key, who_, key == "a" ? std::string("the SSN") : '"' + text + '"'));
        }
        // Baselines below the box's top edge: 15 and 26.5 points for rows 0 and 1, and 17, 27, 37
        // and so on for lines. A row of 0 or more overrides line.
        const float base = o.row >= 0 ? at_.y(b.y) - (15.0f + 11.5f * static_cast<float>(o.row))
                                      : at_.y(b.y) - (17.0f + 10.0f * static_cast<float>(o.line));
        if (o.right)
            c_.draw_right(font, size, at_.x(b.x + b.w) - 4.0f, base, shown);
        else
            c_.draw(font, size, at_.x(b.x) + 4.0f, base, shown);
    }

private:
    Canvas& c_;
    Place at_;
    std::string who_; // the employee, as the warnings name them
    std::map<std::string, BoxSpot> pos_;
};

void grid(Canvas& c, const std::vector<BoxSpot>& spots, const Place& at, int year) {
    c.line_width(0.6f);
    c.draw(Font::helvetica_bold, 9.0f, at.x(0.35), at.y(0.22),
           fmt::format("Form W-2 Wage and Tax Statement {}", year));
    c.draw_right(Font::helvetica, 6.0f, at.x(8.15), at.y(0.22),
                 "Department of the Treasury - Internal Revenue Service");
    for (const auto& b : spots) {
        // rect starts from the lower-left corner, which on the form is the box's top plus its
        // height.
        c.rect(at.x(b.x), at.y(b.y + b.h), 72.0f * static_cast<float>(b.w),
               72.0f * static_cast<float>(b.h));
        c.draw(Font::helvetica, 5.5f, at.x(b.x) + 2.0f, at.y(b.y) - 7.0f, b.label);
    }
    // The check boxes are placed from box 13's corner, so the list must contain that key.
    const BoxSpot* b13 = nullptr;
    for (const auto& b : spots)
        if (b.key == "13")
            b13 = &b;
    for (const Check& k : BOX13_CHECKS) {
        // Each square runs from 14 to 22 points below the box's top, under its two label lines.
        // draw_copy places its X by these numbers, so a change here has to be made there too.
        const float x = at.x(b13->x + k.dx) + 2.0f;
        c.draw(Font::helvetica, 4.5f, x, at.y(b13->y) - 6.0f, k.first);
        c.draw(Font::helvetica, 4.5f, x, at.y(b13->y) - 11.0f, k.second);
        c.rect(x, at.y(b13->y) - 22.0f, 8.0f, 8.0f);
    }
    c.dash(1.0f, 2.0f);
    // Splits boxes 15 to 20 into two rows: at 18 points down it passes between the baselines at 15
    // and 26.5.
    c.line(at.x(0.35), at.y(4.14) - 18.0f, at.x(8.15), at.y(4.14) - 18.0f);
    // The dash stays set on the page until changed; without this, boxes drawn later on the same
    // page would be dashed.
    c.dash(0.0f, 0.0f);
}

} // namespace

const char* const NOTICE =
    "This information is being furnished to the Internal Revenue Service. If you are required "
    "to file a tax return, a negligence penalty or other sanction may be imposed on you if this "
    "income is taxable and you fail to report it.";

const std::string& copy_text(const std::string& copy) {
    // Static, so the returned reference stays valid. A copy other than "B", "C" or "2" makes at()
    // throw std::out_of_range.
    static const std::map<std::string, std::string> texts = {
        {"B", "Copy B - To Be Filed With Employee's FEDERAL Tax Return."},
        {"C", "Copy C - For EMPLOYEE'S RECORDS (See the Notice to Employee and Instructions for "
              "Employee printed after these copies.)"},
        {"2", "Copy 2 - To Be Filed With Employee's State, City, or Local Income Tax Return."}};
    return texts.at(copy);
}

std::vector<BoxSpot> boxes(std::optional<int> year) {
    // Without a year the newer label is used.
    const std::string box14 =
        year && *year < NEW_W2_YEAR ? "14 Other" : "14a Other      14b Tipped occupation code";
    // Key, label, left, top, width and height. Neighbours share edges, so a change to one moves
    // others: 0.35 + 3.8 = 4.15 and 4.15 + 2.0 = 6.15, and the widths of boxes 15 to 20 add up to
    // the same 7.8 inches.
    return {
        {"a", "a Employee's social security number", 2.0, 0.3, 2.15, 0.42},
        {"b", "b Employer identification number (EIN)", 0.35, 0.72, 3.8, 0.38},
        {"1", "1 Wages, tips, other compensation", 4.15, 0.72, 2.0, 0.38},
        {"2", "2 Federal income tax withheld", 6.15, 0.72, 2.0, 0.38},
        {"c", "c Employer's name, address, and ZIP code", 0.35, 1.1, 3.8, 1.14},
        {"3", "3 Social security wages", 4.15, 1.1, 2.0, 0.38},
        {"4", "4 Social security tax withheld", 6.15, 1.1, 2.0, 0.38},
        {"5", "5 Medicare wages and tips", 4.15, 1.48, 2.0, 0.38},
        {"6", "6 Medicare tax withheld", 6.15, 1.48, 2.0, 0.38},
        {"7", "7 Social security tips", 4.15, 1.86, 2.0, 0.38},
        {"8", "8 Allocated tips", 6.15, 1.86, 2.0, 0.38},
        {"d", "d Control number", 0.35, 2.24, 3.8, 0.38},
        {"9", "9", 4.15, 2.24, 2.0, 0.38},
        {"10", "10 Dependent care benefits", 6.15, 2.24, 2.0, 0.38},
        // The name alone in box e and the address under it in box f, each in the box whose
        // label names it.
        {"e", "e Employee's first name and initial   Last name   Suff.", 0.35, 2.62, 3.8, 0.38},
        {"11", "11 Nonqualified plans", 4.15, 2.62, 2.0, 0.38},
        {"12a", "12a", 6.15, 2.62, 2.0, 0.38},
        {"13", "13", 4.15, 3.0, 2.0, 0.38},
        {"12b", "12b", 6.15, 3.0, 2.0, 0.38},
        {"14", box14, 4.15, 3.38, 2.0, 0.76},
        {"12c", "12c", 6.15, 3.38, 2.0, 0.38},
        {"12d", "12d", 6.15, 3.76, 2.0, 0.38},
        {"f", "f Employee's address and ZIP code", 0.35, 3.0, 3.8, 1.14},
        {"15", "15 State  Employer's state ID number", 0.35, 4.14, 2.2, 0.4},
        {"16", "16 State wages, tips, etc.", 2.55, 4.14, 1.2, 0.4},
        {"17", "17 State income tax", 3.75, 4.14, 1.1, 0.4},
        {"18", "18 Local wages, tips, etc.", 4.85, 4.14, 1.2, 0.4},
        {"19", "19 Local income tax", 6.05, 4.14, 1.0, 0.4},
        {"20", "20 Locality name", 7.05, 4.14, 1.1, 0.4},
    };
}

std::string ssn_text(const std::string& ssn, bool full) {
    // A number that isn't nine characters long is masked even when the full one is asked for.
    if (full && ssn.size() == 9)
        return fmt::format("{}-{}-{}", ssn.substr(0, 3), ssn.substr(3, 2), ssn.substr(5));
    // "123456789" becomes "XXX-XX-6789"; four characters or fewer follow the mask whole.
    return "XXX-XX-" + (ssn.size() > 4 ? ssn.substr(ssn.size() - 4) : ssn);
}

std::string ein_text(const std::string& ein) {
    const std::string d = digits(ein);
    // "123456789" becomes "12-3456789"; any other length is returned without a hyphen.
    return d.size() == 9 ? d.substr(0, 2) + "-" + d.substr(2) : d;
}

std::vector<std::string> employer_lines(const db::Row& company) {
    const auto [name, trade] = db::form_names(company);
    std::vector<std::string> lines{name};
    if (!trade.empty())
        lines.push_back("DBA " + trade);
    // Added even when empty. The index is the line in box c, so a missing address leaves a gap and
    // the city keeps its place.
    lines.push_back(field(company, "address"));
    lines.push_back(
        city_line(field(company, "city"), field(company, "state"), field(company, "zip")));
    return lines;
}

std::string program_line(const std::string& app_name, const std::string& efw2_made) {
    if (efw2_made.empty())
        return fmt::format("Prepared with {}. Employee copy; the employer files Copy A with SSA "
                           "electronically.",
                           app_name);
    return fmt::format("Prepared with {}. Employee copy; Copy A is in the electronic W-2 file "
                       "for SSA made on {}.",
                       app_name, efw2_made);
}

void legend(Canvas& c, const std::string& copy, bool blank, const Place& at,
            const std::string& last_line) {
    if (!blank)
        return;
    struct Line {
        float size;
        std::string text;
    };
    std::vector<Line> lines{{6.5f, copy_text(copy)}};
    // 561.6 points are 7.8 inches, the width of the form from 0.35 to 8.15.
    for (auto& l : c.wrap(NOTICE, Font::helvetica, 5.5f, 561.6f))
        lines.push_back({5.5f, std::move(l)});
    lines.push_back({5.5f, last_line});
    double down = 4.68;
    for (const auto& l : lines) {
        c.draw(Font::helvetica, l.size, at.x(0.35), at.y(down), l.text);
        // The next baseline lies the type size plus 2 points lower, turned into inches: after the
        // 6.5-point line, 8.5 / 72 moves 4.68 to about 4.80.
        down += (l.size + 2.0) / 72.0;
    }
}

void draw_copy(Canvas& c, const db::Row& company, int year, const W2Box& b, const W2Form& form,
               const std::string& copy, bool blank, bool full_ssn, float ox, float oy, float top,
               const std::string& last_line) {
    const std::vector<BoxSpot> spots = boxes(year);
    const Place at{top, ox, oy};
    if (blank)
        grid(c, spots, at, year);
    Face f(c, spots, at, print_name(b));
    const PutAt left_courier{.right = false, .font = Font::courier};
    f.put("a", ssn_text(b.ssn, full_ssn), left_courier);
    f.put("b", ein_text(field(company, "ein")), left_courier);
    const auto lines = employer_lines(company);
    for (std::size_t i = 0; i < lines.size(); ++i)
        f.put("c", lines[i], {.right = false, .line = static_cast<int>(i)});
    f.put("e", print_name(b), {.right = false, .line = 0});
    f.put("f", b.address, {.right = false, .line = 0});
    f.put("f", city_line(b.city, b.state, b.zip), {.right = false, .line = 1});
    const char* slots[] = {"12a", "12b", "12c", "12d"};
    // The form has four places for codes, and entries past the fourth aren't drawn. Padding to
    // three characters makes "D" and "DD" both begin four characters ahead of their amounts.
    for (std::size_t i = 0; i < form.codes.size() && i < 4; ++i)
        f.put(slots[i],
              fmt::format("{:<3} {}", form.codes[i].first, fmt_money(form.codes[i].second)));
    // Takes the third line of box 14, which is why the box 14 entries below stop at two when it is
    // present.
    if (!form.ttoc.empty())
        f.put("14", "14b  " + text::join(form.ttoc, "  "),
              {.right = false, .line = 2, .size = 8.0f, .font = Font::courier});

    const auto place_line = [&](int row, const LocalityBox& l) {
        f.put("18", fmt_money(l.wages), {.size = 7.0f, .row = row});
        f.put("19", fmt_money(l.tax), {.size = 7.0f, .row = row});
        f.put("20", l.name, {.right = false, .size = 7.0f, .row = row});
    };
    const auto state_box = [&] {
        f.put("15", fmt::format("{} {}", b.state_code, b.state_id),
              {.right = false, .size = 8.0f, .row = 0, .font = Font::courier});
    };
    // The money boxes, the retirement mark, box 14's amounts and the state amounts go on the first
    // form alone, so further forms don't state them twice.
    if (form.first_form) {
        // The index into b.box is the box number itself; 9 is passed over and stays blank.
        for (int box : {1, 2, 3, 4, 5, 6, 7, 8, 10})
            f.put(std::to_string(box), fmt_money(b.box[static_cast<std::size_t>(box)]));
        if (b.retirement) {
            const BoxSpot& s13 = f.spot("13");
            // The middle of the "Retirement plan" square: 0.75 inch is its dx in BOX13_CHECKS, and
            // 6 points are grid's inset of 2 plus half of the 8-point side.
            c.draw_centred(Font::courier_bold, 8.0f, at.x(s13.x + 0.75) + 6.0f, at.y(s13.y) - 20.5f,
                           "X");
        }
        const std::size_t most = form.ttoc.empty() ? 3 : 2;
        for (std::size_t i = 0; i < form.box14.size() && i < most; ++i)
            f.put(
                "14", fmt::format("{} {}", form.box14[i].first, fmt_money(form.box14[i].second)),
                {.right = false, .line = static_cast<int>(i), .size = 8.0f, .font = Font::courier});
        state_box();
        f.put("16", fmt_money(b.box16), {.size = 8.0f, .row = 0});
        f.put("17", fmt_money(b.box17), {.size = 8.0f, .row = 0});
    } else if (!form.localities.empty()) {
        // a further form carrying more cities repeats the state and its ID beside them
        state_box();
    }
    // One locality for each of the two rows; a third would have no place on this form.
    for (std::size_t i = 0; i < form.localities.size() && i < 2; ++i)
        place_line(static_cast<int>(i), form.localities[i]);
    legend(c, copy, blank, at, last_line);
}

} // namespace tw::w2forms
