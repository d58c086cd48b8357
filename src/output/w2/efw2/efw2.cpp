/*
 * Builds the text of the electronic W-2 file from a company row, the user's choices and the year's
 * box records. The main function collects the problems it finds and throws them together before it
 * writes a record. It then emits RA and RE, an RW for each box with an RO where needed, and the
 * totals RT, RU and RF. Values travel as named texts and whole cents, are filtered by tax year,
 * and are placed into fixed columns by one shared routine. Separate helpers warn about text that
 * will be cut short and about payrolls still open.
 */
#include "output/w2/efw2/efw2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "output/figures/kept.hpp"
#include "output/pdf/printing.hpp"
#include "output/w2/copies/forms.hpp"
#include "store/setting_keys.hpp"

namespace tw::w2forms {
namespace {

const char* const DEFAULT_HINT = "If that isn't right, shorten it where it is entered.";
const char* const ADDR_HINT =
    "If that isn't right, shorten it where it is entered (e.g. St for Street, Blvd for "
    "Boulevard).";
// Shown to users as a model, so its last digit has to be the true Luhn digit of the six before it;
// 123456 gives 6.
const char* const EXAMPLE_PIN = "S-123456-6";

// A column the row doesn't have reads as empty text, so callers can treat absent and blank alike.
std::string field(const db::Row& row, std::string_view column) {
    return row.has(column) ? row.text(column) : std::string();
}

bool scan_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_name_field(std::string_view name) {
    return name == "first" || name == "middle" || name == "last" || name == "suffix";
}

// An amount as the file writes it: whole cents, ties of the binary product to even.
long long cents_of(double dollars) {
    // In the default rounding mode 0.125 dollars becomes 12.5 and then 12 cents. Checks, records
    // and totals all go through this one conversion, which keeps them from disagreeing by a cent.
    const double c = std::nearbyint(dollars * 100.0);
    return c == 0 ? 0 : static_cast<long long>(c);
}

// Adds up entries that repeat the same code and gives 0 when the code is absent, so callers
// needn't tell a missing code from a zero amount.
double code(const Amounts& box12, std::string_view which) {
    double sum = 0.0;
    for (const auto& [c, amount] : box12)
        if (c == which)
            sum += amount;
    return sum;
}

// Stripping removes the joining space when the first or last name is missing. With neither the
// result is empty, which the SSN message below handles.
std::string display_name(const W2Box& b) {
    return text::strip(b.first + " " + b.last);
}

} // namespace

// Drops the names that the year's layout doesn't use. record would skip them anyway, but the
// totals are summed from the filtered values, and without this step they could include amounts
// that no record shows.
RecordValues for_year(const RecordValues& v, int year) {
    RecordValues out;
    for (const auto& [k, t] : v.text)
        if (used_in(k, year))
            out.text.emplace(k, t);
    for (const auto& [k, a] : v.amounts)
        if (used_in(k, year))
            out.amounts.emplace(k, a);
    return out;
}

// Fills one fixed-length record in two passes: the year's spec decides which columns start as
// zeros instead of blanks, then the layout writes the named values over them. A value missing from
// `v` doesn't fail; amounts and counts become zero and text is treated as empty.
std::string record(std::string_view id, const RecordValues& v, int year) {
    std::string rec(REC_LEN, ' ');
    // Columns are counted from 1 and both ends belong to the field, so columns 3 to 11 mean offset
    // 2 and length 9.
    for (const SpecField& f : spec(id, year))
        if (f.kind != FieldKind::blank)
            rec.replace(static_cast<std::size_t>(f.first - 1),
                        static_cast<std::size_t>(f.last - f.first + 1),
                        static_cast<std::size_t>(f.last - f.first + 1), '0');
    const auto& money = money_fields(id);
    for (const LayoutField& f : layout(id)) {
        // A field a year doesn't use keeps what that year's layout holds there: zeros of an
        // amount, or the blanks SSA reserved.
        if (!used_in(f.name, year))
            continue;
        const std::size_t w = static_cast<std::size_t>(f.width());
        std::string put;
        if (f.name == "id") {
            put = std::string(id);
        } else if (std::find(money.begin(), money.end(), f.name) != money.end()) {
            // Amounts are held in whole cents, while the formatter is handed dollars, hence the
            // division.
            const auto it = v.amounts.find(f.name);
            const long long c = it == v.amounts.end() ? 0 : it->second;
            put = cents(static_cast<double>(c) / 100.0, w);
        } else if (f.name == "count") {
            // Counts are padded with zeros on the left: 12 in a field seven wide becomes 0000012.
            // One too long throws, because cutting it would write a wrong number of W-2s.
            const auto it = v.amounts.find(f.name);
            const std::string n = std::to_string(it == v.amounts.end() ? 0 : it->second);
            if (n.size() > w)
                throw UserError("The file would hold more W-2s than SSA's count fields hold; "
                                "file them in more than one file.");
            put = std::string(w - n.size(), '0') + n;
        } else {
            const auto it = v.text.find(f.name);
            put = txt(it == v.text.end() ? std::string_view() : std::string_view(it->second), w,
                      is_name_field(f.name), f.name == "email");
        }
        // Exactly w characters must go in. substr trims a longer value, but a shorter one would
        // pull the rest of the record to the left, so each branch above has to supply the full
        // width.
        rec.replace(static_cast<std::size_t>(f.first - 1), w, put.substr(0, w));
    }
    return rec;
}

// Adds a sentence when a value is longer than its field. With no list to add to it does nothing,
// and an empty hint selects the default one.
void fit(std::string_view what, std::string_view value, std::size_t width,
         std::vector<std::string>* warnings, bool name_field, std::string_view hint) {
    if (warnings == nullptr)
        return;
    // The value is converted as the file would convert it, with a width generous enough not to cut
    // it, and trailing blanks are dropped. The length compared is therefore that of the text to be
    // written, not of the text typed: 25 characters for a field of 22 are quoted whole and then as
    // the first 22.
    std::string shown = txt(value, 999, name_field);
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    if (shown.size() <= width)
        return;
    warnings->push_back(
        fmt::format("{} {} has {} characters; SSA's field holds {}, so the e-file has {}. {}", what,
                    text::quoted(shown), shown.size(), width, text::quoted(shown.substr(0, width)),
                    hint.empty() ? std::string_view(DEFAULT_HINT) : hint));
}

// The widths are written out here, while record takes them from the layout. If a field's width
// changes, the number here must change with it, or the sentence will misstate what the file holds.
std::vector<std::string> fit_warnings(const db::Row& company, const std::string& contact_name,
                                      const std::vector<W2Box>& boxes) {
    std::vector<std::string> out;
    std::vector<std::string>* warnings = &out;
    const auto [loc, deliv] = split_addr(field(company, "address"));
    const std::string name = field(company, "name");
    const std::string taxpayer = db::form_names(company).first;
    fit("The company's name", name, 57, warnings);
    // The taxpayer's name is often a second copy of the company's name; comparing them avoids two
    // sentences about the same text.
    if (taxpayer != name)
        fit("The taxpayer's name", taxpayer, 57, warnings);
    fit("The company's street address", deliv, 22, warnings, false, ADDR_HINT);
    fit("The company's suite / location", loc, 22, warnings, false, ADDR_HINT);
    fit("The company's city", field(company, "city"), 22, warnings);
    fit("The contact name", contact_name, 27, warnings);
    for (const W2Box& b : boxes) {
        const std::string who = display_name(b);
        const auto [eloc, edeliv] = split_addr(b.address);
        fit(fmt::format("The street address of {}", who), edeliv, 22, warnings, false, ADDR_HINT);
        fit(fmt::format("The suite / apartment of {}", who), eloc, 22, warnings, false, ADDR_HINT);
        fit(fmt::format("The city of {}", who), b.city, 22, warnings);
        fit(fmt::format("The first name of {}", who), b.first, 15, warnings, true);
        fit(fmt::format("The middle name of {}", who), b.middle, 15, warnings, true);
        fit(fmt::format("The last name of {}", who), b.last, 20, warnings, true);
    }
    return out;
}

std::vector<std::string> fit_warnings(db::Connection& conn, const db::Row& company,
                                      const std::string& contact_name, int year) {
    // Only the sentences are kept: the boxes they are read from hold full SSNs.
    static reports::StandingMemo<std::vector<std::string>> memo;
    // The key joins what the sentences depend on besides the database contents: year, contact name
    // and company row. Anything new that affects the wording has to be added to it, or a kept
    // answer for other inputs could be returned.
    return reports::while_standing(
        memo, conn, fmt::format("{}\n{}\n{}", year, contact_name, reports::row_asked(company)),
        [&] { return fit_warnings(company, contact_name, employee_boxes(conn, company, year)); });
}

// Returns the complete file text or throws UserError. Sentences about shortened text are appended
// to `warnings` after the checks have passed, so a refused file adds none. What the list already
// held stays.
std::string efw2(db::Connection& conn, const db::Row& company, int year, const Efw2Choices& c,
                 std::vector<std::string>* warnings) {
    std::string vendor = digits(c.vendor_code);
    vendor = vendor.substr(0, std::min<std::size_t>(4, vendor.size()));
    // This stands before the other checks and throws on its own, since correcting the company or
    // employee data couldn't help for a year without a layout.
    if (year > LATEST_LAYOUT_YEAR)
        throw UserError(fmt::format(
            "SSA hasn't published the EFW2 layout for tax year {} yet (Tallyworth knows the "
            "layout up to tax year {}). Update Tallyworth before making the {} file.",
            year, LATEST_LAYOUT_YEAR, year));

    // SSN problems are kept apart so that they can be put ahead of the rest when the lists are
    // joined.
    std::vector<std::string> problems, ssn_problems;
    const std::string ein = digits(field(company, "ein"));
    // All zeros is the placeholder of a company set up without its EIN, never a real one.
    if (ein.size() != 9 || ein == "000000000")
        problems.emplace_back("Company EIN must be 9 digits (Company setup).");
    bool user_ok = c.bso_user_id.size() == 8;
    for (const char ch : c.bso_user_id)
        user_ok = user_ok && (scan_letter_or_digit(ch));
    if (!user_ok)
        problems.emplace_back("BSO User ID must be the 8 characters SSA gave you.");
    // An extension typed in its own field replaces one found inside the phone text.
    auto [phone, ext] = split_phone(c.contact_phone);
    if (!c.contact_ext.empty())
        ext = digits(c.contact_ext);
    // The length test is an else branch, so a missing phone gives one sentence and not a second
    // one about having 0 digits.
    if (text::strip_spaces(c.contact_name).empty() || phone.empty())
        problems.emplace_back("Contact name and phone are required.");
    else if (phone.size() != 10)
        problems.push_back(fmt::format(
            "The contact phone {} must have 10 digits including the area code (it has {}).",
            text::quoted(c.contact_phone), phone.size()));
    if (ext.size() > 5)
        problems.push_back(
            fmt::format("The contact phone extension {} has {} digits; SSA's field holds 5.",
                        text::quoted(ext), ext.size()));
    // email_problem judges the address exactly as given, so it is stripped first, and this same
    // stripped form goes into both RA and RE.
    const std::string email = text::strip_spaces(c.contact_email);
    if (std::string p = email_problem(email); !p.empty())
        problems.push_back(std::move(p));
    // The preparer code comes from the choices, then from the company row, then falls back to "L".
    // It is put in upper case before the lookup, so a typed "a" is accepted as "A".
    std::string preparer = text::strip_spaces(c.preparer);
    if (preparer.empty())
        preparer = text::strip_spaces(field(company, "efw2_preparer"));
    if (preparer.empty())
        preparer = "L";
    preparer = text::upper(preparer);
    if (std::find(PREPARER_CODES.begin(), PREPARER_CODES.end(), preparer) == PREPARER_CODES.end())
        problems.emplace_back("The preparer code must be A, L, S, P or O.");
    // A file SSA asked to be sent again carries the wage file identifier of its notice.
    const std::string wfid = text::upper(text::strip_spaces(c.wfid));
    // An empty identifier is normal and marks a first submission; the RA record derives its
    // resubmission flag from the same test.
    if (!wfid.empty()) {
        bool ok = wfid.size() == 6;
        for (const char ch : wfid)
            ok = ok && scan_letter_or_digit(ch);
        if (!ok)
            problems.push_back(fmt::format("The WFID {} must be the 6 letters and digits of "
                                           "SSA's resubmission notice.",
                                           text::quoted(wfid)));
    }

    // Read once and used for the checks, the warnings and the records, so the figures checked are
    // the figures written.
    const std::vector<W2Box> boxes = employee_boxes(conn, company, year);
    if (boxes.empty())
        problems.push_back(fmt::format("There is no W-2 data for {}: no finalized payroll and no "
                                       "pay before Tallyworth in that year.",
                                       year));
    for (const W2Box& b : boxes) {
        const std::string who = display_name(b);
        if (!ssn_valid(b.ssn))
            ssn_problems.push_back(
                fmt::format("{} has no valid SSN on file; add it on their employee page.",
                            who.empty() ? std::string("An employee") : who));
        // Occupation codes matter from the first year the layout has them, and just for people
        // with a TP amount in box 12. Two empty codes are reported as missing; if either is
        // filled, ttoc_problem judges the pair.
        if (year >= first_year("ttoc1") && !money::is_zero(code(b.box12, "TP"))) {
            if (b.ttoc1.empty() && b.ttoc2.empty())
                problems.push_back(fmt::format(
                    "Tipped occupation code is missing for {} (box 14b / Treasury tipped "
                    "occupation code). Enter it on the employee's page before making the e-file.",
                    who));
            else if (const std::string p = ttoc_problem(b.ttoc1, b.ttoc2); !p.empty())
                problems.push_back(fmt::format("{}: {} Fix it on the employee's page.", who, p));
        }
        const std::pair<const char*, const std::string*> names[] = {
            {"first", &b.first}, {"middle", &b.middle}, {"last", &b.last}};
        for (const auto& [word, name] : names) {
            // Gathers each lost letter once, so a name that repeats the same letter lists it a
            // single time in the message.
            std::string lost;
            for (const std::string& ch : name_lost(*name))
                if (lost.find(ch) == std::string::npos)
                    lost += ch;
            if (!lost.empty())
                problems.push_back(fmt::format(
                    "The {} name of {} has letters SSA's e-file can't hold ({}). Type the name on "
                    "the employee's page in plain letters, exactly as on the Social Security "
                    "card.",
                    word, who, lost));
        }
        // A W-2 never shows an amount below zero: the person and the box are named, never a
        // bare refusal of the whole file.
        for (std::string& p : negative_amounts(b))
            problems.push_back(std::move(p));
        // SSA's relational edits: Medicare wages and tips are at least social security wages
        // plus tips, and Medicare tax needs Medicare wages.
        const long long b3 = cents_of(b.box[3]), b5 = cents_of(b.box[5]), b6 = cents_of(b.box[6]),
                        b7 = cents_of(b.box[7]);
        // The comparison is in whole cents, free of floating-point noise. With 50,000.00 in box 3
        // and 1,200.00 in box 7, box 5 must reach 51,200.00: that exact amount passes and
        // 51,199.99 is refused.
        if (b5 < b3 + b7)
            problems.push_back(fmt::format(
                "{}'s Medicare wages and tips (box 5, {}) are less than social security wages "
                "and tips (boxes 3 and 7, {}); SSA rejects such a W-2. Correct the payrolls of "
                "the year before making the file.",
                who, money::grouped(b5 / 100.0), money::grouped((b3 + b7) / 100.0)));
        // A W-2 can fail this test and the one above together, for example with social security
        // wages and Medicare tax but an empty box 5. Both sentences are then given.
        if (b6 > 0 && b5 <= 0)
            problems.push_back(fmt::format(
                "{} has Medicare tax (box 6, {}) but no Medicare wages and tips (box 5); SSA "
                "rejects such a W-2. Correct the payrolls of the year before making the file.",
                who, money::grouped(b6 / 100.0)));
    }
    problems.insert(problems.begin(), ssn_problems.begin(), ssn_problems.end());
    // Nothing has been written so far. Joining the sentences lets the user correct everything in
    // one go instead of meeting one refusal after another.
    if (!problems.empty())
        throw UserError(text::join(problems, " "));

    // The PIN is looked at after the joined problems have been thrown, so a bad one is reported
    // once the rest is in order. The typed PIN wins over the one on the company row, and having
    // neither is accepted.
    std::string pin = text::strip_spaces(c.employer_pin);
    if (pin.empty())
        pin = text::strip_spaces(field(company, "efw2_employer_pin"));
    if (!pin.empty() && !signature_pin_ok(pin))
        throw UserError(fmt::format(
            "The SSA Employer Signature PIN must be exactly S-XXXXXX-Y (a capital S, six digits "
            "and the check digit, hyphens included), for example {}. Leave it blank if you don't "
            "have one.",
            EXAMPLE_PIN));

    const auto [zip, zip4] = split_zip(field(company, "zip"));
    const auto [loc, deliv] = split_addr(field(company, "address"));
    const std::string name = field(company, "name");
    const std::string taxpayer = db::form_names(company).first;
    // The overload that takes boxes is used here, so the warnings describe the records about to be
    // written and not a second reading.
    if (warnings)
        for (std::string& w : fit_warnings(company, c.contact_name, boxes))
            warnings->push_back(std::move(w));

    RecordValues ra;
    // Two flags are derived here: "resub" is "1" exactly when an identifier was given, and
    // "software" depends on whether a vendor code is present. RA carries the company's name,
    // whereas RE below carries the taxpayer's name.
    ra.text = {{"ein", ein},
               {"user_id", c.bso_user_id},
               {"vendor", vendor},
               {"resub", wfid.empty() ? "0" : "1"},
               {"wfid", wfid},
               {"software", vendor.empty() ? "98" : "99"},
               {"company", name},
               {"loc_addr", loc},
               {"deliv_addr", deliv},
               {"city", field(company, "city")},
               {"state", field(company, "state")},
               {"zip", zip},
               {"zip4", zip4},
               {"contact", c.contact_name},
               {"phone", phone},
               {"ext", ext},
               {"email", email},
               {"preparer", preparer}};
    // The submitter's name and address repeat the company's, copied from entries set just above.
    // This loop must therefore run after ra.text is filled; `at` throws if a source name isn't
    // there.
    for (const auto& [sub, of] : {std::pair{"sub_name", "company"},
                                  {"sub_loc", "loc_addr"},
                                  {"sub_deliv", "deliv_addr"},
                                  {"sub_city", "city"},
                                  {"sub_state", "state"},
                                  {"sub_zip", "zip"},
                                  {"sub_zip4", "zip4"}}) {
        const std::string v = ra.text.at(of);
        ra.text[sub] = v;
    }
    RecordValues re;
    re.text = {{"year", std::to_string(year)},
               {"ein", ein},
               {"terminating", "0"},
               {"name", taxpayer},
               {"loc_addr", loc},
               {"deliv_addr", deliv},
               {"city", field(company, "city")},
               {"state", field(company, "state")},
               {"zip", zip},
               {"zip4", zip4},
               {"kind", employer_kind(company)},
               {"employment", "R"},
               {"sick", "0"},
               {"contact", c.contact_name},
               {"phone", phone},
               {"ext", ext},
               {"email", email},
               {"employer_pin", pin}};

    std::string out;
    // Each record, including the last, ends with a carriage return and line feed, which come on
    // top of the fixed record length.
    const auto add = [&out](const std::string& rec) { out += rec + "\r\n"; };
    add(record("RA", ra, year));
    add(record("RE", re, year));

    // The totals are summed in the whole cents each record holds, so they agree with the
    // records exactly.
    std::map<std::string_view, long long> rt, ru;
    long long rw_count = 0, ro_count = 0;
    for (const W2Box& b : boxes) {
        const std::string who = display_name(b);
        const auto [ezip, ezip4] = split_zip(b.zip);
        const auto [eloc, edeliv] = split_addr(b.address);

        // Occupation codes are written just when there is a TP amount; codes left on an employee
        // without one stay out of the file.
        const bool tips = !money::is_zero(code(b.box12, "TP"));
        RecordValues rw;
        rw.text = {{"ssn", b.ssn},
                   {"first", b.first},
                   {"middle", b.middle},
                   {"last", b.last},
                   {"suffix", b.suffix},
                   {"loc_addr", eloc},
                   {"deliv_addr", edeliv},
                   {"city", b.city},
                   {"state", b.state},
                   {"zip", ezip},
                   {"zip4", ezip4},
                   {"statutory", "0"},
                   {"retirement", b.retirement ? "1" : "0"},
                   {"sick", "0"},
                   {"ttoc1", tips ? b.ttoc1 : ""},
                   {"ttoc2", tips ? b.ttoc2 : ""}};
        rw.amounts = {{"wages", cents_of(b.box[1])},
                      {"fit", cents_of(b.box[2])},
                      {"ss_wages", cents_of(b.box[3])},
                      {"ss_tax", cents_of(b.box[4])},
                      {"med_wages", cents_of(b.box[5])},
                      {"med_tax", cents_of(b.box[6])},
                      {"ss_tips", cents_of(b.box[7])},
                      {"code_d", cents_of(code(b.box12, "D"))},
                      {"code_e", cents_of(code(b.box12, "E"))},
                      {"code_w", cents_of(code(b.box12, "W"))},
                      {"code_aa", cents_of(code(b.box12, "AA"))},
                      {"code_bb", cents_of(code(b.box12, "BB"))}};
        // The filter has to come before the totals are added up, not merely before the record is
        // written, so that RT matches the RW records for that year.
        rw = for_year(rw, year);
        add(record("RW", rw, year));
        ++rw_count;
        // Just the fields named by rt_from_rw are totalled, and one that the year filter removed
        // is passed over.
        for (std::string_view n : rt_from_rw())
            if (const auto it = rw.amounts.find(n); it != rw.amounts.end())
                rt[n] += it->second;

        RecordValues ro;
        const double a = code(b.box12, "A"), bb = code(b.box12, "B");
        // "uncoll_ab" is the sum of codes A and B, rounded as dollars before it is turned into
        // cents: 1.10 and 2.20 may add up to a hair over 3.30, and rounding brings that back to
        // 330 cents.
        ro.amounts = {{"code_s", cents_of(code(b.box12, "S"))},
                      {"code_a", cents_of(a)},
                      {"code_b", cents_of(bb)},
                      {"uncoll_ab", cents_of(money::r2(a + bb))},
                      {"cash_tips", cents_of(code(b.box12, "TP"))},
                      {"code_tt", cents_of(b.tt)}};
        ro = for_year(ro, year);
        // An RO is written when at least one amount is still nonzero after the year filter. An
        // amount in a field the year doesn't use can't cause an empty RO, and skipped employees
        // don't count towards the RU.
        bool any = false;
        for (const auto& [k, v] : ro.amounts)
            any = any || v != 0;
        if (!any)
            continue;
        add(record("RO", ro, year));
        ++ro_count;
        for (std::string_view n : ru_from_ro())
            if (const auto it = ro.amounts.find(n); it != ro.amounts.end())
                ru[n] += it->second;
    }
    // The totals follow the loop because they need its final sums and counts. RT is written every
    // time, while RU appears just when there was at least one RO to total.
    RecordValues t;
    for (const auto& [k, v] : rt)
        t.amounts[std::string(k)] = v;
    t.amounts["count"] = rw_count;
    add(record("RT", t, year));
    if (ro_count > 0) {
        RecordValues u;
        for (const auto& [k, v] : ru)
            u.amounts[std::string(k)] = v;
        u.amounts["count"] = ro_count;
        add(record("RU", u, year));
    }
    // The closing record carries the number of RW records, the same count as RT, and leaves the RO
    // records out of it.
    RecordValues f;
    f.amounts["count"] = rw_count;
    add(record("RF", f, year));
    return out;
}

// Lists the payrolls of the year that are still open, or returns an empty string when there are
// none. `refuse` changes the closing advice alone: the emailing wording says it can't be done yet,
// the other asks the user to settle the payrolls first.
std::string open_payrolls_message(db::Connection& conn, std::int64_t company_id, int year,
                                  bool refuse) {
    const auto rows = open_payrolls(conn, company_id, year);
    if (rows.empty())
        return "";
    const pdf::DateStyle dates = pdf::date_style(db::get_setting(conn, setting_keys::DATE_FORMAT));
    std::string list;
    for (const auto& [id, pay_date] : rows) {
        if (!list.empty())
            list += ", ";
        list += fmt::format("#{} (pay date {})", id, pdf::show_dates(pay_date, dates));
    }
    // The number of payrolls picks the wording throughout: one reads "Payroll #12 ... is ... its
    // pay", two read "Payrolls #12 ..., #15 ... are ... their pay".
    const bool many = rows.size() > 1;
    const std::string what = fmt::format(
        "{} {} {} neither finalized nor voided, so {} pay is not in the W-2s.",
        many ? "Payrolls" : "Payroll", list, many ? "are" : "is", many ? "their" : "its");
    const char* it = many ? "them" : "it";
    if (refuse)
        return fmt::format("The {} W-2s can't be emailed yet. {} Finalize or void {} first.", year,
                           what, it);
    return fmt::format("{} Finalize or void {} before you give out or file the {} W-2s.", what, it,
                       year);
}

} // namespace tw::w2forms
