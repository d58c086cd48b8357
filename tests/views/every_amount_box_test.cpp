// Every box of dollars, hours, days, rates, whole numbers and routing numbers the pages draw
// reads what is typed through its kind's one reader: found on the pages themselves (the
// program's own links followed from the Dashboard, as a person clicks them, for a company with
// payrolls, as the owner, a payroll clerk and an employee each sees them; a time clock file sent
// through its page, and the boxes a page's script draws from the page's own template), each box
// known as a figure by what its form's handler reads it with (a mark typed into every box tells
// which reader of a figure it reached) or by how it is drawn, never from a list kept here, so a
// box added later that reads its text any other way fails this test, and so does a box drawn as
// a figure that no reader reports. Each box of each form is posted with texts no reader takes (a
// decimal comma, a small exponent, a sign where its reader takes none), the form otherwise as its
// page drew it, and must come back refused beside the box with what was typed kept; a box of
// dollars must also take the ways a person writes dollars, and refuse a fraction of a cent. Every
// date box, known the same way by the one reader of a typed date reaching it, is posted far years
// and the forms other readers take (week dates, YYYYMMDD, a day first), each refused beside the
// box, and the day as a person types it (MM/DD/YYYY), never refused for its form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/numbers.hpp"
#include "core/read_probe.hpp"
#include "engine/run/setup.hpp"
#include "output/demo_company.hpp"
#include "support/real_app.hpp"
#include "taxes/sources/readers.hpp"

namespace tw {
namespace {

// ---- Reading a drawn page -------------------------------------------------------------------

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One start or end tag of a page: its name in small letters and its attributes, references read.
struct Tag {
    std::string name;
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::size_t begin = 0, end = 0; // the tag's '<' and one past its '>'

    bool has(std::string_view a) const {
        return std::any_of(attrs.begin(), attrs.end(), [&](const auto& p) { return p.first == a; });
    }
    std::string get(std::string_view a) const {
        for (const auto& [k, v] : attrs)
            if (k == a)
                return v;
        return {};
    }
};

// The tags of `html` in order; a script's or style's text and comments are skipped.
std::vector<Tag> tags_of(const std::string& html) {
    std::vector<Tag> out;
    std::size_t i = 0;
    auto name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
    };
    while ((i = html.find('<', i)) != std::string::npos) {
        if (html.compare(i, 4, "<!--") == 0) {
            const auto e = html.find("-->", i);
            i = e == std::string::npos ? html.size() : e + 3;
            continue;
        }
        Tag t;
        t.begin = i;
        std::size_t p = i + 1;
        if (p < html.size() && html[p] == '/') {
            t.closing = true;
            ++p;
        }
        const std::size_t n = p;
        while (p < html.size() && name_char(html[p]))
            ++p;
        if (p == n) {
            ++i;
            continue;
        }
        t.name = lower(html.substr(n, p - n));
        // Attributes: name, name=value, name="value", name='value'.
        while (p < html.size() && html[p] != '>') {
            if (std::isspace(static_cast<unsigned char>(html[p])) || html[p] == '/') {
                ++p;
                continue;
            }
            const std::size_t a = p;
            while (p < html.size() && !std::isspace(static_cast<unsigned char>(html[p])) &&
                   html[p] != '=' && html[p] != '>')
                ++p;
            std::string key = lower(html.substr(a, p - a)), value;
            if (p < html.size() && html[p] == '=') {
                ++p;
                if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
                    const char q = html[p];
                    const auto e = html.find(q, p + 1);
                    value = html.substr(p + 1, (e == std::string::npos ? html.size() : e) - p - 1);
                    p = e == std::string::npos ? html.size() : e + 1;
                } else {
                    const std::size_t v = p;
                    while (p < html.size() && !std::isspace(static_cast<unsigned char>(html[p])) &&
                           html[p] != '>')
                        ++p;
                    value = html.substr(v, p - v);
                }
            }
            t.attrs.emplace_back(std::move(key), official_sources::decode_references(value));
        }
        t.end = p < html.size() ? p + 1 : html.size();
        i = t.end;
        if (!t.closing && (t.name == "script" || t.name == "style")) {
            const auto e = lower(html.substr(i, std::string::npos)).find("</" + t.name);
            i = e == std::string::npos ? html.size() : i + e;
        }
        out.push_back(std::move(t));
    }
    return out;
}

// Text as a person reads it: tags dropped, references read, white space one blank, trimmed.
std::string words(std::string_view html) {
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] == '<') {
            const auto e = html.find('>', i);
            i = e == std::string_view::npos ? html.size() : e + 1;
            text += ' ';
            continue;
        }
        text += html[i++];
    }
    text = official_sources::decode_references(text);
    std::string out;
    for (char c : text) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The index of the end tag that closes tags[open], counting nested tags of its name; the tag
// list's size when none does.
std::size_t closing_of(const std::vector<Tag>& tags, std::size_t open) {
    int depth = 0;
    for (std::size_t k = open; k < tags.size(); ++k) {
        if (tags[k].name != tags[open].name)
            continue;
        depth += tags[k].closing ? -1 : 1;
        if (depth == 0)
            return k;
    }
    return tags.size();
}

// One control of a form as drawn.
struct Control {
    std::string tag;  // input, select, textarea, button
    std::string type; // an input's or button's type, in small letters
    std::string name, value, id, inputmode, label;
    bool on = false;                  // a checkbox or radio checked
    std::vector<std::string> choices; // a list's choices that aren't empty
    Tag drawn;                        // the tag as drawn
};

// A form as drawn: where it goes, how, and its controls in order.
struct Form {
    std::string action; // as drawn; empty: the page's own address
    std::string id;
    bool post = false;
    std::vector<Control> controls;
};

// The words a person sees between tags[from] and tags[to]: what is hidden (a help tip's text),
// a button's and a list's words left out.
std::string shown_words(const std::string& html, const std::vector<Tag>& tags, std::size_t from,
                        std::size_t to) {
    std::string text;
    for (std::size_t k = from; k < to && k + 1 < tags.size();) {
        const Tag& t = tags[k];
        if (k > from && !t.closing &&
            (t.has("hidden") || t.name == "button" || t.name == "select" || t.name == "textarea")) {
            k = std::min(closing_of(tags, k), to);
            continue;
        }
        text += ' ' + html.substr(t.end, tags[k + 1].begin - t.end);
        ++k;
    }
    return words(text);
}

// The words a box is known by: its label's (before the box, when the label holds it), else
// its aria-label.
std::string label_of(const std::string& html, const std::vector<Tag>& tags, std::size_t at) {
    const Tag& box = tags[at];
    const std::string id = box.get("id");
    // A label around the box: its words before the box.
    for (std::size_t k = at; k-- > 0;) {
        if (tags[k].name != "label")
            continue;
        if (tags[k].closing)
            break;
        const std::size_t end = closing_of(tags, k);
        if (end < tags.size() && end > at)
            if (const std::string before = shown_words(html, tags, k, at); !before.empty())
                return before;
        break;
    }
    if (!id.empty())
        for (std::size_t k = 0; k < tags.size(); ++k)
            if (tags[k].name == "label" && !tags[k].closing && tags[k].get("for") == id) {
                if (const std::size_t end = closing_of(tags, k); end < tags.size())
                    return shown_words(html, tags, k, end);
            }
    return box.get("aria-label");
}

// Every form of `html`, with the controls inside it and those outside it that name it by its
// id.
std::vector<Form> forms_of(const std::string& html) {
    const auto tags = tags_of(html);
    std::vector<Form> out;
    std::vector<std::pair<std::size_t, std::size_t>> spans; // each form's first and last tag
    for (std::size_t k = 0; k < tags.size(); ++k) {
        if (tags[k].name != "form" || tags[k].closing)
            continue;
        std::size_t end = k + 1;
        while (end < tags.size() && !(tags[end].name == "form" && tags[end].closing))
            ++end;
        out.push_back(
            {tags[k].get("action"), tags[k].get("id"), lower(tags[k].get("method")) == "post", {}});
        spans.emplace_back(k, end);
    }
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const Tag& t = tags[k];
        if (t.closing ||
            (t.name != "input" && t.name != "select" && t.name != "textarea" && t.name != "button"))
            continue;
        Form* owner = nullptr;
        const std::string named = t.get("form");
        for (std::size_t f = 0; f < out.size(); ++f) {
            const bool inside = k > spans[f].first && k < spans[f].second;
            if (named.empty() ? inside : named == out[f].id)
                owner = &out[f];
        }
        if (!owner || t.has("disabled"))
            continue;
        Control c;
        c.drawn = t;
        c.tag = t.name;
        c.name = t.get("name");
        c.id = t.get("id");
        c.inputmode = t.get("inputmode");
        c.type = lower(t.get("type"));
        if (t.name == "input") {
            if (c.type.empty())
                c.type = "text";
            c.value = t.get("value");
            c.on = t.has("checked");
            c.label = label_of(html, tags, k);
        } else if (t.name == "button") {
            if (c.type.empty())
                c.type = "submit";
            c.value = t.get("value");
            if (const std::size_t end = closing_of(tags, k); end < tags.size())
                c.label = shown_words(html, tags, k, end);
        } else if (t.name == "textarea") {
            const std::size_t end = closing_of(tags, k);
            if (end < tags.size())
                c.value = official_sources::decode_references(
                    html.substr(t.end, tags[end].begin - t.end));
            if (!c.value.empty() && c.value[0] == '\n')
                c.value.erase(0, 1);
        } else { // select: the option selected, else the first
            const std::size_t end = closing_of(tags, k);
            bool first = true;
            for (std::size_t o = k + 1; o < end && o < tags.size(); ++o) {
                if (tags[o].name != "option" || tags[o].closing)
                    continue;
                std::string v = tags[o].get("value");
                if (!tags[o].has("value")) {
                    const std::size_t oe = o + 1 < tags.size() ? tags[o + 1].begin : html.size();
                    v = words(std::string_view(html).substr(tags[o].end, oe - tags[o].end));
                }
                if (first || tags[o].has("selected"))
                    c.value = v;
                if (!v.empty())
                    c.choices.push_back(v);
                first = false;
                if (tags[o].has("selected"))
                    break;
            }
        }
        owner->controls.push_back(std::move(c));
    }
    return out;
}

// The words of the element whose id is `id`; empty when there is none.
std::string text_of_id(const std::string& html, const std::vector<Tag>& tags,
                       const std::string& id) {
    for (std::size_t k = 0; k < tags.size(); ++k)
        if (!tags[k].closing && tags[k].get("id") == id) {
            const std::size_t end = closing_of(tags, k);
            return end < tags.size() ? shown_words(html, tags, k, end) : std::string();
        }
    return {};
}

// ---- What a box holds -----------------------------------------------------------------------

// The kinds of box, each read by its one reader: dollars (cents::read_box), a rate of dollars an
// hour (cents::read_rate_box), hours, days or miles (quantity::read_box), a percent, a routing
// number.
enum class Kind { dollars, rate, quantity, percent, routing, count, unknown };

const char* kind_name(Kind k) {
    switch (k) {
    case Kind::dollars:
        return "dollars";
    case Kind::rate:
        return "rate";
    case Kind::quantity:
        return "hours, days or miles";
    case Kind::percent:
        return "percent";
    case Kind::routing:
        return "routing number";
    case Kind::count:
        return "whole number";
    case Kind::unknown:
        return "unknown";
    }
    return "";
}

// A box's kind: the first row whose words its label (or, for a row of names, its name) holds,
// in small letters. A box of no row gets the checks every reader of a number makes.
struct KindWords {
    std::string_view words;
    Kind kind;
    bool in_name = false;
};
const std::vector<KindWords> KIND_WORDS = {
    {"percent or amount", Kind::unknown}, // a bank account's share: a percent or dollars
    {"hours or dollars", Kind::unknown},  // the time bank's amount, as its list says
    {"accrual", Kind::unknown},           // a vacation accrual: hours, or a fraction like 1/24
    {"year", Kind::unknown},              // a year, of tax or of service
    {"routing", Kind::routing},
    {"%", Kind::percent},
    {"percent", Kind::percent},
    {"hourly rate", Kind::rate},
    {"$ an hour", Kind::rate},
    {"hour", Kind::quantity},
    {"hour", Kind::quantity, true},
    {"days", Kind::quantity},
    {"miles", Kind::quantity},
    {"to approve", Kind::quantity}, // a time-off request's hours or days
    {"tor_", Kind::quantity, true}, // the same
    {"$", Kind::dollars},
    {"amount", Kind::dollars},
    {"salary", Kind::dollars},
    {"withholding", Kind::dollars},
    {"contribution", Kind::dollars},
    {"deferrals", Kind::dollars},
    {"deposits", Kind::dollars},
    {"tax", Kind::dollars}, // the tax of a form, a bracket's base tax
    {"wages", Kind::dollars},
    {"expenses", Kind::dollars},
    {"may take", Kind::dollars}, // the most a paycheck may take back
    {"bonus", Kind::dollars, true},
    {"tips", Kind::dollars, true},
    {"_paid", Kind::dollars, true},
};

Kind kind_of(const Control& box) {
    const std::string label = lower(box.label), name = lower(box.name);
    for (const auto& row : KIND_WORDS)
        if ((row.in_name ? name : label).find(row.words) != std::string::npos)
            return row.kind;
    return Kind::unknown;
}

// A box whose label says it takes a sign: "Amount (+/-)".
bool takes_a_sign(const Control& box) {
    return box.label.find("+/-") != std::string::npos;
}

// A text typed into a box, and how the report names it.
struct Typed {
    std::string text, called;
};

const std::string ARABIC_DIGITS = "\u0661\u0662\u0663";

// Refused by every reader of a number: a decimal comma, an exponent (one small enough that no
// bound refuses it in the exponent's stead), digits other than 0 to 9, more digits than any
// figure.
const std::vector<Typed> NO_READER_TAKES = {
    {"12,50", "\"12,50\""},
    {"1,5", "\"1,5\""},
    {"1e1", "\"1e1\""},
    {"1e3", "\"1e3\""},
    {"1.5E+3", "\"1.5E+3\""},
    {ARABIC_DIGITS, "Arabic-Indic digits \"" + ARABIC_DIGITS + "\""},
    {std::string(400, '7'), "400 digits"},
};
// Refused by every reader that reports taking no sign (that of hours, days and miles takes one:
// "-0" is 0 hours), whatever the box's kind; a small one, so no bound refuses it in the sign's
// stead.
const std::vector<Typed> NO_SIGN = {{"-0", "\"-0\""}, {"+5", "\"+5\""}, {"+500", "\"+500\""}};
// Refused in dollars: a fraction of a cent.
const Typed FINER_THAN_CENTS = {"2.675", "\"2.675\""};
// How a person writes dollars: a box of dollars or of a rate in dollars never refuses them for
// their form (a bound its meaning gives may refuse them, with a sentence naming the bound).
const std::vector<Typed> WRITTEN_DOLLARS = {
    {"$1,000", "\"$1,000\""}, {"1,000.50", "\"1,000.50\""}, {"$ 12.5", "\"$ 12.5\""}};

std::vector<Typed> refused_in(Kind kind, const Control& box, bool sign) {
    std::vector<Typed> out = NO_READER_TAKES;
    if (!sign && !takes_a_sign(box))
        out.insert(out.end(), NO_SIGN.begin(), NO_SIGN.end());
    if (kind == Kind::dollars)
        out.push_back(FINER_THAN_CENTS);
    return out;
}

// Whether a sentence refusing a way of writing dollars names a bound of the box's meaning
// rather than the text's form: "must be at most $500.00", "more than the balance".
bool names_a_bound(const std::string& sentence) {
    for (const char* words : {"at most", "at least", "more than", "less than", "no more", "up to",
                              "above", "below", "over"})
        if (sentence.find(words) != std::string::npos)
            return true;
    for (std::size_t i = 0; i + 1 < sentence.size(); ++i)
        if (sentence[i] == '$' && std::isdigit(static_cast<unsigned char>(sentence[i + 1])))
            return true;
    return false;
}

// ---- The program --------------------------------------------------------------------------

// What each form is sent back as drawn after: nothing typed, then a figure stored in every box
// of a figure that takes it, tiny and huge, which the pages must draw in digits their boxes read
// back ("0.0000001", never "1e-07").
const char* const FIGURES_STORED[] = {"", "0.0000001", "1000000000000000"};

// The words of the first button of a form sent back as drawn: one that saves what its boxes
// show, or an action that only figures (Calculate) or shows (Preview) what they hold.
const std::vector<const char*> RESENT = {"save", "change", "calculate", "preview"};

// The words of a button that undoes or turns something down.
const std::vector<const char*> UNDOING = {"deny",   "delete",   "remove", "void", "cancel",
                                          "reopen", "turn off", "undo",   "clear"};

// A drawn page: its address and its forms.
struct Page {
    std::string address;
    std::vector<Form> forms;
};

// The address with each run of digits made '#': pages, forms and boxes that differ only in the
// record they show.
std::string shape_of(const std::string& address) {
    std::string out;
    for (char c : address) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (out.empty() || out.back() != '#')
                out += '#';
            continue;
        }
        out += c;
    }
    return out;
}

// Whether a control is a box a person types into.
bool typed_box(const Control& c) {
    return (c.tag == "input" && (c.type == "text" || c.type == "number" || c.type == "search")) ||
           c.tag == "textarea";
}

// A box's kind by the reader its handler read it with; for a reader of any number (a percent, a
// figure of the tax tables), the kind its label gives when that is a percent, else none.
Kind kind_read(const std::string& reader, Kind drawn) {
    const std::pair<const char*, Kind> readers[] = {{read_probe::DOLLARS, Kind::dollars},
                                                    {read_probe::RATE, Kind::rate},
                                                    {read_probe::QUANTITY, Kind::quantity},
                                                    {read_probe::COUNT, Kind::count},
                                                    {read_probe::ROUTING, Kind::routing}};
    for (const auto& [name, kind] : readers)
        if (reader == name)
            return kind;
    return drawn == Kind::percent ? drawn : Kind::unknown;
}

// Whether a control is a box a date may be typed into: a date box, or a box of text.
bool date_candidate(const Control& c) {
    return c.tag == "input" && (c.type == "date" || c.type == "text" || c.type == "search");
}

// Whether a control is drawn as a box a person types a figure into.
bool figure_box(const Control& c) {
    return c.tag == "input" &&
           (c.type == "number" ||
            (c.type == "text" && (c.inputmode == "decimal" || c.inputmode == "numeric")));
}

// One box found on a page: the page, its form and the box in it, by their places.
struct Found {
    std::size_t page, form, control;
    Kind kind;
    bool sign = false; // its reader takes a sign
};

// What the program answered a form with, redirects followed.
struct Answer {
    int status = 0;
    std::string address, body, content_type;
    bool wrote = false; // the database changed during the post itself
};

// What the answer says beside a box: the sentences its aria-describedby points at; empty when
// it isn't marked refused.
std::string said_beside(const Control& box, const std::string& html) {
    if (box.drawn.get("aria-invalid") != "true")
        return {};
    const auto tags = tags_of(html);
    std::string out;
    const std::string ids = box.drawn.get("aria-describedby") + " ";
    for (std::size_t at = 0, sp; (sp = ids.find(' ', at)) != std::string::npos; at = sp + 1)
        if (sp > at)
            if (const std::string s = text_of_id(html, tags, ids.substr(at, sp - at)); !s.empty())
                out += (out.empty() ? "" : " ") + s;
    return out;
}

// The page's flashed messages, for a report that says what happened instead.
std::string flashed(const std::string& html) {
    const auto tags = tags_of(html);
    std::string out;
    for (std::size_t k = 0; k < tags.size(); ++k)
        if (!tags[k].closing && tags[k].get("class").find("flash-text") != std::string::npos)
            out += (out.empty() ? "" : " / ") + shown_words(html, tags, k, closing_of(tags, k));
    return out.substr(0, 200);
}

// What is wrong with a box the answer drew again after `typed` was sent in it, which its reader
// refuses; empty when nothing is.
std::string not_refused(const std::optional<Control>& again, const Answer& answer,
                        const std::string& typed) {
    if (!again)
        return "the box isn't drawn again on " + answer.address + " (" +
               std::to_string(answer.status) + ") " + flashed(answer.body);
    std::string wrong;
    if (said_beside(*again, answer.body).empty())
        wrong = std::string("not refused beside the box") +
                (again->drawn.get("aria-invalid") == "true" ? " (marked, with no sentence)" : "") +
                "; flashed: " + flashed(answer.body);
    // A box of a secret (a TIN), drawn empty and kept out of the browser's memory, is never
    // drawn again holding what was typed.
    const bool secret = again->drawn.get("autocomplete") == "off" && again->value.empty();
    if (again->value != typed && !secret)
        wrong += (wrong.empty() ? "" : "; ") + std::string("drawn again holding \"") +
                 again->value.substr(0, 40) + "\"";
    if (answer.wrote)
        wrong += (wrong.empty() ? "" : "; ") + std::string("something was saved");
    return wrong;
}

// Why a box refused a way of writing dollars for its form; empty when it took it or refused
// it for a bound of its meaning.
std::string refused_written(const std::optional<Control>& again, const Answer& answer) {
    if (!again)
        return {};
    const std::string said = said_beside(*again, answer.body);
    return said.empty() || names_a_bound(said) ? std::string() : "refused: " + said;
}

class EveryAmountBox : public ::testing::Test {
protected:
    const tw::clock::testing::Scope on_day{"2026-02-20T10:00:00", true};
    std::unique_ptr<testing_views::RealApp> a;
    testing_frame::Browser owner; // the browser the crawl acts as: the person of `role`
    // Whose pages are crawled: the owner, a payroll clerk, an employee with their own sign-in.
    struct Role {
        const char* user;
        const char* role;
    };
    static constexpr Role ROLES[] = {{"owner", "owner"}, {"pat", "payroll"}, {"ann", "employee"}};
    Role role = ROLES[0];
    std::vector<Page> pages;
    std::unique_ptr<db::Connection> watch; // its data_version moves when another connection writes

    // The demo company, made the owner's own: every feature on, checks written by hand, its first
    // payrolls the old program's (so the pages ask for what was left of each person's leave), a
    // draft payroll.
    void SetUp() override { open_app(); }

    void open_app() {
        watch.reset();
        a = std::make_unique<testing_views::RealApp>();
        {
            auto conn = db::connect(a->db_path);
            const auto id = seed::create_demo_company(conn, dates::parse_date("2026-02-13"));
            conn.execute("UPDATE payroll_runs SET run_type = 'imported' WHERE company_id = ? AND "
                         "pay_date < '2026-01-16'",
                         {id});
            conn.execute("UPDATE companies SET is_demo = 0, paid_before_app = 'yes', "
                         "feature_certified = 1, feature_tips = 1, feature_reimburse = 1, "
                         "feature_time_bank = 1, check_method = 'handwritten' WHERE id = ?",
                         {id});
            // A holiday paid at time and a half in the draft's week, and someone putting hours
            // into the time bank: the payroll page asks for both.
            conn.execute("INSERT INTO custom_holidays (company_id, name, rule, once_date, paid, "
                         "premium) VALUES (?, 'Founders Day', 'once', '2026-02-12', 1, 1.5)",
                         {id});
            conn.execute("UPDATE employees SET tb_mode = 'hours', tb_per_check = 2 WHERE "
                         "company_id = ? AND last_name = 'Delgado'",
                         {id});
            // Someone paid before the program this year and not since: their page asks what is
            // left of their sick time and vacation.
            conn.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                         "pay_type, hourly_rate, hire_date, vac_method, vac_rate) VALUES (?, "
                         "'Aaron', 'Abbott', 1, 'hourly', 20, '2025-05-01', 'annual', 80)",
                         {id});
            conn.commit();
            engine::NewRun next;
            next.company_id = id;
            next.period_start = "2026-02-09";
            next.period_end = "2026-02-15";
            next.pay_date = "2026-02-20";
            engine::create_run(conn, next);
        }
        {
            // The people of the other roles, the employee's sign-in one of the demo's workers.
            auto conn = db::connect(a->db_path);
            const auto emp =
                conn.query_one("SELECT id FROM employees WHERE active = 1 ORDER BY id");
            conn.execute("INSERT INTO app_users (username, role) VALUES ('pat', 'payroll')");
            conn.execute(
                "INSERT INTO app_users (username, role, employee_id) VALUES ('ann', 'employee', ?)",
                {emp->integer("id")});
            conn.commit();
        }
        owner = a->as();
        watch = std::make_unique<db::Connection>(db::connect(a->db_path));
    }

    // The company as the test starts it, with what a person adds through the pages, its pages
    // then opened as `role`.
    void prepare() {
        open_app();
        add_through_the_pages();
        owner = a->as(role.user, role.role);
    }

    std::string root() const { return "http://" + owner.host; }

    std::int64_t data_version() {
        return std::get<std::int64_t>(watch->query("PRAGMA data_version")[0][0]);
    }

    // The answer to `r`, for a request to `target`, redirects followed (an address's part after
    // '#' stays in the browser).
    Answer follow(const std::string& target, testing_frame::Reply r) {
        Answer out;
        out.address = target;
        for (int hops = 0; hops < 5 && (r.status == 302 || r.status == 303); ++hops) {
            out.address = r.location();
            if (out.address.starts_with(root()))
                out.address = out.address.substr(root().size());
            out.address = out.address.substr(0, out.address.find('#'));
            r = owner.get(out.address, {{"Referer", root() + target}});
        }
        out.status = r.status;
        out.body = r.body;
        out.content_type = r.header("Content-Type");
        return out;
    }

    // Every page the Dashboard's links and the pages' forms that ask for a page lead to, as a
    // person clicks them, within `budget` pages; of the addresses that differ only in their
    // records' ids, the first two.
    void crawl(std::size_t budget) {
        std::deque<std::string> todo{"/"};
        std::set<std::string> seen{"/"};
        std::map<std::string, int> shapes;
        auto visit = [&](std::string href) {
            href = href.substr(0, href.find('#'));
            if (href.empty() || href[0] != '/' || href.starts_with("//"))
                return;
            if (seen.insert(href).second && ++shapes[shape_of(href)] <= 2)
                todo.push_back(href);
        };
        while (!todo.empty() && pages.size() < budget) {
            const std::string address = todo.front();
            todo.pop_front();
            const Answer r = follow(address, owner.get(address));
            if (r.status != 200 || r.content_type.find("text/html") == std::string::npos)
                continue;
            pages.push_back({r.address, forms_of(r.body)});
            for (const Tag& t : tags_of(r.body))
                if (t.name == "a" && !t.closing && !t.has("download"))
                    visit(t.get("href"));
            // A form asking for a page, as drawn and with each of the first two choices of a
            // list drawn on none.
            for (const Form& f : pages.back().forms) {
                if (f.post)
                    continue;
                visit(encode(r.address, f, [](std::size_t) { return std::nullopt; }).first);
                for (std::size_t i = 0; i < f.controls.size(); ++i)
                    if (f.controls[i].tag == "select" && f.controls[i].value.empty())
                        for (std::size_t k = 1;
                             k < std::min<std::size_t>(3, f.controls[i].choices.size()); ++k)
                            visit(encode(r.address, f, [&](std::size_t at) {
                                      return at == i ? std::optional(f.controls[i].choices[k])
                                                     : std::nullopt;
                                  }).first);
            }
        }
    }

    const Form& form_of(const Found& b) const { return pages[b.page].forms[b.form]; }
    const Control& box_of(const Found& b) const { return form_of(b).controls[b.control]; }
    std::string target_of(const Found& b) const {
        const Form& f = form_of(b);
        return f.action.empty() ? pages[b.page].address : f.action;
    }

    // The reader of a figure each box's handler reads it with, found by typing a mark into every
    // box a person types in, form by form (probe): by the box's form's target and its name, in
    // their shapes.
    std::map<std::string, read_probe::Read> read_by;

    static std::string box_key(const std::string& target, const std::string& name) {
        return shape_of(target) + " " + shape_of(name);
    }

    // The boxes whose handler reads them with the one reader of a typed date, found as read_by.
    std::map<std::string, read_probe::Read> date_read_by;
    bool probing_dates = false;

    bool date_reader_of(const Found& b) const {
        return date_read_by.count(box_key(target_of(b), box_of(b).name)) != 0;
    }

    // Every date box of the pages: of the boxes that differ only in their records' ids, the
    // first.
    std::vector<Found> date_boxes() const {
        std::vector<Found> out;
        std::set<std::string> shapes;
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (std::size_t f = 0; f < pages[p].forms.size(); ++f)
                for (std::size_t c = 0; c < pages[p].forms[f].controls.size(); ++c) {
                    const Found b{p, f, c, Kind::unknown};
                    if (date_reader_of(b) &&
                        shapes.insert(box_key(target_of(b), box_of(b).name)).second)
                        out.push_back(b);
                }
        return out;
    }

    void check_dates(std::set<std::string>& checked, std::vector<std::string>& wrong,
                     std::size_t& box_count);

    // The reader `b`'s handler reads it with; none when no reader of a figure did.
    std::optional<read_probe::Read> reader_of(const Found& b) const {
        const auto it = read_by.find(box_key(target_of(b), box_of(b).name));
        return it == read_by.end() ? std::nullopt : std::optional(it->second);
    }

    // Each form of the pages with a box a person types in sent once (of those with a box
    // `wanted` picks, when given, and only those boxes sent again), every such box holding the
    // mark and its number, by its first button unless that one undoes something: which reader
    // of a figure each box reached. What the marks save (a name, a note) stays in this company,
    // which the test then makes again.
    void probe(bool dates = false, const std::function<bool(const Found&)>& wanted = {}) {
        probing_dates = dates;
        std::size_t marks = 0;
        const auto marked = [&](std::size_t p, std::size_t f, std::size_t& counted) {
            const Form& form = pages[p].forms[f];
            std::map<std::size_t, std::size_t> out; // mark's number, control
            for (std::size_t c = 0; c < form.controls.size(); ++c)
                if ((dates ? date_candidate(form.controls[c]) : typed_box(form.controls[c])) &&
                    !form.controls[c].name.empty())
                    out[++counted] = c;
            return out;
        };
        // Whether the form holds none of the boxes `wanted` picks: it is passed over.
        const auto passed_over = [&](std::size_t p, std::size_t f,
                                     const std::map<std::size_t, std::size_t>& box_of_mark) {
            return wanted && std::none_of(box_of_mark.begin(), box_of_mark.end(), [&](auto m) {
                       return wanted({p, f, m.second, Kind::unknown});
                   });
        };
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (std::size_t f = 0; f < pages[p].forms.size(); ++f) {
                // A form passed over as last drawn needs no drawing again.
                if (std::size_t none = 0; passed_over(p, f, marked(p, f, none)))
                    continue;
                refresh(p);
                if (f >= pages[p].forms.size())
                    break;
                const std::map<std::size_t, std::size_t> box_of_mark = marked(p, f, marks);
                if (box_of_mark.empty() || passed_over(p, f, box_of_mark))
                    continue;
                const Found first{p, f, box_of_mark.begin()->second, Kind::unknown};
                if (const auto buttons = buttons_of(first); !buttons.empty() && buttons[0])
                    continue;
                probe_form(p, f, box_of_mark);
                if (dates) {
                    // A date box the handler didn't reach (another box's refusal stopped it
                    // first) is sent again holding the mark alone.
                    for (const auto& [mark, c] : std::map<std::size_t, std::size_t>(box_of_mark))
                        if (f < pages[p].forms.size() && c < pages[p].forms[f].controls.size() &&
                            (!wanted || wanted({p, f, c, Kind::unknown})) &&
                            pages[p].forms[f].controls[c].type == "date" &&
                            !date_reader_of({p, f, c, Kind::unknown}))
                            probe_form(p, f, {{mark, c}});
                    continue;
                }
                // A box drawn for a figure that the handler didn't reach (another box's refusal
                // stopped it first, or another button of the form reads it) is sent again
                // holding the mark alone, the form otherwise as drawn, by each of its buttons
                // that undoes nothing until one reads it.
                for (const auto& [mark, c] : std::map<std::size_t, std::size_t>(box_of_mark)) {
                    if (f >= pages[p].forms.size())
                        break;
                    const Found b{p, f, c, Kind::unknown};
                    if (!figure_box(box_of(b)) || (wanted && !wanted(b)))
                        continue;
                    const auto buttons = buttons_of(b);
                    for (std::size_t button = 0;
                         !reader_of(b) && button < std::max<std::size_t>(buttons.size(), 1);
                         ++button)
                        if (buttons.empty() || !buttons[button])
                            probe_form(p, f, {{mark, c}}, button);
                }
            }
    }

    // The form `f` of page `p` sent once by its `button`th button, the boxes of `marks` holding
    // the mark and its number:
    // which reader of a figure each reached. What the marks save (a name, a note) stays in this
    // company, which is then made again.
    void probe_form(std::size_t p, std::size_t f, const std::map<std::size_t, std::size_t>& marks,
                    std::size_t button = 0) {
        refresh(p);
        const Form form = pages[p].forms[f];
        read_probe::start();
        const Answer probed = submit(
            pages[p].address, form,
            [&](std::size_t i) -> std::optional<std::string> {
                for (const auto& [mark, c] : marks)
                    if (c == i)
                        return std::string(read_probe::MARK) + std::to_string(mark) + "x";
                return std::nullopt;
            },
            button);
        const auto seen = read_probe::stop();
        // A form the marks went through (a name, a note saved) may have changed what the next
        // forms need: the company is made again as it was.
        if (probed.wrote)
            prepare();
        for (const read_probe::Read& read : seen) {
            const std::string& typed = read.typed;
            const std::size_t at = typed.find(read_probe::MARK) + read_probe::MARK.size();
            const auto mark = numbers::read_int(typed.substr(at, typed.find('x', at) - at));
            const auto it = mark ? marks.find(std::size_t(*mark)) : marks.end();
            if (it == marks.end())
                continue;
            const Found b{p, f, it->second, Kind::unknown};
            // The date reader's reads are the date boxes', found by a pass of their own.
            if ((read.reader == read_probe::DATE) != probing_dates)
                continue;
            // The first reader handed the mark is the outermost: the one the page chose.
            (probing_dates ? date_read_by : read_by)
                .emplace(box_key(target_of(b), box_of(b).name), read);
        }
    }

    // Every box of a figure on the pages: drawn as one, or read by a reader of a figure; of the
    // boxes that differ only in their records' ids (a row of a grid, the same form on another
    // employee's page), the first.
    std::vector<Found> boxes() const {
        std::vector<Found> out;
        std::set<std::string> shapes;
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (std::size_t f = 0; f < pages[p].forms.size(); ++f) {
                const Form& form = pages[p].forms[f];
                for (std::size_t c = 0; c < form.controls.size(); ++c) {
                    Found b{p, f, c, kind_of(form.controls[c])};
                    const auto reader = reader_of(b);
                    if (!figure_box(form.controls[c]) && !(reader && typed_box(form.controls[c])))
                        continue;
                    if (reader) {
                        b.kind = kind_read(reader->reader, b.kind);
                        b.sign = reader->sign;
                    }
                    if (shapes
                            .insert(shape_of(target_of(b)) + " " + shape_of(box_of(b).name) + " " +
                                    kind_name(b.kind))
                            .second)
                        out.push_back(b);
                }
            }
        return out;
    }

    // Where the form `f` of the page at `from` goes and what it sends, as its page drew it but
    // for what `typed` gives a control (by its place), by its `button`th button that sends it
    // (the first, as Enter in a box presses). A box the browser insists on that is drawn empty
    // holds what a person must type before the browser sends the form, an empty date the day,
    // and a list left on its empty choice takes its first real one: a form a person sends.
    static std::pair<std::string, std::string>
    encode(const std::string& from, const Form& f,
           const std::function<std::optional<std::string>(std::size_t)>& typed,
           std::size_t button = 0) {
        std::string action = f.action.empty() ? from : f.action;
        std::string body;
        auto add = [&](const std::string& k, const std::string& v) {
            body += (body.empty() ? "" : "&") + web::url_quote(k) + "=" + web::url_quote(v);
        };
        std::size_t buttons = 0;
        for (std::size_t i = 0; i < f.controls.size(); ++i) {
            const Control& c = f.controls[i];
            if (c.tag == "button" || c.type == "submit" || c.type == "image") {
                if (c.type != "submit" || buttons++ != button)
                    continue;
                if (c.drawn.has("formaction"))
                    action = c.drawn.get("formaction");
                if (!c.name.empty())
                    add(c.name, c.value);
                continue;
            }
            const bool ticked = c.type == "checkbox" || c.type == "radio";
            if (c.name.empty() || c.type == "file" || c.type == "reset")
                continue;
            // A tick is sent when drawn ticked, or when `typed` gives its own value.
            if (ticked) {
                const auto t = typed(i);
                const std::string own = c.drawn.has("value") ? c.value : "on";
                if (t ? *t == own : c.on)
                    add(c.name, own);
                continue;
            }
            std::string value = c.value;
            if (value.empty() && c.tag == "select" && !c.choices.empty())
                value = c.choices.front();
            else if (value.empty() && c.type == "date")
                value = "2026-02-20"; // a form of a day is sent with one
            else if (value.empty() && c.drawn.has("required"))
                value = c.inputmode.empty() ? "Pat" : "1";
            if (const auto t = typed(i))
                value = *t;
            add(c.name, value);
        }
        // A form that asks for a page sends its boxes in place of its address's own query.
        if (!f.post)
            return {action.substr(0, action.find('?')) + "?" + body, ""};
        return {action, body};
    }

    // The form sent (see encode); where it led.
    Answer submit(const std::string& from, const Form& f,
                  const std::function<std::optional<std::string>(std::size_t)>& typed,
                  std::size_t button = 0) {
        const auto [action, body] = encode(from, f, typed, button);
        const std::string referer = root() + from;
        if (!f.post)
            return follow(action, owner.get(action, {{"Referer", referer}}));
        const auto before = data_version();
        const auto r = owner.send("POST", action, body, {{"Referer", referer}});
        const bool wrote = data_version() != before;
        Answer out = follow(action, r);
        out.wrote = wrote;
        return out;
    }

    // The form of the boxes sent by its `button`th button, each of `boxes` holding `typed`.
    Answer send(const std::vector<Found>& boxes, const std::string& typed, std::size_t button = 0) {
        const Found& first = boxes.front();
        Answer out = submit(
            pages[first.page].address, form_of(first),
            [&](std::size_t i) -> std::optional<std::string> {
                for (const Found& b : boxes)
                    if (b.control == i)
                        return typed;
                return std::nullopt;
            },
            button);
        // What was saved may have used up the form's one-time token or changed what the page
        // draws: the page as it now stands is the one the next texts are sent from.
        if (out.wrote)
            refresh(first.page);
        return out;
    }

    // The first form of the page at `address` that `which` picks, sent with `typed` in the
    // boxes of those names, as a person fills it in; where it led.
    Answer fill(const std::string& address, const std::function<bool(const Form&)>& which,
                const std::map<std::string, std::string>& typed) {
        const Answer page = follow(address, owner.get(address));
        for (const Form& f : forms_of(page.body))
            if (which(f))
                return submit(page.address, f, [&](std::size_t i) -> std::optional<std::string> {
                    const auto it = typed.find(f.controls[i].name);
                    return it == typed.end() ? std::nullopt : std::optional(it->second);
                });
        ADD_FAILURE() << "no such form on " << address;
        return {};
    }

    // What a person adds through the pages before the rest of them show their forms: a
    // contractor, a certified job with its classification, fringe plan and a worker's hours, a
    // check voided to be written by hand, a self-employed owner.
    void add_through_the_pages() {
        auto holding = [](const std::string& name) {
            return [name](const Form& f) {
                return std::any_of(f.controls.begin(), f.controls.end(),
                                   [&](const Control& c) { return c.name == name; });
            };
        };
        auto going = [](const std::string& part) {
            return [part](const Form& f) { return f.action.find(part) != std::string::npos; };
        };
        fill("/contractors/new", holding("tin"),
             {{"name", "Lee Carpenter"},
              {"tin", "123-45-6789"},
              {"address", "1 Main St"},
              {"city", "Lansing"},
              {"state", "MI"},
              {"zip", "48933"}});
        const Answer job = fill("/certified/", holding("project_no"),
                                {{"name", "Bridge repair"},
                                 {"project_no", "P-7"},
                                 {"location", "Lansing, MI"},
                                 {"wage_det", "MI20260001"},
                                 {"cert_name", "Ann Owner"},
                                 {"cert_title", "Owner"}});
        fill("/certified/", holding("plan_name"), {{"plan_name", "Health plan"}});
        fill(job.address, holding("cls_name"),
             {{"cls_name", "Carpenter"}, {"cls_base", "31.50"}, {"cls_fringe", "9.25"}});
        fill(job.address + "/week", holding("new_emp"), {{"new_st_0", "8"}});
        fill("/payroll/checks", going("replace"), {});
        fill("/owners/", holding("owner_name"), {{"owner_name", "Ann Owner"}});
        // A time clock file sent through its page for the draft payroll, its columns taken as
        // the page guesses them: the review page it leads to.
        send_file("/timeclock/",
                  "Employee,Date,In,Out\n"
                  "Rosa Alvarez,2026-02-10,08:00,16:30\n"
                  "Owen Brooks,2026-02-11,09:00,17:00\n",
                  "clock.csv", {{"map_source_name", "Front desk clock"}});
        // A check that paid too many hours, corrected: figured, then saved as an overpayment.
        const Answer list =
            follow("/corrections/?corr_employee=1", owner.get("/corrections/?corr_employee=1"));
        for (const Tag& t : tags_of(list.body))
            if (t.name == "a" && t.get("href").starts_with("/corrections/new?line=")) {
                const std::string href = t.get("href");
                const Answer figured =
                    fill(href, holding("corr_reason"),
                         {{"corr_reg", "1"}, {"corr_reason", "Hours typed twice"}});
                // Its second button saves it, the overpayment called a clerical error.
                for (const Form& f : forms_of(figured.body))
                    if (holding("corr_reason")(f))
                        submit(
                            figured.address, f,
                            [&](std::size_t i) -> std::optional<std::string> {
                                if (f.controls[i].name == "corr_clerical")
                                    return "yes";
                                return std::nullopt;
                            },
                            1);
                break;
            }
    }

    // The first form of the page at `address` with a box of a file sent with `bytes` as the file
    // `filename`, its other boxes as drawn, as a browser sends it; then each page it leads to
    // sent by its last button, as drawn (the columns the page guesses) but for the boxes `typed`
    // names, up to the one without a form that goes on.
    void send_file(const std::string& address, const std::string& bytes,
                   const std::string& filename, const std::map<std::string, std::string>& typed) {
        const Answer page = follow(address, owner.get(address));
        for (const Form& f : forms_of(page.body)) {
            const auto file = std::find_if(f.controls.begin(), f.controls.end(),
                                           [](const Control& c) { return c.type == "file"; });
            if (!f.post || file == f.controls.end())
                continue;
            httplib::Request req;
            req.method = "POST";
            req.target = req.path = f.action.empty() ? page.address : f.action;
            req.remote_addr = owner.remote;
            req.headers.emplace("Host", owner.host);
            req.headers.emplace("Cookie", "ledgerbay_session=" + owner.cookie);
            req.headers.emplace("Referer", root() + page.address);
            req.headers.emplace("Content-Type", "multipart/form-data; boundary=tw");
            req.body = "multipart";
            const auto [action, body] =
                encode(page.address, f, [](std::size_t) { return std::nullopt; });
            for (std::size_t at = 0; at < body.size();) {
                const std::size_t amp = std::min(body.find('&', at), body.size());
                const std::string pair = body.substr(at, amp - at);
                const std::size_t eq = pair.find('=');
                const std::string k = web::url_unquote(pair.substr(0, eq), true);
                const std::string v = eq == std::string::npos
                                          ? std::string()
                                          : web::url_unquote(pair.substr(eq + 1), true);
                req.files.emplace(k, httplib::MultipartFormData{k, v, "", ""});
                at = amp + 1;
            }
            req.files.emplace(file->name,
                              httplib::MultipartFormData{file->name, bytes, filename, "text/csv"});
            Answer next = follow(req.target, owner.handle(req));
            // The pages the file leads to before it is taken in (its columns, as guessed).
            for (int step = 0; step < 3 && next.status == 200; ++step) {
                const auto forms = forms_of(next.body);
                const auto go_on = std::find_if(forms.begin(), forms.end(), [&](const Form& g) {
                    return g.post && (g.action.empty() ? next.address : g.action) == next.address;
                });
                if (go_on == forms.end())
                    break;
                // Its last button goes on (the first may only show a preview).
                std::size_t last = 0, buttons = 0;
                for (const Control& c : go_on->controls)
                    if ((c.tag == "button" || c.tag == "input") && c.type == "submit")
                        last = buttons++;
                next = submit(
                    next.address, *go_on,
                    [&](std::size_t i) -> std::optional<std::string> {
                        const auto it = typed.find(go_on->controls[i].name);
                        return it == typed.end() ? std::nullopt : std::optional(it->second);
                    },
                    last);
            }
            return;
        }
        ADD_FAILURE() << "no form sending a file on " << address;
    }

    // The page drawn again, where it still draws its forms as before.
    void refresh(std::size_t p) {
        const Answer r = follow(pages[p].address, owner.get(pages[p].address));
        auto forms = forms_of(r.body);
        if (r.status != 200 || forms.size() != pages[p].forms.size())
            return;
        for (std::size_t f = 0; f < forms.size(); ++f) {
            const auto& was = pages[p].forms[f].controls;
            const auto& now = forms[f].controls;
            if (was.size() != now.size() ||
                !std::equal(was.begin(), was.end(), now.begin(),
                            [](const Control& x, const Control& y) { return x.name == y.name; }))
                return;
        }
        pages[p].forms = std::move(forms);
    }

    // The box of `box` as the answer draws it again: in the form of its action, the control of
    // its name as many times over; none when the answer doesn't draw it.
    std::optional<Control> drawn_again(const Found& box, const Answer& answer) const {
        const Form& f = form_of(box);
        const Control& c = box_of(box);
        std::size_t nth = 0;
        for (std::size_t i = 0; i < box.control; ++i)
            nth += f.controls[i].name == c.name;
        const std::string target = target_of(box);
        for (const Form& g : forms_of(answer.body)) {
            if ((g.action.empty() ? answer.address : g.action) != target)
                continue;
            std::size_t seen = 0;
            for (const Control& d : g.controls)
                if (d.name == c.name && seen++ == nth)
                    return d;
        }
        return std::nullopt;
    }

    // The buttons that send the form of `b`, in order, each with whether it undoes or turns
    // something down (Deny, Delete, Void, ...), which no check here presses.
    std::vector<bool> buttons_of(const Found& b) const {
        std::vector<bool> out;
        for (const Control& c : form_of(b).controls)
            if ((c.tag == "button" || c.tag == "input") && c.type == "submit") {
                const std::string said = lower(c.label + " " + c.value);
                out.push_back(std::any_of(UNDOING.begin(), UNDOING.end(), [&](const char* w) {
                    return said.find(w) != std::string::npos;
                }));
            }
        return out;
    }

    void check_boxes(std::set<std::string>& checked, std::vector<std::string>& wrong,
                     std::map<Kind, int>& kinds, std::size_t& page_count, std::size_t& box_count);

    // What is stored, table by table, each row as text: the moments a write stamps (a save of
    // nothing new may note when it was sent) and what a sign-in keeps of its requests left out.
    std::map<std::string, std::multiset<std::string>> stored_now() {
        // A draft payroll's figures are figured again after a save that touches what they read
        // (its lines and inputs, the correction lines it carries): no stored figure of a person.
        static const std::vector<std::string> passing = {
            "session",   "form_once",  "kept_form",        "login",       "attempt", "rate_limit",
            "pay_lines", "run_inputs", "correction_lines", "payroll_runs"};
        static const std::vector<std::string> stamps = {"_at",   "stamp", "updated", "seen",
                                                        "last_", "token", "nonce"};
        auto has_any = [](const std::string& name, const std::vector<std::string>& parts) {
            return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
                return name.find(part) != std::string::npos;
            });
        };
        std::map<std::string, std::multiset<std::string>> out;
        auto conn = db::connect(a->db_path);
        for (const auto& t : conn.query("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                        "name NOT LIKE 'sqlite_%'")) {
            const std::string table = t.text("name");
            if (has_any(table, passing))
                continue;
            for (const auto& r : conn.query("SELECT * FROM \"" + table + "\"")) {
                std::string line;
                for (std::size_t i = 0; i < r.size(); ++i)
                    // A row's own number is no figure: a row written again as it was is the same.
                    if (!has_any(lower(r.columns()[i]), stamps) && r.columns()[i] != "id")
                        line += r.columns()[i] + "=" + db::value_text(r[i]) + "; ";
                out[table].insert(line);
            }
        }
        return out;
    }

    // Which boxes holding text the answer to a form refused, with what it said beside each:
    // a box drawn with what is stored, refused when sent back as drawn ("1e-07" in a box of
    // hours), leaves the form unsavable. (A box left empty on a form drawn for a new record
    // may be refused; that form saves nothing as drawn.) Empty when it refused none.
    static std::string refusal_in(const Answer& answer) {
        std::string out;
        for (const Form& f : forms_of(answer.body))
            for (const Control& c : f.controls)
                if (c.drawn.get("aria-invalid") == "true" && !c.value.empty())
                    out += (out.empty() ? "" : "; ") + c.name + " \"" + c.value + "\" " +
                           said_beside(c, answer.body);
        return out;
    }

    // The form `f` of page `p` sent with `typed` in every box of a figure a person can type in
    // (those drawn shut are sent as a browser sends them: not at all), so that what is stored is
    // that figure wherever a box takes it: a box refusing it (a bound its meaning gives, a box
    // of digits kept as text) is sent again as drawn, the others still holding `typed`.
    void store_in_every_box(std::size_t p, std::size_t f, const std::string& typed) {
        refresh(p);
        if (f >= pages[p].forms.size())
            return;
        const Form form = pages[p].forms[f];
        std::set<std::string> refused;
        for (int tries = 0; tries < 4; ++tries) {
            bool any = false;
            const Answer answer =
                submit(pages[p].address, form, [&](std::size_t i) -> std::optional<std::string> {
                    const Control& c = form.controls[i];
                    if (!figure_box(c) || refused.count(c.name))
                        return std::nullopt;
                    any = true;
                    return typed;
                });
            if (!any)
                return;
            bool more = false;
            for (const Form& again : forms_of(answer.body))
                for (const Control& c : again.controls)
                    if (c.drawn.get("aria-invalid") == "true")
                        more = refused.insert(c.name).second || more;
            if (!more)
                return;
            refresh(p);
        }
    }

    // Each form of the pages that saves what its boxes show, or only figures or shows again what
    // they hold (its first button's words are RESENT's), sent back as drawn: what it changed of
    // what is stored, for `wrong`. Each is sent back as the page drew it first, then again
    // after each of FIGURES_STORED was stored in every box of a figure it has: the page must
    // draw each figure so that its box takes it back, the form sent back as drawn must be taken
    // (no box refused, no error said), and what is stored, the change history included, must
    // not move. A form that adds or makes something (Add, Record, Create, Make the file) does
    // what it says each time.
    void send_back_as_drawn(std::set<std::string>& checked, std::vector<std::string>& wrong,
                            std::size_t& sent) {
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (std::size_t f = 0; f < pages[p].forms.size(); ++f) {
                refresh(p);
                if (f >= pages[p].forms.size())
                    break;
                const Form form = pages[p].forms[f];
                if (!form.post)
                    continue;
                std::string first;
                bool filled = false, figures = false;
                for (const Control& c : form.controls) {
                    if ((c.tag == "button" || c.tag == "input") && c.type == "submit" &&
                        first.empty())
                        first = lower(c.label + " " + c.value);
                    filled = filled || (typed_box(c) && !c.value.empty());
                    figures = figures || figure_box(c);
                }
                // Besides the forms that save what they show, the actions that only figure or
                // show again what the boxes hold, which a person presses as often as they like.
                const bool saves = std::any_of(RESENT.begin(), RESENT.end(), [&](const char* w) {
                    return first.find(w) != std::string::npos;
                });
                const std::string action = form.action.empty() ? pages[p].address : form.action;
                if (!saves || !(filled || figures) || !checked.insert(shape_of(action)).second)
                    continue;
                ++sent;
                for (const char* stored : FIGURES_STORED) {
                    if (*stored)
                        store_in_every_box(p, f, stored);
                    const std::string as = *stored ? std::string(" after \"") + stored + "\"" : "";
                    // Sent once, as the first save may fill in what the page showed by default
                    // (a setting never saved, its time zone), and must be taken; then drawn
                    // again and sent back: what is stored is what the page draws.
                    refresh(p);
                    if (f >= pages[p].forms.size())
                        break;
                    const Answer once = submit(pages[p].address, pages[p].forms[f],
                                               [](std::size_t) { return std::nullopt; });
                    if (const std::string why = refusal_in(once); !why.empty())
                        wrong.push_back(std::string(role.role) + " | " + pages[p].address +
                                        " | form " + action + " (" + first + ")" + as +
                                        " | refused as drawn: " + why.substr(0, 600));
                    refresh(p);
                    if (f >= pages[p].forms.size())
                        break;
                    const auto before = stored_now();
                    submit(pages[p].address, pages[p].forms[f],
                           [](std::size_t) { return std::nullopt; });
                    const auto after = stored_now();
                    for (const auto& [table, rows] : after) {
                        const auto was = before.find(table);
                        if (was != before.end() && was->second == rows)
                            continue;
                        std::string changed;
                        for (const auto& row : rows)
                            if (was == before.end() || !was->second.count(row))
                                changed += "\n      now  " + row.substr(0, 600);
                        if (was != before.end())
                            for (const auto& row : was->second)
                                if (!rows.count(row))
                                    changed += "\n      was  " + row.substr(0, 600);
                        if (changed.empty()) // the same row once more: a line written again
                            changed = "\n      a row written once more";
                        wrong.push_back(std::string(role.role) + " | " + pages[p].address +
                                        " | form " + action + " (" + first + ")" + as + " | " +
                                        table + " changed:" + changed);
                    }
                }
            }
    }

    // Each of `boxes` (boxes of one form) sent `typed`, together and, where that shows a fault,
    // alone, so a fault is the box's own; a box another button of its form reads (the copies
    // of a form that also makes a file) is sent by that button too. `wrong` says what is wrong
    // with a box as drawn again.
    template <class Wrong>
    std::vector<std::pair<Found, std::string>> try_all(const std::vector<Found>& boxes,
                                                       const std::string& typed, Wrong wrong) {
        std::vector<std::pair<Found, std::string>> out;
        if (boxes.empty())
            return out;
        const Answer together = send(boxes, typed);
        for (const Found& b : boxes) {
            std::string why = wrong(drawn_again(b, together), together);
            if (!why.empty() && boxes.size() > 1) {
                const Answer alone = send({b}, typed);
                why = wrong(drawn_again(b, alone), alone);
            }
            const auto buttons = buttons_of(b);
            for (std::size_t button = 1; !why.empty() && button < buttons.size(); ++button) {
                if (buttons[button])
                    continue;
                const Answer by = send({b}, typed, button);
                if (wrong(drawn_again(b, by), by).empty())
                    why.clear();
            }
            if (!why.empty())
                out.emplace_back(b, why);
        }
        return out;
    }
};

// One part of the check of every box, so that the parts run side by side (each in a shard of its
// own): one role's boxes of a figure or its date boxes, of the forms whose targets fall to its
// slice. Together the parts check every box the whole check would, each once.
struct Part {
    std::size_t role; // of ROLES
    bool dates;
    std::size_t slice, slices;
};

class EveryAmountBoxPart : public EveryAmountBox, public ::testing::WithParamInterface<Part> {
public:
    static std::string name_of(const ::testing::TestParamInfo<Part>& info) {
        const Part& p = info.param;
        return std::string(ROLES[p.role].role) + (p.dates ? "_dates_" : "_boxes_") +
               std::to_string(p.slice + 1) + "_of_" + std::to_string(p.slices);
    }

protected:
    std::map<std::string, std::size_t> slice_of; // by the shape of a form's target

    // The targets the pages' forms send their boxes to, dealt out to the slices so that they
    // take about as long: each weighed by its forms and the names of their boxes (each form is
    // probed, each box checked), the heaviest first, each to the slice lightest so far.
    void deal_out_targets() {
        std::vector<std::string> order; // as the pages first show them
        std::map<std::string, std::set<std::string>> names;
        std::map<std::string, std::set<std::pair<std::size_t, std::size_t>>> forms;
        each_box([&](const Found& b) {
            const std::string target = shape_of(target_of(b));
            if (!names.count(target))
                order.push_back(target);
            names[target].insert(shape_of(box_of(b).name));
            forms[target].insert({b.page, b.form});
        });
        const auto weight = [&](const std::string& target) {
            return names[target].size() + forms[target].size();
        };
        std::stable_sort(
            order.begin(), order.end(),
            [&](const std::string& x, const std::string& y) { return weight(x) > weight(y); });
        std::vector<std::size_t> load(GetParam().slices);
        for (const std::string& target : order) {
            const auto least =
                std::size_t(std::min_element(load.begin(), load.end()) - load.begin());
            slice_of[target] = least;
            load[least] += weight(target);
        }
    }

    bool of_this_slice(const Found& b) const {
        const auto it = slice_of.find(shape_of(target_of(b)));
        return (it == slice_of.end() ? 0 : it->second) == GetParam().slice;
    }

    std::string key_of(const Found& b) const { return box_key(target_of(b), box_of(b).name); }

    // `f` of every box of the pages this part's kind of check may find: a box a person types in,
    // or one of text, for dates.
    void each_box(const std::function<void(const Found&)>& f) const {
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (std::size_t g = 0; g < pages[p].forms.size(); ++g)
                for (std::size_t c = 0; c < pages[p].forms[g].controls.size(); ++c)
                    if (const Control& box = pages[p].forms[g].controls[c];
                        GetParam().dates ? date_candidate(box) : typed_box(box))
                        f({p, g, c, Kind::unknown});
    }

    // The boxes of this part's kind on the pages, as the check finds them.
    std::vector<Found> found() const { return GetParam().dates ? date_boxes() : boxes(); }

    // The company as the test starts it, the pages of `as` crawled, nothing of a reader known.
    void crawl_as(const Role& as) {
        role = as;
        read_by.clear();
        date_read_by.clear();
        pages.clear();
        prepare();
        crawl(300);
    }
};

TEST_P(EveryAmountBoxPart, EveryBoxOfAFigureReadsWhatIsTypedThroughItsKindsReader) {
    const Part part = GetParam();
    const auto start = std::chrono::steady_clock::now();
    // The boxes of this slice a person types in (of text, for dates) on this role's pages.
    crawl_as(ROLES[part.role]);
    deal_out_targets();
    std::set<std::string> open; // of those, the ones no earlier role's part checks
    each_box([&](const Found& b) {
        if (of_this_slice(b))
            open.insert(key_of(b));
    });
    const auto probing = [&](const Found& b) { return open.count(key_of(b)) != 0; };
    // Boxes of one shape are checked once, whoever sees them: by the first role whose pages draw
    // them. Which of this slice's an earlier role's part checks is found on its pages, without
    // checking: a box drawn there for a figure is one, and the forms holding the others are
    // probed as its part probes them.
    std::set<std::string> checked;
    for (std::size_t r = 0; r < part.role; ++r) {
        crawl_as(ROLES[r]);
        std::vector<std::string> theirs;
        each_box([&](const Found& b) {
            if (!part.dates && figure_box(box_of(b)) && open.count(key_of(b)))
                theirs.push_back(key_of(b));
        });
        for (const std::string& k : theirs) {
            checked.insert(k);
            open.erase(k);
        }
        probe(part.dates, probing);
        for (const Found& b : found())
            if (open.count(key_of(b)))
                checked.insert(key_of(b));
        for (const std::string& k : checked)
            open.erase(k);
    }
    // Then which of the rest this role's pages' handlers read as figures (or as dates), and with
    // which reader; then the company made again, without what the marks saved, for the boxes'
    // checks, the boxes of the other slices left to theirs.
    crawl_as(ROLES[part.role]);
    probe(part.dates, probing);
    const auto readers = read_by;
    const auto date_readers = date_read_by;
    crawl_as(ROLES[part.role]);
    read_by = readers;
    date_read_by = date_readers;
    for (const Found& b : found())
        if (!of_this_slice(b))
            checked.insert(key_of(b));
    std::vector<std::string> wrong;
    std::map<Kind, int> kinds;
    std::size_t page_count = 0, box_count = 0;
    if (part.dates)
        check_dates(checked, wrong, box_count);
    else
        check_boxes(checked, wrong, kinds, page_count, box_count);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string of = std::string(role.role) + ", slice " + std::to_string(part.slice + 1) +
                           " of " + std::to_string(part.slices);
    if (part.dates)
        std::printf("[ every box ] %s: %zu pages, %zu date boxes in %.1f s\n", of.c_str(),
                    pages.size(), box_count, took);
    else
        std::printf("[ every box ] %s: %zu pages, %zu boxes (%d dollars, %d rates, %d hours, days "
                    "or miles, %d percents, %d routing numbers, %d whole numbers, %d of no known "
                    "kind) in %.1f s\n",
                    of.c_str(), page_count, box_count, kinds[Kind::dollars], kinds[Kind::rate],
                    kinds[Kind::quantity], kinds[Kind::percent], kinds[Kind::routing],
                    kinds[Kind::count], kinds[Kind::unknown], took);
    std::string all;
    for (const auto& w : wrong)
        all += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " boxes that don't read as their kind:\n" << all;
}

// The parts, each a few minutes at most on a busy machine: the owner's pages draw most of the
// boxes, and its boxes of a figure take the longest to check; a later role's part probes the
// forms of the roles before it.
INSTANTIATE_TEST_SUITE_P(Parts, EveryAmountBoxPart,
                         ::testing::Values(Part{0, false, 0, 4}, Part{0, false, 1, 4},
                                           Part{0, false, 2, 4}, Part{0, false, 3, 4},
                                           Part{0, true, 0, 2}, Part{0, true, 1, 2},
                                           Part{1, false, 0, 2}, Part{1, false, 1, 2},
                                           Part{1, true, 0, 2}, Part{1, true, 1, 2},
                                           Part{2, false, 0, 1}, Part{2, true, 0, 1}),
                         EveryAmountBoxPart::name_of);

// Every form that saves what its boxes show (and the draft payroll's Calculate, a time clock
// file's Preview), sent back as drawn by the owner, a payroll clerk and an employee, changes
// nothing stored: a call-in of 2.675 hours drawn "2.67", a UIA rate of
// 3.1255 % drawn "3.126", a rate near 1/30 drawn "1/30" each stored another figure, with a history
// line nobody made. So it does after 0.0000001 and 1000000000000000 are stored in every box of a
// figure that takes them: a figure drawn "1e-07" was refused by its own box, and the form could
// never be saved again; a form that logged without comparing wrote a line at each save.
TEST_F(EveryAmountBox, EveryFormSentBackAsDrawnChangesNothingStored) {
    std::vector<std::string> wrong;
    std::set<std::string> checked; // forms of one shape are sent once, whoever sees them
    std::size_t sent = 0;
    for (const Role& as : ROLES) {
        role = as;
        pages.clear();
        prepare();
        {
            // Figures with more places than the pages' older printers kept.
            auto conn = db::connect(a->db_path);
            conn.execute("UPDATE companies SET suta_rate = 0.031255, sick_accrual_rate = "
                         "0.03333334");
            conn.execute("UPDATE employees SET vac_method = 'per_hour', vac_rate = 0.038462 "
                         "WHERE id = (SELECT MIN(id) FROM employees)");
            conn.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, "
                         "start_date, end_date, amount, unit, status, hours_typed) SELECT "
                         "company_id, id, 'unpaid', '2026-03-02', '2026-03-02', 1234.125, "
                         "'hours', 'pending', 1 FROM employees WHERE id = (SELECT MIN(id) FROM "
                         "employees)");
            conn.commit();
        }
        crawl(300);
        send_back_as_drawn(checked, wrong, sent);
    }
    std::printf("[ as drawn ] %zu forms sent back\n", sent);
    EXPECT_GT(sent, 10u);
    std::string all;
    for (const auto& w : wrong)
        all += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " forms that changed what is stored:\n" << all;
}

// The boxes of the pages crawled, each posted the texts its reader refuses and, for dollars, the
// ways a person writes dollars; what is wrong added to `wrong`.
void EveryAmountBox::check_boxes(std::set<std::string>& checked, std::vector<std::string>& wrong,
                                 std::map<Kind, int>& kinds, std::size_t& page_count,
                                 std::size_t& box_count) {
    std::vector<Found> found;
    for (const Found& b : boxes())
        if (checked.insert(box_key(target_of(b), box_of(b).name)).second)
            found.push_back(b);
    page_count += pages.size();
    box_count += found.size();
    if (std::getenv("BOXES")) {
        std::printf("ROLE %s\n", role.role);
        for (const auto& p : pages)
            std::printf("PAGE %s\n", p.address.c_str());
        for (const Found& b : found)
            std::printf("BOX %s | %s | %s | %s | %s | %s\n", pages[b.page].address.c_str(),
                        target_of(b).c_str(), box_of(b).name.c_str(), kind_name(b.kind),
                        reader_of(b) ? reader_of(b)->reader.c_str()
                                     : "read by no reader of a figure",
                        box_of(b).label.substr(0, 70).c_str());
        return;
    }
    // The boxes by their form.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<Found>> forms;
    for (const Found& b : found) {
        forms[{b.page, b.form}].push_back(b);
        ++kinds[b.kind];
    }
    auto report = [&](const Found& b, const std::string& called, const std::string& why) {
        const Form& f = form_of(b);
        wrong.push_back(std::string(role.role) + " | " + pages[b.page].address + " | form " +
                        (f.action.empty() ? "(its page)" : f.action) + " | box " + box_of(b).name +
                        " (" + kind_name(b.kind) + ") | " + called + ": " + why);
    };
    for (const Found& b : found) {
        if (box_of(b).type == "number" && b.kind != Kind::unknown)
            report(b, "as drawn", "a type=\"number\" box, which loses what was typed");
        // A box drawn for a figure that its handler hands to no reader of one reads its text
        // some other way, which nothing here can see. A box drawn for digits alone whose label
        // names no figure is a number kept as text (an SSN, a ZIP code, a PIN), no figure.
        const bool digits_kept_as_text =
            box_of(b).inputmode == "numeric" && kind_of(box_of(b)) == Kind::unknown;
        if (!reader_of(b) && !digits_kept_as_text)
            report(b, "as drawn", "drawn for a figure, but no reader of a figure read it");
    }
    std::vector<Typed> texts = NO_READER_TAKES;
    texts.insert(texts.end(), NO_SIGN.begin(), NO_SIGN.end());
    texts.push_back(FINER_THAN_CENTS);
    for (const auto& [where, in_form] : forms) {
        // The page as it stands now, as a person opens it before typing: what the forms sent
        // before may have changed it (the payroll page's fingerprint of its hours).
        refresh(where.first);
        for (const Typed& t : texts) {
            std::vector<Found> refusing;
            for (const Found& b : in_form) {
                const auto refused = refused_in(b.kind, box_of(b), b.sign);
                if (std::any_of(refused.begin(), refused.end(),
                                [&](const Typed& r) { return r.text == t.text; }))
                    refusing.push_back(b);
            }
            for (const auto& [b, why] :
                 try_all(refusing, t.text, [&](const auto&again, const Answer&answer) {
                     return not_refused(again, answer, t.text);
                 }))
                report(b, t.called, why);
        }
    }
    // Last, as a box that takes them may save its form.
    for (const auto& [where, in_form] : forms) {
        std::vector<Found> dollars;
        for (const Found& b : in_form)
            if (b.kind == Kind::dollars || b.kind == Kind::rate)
                dollars.push_back(b);
        if (dollars.empty())
            continue;
        refresh(where.first);
        for (const Typed& t : WRITTEN_DOLLARS)
            for (const auto& [b, why] : try_all(dollars, t.text, refused_written))
                report(b, t.called, why);
    }
}

// Texts no date box takes: far years, which no page lists, and the forms of other readers (a
// week date, YYYYMMDD, a day before its month, a two-digit year).
const std::vector<Typed> NO_DATE_BOX_TAKES = {{"0001-01-05", "\"0001-01-05\""},
                                              {"9999-01-05", "\"9999-01-05\""},
                                              {"2026-W02-1", "the week date \"2026-W02-1\""},
                                              {"20260105", "\"20260105\""},
                                              {"15/12/2026", "\"15/12/2026\""},
                                              {"12/15/26", "\"12/15/26\""}};
// Whether a date box's refusal says what the box takes, as the one reader of a typed date does
// (dates::typed_refusal): both forms, in letters no page rewrites as it shows its dates, or the
// day the calendar lacks.
bool names_the_date_forms(const std::string& said) {
    return (said.find("MM/DD/YYYY") != std::string::npos &&
            said.find("YYYY-MM-DD") != std::string::npos) ||
           said.find("is not a day on the calendar") != std::string::npos;
}

// The day the test runs on as a person types it: never refused for its form.
const Typed AS_TYPED = {"02/20/2026", "\"02/20/2026\""};

// The date boxes of the pages crawled, each posted what no date box takes, which must come back
// refused beside the box in the date reader's words, with what was typed kept and nothing saved,
// and the day as a person types it, which may be refused only for the day it is (a bound its
// meaning gives), never for its form. No form is let off: a refusal said only at the top of the
// page, or another day shown in the typed one's place, fails.
void EveryAmountBox::check_dates(std::set<std::string>& checked, std::vector<std::string>& wrong,
                                 std::size_t& box_count) {
    std::map<std::pair<std::size_t, std::size_t>, std::vector<Found>> forms;
    for (const Found& b : date_boxes())
        if (checked.insert(box_key(target_of(b), box_of(b).name)).second)
            forms[{b.page, b.form}].push_back(b);
    if (std::getenv("BOXES")) {
        for (const auto& [where, in_form] : forms)
            for (const Found& b : in_form)
                std::printf("DATE BOX %s | %s | %s | %s\n", pages[b.page].address.c_str(),
                            target_of(b).c_str(), box_of(b).name.c_str(),
                            box_of(b).label.substr(0, 70).c_str());
        return;
    }
    auto report = [&](const Found& b, const std::string& called, const std::string& why) {
        const Form& f = form_of(b);
        wrong.push_back(std::string(role.role) + " | " + pages[b.page].address + " | form " +
                        (f.action.empty() ? "(its page)" : f.action) + " | date box " +
                        box_of(b).name + " | " + called + ": " + why);
    };
    for (const auto& [where, in_form] : forms) {
        box_count += in_form.size();
        refresh(where.first);
        for (const Typed& t : NO_DATE_BOX_TAKES)
            for (const auto& [b, why] :
                 try_all(in_form, t.text, [&](const auto&again, const Answer&answer) {
                     std::string fault = not_refused(again, answer, t.text);
                     if (const std::string said = again ? said_beside(*again, answer.body) : "";
                         !said.empty() && !names_the_date_forms(said))
                         fault += (fault.empty() ? "" : "; ") +
                                  std::string("refused in other words than the date reader's: ") +
                                  said;
                     return fault;
                 }))
                report(b, t.called, why);
    }
    // Last, as a box that takes it may save its form (a payroll funded, which takes the other
    // funding form off its page).
    const auto refused_for_form = [](const std::optional<Control>& again,
                                     const Answer& answer) -> std::string {
        if (!again)
            return {};
        const std::string said = said_beside(*again, answer.body);
        return said.find("must be a date written") != std::string::npos ||
                       said.find("look like") != std::string::npos
                   ? "refused: " + said
                   : std::string();
    };
    for (const auto& [where, in_form] : forms) {
        refresh(where.first);
        for (const auto& [b, why] : try_all(in_form, AS_TYPED.text, refused_for_form))
            report(b, AS_TYPED.called, why);
    }
}

} // namespace
} // namespace tw
