#include "output/ach/nacha.hpp"

#include <cctype>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/routing_number.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"

namespace tw::nacha {

std::string mask(std::string_view value, std::size_t keep) {
    if (value.size() <= keep)
        return std::string(value);
    return std::string(value.size() - keep, '*') + std::string(value.substr(value.size() - keep));
}

namespace {

constexpr std::size_t RECORD = 94;
constexpr int BLOCKING = 10;
constexpr std::int64_t MAX_ENTRY_CENTS = 9'999'999'999;  // ten digits
constexpr std::int64_t MAX_TOTAL_CENTS = 99'999'999'999; // a year of pay still fits twelve

const char* const NOT_SET_UP =
    "Direct deposit isn't set up yet. In Company Setup > 3. Paying employees (Direct deposit: bank "
    "file settings), fill in {} from your bank's payroll-file paperwork, then try again.";

std::string strip(std::string_view s) {
    return text::strip(std::string(s));
}

// The letters left of a character beyond ASCII once it is upper-cased and the field's alphabet
// applied: only these seventeen keep anything (the rest, accented letters included, vanish).
const char* upper_beyond_ascii(char32_t cp) {
    switch (cp) {
    case 0x00DF:
        return "SS";
    case 0x0131:
        return "I";
    case 0x0149:
        return "N";
    case 0x017F:
        return "S";
    case 0x01F0:
        return "J";
    case 0x1E96:
        return "H";
    case 0x1E97:
        return "T";
    case 0x1E98:
        return "W";
    case 0x1E99:
        return "Y";
    case 0x1E9A:
        return "A";
    case 0xFB00:
        return "FF";
    case 0xFB01:
        return "FI";
    case 0xFB02:
        return "FL";
    case 0xFB03:
        return "FFI";
    case 0xFB04:
        return "FFL";
    case 0xFB05:
        return "ST";
    case 0xFB06:
        return "ST";
    default:
        return "";
    }
}

// The next UTF-8 character of `s` at `i` (advanced past it); a byte that starts no character
// reads as U+FFFD, which no field keeps.
char32_t next_char(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80)
        return b;
    int more = b >= 0xf0 && b < 0xf8 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : -1;
    if (more < 0)
        return 0xFFFD;
    char32_t cp = b & (0x3f >> more);
    for (; more > 0; --more) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3f);
    }
    return cp;
}

// Text as a NACHA alphanumeric field takes it: upper-cased, and only A-Z, 0-9, blank and
// - . , & / kept; every other character (an apostrophe, an accented letter) is left out.
std::string bank_text(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = next_char(s, i);
        if (cp >= 0x80) {
            out += upper_beyond_ascii(cp);
            continue;
        }
        const char c = static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' ||
            c == ',' || c == '&' || c == '/')
            out += c;
    }
    return out;
}

// Left-justified, blank-filled, cut to the width.
std::string alpha(std::string_view s, std::size_t width) {
    std::string t = bank_text(s);
    t.resize(width, ' ');
    return t;
}

// Right-justified, zero-filled; only the rightmost digits when it is longer.
std::string num(std::int64_t n, std::size_t width) {
    std::string t = std::to_string(n);
    if (t.size() > width)
        return t.substr(t.size() - width);
    return std::string(width - t.size(), '0') + t;
}

// YYMMDD of a YYYY-MM-DD date.
std::string yymmdd(const std::string& iso) {
    return iso.substr(2, 2) + iso.substr(5, 2) + iso.substr(8, 2);
}

std::string quoted(const std::string& s) {
    return "\xe2\x80\x9c" + s + "\xe2\x80\x9d";
}

std::string fmt_one(const char* pattern, const std::string& value) {
    std::string p(pattern);
    const auto at = p.find("{}");
    return p.substr(0, at) + value + p.substr(at + 2);
}

void refuse_bad_routing(const std::string& value) {
    throw UserError(quoted(value) +
                    " in Company Setup > 3. Paying employees is not a valid routing number (9 "
                    "digits; check it with your bank).");
}

// The immediate origin field: ten characters, a 9-digit number with a blank before it.
std::string origin_field(const std::string& origin) {
    if (origin.size() == 9)
        return " " + origin;
    return alpha(origin, 10);
}

void add(std::string& out, const std::string& record) {
    // a record of the wrong width would shift every field after it at the bank
    if (record.size() != RECORD)
        throw std::logic_error("bank file record is not 94 characters");
    out += record;
    out += '\n';
}

} // namespace

bool routing_ok(std::string_view routing) {
    // exactly nine digits here (a file field has no blanks to trim), then the one ABA check
    return routing.size() == 9 && scan::all_digits(routing) && routing_number::valid(routing);
}

std::string account_for_file(std::string_view account) {
    std::string out;
    for (char c : account) {
        if (c == ' ' || c == '-')
            continue;
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return "";
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out.size() <= 17 ? out : "";
}

char file_id_modifier(int files_before) {
    static constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const int n = files_before < 0 ? 0 : files_before;
    return LETTERS[static_cast<std::size_t>(n) % LETTERS.size()];
}

Built build_file(const FileSpec& spec) {
    const std::string dest = strip(spec.immediate_destination);
    const std::string origin = strip(spec.immediate_origin);
    const std::string company_id = strip(spec.company_id);
    const std::string odfi = strip(spec.odfi_routing);

    std::vector<std::string> missing;
    if (dest.empty())
        missing.push_back("Immediate destination");
    if (origin.empty())
        missing.push_back("Immediate origin");
    if (company_id.empty())
        missing.push_back("Company ID");
    if (odfi.empty())
        missing.push_back("Originating bank's routing number");
    if (!missing.empty()) {
        std::string list;
        for (std::size_t i = 0; i < missing.size(); ++i) {
            if (i > 0)
                list += i + 1 == missing.size() ? " and " : ", ";
            list += missing[i];
        }
        throw UserError(fmt_one(NOT_SET_UP, list));
    }
    if (!routing_ok(dest))
        refuse_bad_routing(dest);
    if (!routing_ok(odfi))
        refuse_bad_routing(odfi);
    if (!dates::read_date(spec.effective_date) || spec.created.size() < 16 ||
        !dates::read_date(spec.created.substr(0, 10)))
        throw std::invalid_argument("bank file dates must be YYYY-MM-DD");

    Built built;
    const std::string odfi8 = odfi.substr(0, 8);
    const std::string batch_number = num(1, 7);
    std::string out;

    add(out, "101" + (" " + dest) + origin_field(origin) + yymmdd(spec.created) +
                 spec.created.substr(11, 2) + spec.created.substr(14, 2) + spec.file_id_modifier +
                 "094" + num(BLOCKING, 2) + "1" + alpha(spec.destination_name, 23) +
                 alpha(spec.origin_name, 23) + alpha("", 8));

    // 220 credits only, 225 debits only, 200 both
    bool debits = false, credits = false;
    for (const auto& e : spec.entries)
        (e.debit ? debits : credits) = true;
    const std::string service_class = debits ? (credits ? "200" : "225") : "220";
    const std::string entry_class = text::upper(strip(spec.entry_class));
    if (entry_class != "PPD" && entry_class != "CCD")
        throw std::invalid_argument("bank file entry class must be PPD or CCD");

    add(out, "5" + service_class + alpha(spec.company_name, 16) + alpha("", 20) +
                 alpha(company_id, 10) + entry_class + alpha(spec.entry_description, 10) +
                 yymmdd(spec.effective_date) + yymmdd(spec.effective_date) + alpha("", 3) + "1" +
                 odfi8 + batch_number);

    std::int64_t sequence = 0;
    for (const auto& e : spec.entries) {
        const std::string routing = strip(e.routing);
        if (!routing_ok(routing))
            throw UserError("Invalid routing number for " + strip(e.name));
        const std::string account = account_for_file(strip(e.account));
        if (account.empty())
            throw UserError("Invalid account number for " + strip(e.name));
        const bool savings = text::lower(strip(e.account_type)) == "savings";
        const std::int64_t cents = e.prenote ? 0 : e.amount_cents;
        if (cents < 0 || cents > MAX_ENTRY_CENTS || (!e.prenote && cents == 0))
            throw UserError("The deposit for " + strip(e.name) +
                            " can't go in a bank file: each deposit must be more than $0.00 and "
                            "less than $100,000,000.00.");
        // 22/32 deposit to checking/savings, 27/37 withdrawal; 23/33 and 28/38 the same as a
        // zero-dollar prenote
        const char kind = e.debit ? (e.prenote ? '8' : '7') : (e.prenote ? '3' : '2');
        const std::string code = std::string(savings ? "3" : "2") + kind;
        ++sequence;
        add(out, "6" + code + routing + alpha(account, 17) + num(cents, 10) +
                     alpha(e.individual_id, 15) + alpha(e.name, 22) + "  " + "0" + odfi8 +
                     num(sequence, 7));
        built.entry_hash += std::stoll(routing.substr(0, 8));
        (e.debit ? built.total_debit_cents : built.total_credit_cents) += cents;
        if (built.total_credit_cents > MAX_TOTAL_CENTS || built.total_debit_cents > MAX_TOTAL_CENTS)
            throw UserError("The deposits are too large for one bank file.");
    }
    built.entries = static_cast<int>(sequence);

    add(out, "8" + service_class + num(built.entries, 6) + num(built.entry_hash, 10) +
                 num(built.total_debit_cents, 12) + num(built.total_credit_cents, 12) +
                 alpha(company_id, 10) + alpha("", 19) + alpha("", 6) + odfi8 + batch_number);

    const int records = built.entries + 4;
    const int blocks = (records + BLOCKING - 1) / BLOCKING;
    add(out, "9" + num(1, 6) + num(blocks, 6) + num(built.entries, 8) + num(built.entry_hash, 10) +
                 num(built.total_debit_cents, 12) + num(built.total_credit_cents, 12) +
                 alpha("", 39));
    for (int i = records; i < blocks * BLOCKING; ++i)
        add(out, std::string(RECORD, '9'));

    built.text = std::move(out);
    return built;
}

} // namespace tw::nacha
