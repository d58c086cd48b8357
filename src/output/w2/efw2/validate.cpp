// The check of an EFW2 text against SSA's rules: the frame, the record order, the reserved
// blanks and the amounts of the year's layout, the fields of RA, RE and RW, the year-bound
// amounts of RO and RU, and the counts and totals. Like SSA's AccuWage, not in its place.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "output/w2/efw2/efw2.hpp"

namespace tw::w2forms {
namespace {

// An empty view fails, so a field beyond the end of a record is not mistaken for a number.
bool all_digits(std::string_view s) {
    if (s.empty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}
bool all_blank(std::string_view s) {
    return text::strip_spaces(s).empty();
}
// Takes off the padding of a fixed-width field. Leading spaces stay, so a value that doesn't start
// at the field's first position is still seen as such.
std::string rstrip(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        --n;
    return std::string(s.substr(0, n));
}

// The pointer is into the constant layout table; null means that the record or the name is
// unknown.
const LayoutField* field_named(std::string_view id, std::string_view name) {
    for (const LayoutField& f : layout(id))
        if (f.name == name)
            return &f;
    return nullptr;
}

// A field that is unknown or not all digits counts as 0. This lets the totals be compared by name
// in years when a field's positions are blank.
long long amount(std::string_view rec, std::string_view id, std::string_view name) {
    const LayoutField* f = field_named(id, name);
    return f ? num_of(rec, f->first, f->last).value_or(0) : 0;
}

// The record order: A, E, then W each with at most one O, T, at most one U, F.
bool in_order(std::string_view letters) {
    // Index of the next letter to match; take moves it only on a match, so a failed try for an
    // optional record uses up nothing.
    std::size_t i = 0;
    const auto take = [&](char c) {
        if (i < letters.size() && letters[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    if (!take('A') || !take('E') || !take('W'))
        return false;
    // The result is ignored because RO is optional. In "AEWOWTUF" the O is taken here, the loop
    // takes the second W, and T, U and F follow. In "AEWOOTUF" the second O stops the loop and the
    // T test fails.
    take('O');
    while (take('W'))
        take('O');
    if (!take('T'))
        return false;
    take('U');
    // Testing that all letters are used up refuses records after RF.
    return take('F') && i == letters.size();
}

// The match is of the whole identifier, so an empty or one-character record is unknown too.
bool known_id(std::string_view id) {
    for (std::string_view r : RECORD_IDS)
        if (r == id)
            return true;
    return false;
}

// SSA's name fields: capitals, blank, hyphen and apostrophe.
bool name_chars(std::string_view s) {
    // Lower case, digits, periods and accented letters all fail.
    for (const char c : s)
        if (!((c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '\''))
            return false;
    return true;
}

} // namespace

// Works in stages, returning early after the frame and again after the order and field kinds,
// because each later stage reads positions without testing them again. A caller thus sees the
// problems of one stage at a time. The records are views into the text, and nothing is copied but
// the messages.
std::vector<std::string> validate(std::string_view text, std::optional<int> year,
                                  std::optional<double> ss_wage_base) {
    std::vector<std::string> p;

    // 1. The frame.
    std::vector<std::string_view> recs;
    // After a final CR LF the search starts at the end of the text, so no empty last record is
    // added. An empty text yields no records, passes the frame stage and is then refused by
    // in_order.
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos) {
            if (at < text.size())
                recs.push_back(text.substr(at));
            break;
        }
        recs.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    bool broken_end = false;
    // A CR or LF left inside a record means that a line ended in some other way. A text with bare
    // LF comes through as one long record; the problem is reported once for the whole file.
    for (const auto r : recs)
        broken_end = broken_end || r.find_first_of("\r\n") != std::string_view::npos;
    if (broken_end)
        p.emplace_back("Every record must end with CR LF.");
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const std::string_view r = recs[i];
        const std::string id(r.substr(0, std::min<std::size_t>(2, r.size())));
        if (const std::size_t n = text::length(r); n != REC_LEN)
            p.push_back(fmt::format("Record {} ({}) is {} characters, not 512.", i + 1, id, n));
        if (!known_id(id))
            p.push_back(
                fmt::format("Record {} has an unknown identifier {}.", i + 1, text::quoted(id)));
        // SSA counts bytes: only plain ASCII keeps 512 characters at 512 bytes.
        for (const char c : r)
            if (static_cast<unsigned char>(c) >= 0x80) {
                p.push_back(fmt::format("Record {} ({}) holds a character that is not plain ASCII.",
                                        i + 1, id));
                // One message per record is enough, however many such characters it holds.
                break;
            }
    }
    // Past this point every record is 512 plain characters with a known identifier, so r[1] exists
    // and a position is also a byte offset.
    if (!p.empty())
        return p;

    // 2. Order and field kinds, in the layout of the file's year.
    std::string letters, ids;
    int rw_total = 0, ro_total = 0;
    for (const auto r : recs) {
        // The second letter alone tells the records apart, since all seven identifiers start with
        // R and differ in the next letter.
        letters += r[1];
        ids += (ids.empty() ? "" : " ") + std::string(r.substr(0, 2));
        rw_total += r.substr(0, 2) == "RW";
        ro_total += r.substr(0, 2) == "RO";
    }
    if (!in_order(letters))
        p.push_back(
            fmt::format("Records are out of order (need RA, RE, RW [RO], RT [RU], RF): {}", ids));
    // in_order can't demand RU, as it takes RU for optional; whether it is needed depends on there
    // being an RO.
    if (ro_total > 0 && letters.find('U') == std::string::npos)
        p.emplace_back("An RU total record is required when there are RO records.");
    std::optional<int> re_year;
    for (const auto r : recs)
        if (r.substr(0, 2) == "RE") {
            // Four digits are made sure of first, so std::stoi can't throw.
            if (const std::string_view y = field_of(r, 3, 6); all_digits(y) && y.size() == 4)
                re_year = std::stoi(std::string(y));
            break;
        }
    // A year passed in wins over the RE record's. If neither gives one, year stays empty: the
    // latest layout is used, and the tests of the RE year and of year-bound RO and RU amounts are
    // skipped.
    if (!year)
        year = re_year;
    const int layout_year = year.value_or(LATEST_LAYOUT_YEAR);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const std::string_view r = recs[i];
        const std::string_view id = r.substr(0, 2);
        // The same positions can change kind with the year: RO 155-165 must be spaces in a 2025
        // file, but eleven digits in a 2026 one, all zeros when there is no amount.
        for (const SpecField& f : spec(id, layout_year)) {
            const std::string_view v = field_of(r, f.first, f.last);
            if (f.kind == FieldKind::blank) {
                if (!all_blank(v))
                    p.push_back(fmt::format("Record {} ({}) {}-{} is a Blank field (reserved for "
                                            "SSA) and must be spaces.",
                                            i + 1, id, f.first, f.last));
            } else if (!all_digits(v)) {
                p.push_back(fmt::format("Record {} ({}) {}-{} ({}) must be digits, zero-filled "
                                        "when there is no amount.",
                                        i + 1, id, f.first, f.last, f.label));
            }
        }
    }
    // The RW tests below dereference num_of without looking, which is sound only because this
    // return guarantees digits in every money field.
    if (!p.empty())
        return p;

    // 4. The content of each record.
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const std::string_view r = recs[i];
        const std::string_view id = r.substr(0, 2);
        const std::size_t no = i + 1;
        if (id == "RA") {
            if (!all_digits(field_of(r, 3, 11)))
                p.emplace_back("RA: submitter EIN must be 9 digits.");
            const std::string_view user = field_of(r, 12, 19);
            // A space anywhere in the field fails, so an ID shorter than eight characters, padded
            // at the end, is refused as well.
            if (all_blank(user) || user.find(' ') != std::string_view::npos)
                p.emplace_back("RA: BSO User ID is required (8 characters).");
            const std::string_view sw = field_of(r, 36, 37);
            if (sw != "98" && sw != "99")
                p.emplace_back("RA: software code must be 98 or 99.");
            else if (sw == "99" && !all_digits(field_of(r, 20, 23)))
                p.emplace_back("RA: software code 99 needs a 4-digit software vendor code.");
            // The indicator and the WFID must agree both ways: 1 needs a WFID and 0 forbids one.
            const std::string_view resub = field_of(r, 29, 29);
            const bool wfid = !all_blank(field_of(r, 30, 35));
            if (resub != "0" && resub != "1")
                p.emplace_back("RA: resubmission indicator must be 0 or 1.");
            else if (resub == "1" && !wfid)
                p.emplace_back("RA: a resubmitted file needs the WFID of SSA's notice in 30-35.");
            else if (resub == "0" && wfid)
                p.emplace_back("RA: a WFID in 30-35 belongs only to a resubmitted file (1 in 29).");
            const std::string_view prep = field_of(r, 500, 500);
            if (std::find(PREPARER_CODES.begin(), PREPARER_CODES.end(), prep) ==
                PREPARER_CODES.end())
                p.emplace_back("RA: preparer code must be A, L, S, P or O.");
            const std::string_view phone = field_of(r, 423, 437);
            const std::string_view ext = field_of(r, 438, 442);
            // Counts the leading digits of the extension; whatever follows must be spaces. Five
            // spaces pass with k at 0, while "12 34" fails on the 3.
            std::size_t k = 0;
            while (k < ext.size() && ext[k] >= '0' && ext[k] <= '9')
                ++k;
            if (!all_digits(phone.substr(0, 10)) || phone.substr(10) != "     " ||
                ext.substr(k).find_first_not_of(' ') != std::string_view::npos)
                p.emplace_back(
                    "RA: contact phone must be 10 digits and the extension digits only.");
            // The field is 40 wide, so its padding is removed before the address is tested.
            if (const std::string e = email_problem(rstrip(field_of(r, 446, 485))); !e.empty())
                p.push_back("RA: " + e);
        } else if (id == "RE") {
            // Can fail only when the caller passed a year, or the RE year was not four digits and
            // a year was given; a year read from RE agrees with itself.
            if (year && field_of(r, 3, 6) != std::to_string(*year))
                p.push_back(
                    fmt::format("RE: tax year is {}, expected {}.", field_of(r, 3, 6), *year));
            if (!all_digits(field_of(r, 8, 16)))
                p.emplace_back("RE: employer EIN must be 9 digits.");
            const std::string_view kind = field_of(r, 174, 174);
            if (std::find(EMPLOYER_KINDS.begin(), EMPLOYER_KINDS.end(), kind) ==
                EMPLOYER_KINDS.end())
                p.emplace_back("RE: kind of employer must be F, S, T, Y or N.");
            // The space that ends the list lets the employment code be left blank.
            if (std::string_view("ARHMQXF ").find(field_of(r, 219, 219)) == std::string_view::npos)
                p.emplace_back("RE: employment code is not valid.");
            const std::string email = rstrip(field_of(r, 279, 318));
            // Unlike RA's, the RE contact's email may be absent, so it is tested only when filled.
            if (!email.empty())
                if (const std::string e = email_problem(email); !e.empty())
                    p.push_back("RE: " + e);
        } else if (id == "RW") {
            const std::string_view ssn = field_of(r, 3, 11);
            // The message masks the first five characters and shows the last four, so that a full
            // SSN never gets into the problem list.
            if (!ssn_valid(ssn))
                p.push_back(
                    fmt::format("Record {}: SSN XXXXX{} is not valid (blank SSNs are not allowed).",
                                no, ssn.substr(5)));
            if (all_blank(field_of(r, 12, 26)) || all_blank(field_of(r, 42, 61)))
                p.push_back(
                    fmt::format("Record {}: employee first and last name are required.", no));
            // Positions 12-65 cover first, middle and last name and suffix in one go, as the four
            // fields are adjacent.
            if (!name_chars(field_of(r, 12, 65)))
                p.push_back(fmt::format(
                    "Record {}: names may hold only letters, spaces, hyphens and apostrophes.",
                    no));
            const long long wages = *num_of(r, 210, 220), tax = *num_of(r, 221, 231),
                            tips = *num_of(r, 254, 264);
            const long long med_wages = *num_of(r, 232, 242), med_tax = *num_of(r, 243, 253);
            // The base is in dollars and the record in cents. For a base of 100000 the limits are
            // 10000000 cents of wages plus tips and 620000 cents of tax; nearbyint removes the
            // floating-point residue of the multiplication before comparing.
            if (ss_wage_base && *ss_wage_base != 0) {
                const double base = *ss_wage_base;
                if (static_cast<double>(wages + tips) > std::nearbyint(base * 100))
                    p.push_back(fmt::format(
                        "Record {}: social security wages + tips are over the {} wage base.", no,
                        base));
                if (static_cast<double>(tax) > std::nearbyint(base * 0.062 * 100))
                    p.push_back(fmt::format(
                        "Record {}: social security tax is over the yearly maximum.", no));
            }
            if (tax != 0 && wages == 0 && tips == 0)
                p.push_back(fmt::format(
                    "Record {}: social security tax needs social security wages or tips.", no));
            // The 100 is one dollar of leeway in cents for rounding over many payrolls. Wages of
            // 1000000 cents allow tax up to 62000 + 100 = 62100. Only too much tax is reported
            // here, not too little.
            if (static_cast<double>(tax) >
                std::nearbyint(static_cast<double>(wages + tips) * 0.062) + 100)
                p.push_back(fmt::format("Record {}: social security tax is more than 6.2% of "
                                        "social security wages and tips.",
                                        no));
            // SSA's relational edits of Medicare.
            if (med_wages < wages + tips)
                p.push_back(fmt::format("Record {}: Medicare wages and tips are less than social "
                                        "security wages plus tips.",
                                        no));
            if (med_tax > 0 && med_wages == 0)
                p.push_back(
                    fmt::format("Record {}: Medicare tax needs Medicare wages and tips.", no));
            // The break keeps it to one message per employee even if several of the three
            // indicators are wrong.
            for (const int at : {486, 488, 489}) {
                const std::string_view v = field_of(r, at, at);
                if (v != "0" && v != "1") {
                    p.push_back(fmt::format("Record {}: statutory / retirement / sick-pay "
                                            "indicators must be 0 or 1.",
                                            no));
                    break;
                }
            }
            const std::string c1 = text::strip_spaces(field_of(r, 490, 492));
            const std::string c2 = text::strip_spaces(field_of(r, 493, 495));
            long long tp = 0;
            // An RO belongs to the RW right before it, so the next record is the place to look for
            // this employee's code TP. In a layout before 2026 those positions are blank and tp
            // stays 0.
            if (i + 1 < recs.size() && recs[i + 1].substr(0, 2) == "RO")
                tp = num_of(recs[i + 1], 232, 242).value_or(0);
            // The order of the branches matters: before 2026 any code is refused, then a TP amount
            // demands a first code, and only then is the form of the codes judged. With no known
            // year the 2026 rules apply.
            if (year && *year < first_year("ttoc1")) {
                if (!c1.empty() || !c2.empty())
                    p.push_back(fmt::format(
                        "Record {}: occupation codes (RW 490-495) are valid only from 2026.", no));
            } else if (tp != 0 && c1.empty()) {
                p.push_back(fmt::format(
                    "Record {}: box 12 code TP needs a tipped occupation code in RW 490-492.", no));
            } else if (!c1.empty() || !c2.empty()) {
                if (const std::string e = ttoc_problem(c1, c2); !e.empty())
                    p.push_back(fmt::format("Record {}: {}", no, e));
            }
        } else if ((id == "RO" || id == "RU") && year) {
            // In practice this catches uncoll_ab from 2026 on (RO 23-33, RU 25-39). Fields that
            // start in 2026 are blanks in earlier layouts, so they were already tested above and
            // read as 0 here.
            const auto& money = money_fields(id);
            for (const LayoutField& f : layout(id))
                if (std::find(money.begin(), money.end(), f.name) != money.end() &&
                    !used_in(f.name, *year) && num_of(r, f.first, f.last).value_or(0) != 0)
                    p.push_back(fmt::format(
                        "Record {} ({}): {}-{} is not used for tax year {} and must be zeros.", no,
                        id, f.first, f.last, *year));
        }
    }

    // 5. Counts and totals, each in whole cents.
    const auto first_of = [&recs](std::string_view id) -> std::optional<std::string_view> {
        // The order test has passed by now, so there is exactly one RT and one RF and at most one
        // RU; the first match is the only one.
        for (const auto r : recs)
            if (r.substr(0, 2) == id)
                return r;
        return std::nullopt;
    };
    const auto sum_of = [&recs](std::string_view id, std::string_view name) {
        long long s = 0;
        for (const auto r : recs)
            if (r.substr(0, 2) == id)
                s += amount(r, id, name);
        return s;
    };
    if (const auto rt = first_of("RT")) {
        // A count that can't be read is an empty optional, which differs from any number and so is
        // reported too.
        if (num_of(*rt, 3, 9) != rw_total)
            p.emplace_back("RT: number of RW records does not match.");
        // Each total is compared in cents with no tolerance: RW wages of 100000 and 250000 need
        // exactly 350000 in RT.
        for (std::string_view n : rt_from_rw())
            if (amount(*rt, "RT", n) != sum_of("RW", n))
                p.push_back(
                    fmt::format("RT: total {} does not equal the sum of the RW records.", n));
    }
    if (const auto ru = first_of("RU")) {
        if (num_of(*ru, 3, 9) != ro_total)
            p.emplace_back("RU: number of RO records does not match.");
        for (std::string_view n : ru_from_ro())
            if (amount(*ru, "RU", n) != sum_of("RO", n))
                p.push_back(
                    fmt::format("RU: total {} does not equal the sum of the RO records.", n));
    }
    // RF repeats the number of RW records, not of all records in the file.
    if (const auto rf = first_of("RF"))
        if (num_of(*rf, 8, 16) != rw_total)
            p.emplace_back("RF: number of RW records does not match.");
    return p;
}

} // namespace tw::w2forms
