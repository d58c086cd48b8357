/*
 * Builds the fixed-width wage file for SSA from a year's W-2 worksheet, checks the text of such a
 * file, and words the notice about payrolls still open in that year. efw2 checks the company and
 * the choices first, then appends records to one string: RA, RE, an RW and RS pair per employee,
 * RT, RF. The RT amounts are summed while the RW records are written. Text too long for its field
 * is cut, whereas an amount that can't be written throws and nothing is returned. validate reads
 * back positions efw2 writes, so a moved field must change in both.
 */
#include "output/efw2/efw2.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "output/report_w2.hpp"

namespace tw::w2forms {
namespace {

// Length without the line ending. Record::done adds CR LF after it, and validate measures up to
// the CR LF, so both count 512.
constexpr std::size_t RECORD = 512;
constexpr const char* MICHIGAN_FIPS = "26";

// Drops everything but 0-9, so "12-3456789" becomes "123456789". Callers that need a full number
// must check the length of the result, since letters vanish without an error.
std::string digits_of(std::string_view s) {
    std::string out;
    for (char ch : s)
        if (ch >= '0' && ch <= '9')
            out += ch;
    return out;
}

// Python's repr of a short text: single quotes unless the text holds one and no double quote.
std::string quoted(const std::string& s) {
    const char q =
        (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
    std::string out(1, q);
    for (char ch : s) {
        // Escapes the chosen quote and the backslash. O'Brien comes out in double quotes with
        // nothing escaped; a text holding both kinds of quote stays in single quotes and its
        // single quotes get a backslash.
        if (ch == q || ch == '\\')
            out += '\\';
        out += ch;
    }
    return out + q;
}

// One record being filled: positions are SSA's, counted from 1.
class Record {
public:
    // Starts as 512 blanks, so a position nobody fills stays a space. The warnings list is
    // borrowed and may be null, in which case text() cuts without reporting it.
    explicit Record(std::string_view id, std::vector<std::string>* warnings)
        : text_(RECORD, ' '), warnings_(warnings) {
        put(1, id);
    }

    // Overwrites as many characters as the value has, which keeps the record at 512 as long as the
    // value ends inside it. There is no check, padding or upper-casing here: the caller vouches
    // for the length, and an empty value changes nothing.
    void put(std::size_t from, std::string_view value) {
        text_.replace(from - 1, value.size(), value);
    }

    // Text left-justified in `width`, upper-cased; a longer value is cut and warned about.
    void text(std::size_t from, std::size_t width, const std::string& value, std::string_view label,
              std::string_view hint) {
        std::string v = text::upper(value);
        // Bytes outside printable ASCII become one space per byte, so the length doesn't change
        // and later fields keep their positions.
        for (char& ch : v)
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7e)
                ch = ' ';
        if (v.size() > width) {
            const std::string cut = v.substr(0, width);
            if (warnings_)
                warnings_->push_back(fmt::format(
                    "{} {} has {} characters; SSA's field holds {}, so the e-file has {}. {}",
                    label, quoted(value), value.size(), width, quoted(cut), hint));
            v = cut;
        }
        put(from, v);
    }

    // Dollars as whole cents, right-justified and zero-filled.
    void money(std::size_t from, std::size_t width, double dollars, std::string_view what) {
        // The file has no place for a sign, and the finite test must come before llround, whose
        // result for NaN or infinity is unspecified.
        if (!std::isfinite(dollars) || dollars < 0)
            throw UserError(fmt::format("{} is below zero or not a number, which SSA's file can't "
                                        "hold; correct the payroll first.",
                                        what));
        // Rounds to cents before and after scaling, because a product such as 0.29 * 100 can land
        // just under 29 and a plain cast would drop a cent. In a field 11 wide, 1234.5 becomes
        // 123450 and is written as 00000123450.
        const auto cents = static_cast<long long>(std::llround(rounding::r2(dollars) * 100.0));
        std::string s = std::to_string(cents);
        if (s.size() > width)
            throw UserError(fmt::format("{} is too large for SSA's field.", what));
        // The width check above keeps this subtraction from wrapping round, as both sides are
        // unsigned.
        put(from, std::string(width - s.size(), '0') + s);
    }

    std::string done() const { return text_ + "\r\n"; }

private:
    std::string text_;
    std::vector<std::string>* warnings_;
};

// The RW money fields this program fills, with their positions; the RT total of each sits at
// its own position, 15 wide.
struct MoneyField {
    // Joins three uses: the lookup in the per-person amounts, the lookup in the running totals,
    // and the field's name in error messages. It must match the names efw2 fills in, since a
    // misspelt key would quietly read as zero.
    const char* key;
    std::size_t rw, rt;
};
// The RW fields are written 11 wide and the RT ones 15 wide. A new entry needs both positions, and
// its amount must be set for each employee before the loop over this table runs.
constexpr MoneyField FIELDS[] = {
    {"wages", 188, 10},     {"fit", 199, 25},     {"ss_wages", 210, 40}, {"ss_tax", 221, 55},
    {"med_wages", 232, 70}, {"med_tax", 243, 85}, {"ss_tips", 254, 100}, {"D", 287, 145},
    {"E", 298, 160},        {"W", 364, 250},      {"AA", 441, 355},      {"BB", 452, 370},
};

// Gives the first five digits and, just when there are nine in total, the last four: "48104-1234"
// gives 48104 and 1234, while "48104" gives an empty second part. A shorter code is returned as it
// is, and its field then ends in blanks.
std::pair<std::string, std::string> zip_parts(const std::string& zip) {
    const std::string d = digits_of(zip);
    return {d.substr(0, std::min<std::size_t>(5, d.size())),
            d.size() == 9 ? d.substr(5) : std::string()};
}

} // namespace

// Works from the right, doubling every second digit. For 123456 the terms are 3 (6 doubled is 12,
// less 9), 5, 8, 3, 4 and 1, which make 24, so the check digit is 6. Expects digits and nothing
// else, because characters aren't tested here.
int luhn_digit(std::string_view digits) {
    int sum = 0;
    bool twice = true; // the digit next to the check digit is doubled
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten.
    return (10 - sum % 10) % 10;
}

// Accepts the shape S-dddddd-d with a capital S, where the last digit is the Luhn digit of the six
// before it: S-123456-6 passes. The length is tested first so that the fixed indexes below stay in
// range.
bool signature_pin_ok(std::string_view pin) {
    if (pin.size() != 10 || pin.substr(0, 2) != "S-" || pin[8] != '-')
        return false;
    for (std::size_t i = 2; i < 8; ++i)
        if (pin[i] < '0' || pin[i] > '9')
            return false;
    if (pin[9] < '0' || pin[9] > '9')
        return false;
    return luhn_digit(pin.substr(2, 6)) == pin[9] - '0';
}

std::string efw2(db::Connection& conn, const db::Row& company, int year, const Efw2Choices& c,
                 std::vector<std::string>* warnings) {
    const std::string ein = digits_of(company.text("ein"));
    // Counting digits alone would let "12-3456789 X" through, so other characters than digits,
    // dashes and spaces are refused as well.
    if (ein.size() != 9 ||
        company.text("ein").find_first_not_of("0123456789- ") != std::string::npos)
        throw UserError("Company EIN must be 9 digits (Company setup).");
    // The ID goes into the record through put, which neither cuts nor pads, so exactly 8
    // characters are required here.
    if (c.bso_user_id.size() != 8 ||
        c.bso_user_id.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
        throw UserError("BSO User ID must be the 8 characters SSA gave you.");
    if (c.contact_name.empty() || c.contact_phone.empty())
        throw UserError("Contact name and phone are required.");
    if (c.contact_email.empty())
        throw UserError("Contact e-mail is required: SSA writes to it about the file.");
    // Both tests are needed: the size rules out "12-34", which has four digits, and the digit
    // count rules out four letters. An empty code is allowed and leaves its field blank.
    if (!c.vendor_code.empty() &&
        (c.vendor_code.size() != 4 || digits_of(c.vendor_code).size() != 4))
        throw UserError("Software vendor code must be the 4 digits NACTP gave.");
    const std::string preparer = c.preparer.empty() ? "L" : c.preparer;
    bool known = false;
    for (auto p : PREPARER_CODES)
        known = known || p == preparer;
    if (!known)
        throw UserError("Preparer code must be A, L, S, P or O.");

    // Read after the choices are checked, so a typing mistake is reported without the year's
    // worksheet being worked out.
    const reports::W2Worksheet ws = reports::w2_w3(conn, company, year);
    if (ws.employees.empty())
        throw UserError(fmt::format("There is no W-2 data for {}: no finalized payroll and no pay "
                                    "before Tallyworth in that year.",
                                    year));

    const std::string name = company.text("name");
    const std::string addr = company.text("address");
    const std::string city = company.text("city");
    const std::string state = text::upper(company.text("state"));
    const auto [zip, zip4] = zip_parts(company.text("zip"));
    const char* fix_co = "Shorten it in Company setup.";

    std::string out;
    {
        Record ra("RA", warnings);
        ra.put(3, ein);
        ra.put(12, c.bso_user_id);
        if (!c.vendor_code.empty())
            ra.put(20, c.vendor_code);
        ra.put(29, "0");
        // Follows the same condition as the vendor code field above, so this code and that field
        // can't disagree.
        ra.put(36, c.vendor_code.empty() ? "98" : "99");
        ra.text(38, 57, name, "Company name", fix_co);
        ra.text(117, 22, addr, "Company address", fix_co);
        ra.text(139, 22, city, "Company city", fix_co);
        ra.text(161, 2, state, "Company state", fix_co);
        ra.put(163, zip);
        ra.put(168, zip4);
        ra.text(217, 57, name, "Submitter name", fix_co);
        ra.text(296, 22, addr, "Submitter address", fix_co);
        ra.text(318, 22, city, "Submitter city", fix_co);
        ra.text(340, 2, state, "Submitter state", fix_co);
        ra.put(342, zip);
        ra.put(347, zip4);
        ra.text(396, 27, c.contact_name, "Contact name", "Shorten it on this page.");
        ra.text(423, 15, digits_of(c.contact_phone), "Contact phone", "Shorten it on this page.");
        ra.text(438, 5, digits_of(c.contact_ext), "Contact extension", "Shorten it on this page.");
        ra.text(446, 40, c.contact_email, "Contact e-mail", "Use a shorter address on this page.");
        ra.put(500, preparer);
        out += ra.done();
    }
    {
        Record re("RE", warnings);
        re.put(3, std::to_string(year));
        re.put(8, ein);
        re.put(26, "0");
        re.text(40, 57, name, "Employer name", fix_co);
        re.text(119, 22, addr, "Employer address", fix_co);
        re.text(141, 22, city, "Employer city", fix_co);
        re.text(163, 2, state, "Employer state", fix_co);
        re.put(165, zip);
        re.put(170, zip4);
        // A stored kind wins; without one, the nonprofit flag picks T or N. The record takes just
        // the first character.
        std::string kind = text::upper(company.text("efw2_kind"));
        if (kind.empty())
            kind = company.integer("nonprofit") != 0 ? "T" : "N";
        re.put(174, kind.substr(0, 1));
        re.put(219, "R");
        re.put(221, "0");
        re.text(222, 27, c.contact_name, "Employer contact name", "Shorten it on this page.");
        re.text(249, 15, digits_of(c.contact_phone), "Employer contact phone",
                "Shorten it on this page.");
        re.text(264, 5, digits_of(c.contact_ext), "Employer contact extension",
                "Shorten it on this page.");
        re.text(279, 40, c.contact_email, "Employer contact e-mail",
                "Use a shorter address on this page.");
        out += re.done();
    }

    // Keyed like FIELDS. Holds sums of the amounts as written in the RW records, so the RT record
    // agrees with them to the cent.
    std::map<std::string, double> totals;
    const std::string state_acct = digits_of(company.text("mi_withholding_acct"));
    for (const reports::W2Person& p : ws.employees) {
        const auto& t = p.totals;
        const std::string who = t.last_name + ", " + t.first_name;
        const std::string ssn = digits_of(t.ssn);
        if (ssn.size() != 9)
            throw UserError(fmt::format("{} has no full 9-digit SSN (employee page).", who));
        std::map<std::string, double> v;
        v["wages"] = t.get("fit_wages");
        v["fit"] = t.get("fit");
        // Tips have a field of their own, so they are taken out here: 1000.00 that includes 200.00
        // of tips is written as 800.00. validate adds the two fields together again before
        // comparing.
        v["ss_wages"] = rounding::r2(t.get("ss_wages") - t.get("ss_tips"));
        v["ss_tax"] = t.get("ss");
        v["med_wages"] = t.get("med_wages");
        // The file has one Medicare tax field, so the additional tax is added to the regular one.
        v["med_tax"] = rounding::r2(t.get("medicare") + t.get("addl_medicare"));
        v["ss_tips"] = p.w2_extras.box7;
        v["D"] = t.get("ded_401k");
        // A code the file has no field for is never left out without a word: the user is told
        // (the page asks for a tick before making the file), or, without a list to tell, the
        // file is refused.
        const auto not_carried = [&](const std::string& code, double amount) {
            const std::string sentence = fmt::format(
                "{}'s box 12 code {} (${}) isn't carried in this e-file yet: add it on SSA's "
                "Business Services Online after uploading, or file that W-2 on its online forms.",
                who, code, money::grouped(amount));
            if (!warnings)
                throw UserError(sentence);
            warnings->push_back(sentence);
        };
        // Entries with the same code add up. The four codes named here have a row in FIELDS;
        // adding another means changing both this test and that table. A zero amount under a
        // different code loses nothing and raises no warning.
        for (const auto& [code, amount] : p.w2_extras.box12) {
            if (code == "E" || code == "W" || code == "AA" || code == "BB")
                v[code] += amount;
            else if (!money::is_zero(amount))
                not_carried(code, amount);
        }
        // Under the old layout overtime is passed over here; otherwise a nonzero amount is handled
        // like a box 12 code the file can't carry, with a warning or a refusal.
        if (const double ot = reports::qualified_ot(t); !ws.old_layout && !money::is_zero(ot))
            not_carried(ws.ot_code, ot);
        const std::string fix_emp = fmt::format("Shorten it on {}'s employee page.", who);
        const auto [ezip, ezip4] = zip_parts(t.zip);
        Record rw("RW", warnings);
        rw.put(3, ssn);
        rw.text(12, 15, t.first_name, "First name", fix_emp);
        rw.text(42, 20, t.last_name, "Last name", fix_emp);
        rw.text(88, 22, t.address, "Address", fix_emp);
        rw.text(110, 22, t.city, "City", fix_emp);
        rw.text(132, 2, t.state, "State", fix_emp);
        rw.put(134, ezip);
        rw.put(139, ezip4);
        for (const MoneyField& f : FIELDS) {
            // Indexing the map yields 0 for a code this person doesn't have, so the field is
            // written as zeros, not left blank.
            const double amount = rounding::r2(v[f.key]);
            rw.money(f.rw, 11, amount, fmt::format("{}'s {}", who, f.key));
            // Rounding after each addition keeps tiny binary errors from building up over many
            // employees.
            totals[f.key] = rounding::r2(totals[f.key] + amount);
        }
        rw.put(486, "0");
        rw.put(488, p.w2_extras.box13 ? "1" : "0");
        rw.put(489, "0");
        out += rw.done();

        // Follows its RW record directly and repeats the SSN, name and address, so the two must be
        // changed together.
        Record rs("RS", warnings);
        rs.put(3, MICHIGAN_FIPS);
        rs.put(10, ssn);
        rs.text(19, 15, t.first_name, "First name", fix_emp);
        rs.text(49, 20, t.last_name, "Last name", fix_emp);
        rs.text(95, 22, t.address, "Address", fix_emp);
        rs.text(117, 22, t.city, "City", fix_emp);
        rs.text(139, 2, t.state, "State", fix_emp);
        rs.put(141, ezip);
        rs.put(146, ezip4);
        rs.text(248, 20, state_acct, "Michigan withholding account", fix_co);
        rs.put(274, MICHIGAN_FIPS);
        rs.money(276, 11, t.get("state_wages"), who + "'s state wages");
        rs.money(287, 11, t.get("mi_tax"), who + "'s state tax");
        // Without city tax the local fields stay blank, even if there are city wages.
        if (t.get("city_tax") != 0.0) {
            rs.put(308, "C");
            rs.money(309, 11, t.get("city_wages"), who + "'s local wages");
            rs.money(320, 11, t.get("city_tax"), who + "'s local tax");
        }
        out += rs.done();
    }
    {
        Record rt("RT", warnings);
        const std::string n = std::to_string(ws.employees.size());
        // The count is zero-filled to 7 digits here and to 9 in RF, so three employees give
        // 0000003 and 000000003. validate compares both with the number of RW records.
        rt.put(3, std::string(7 - n.size(), '0') + n);
        for (const MoneyField& f : FIELDS)
            rt.money(f.rt, 15, totals[f.key], std::string("The total of ") + f.key);
        out += rt.done();
    }
    {
        Record rf("RF", warnings);
        const std::string n = std::to_string(ws.employees.size());
        rf.put(8, std::string(9 - n.size(), '0') + n);
        out += rf.done();
    }
    return out;
}

// Collects problems as sentences and doesn't throw for them; an empty list means none of these
// checks found one. Without a year or a wage base, the check that needs it is skipped.
std::vector<std::string> validate(std::string_view text, std::optional<int> year,
                                  std::optional<double> ss_wage_base) {
    std::vector<std::string> problems;
    std::vector<std::string_view> recs;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        // An unterminated tail is reported but not kept, so the checks below run without it.
        if (end == std::string_view::npos) {
            problems.push_back(fmt::format("Record {} does not end with CR LF.", recs.size() + 1));
            break;
        }
        if (end - at != RECORD)
            problems.push_back(fmt::format("Record {} has {} characters instead of 512.",
                                           recs.size() + 1, end - at));
        // A record of the wrong length is kept too, so its contents still get checked; the readers
        // below must therefore cope with short records.
        recs.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    auto id = [](std::string_view r) { return r.substr(0, 2); };
    if (recs.empty()) {
        problems.push_back("The file is empty.");
        return problems;
    }
    if (id(recs.front()) != "RA")
        problems.push_back("The file does not start with an RA record.");
    if (recs.size() < 2 || id(recs[1]) != "RE")
        problems.push_back("The second record is not an RE record.");
    if (id(recs.back()) != "RF")
        problems.push_back("The file does not end with an RF record.");
    // Reads a zero-filled number at a position counted from 1. Answers -1 when the record is too
    // short or the field holds anything but digits, blanks included; real values can't be
    // negative, so -1 is unambiguous.
    auto number = [](std::string_view r, std::size_t from, std::size_t width) -> long long {
        if (r.size() < from - 1 + width)
            return -1;
        const std::string_view s = r.substr(from - 1, width);
        long long v = 0;
        for (char ch : s) {
            if (ch < '0' || ch > '9')
                return -1;
            v = v * 10 + (ch - '0');
        }
        return v;
    };
    long long rw = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const std::string_view r = recs[i];
        if (id(r) == "RE" && year && r.size() >= 6 && r.substr(2, 4) != std::to_string(*year))
            problems.push_back(
                fmt::format("The RE record is for {}, not {}.", r.substr(2, 4), *year));
        if (id(r) != "RW")
            continue;
        // Counted before the amounts are read, so an employee with an unreadable amount still
        // counts towards the RT and RF comparison.
        ++rw;
        const long long wages = number(r, 210, 11), tips = number(r, 254, 11);
        if (wages < 0 || tips < 0) {
            problems.push_back(
                fmt::format("Employee record {} has an amount that is not digits.", rw));
            continue;
        }
        const long long medicare = number(r, 232, 11);
        // Amounts are in cents: wages of 80000 and tips of 20000 need Medicare wages of at least
        // 100000, and 99999 is reported. An unreadable Medicare field is -1 and is passed over.
        if (medicare >= 0 && medicare < wages + tips)
            problems.push_back(fmt::format("Employee record {}: Medicare wages and tips are less "
                                           "than social security wages plus tips.",
                                           rw));
        // The base is turned into whole cents so that the comparison is exact; pay equal to the
        // base passes.
        if (ss_wage_base && wages + tips > std::llround(rounding::r2(*ss_wage_base) * 100.0))
            problems.push_back(fmt::format("Employee record {}: social security wages plus tips "
                                           "{:.2f} are above the wage base {:.2f}.",
                                           rw, (wages + tips) / 100.0, *ss_wage_base));
    }
    for (const auto r : recs) {
        // A count that can't be read is -1, which differs from any real count and so is reported
        // as well.
        if (id(r) == "RT" && number(r, 3, 7) != rw)
            problems.push_back("The RT record's count of employees does not match the RW records.");
        if (id(r) == "RF" && number(r, 8, 9) != rw)
            problems.push_back("The RF record's count of employees does not match the RW records.");
    }
    return problems;
}

// Answers an empty string when no payroll of that year is open, so callers can test for that.
// Otherwise refuse picks the wording: a refusal to email the W-2s, or advice to settle the
// payrolls before giving them out or filing.
std::string open_payrolls_message(db::Connection& conn, std::int64_t company_id, int year,
                                  bool refuse) {
    // The year goes by pay date, with both end days included. COALESCE matters because a missing
    // status compared with NOT IN gives NULL, which would drop that payroll from the list; this
    // way it counts as open.
    const db::Rows rows = conn.query(
        "SELECT id, pay_date FROM payroll_runs WHERE company_id=? AND pay_date BETWEEN ? AND ? "
        "AND COALESCE(status, '') NOT IN ('final', 'void') ORDER BY pay_date, id",
        {company_id, fmt::format("{}-01-01", year), fmt::format("{}-12-31", year)});
    if (rows.empty())
        return "";
    std::string list;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            list += ", ";
        list += fmt::format("#{} (pay date {})", rows[i].integer("id"), rows[i].text("pay_date"));
    }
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
