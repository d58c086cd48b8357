// The earlier-pay upload's field vocabulary, header patterns, layouts and the columns page's
// choice. Every table is built once on first use (function-local statics) and only read after,
// so request threads share them without a lock.
#include "files/prior_import.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "core/scan.hpp"
#include "core/text.hpp"
#include "engine/prior/imported_plan.hpp"
#include "files/emp_import.hpp"

namespace tw::prior_import {

// The limits are this upload's own, and the messages for a file with too many bytes or rows end in
// SHORTER_FILE, so the user reads the limit and the advice together.
fileread::Table read_table(std::string_view filename, std::string_view data) {
    fileread::ReadOptions opts;
    opts.max_bytes = MAX_BYTES;
    opts.max_rows = MAX_ROWS;
    opts.big_msg = fileread::too_large(MAX_BYTES) + " " + SHORTER_FILE;
    opts.rows_msg = fileread::too_many_rows(MAX_ROWS) + " " + SHORTER_FILE;
    opts.empty_msg = NO_ROWS;
    return fileread::read_table(filename, data, opts);
}

namespace {

using Words = std::vector<std::string>;

// The header words of each box of pay before this program, by its key.
// The label of a file's tips column: cash tips when charged tips have a column of their own, else
// all tips, the net pay telling the cash part when it can.
constexpr std::string_view TIPS_LABEL = "Tips reported (W-2 box 12 TP)";

// Maps a box key to the headings that may stand for it. The words are in small letters with spaces
// for punctuation, so "federal w h" is the form for a heading like "Federal W/H". Keep new words
// in that form. The transparent std::less<> lets amount_fields look up a string_view without
// building a string.
const std::map<std::string, Words, std::less<>>& amount_words() {
    static const std::map<std::string, Words, std::less<>> words{
        {"gross",
         {"gross", "gross wages", "gross pay", "total gross", "gross amount", "grosspay",
          "grswages", "gross earnings", "total wages", "wages", "grs", "grosswages", "total pay",
          "grossamt", "grossearn"}},
        {"ded_401k",
         {"401k", "401 k", "ded401k", "401k deferral", "401k deduction", "401k ee", "k401",
          "ded 401k", "retirement", "pension", "ret ded", "dedret", "d401k"}},
        {"ded_403b", {"403b", "403 b", "ded403b", "403b deferral", "d403b"}},
        {"ded_simple", {"simple ira", "simple", "dedsimple", "simpleira", "simple deferral"}},
        {"ded_roth401k", {"roth 401k", "roth", "roth401k", "dedroth", "roth 401 k"}},
        {"ded_roth403b", {"roth 403b", "roth403b", "roth 403 b"}},
        {"ded_hsa", {"hsa", "hsa employee", "dedhsa", "hsa ee", "employee hsa"}},
        {"er_hsa", {"hsa employer", "er hsa", "erhsa", "hsa er", "employer hsa", "co hsa"}},
        {"ded_125",
         {"section 125", "sec 125", "cafeteria", "s125", "ded125", "sec125", "cafe",
          "cafeteria plan", "125", "pretax health", "pre tax health"}},
        {"fit_wages",
         {"federal taxable wages", "fit wages", "fed wages", "fwt wages", "federal wages",
          "fitwages", "fwtwages", "fed taxable", "fed taxable wages", "fedwages", "taxable wages"}},
        {"fit",
         {"fwt",
          "fit",
          "federal withholding",
          "federal income tax",
          "fed tax",
          "federal tax",
          "fed wh",
          "fedwh",
          "fedtax",
          "fed income tax",
          "federal",
          "fwh",
          "fed",
          "fed withholding",
          "fit withheld",
          "federal income tax withheld",
          "fitw",
          "fedinctax",
          "federal w h",
          "fed w h",
          "fit w h",
          "fwt w h"}},
        {"ss_wages",
         {"ss wages", "social security wages", "oasdi wages", "fica wages", "sswages", "ssw",
          "oasdi taxable", "ss taxable wages", "ficawages", "fica wage", "ficawage",
          "soc sec wages"}},
        {"ss",
         {"ss", "ss tax", "social security", "social security tax", "oasdi", "sstax", "fica",
          "fica tax", "ss withheld", "soc sec tax", "ficatax", "fica ee", "ss wh", "oasdi tax",
          "ficass", "fica ss"}},
        {"med_wages",
         {"medicare wages", "med wages", "medwages", "medicare taxable wages", "mcare wages",
          "medw", "hi wages", "mediwages", "medicwages", "medi wages"}},
        {"medicare",
         {"medicare", "medicare tax", "med", "medi", "med tax", "medtax", "mcare",
          "medicare withheld", "hi", "fica med", "fica medicare", "meditax", "medic", "ficamed",
          "medicare ee"}},
        {"addl_medicare",
         {"additional medicare", "addl medicare", "add medicare", "addlmed", "admed", "addmed",
          "additional medicare tax"}},
        {"state_wages",
         {"state wages", "mi wages", "michigan wages", "state taxable wages", "sit wages",
          "swt wages", "stwages", "miwages", "statewages", "swtwages", "sitwages", "st wages"}},
        {"mi_tax",
         {"swt",
          "sit",
          "state tax",
          "state withholding",
          "mi tax",
          "michigan tax",
          "miwt",
          "statetax",
          "state income tax",
          "michigan withholding",
          "state wh",
          "mi withholding",
          "stwh",
          "mitax",
          "state",
          "mi",
          "st tax",
          "sttax",
          "michigan",
          "mi wh",
          "miwh",
          "sitw",
          "state withheld",
          "state w h",
          "mi w h",
          "swt w h",
          "sit w h"}},
        {"city_wages",
         {"city wages", "local wages", "citywages", "city taxable wages", "localwages"}},
        {"city_tax",
         {"city tax", "citytax", "city withholding", "local tax", "city", "local", "city wh",
          "cityw", "lcltax", "local income tax", "cwt", "citywh", "localtax", "lit"}},
        {"futa_subject",
         {"futa wages", "futa subject", "futawages", "suta wages", "uia wages",
          "unemployment wages", "futa taxable wages", "sutawages"}},
        {"ot_premium",
         {"overtime premium", "ot premium", "otprem", "qualified overtime", "ot prem"}},
        {"ss_tips",
         {"ss tips", "social security tips", "sstips", "fica tips", "oasdi tips", "box 7"}},
        {"tips_cash",
         {"tips", "reported tips", "tips reported", "cash tips", "qualified tips", "tip income",
          "total tips", "box 12 tp"}},
    };
    return words;
}

// Compares whole strings, unlike any_within, which also finds a word inside a longer one.
bool in_list(std::string_view s, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether any of the words occurs anywhere in the text (plain substring).
bool any_within(std::string_view s, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return s.find(w) != std::string_view::npos; });
}

} // namespace

// The columns that tell whose pay a row holds. An entry is key, label and heading words. "ss" is
// listed here for the SSN and also in amount_words for the social security tax, so that heading
// alone doesn't settle which one a column is.
const std::vector<Field>& id_fields() {
    static const std::vector<Field> f{
        {"emp_number",
         "Employee number",
         {"employee number", "employee no", "emp no", "emp number", "employee id", "emp id",
          "empno", "empnum", "emp num", "empid", "emp", "id", "badge", "payroll id", "emp code",
          "employee code", "clock no", "empcode"}},
        {"ssn",
         "SSN",
         {"ssn", "ss", "social security number", "social security no", "soc sec", "soc sec no",
          "ssno", "socsec", "ss no", "ssnum", "ssn itin", "taxpayer id", "tin", "ss number",
          "socsecno"}},
        {"last_name",
         "Last name",
         {"last name", "last", "lastname", "surname", "lname", "lastnm", "family name"}},
        {"first_name",
         "First name",
         {"first name", "first", "firstname", "fname", "firstnm", "given name"}},
        {"full_name",
         "Full name (one column)",
         {"name", "employee name", "employee", "full name", "empname", "emp name", "ename",
          "fullname"}},
    };
    return f;
}

// Near-identical headings are split on purpose-built lists: "period ending" and "period end date"
// stand for the pay date, while "period end" and "pay period end" stand for the end of the period.
// Moving a word from one list to another changes which date a file supplies.
const std::vector<Field>& date_fields() {
    static const std::vector<Field> f{
        {"pay_date",
         "Pay date (check date)",
         {"pay date",       "check date",      "paydate",       "chkdate",      "checkdate",
          "chk date",       "date paid",       "paid date",     "payment date", "date",
          "pay dt",         "chkdt",           "pdate",         "cdate",        "check dt",
          "paydt",          "period end date", "period ending", "perend",       "pe date",
          "quarter ending", "qtr end"}},
        {"period_start",
         "Pay period start",
         {"period start", "period start date", "pay period start", "period begin",
          "period beginning", "period from", "pp start", "perstart", "ps date", "begin date"}},
        {"period_end",
         "Pay period end",
         {"period end", "pay period end", "period to", "pp end", "end date"}},
        {"year",
         "Year",
         {"year", "yr", "tax year", "calendar year", "pay year", "payyr", "chkyear"}},
        {"quarter",
         "Quarter",
         {"quarter", "qtr", "quarter number", "qtr no", "q", "qtrno", "payqtr"}},
        {"month",
         "Month",
         {"month", "mo", "mon", "pay month", "period month", "paymo", "paymonth"}},
        {"check_no",
         "Check number",
         {"check number", "check no", "check", "chkno", "checkno", "chk no", "check num", "chknum",
          "chk", "voucher", "document number", "doc no", "advice no"}},
    };
    return f;
}

// Follows the order of AMOUNT_KEYS, which fields() relies on when it splits the list. The labels
// come from prior::box_label, except for the tips column, whose label is set here.
const std::vector<Field>& amount_fields() {
    static const std::vector<Field> f = [] {
        std::vector<Field> out;
        for (std::string_view key : AMOUNT_KEYS) {
            const auto w = amount_words().find(key);
            // a file's tips column holds all tips but those a charged-tips column holds
            const std::string name =
                key == "tips_cash" ? std::string(TIPS_LABEL) : prior::box_label(key);
            // A key without an entry in amount_words still becomes a field, with an empty word
            // list. It can then be chosen by hand though no heading suggests it.
            out.push_back(
                {std::string(key), name, w == amount_words().end() ? Words{} : w->second});
        }
        return out;
    }();
    return f;
}

// Kept apart from amount_fields, so code that walks only that list doesn't meet it; fields() adds
// it after the amounts and is_numeric names it separately.
const Field& charged_tips() {
    static const Field f{imported::TIPS_CHARGED,
                         "Charged tips (when cash tips have a column of their own)",
                         {"charged tips", "tips charged", "charge tips", "credit card tips",
                          "card tips", "cc tips", "credit tips", "non cash tips", "noncash tips"}};
    return f;
}

// For files that give both taxes as one sum. A plain "fica" or "fica tax" is not among these
// words: amount_words lists those under the social security tax alone.
const Field& fica_combined() {
    static const Field f{
        "fica_combined",
        "Social security and Medicare together (one FICA column)",
        {"fica total", "total fica", "ss and medicare", "ss medicare", "oasdi hi"}};
    return f;
}

const std::vector<Field>& text_fields() {
    static const std::vector<Field> f{
        {"city_name",
         "City name (where city tax was withheld)",
         {"tax city", "city name", "city tax name", "locality", "taxcity", "local name"}},
    };
    return f;
}

// Figures that describe a single check. "check amount" and "net check" count as net pay, not
// gross, and "sick hours" counts as hours used, not as the balance left.
const std::vector<Field>& paycheck_fields() {
    static const std::vector<Field> f{
        {"hours",
         "Hours worked",
         {"hours", "hours worked", "hrs", "hrs worked", "reg hours", "regular hours", "hoursworked",
          "hrsworked", "work hours", "hours paid"}},
        {"rate",
         "Pay rate",
         {"rate", "pay rate", "hourly rate", "payrate", "hrly rate", "wage rate", "hourlyrate",
          "rate of pay"}},
        {"net",
         "Net pay",
         {"net", "net pay", "net wages", "net wage", "netpay", "netwage", "net amount", "net check",
          "check amount", "net paid"}},
        {"sick_used",
         "Sick hours used on the check",
         {"sick hours used", "sick used", "sick hours taken", "sick taken", "sickleavehoursused",
          "sick leave used", "sick leave hours used", "sickused", "esta used", "sick hours"}},
        {"sick_left",
         "Sick hours left after the check",
         {"sick hours left", "sick left", "sick balance", "sick hours remaining", "sick remaining",
          "sick leave balance", "sickleavehoursremaining", "sick leave remaining", "sickbal",
          "sickleft", "esta balance", "sick hours balance"}},
        {"vac_left",
         "Vacation hours left after the check",
         {"vacation hours left", "vacation left", "vacation balance", "vacation hours remaining",
          "vacation remaining", "vacationhoursremaining", "vac balance", "vac left", "vacleft",
          "vacbal", "pto balance", "pto left", "vacation hours balance"}},
    };
    return f;
}

// Joins the groups into the one list that labels() and is_field() are built on, so a field missing
// here has no place in a mapping. The group functions run inside this initializer, so none of them
// may call fields() or labels(): re-entering a static's initialization is undefined behaviour.
const std::vector<Field>& fields() {
    static const std::vector<Field> f = [] {
        std::vector<Field> out;
        auto add = [&](const std::vector<Field>& group) {
            out.insert(out.end(), group.begin(), group.end());
        };
        add(id_fields());
        add(date_fields());
        // The combined FICA column stands after the first 12 boxes (gross to ss_wages).
        const auto& amounts = amount_fields();
        // The min keeps the iterators within range should the amounts ever number fewer than 12;
        // the combined column would then simply follow the last of them.
        const std::size_t split = std::min<std::size_t>(12, amounts.size());
        out.insert(out.end(), amounts.begin(), amounts.begin() + std::ptrdiff_t(split));
        out.push_back(fica_combined());
        out.insert(out.end(), amounts.begin() + std::ptrdiff_t(split), amounts.end());
        out.push_back(charged_tips());
        add(text_fields());
        add(paycheck_fields());
        return out;
    }();
    return f;
}

const std::map<std::string, std::string, std::less<>>& labels() {
    static const std::map<std::string, std::string, std::less<>> m = [] {
        std::map<std::string, std::string, std::less<>> out;
        // emplace keeps the first entry, so if two groups ever shared a key, the label of the
        // earlier group would stand.
        for (const Field& f : fields())
            out.emplace(f.key, f.label);
        return out;
    }();
    return m;
}

std::string label(std::string_view key) {
    const auto it = labels().find(key);
    // a box no column fills (the after-tax deductions the net pay tells) by its own label
    return it == labels().end() ? prior::box_label(key) : it->second;
}

// Asks only whether a column may be assigned to the key. A key that label() can name through
// prior::box_label alone is still not a field here.
bool is_field(std::string_view key) {
    return labels().find(key) != labels().end();
}

// The combined FICA and charged tips columns are named one by one because they are separate
// fields, added to the list outside amount_fields.
bool is_numeric(std::string_view key) {
    return key == FICA_COMBINED || key == imported::TIPS_CHARGED ||
           std::find(AMOUNT_KEYS.begin(), AMOUNT_KEYS.end(), key) != AMOUNT_KEYS.end();
}

bool is_paycheck_key(std::string_view key) {
    return std::find(PAYCHECK_KEYS.begin(), PAYCHECK_KEYS.end(), key) != PAYCHECK_KEYS.end();
}

// These words are too short or too common to mean much inside a longer heading: "ss" also occurs
// in "gross", "hi" in "hire" and "id" in "paid". The word itself is compared whole and in small
// letters.
bool is_exact_only(std::string_view word) {
    return in_list(word, {"125", "check", "chk",    "city", "date",  "emp",   "fed", "hi",
                          "id",  "lit",   "local",  "med",  "mi",    "mo",    "mon", "month",
                          "q",   "roth",  "simple", "ss",   "state", "wages", "year"});
}

// Matches parts of words, so "term" covers "termination date" and "start" covers "period start".
// The search respects capitals, so pass the heading in small letters.
bool not_pay_date(std::string_view name) {
    return any_within(name, {"hire", "birth", "term", "start", "dob", "born", "separ", "review",
                             "raise", "last pay"});
}

// Tells columns about tax payments to an agency from columns about withheld tax: "fed tax paid"
// matches through "tax paid", while "fed tax" doesn't. It expects small letters, and
// deposit_columns normalizes the heading first.
bool names_deposit(std::string_view name) {
    return any_within(name, {"deposit", "eftps", "remit", "liabil", "941 pay", "payment to",
                             "paid to", "tax paid", "treasury"});
}

// Refuses headings that look like pay but hold running totals, rates, hours or exemptions: "ytd
// gross" contains the word gross, yet is refused for "ytd". Small letters are expected here too.
bool amount_refused(std::string_view name) {
    if (any_within(name, {"ytd", "qtd", "mtd", "year to date", "rate", "pct", "percent", "hours",
                          "exempt", "allow"}))
        return true;
    // "hrs" only as a word of its own: no letter or digit right before or after it.
    for (std::size_t p = name.find("hrs"); p != std::string_view::npos;
         p = name.find("hrs", p + 1)) {
        // "reg hrs" is refused because a space and the end of the text surround the word;
        // "hrsworked" is not, since a letter follows. The cast matters because std::isalnum is
        // undefined for negative char values, which UTF-8 bytes can be.
        const bool before = p == 0 || !std::isalnum(static_cast<unsigned char>(name[p - 1]));
        const std::size_t e = p + 3;
        const bool after = e == name.size() || !std::isalnum(static_cast<unsigned char>(name[e]));
        if (before && after)
            return true;
    }
    return false;
}

// Tries two forms in turn. First come nine places, the first five possibly masked, with optional
// separators: "***-**-6789" and "123456789" both pass. Then come plain digits: four alone, as a
// file showing only the last four has, or seven to nine. The text must arrive trimmed, since outer
// blanks make it fail.
bool ssn_like(std::string_view v) {
    // The first five places may be a digit or a masking mark: X, x, *, # or the bullet (U+2022,
    // three bytes in UTF-8).
    auto mask_or_digit = [&](std::size_t& p) {
        if (p >= v.size())
            return false;
        const char c = v[p];
        if (digit(c) || c == 'X' || c == 'x' || c == '*' || c == '#') {
            ++p;
            return true;
        }
        // One bullet fills one place but takes three bytes, so p moves by three. Near the end of
        // the text substr just returns fewer bytes and the comparison fails.
        if (v.substr(p, 3) == "\xE2\x80\xA2") {
            p += 3;
            return true;
        }
        return false;
    };
    // Moves p while it reads and leaves it part way on failure; the caller then drops this form
    // altogether and starts the next one from the beginning.
    auto digits = [&](std::size_t& p, int n) {
        for (int k = 0; k < n; ++k, ++p)
            if (p >= v.size() || !digit(v[p]))
                return false;
        return true;
    };
    // Takes at most one separator and doesn't require it, so "123-456789" passes as well as
    // "123-45-6789".
    auto separator = [&](std::size_t& p) {
        if (p < v.size() && (v[p] == '-' || v[p] == ' '))
            ++p;
    };
    {
        std::size_t p = 0;
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k)
            ok = mask_or_digit(p);
        if (ok) {
            separator(p);
            for (int k = 0; k < 2 && ok; ++k)
                ok = mask_or_digit(p);
        }
        if (ok) {
            separator(p);
            // The last four must be real digits and end the text, so a longer number doesn't pass
            // on its beginning.
            ok = digits(p, 4) && p == v.size();
        }
        if (ok)
            return true;
    }
    std::size_t n = 0;
    while (n < v.size() && digit(v[n]))
        ++n;
    if (n == 4 && n == v.size())
        return true;
    // A number stored without its leading zeros is shorter: 001-23-4567 becomes 1234567, seven
    // digits, and 012-34-5678 becomes 12345678, eight.
    if (n < 7 || n > 9)
        return false;
    if (n == v.size())
        return true;
    // 7 to 9 digits with a ".0..." tail (a number that lost its leading zeros).
    if (v[n] != '.' || n + 1 == v.size())
        return false;
    // Only zeros may follow the point. "12345678.0" passes, while "12345678.50" is an amount and
    // doesn't.
    return v.substr(n + 1).find_first_not_of('0') == std::string_view::npos;
}

// Stricter than ssn_like: the nine digits must all be present, either with both hyphens or with
// none, so masked numbers and a bare last four don't count.
bool whole_ssn(std::string_view value) {
    return scan::shaped(value, "###-##-####") || scan::shaped(value, "#########");
}

namespace {

// The cell without the blanks and quote marks (straight or curly) around it: a value a file
// writes "123-45-6789" or '123456789 is still the number inside.
std::string_view unquoted(std::string_view v) {
    // The curly quotes take several bytes in UTF-8, so they are held as strings and removed by
    // their own length.
    static constexpr std::array<std::string_view, 6> QUOTES{"\"",     "'",      "\u201c",
                                                            "\u201d", "\u2018", "\u2019"};
    // Repeats until a pass removes no quote, because taking one off may uncover blanks or another
    // quote. With a double quote, a space and a single quote before 123456789, the first pass
    // takes the double quote and the second takes the space and the single quote. Each repeat
    // shortens v, so the loop ends. Front and back are handled separately, so a lone leading quote
    // goes too.
    for (bool again = true; again;) {
        again = false;
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
            v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
            v.remove_suffix(1);
        for (std::string_view q : QUOTES) {
            if (v.starts_with(q)) {
                v.remove_prefix(q.size());
                again = true;
            }
            if (v.ends_with(q)) {
                v.remove_suffix(q.size());
                again = true;
            }
        }
    }
    return v;
}

} // namespace

// Leans toward hiding: a seven-digit check number and "1234567.00" both count as sensitive, since
// either could be an SSN that lost its zeros, but "1234567.50" isn't caught by the digit test.
bool sensitive_cell(std::string_view cell) {
    // Held in a named variable because v is only a view into it; passing the temporary straight to
    // unquoted would leave v dangling.
    const std::string plain = text::plain_spaces(cell);
    const std::string_view v = unquoted(plain);
    if (whole_ssn(v) || emp_import::looks_sensitive(v))
        return true;
    std::size_t n = 0;
    while (n < v.size() && digit(v[n]))
        ++n;
    if (n < 7 || n > 9)
        return false;
    if (n == v.size())
        return true;
    return v[n] == '.' && n + 1 < v.size() &&
           v.substr(n + 1).find_first_not_of('0') == std::string_view::npos;
}

namespace {

// The text with every SSN inside it ("123-45-6789" or nine digits, no digit either side) shown
// as "XXX-XX-" and its last 4 digits, before the text is cut, so no cut leaves more of one.
std::string ssns_masked(std::string_view v) {
    // Copies byte by byte and replaces a number as a whole: "id 123-45-6789 ok" becomes "id
    // XXX-XX-6789 ok".
    std::string out;
    for (std::size_t i = 0; i < v.size();) {
        // A match may only begin where no digit comes before it, so the tail of a longer run of
        // digits isn't mistaken for an SSN of its own.
        const bool starts = i == 0 || !digit(v[i - 1]);
        std::size_t len = 0;
        if (starts && scan::shaped_at(v, i, "###-##-####"))
            len = 11;
        else if (starts && scan::digits(v, i) == 9)
            len = 9;
        if (len > 0 && (i + len == v.size() || !digit(v[i + len]))) {
            out += "XXX-XX-";
            // The last four digits end both forms, so counting back from the end of the match
            // works for length 11 and length 9 alike.
            out += v.substr(i + len - 4, 4);
            i += len;
            continue;
        }
        out += v[i++];
    }
    return out;
}

} // namespace

// Text for showing a cell back to the user. A cell that is sensitive as a whole is masked as one
// number, after cutting at the point so that the zero of "123456789.0" isn't taken for one of its
// last digits. Any other cell has the numbers inside it masked and is then shortened.
std::string quoted_cell(std::string_view cell) {
    if (sensitive_cell(cell))
        return emp_import::masked_ssn(cell.substr(0, cell.find('.')));
    // An SSN starting within the first 20 characters ends within the first 31.
    return text::truncate(ssns_masked(text::truncate(cell, 31)), 20);
}

// Expects exactly three small letters: "mar" gives 3, while "Mar" and "march" give nothing. The
// index counts from 0, hence the + 1.
std::optional<int> month_from_name(std::string_view first3) {
    static constexpr std::array<std::string_view, 12> names{
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == first3)
            return int(i) + 1;
    return std::nullopt;
}

// Reads one choice per column from the form values pcol_0 to pcol_(ncols - 1). With ncols at 0 the
// mapping is empty.
Mapping mapping_from_form(const std::function<std::string(const std::string&)>& form, int ncols) {
    Mapping out;
    std::set<std::string, std::less<>> taken;
    for (int i = 0; i < ncols; ++i) {
        const std::string v = form("pcol_" + std::to_string(i));
        // A value that is no field key is dropped, so an unassigned column or a made-up value
        // never enters the mapping. When two columns choose the same field, the leftmost keeps it
        // and the later one is left out without an error.
        if (!is_field(v) || taken.count(v))
            continue;
        out.emplace(i, v);
        taken.insert(v);
    }
    return out;
}

// Names the layout from the mapped fields alone. A quarter or month column decides at once, even
// beside a pay date. Without either, a pay date means one row per paycheck, and anything else,
// including an empty mapping or one with only a year, is "ytd".
std::string detect_layout(const Mapping& mapping) {
    bool date = false;
    for (const auto& [i, key] : mapping) {
        if (key == "quarter" || key == "month")
            return "period";
        // Only remembered, not returned, because a quarter or month column may still follow.
        date = date || key == "pay_date";
    }
    return date ? "paycheck" : "ytd";
}

std::vector<std::string> deposit_columns(const std::vector<std::string>& header) {
    std::vector<std::string> out;
    // The test uses the normalized heading, but the original text is returned, so the user sees
    // the column named as in the file. File order and repeated names are kept.
    for (const std::string& cell : header)
        if (names_deposit(emp_import::norm(cell)))
            out.push_back(cell);
    return out;
}

} // namespace tw::prior_import
