/*
 * Turns a FileSpec into the text of a one-batch bank file of fixed-width records and proves it by
 * reading it back. build_file gathers the settings and entry problems into one refusal, then
 * writes the header, the batch header and one record per entry while it runs up the hash and the
 * credit and debit totals. finish puts those sums into the two control records, fills the last
 * block and hands the text to self_check, which recounts them from the text through parse_file.
 * Writers and reader share no table of columns, so a field moved in one must be moved in the
 * other. What a user can mend comes as UserError, a caller's mistake as std::invalid_argument or
 * std::logic_error.
 */
#include "output/ach/nacha.hpp"

#include <cmath>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/routing_number.hpp"
#include "core/text.hpp"

namespace tw::nacha {

namespace {

constexpr std::size_t RECORD = 94;
constexpr int BLOCKING = 10;
// The remainder by this keeps the last ten digits of the hash sum, the width of the hash field in
// both control records.
constexpr std::int64_t HASH_MOD = 10'000'000'000;
constexpr std::int64_t MAX_ENTRY_CENTS = 9'999'999'999;  // ten digits
constexpr std::int64_t MAX_TOTAL_CENTS = 99'999'999'999; // a year of pay still fits twelve

const char* const NOT_SET_UP =
    "Direct deposit isn't set up yet. In Company Setup > 3. Paying employees (Direct deposit: bank "
    "file settings), fill in {} from your bank's payroll-file paperwork, then try again.";

// Puts the value in place of the first "{}". The pattern must contain one, because the position
// found is used untested.
std::string fill(const char* pattern, const std::string& value) {
    std::string p(pattern);
    const auto at = p.find("{}");
    return p.substr(0, at) + value + p.substr(at + 2);
}

// The bytes are the UTF-8 curly quotes. They go into messages only, since _a would drop them from
// a record.
std::string quoted(const std::string& s) {
    return "\xe2\x80\x9c" + s + "\xe2\x80\x9d";
}

std::string strip(std::string_view s) {
    return text::strip(std::string(s));
}

// Lower case is absent because _a upper-cases a character before asking; a lower-case letter
// passed straight in is refused.
bool allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' ||
           c == ',' || c == '&' || c == '/';
}

// The letters left of a character beyond ASCII once it is upper-cased and the field's alphabet
// applied: only these seventeen keep anything (the rest, accented letters included, vanish).
const char* upper_beyond_ascii(char32_t cp) {
    switch (cp) {
    case 0x00DF:
        return "SS"; // sharp s
    case 0x0131:
        return "I"; // dotless i
    case 0x0149:
        return "N"; // n after an apostrophe; the apostrophe goes
    case 0x017F:
        return "S"; // long s
    case 0x01F0:
        return "J"; // j with caron; the caron goes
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
    // At least one byte is taken on every call, which is what lets the loop in _a come to an end
    // on broken text. The unsigned cast keeps bytes of 0x80 and above from turning negative.
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80)
        return b;
    int more = b >= 0xf0 && b < 0xf8 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : -1;
    if (more < 0)
        return 0xFFFD;
    // The mask strips the length bits from the lead byte: 0x1f for two bytes, 0x0f for three, 0x07
    // for four. The bytes C3 9F give 3, then 3 * 64 + 0x1f = 0xDF, the sharp s that becomes "SS".
    char32_t cp = b & (0x3f >> more);
    for (; more > 0; --more) {
        // A byte that doesn't continue the character is left unread, so it starts the next one: C3
        // followed by "A" loses the broken lead byte but keeps the "A".
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3f);
    }
    return cp;
}

// YYMMDD of a YYYY-MM-DD date.
std::string yymmdd(const std::string& iso) {
    // Cuts by position and tests nothing, so the date must already be known to be well formed:
    // "2031-04-09" gives "310409".
    return iso.substr(2, 2) + iso.substr(5, 2) + iso.substr(8, 2);
}

// Trimmed and right-justified to ten with blanks, never cut: a longer value makes a record of
// the wrong length, which finish() refuses.
std::string right10(std::string_view value) {
    // A nine-digit routing number comes out with one blank in front, filling the ten places of the
    // file header.
    const std::string t = strip(value);
    return t.size() >= 10 ? t : std::string(10 - t.size(), ' ') + t;
}

// The routing number without its check digit, as one term of the entry hash: "123456780" gives
// 12345678. Characters aren't tested, so the number must have passed aba_valid. parse_file adds up
// the same eight digits from columns 4 to 11, and the two sums have to agree.
std::int64_t prefix8(std::string_view routing) {
    const std::string r = strip(routing);
    std::int64_t n = 0;
    for (std::size_t i = 0; i < 8 && i < r.size(); ++i)
        n = n * 10 + (r[i] - '0');
    return n;
}

// A numeric field of a record read back: a decimal whole number, blanks around it allowed.
std::int64_t field(std::string_view record, std::size_t from, std::size_t to) {
    // Positions count from 1 and include both ends, as record layouts are written: 30 to 39 is
    // substr(29, 10). The caller makes sure the record is long enough.
    std::string_view f = record.substr(from - 1, to - from + 1);
    while (!f.empty() && f.front() == ' ')
        f.remove_prefix(1);
    while (!f.empty() && f.back() == ' ')
        f.remove_suffix(1);
    if (f.empty())
        throw ReadError("an empty number field");
    // The widest field parse_file asks for has twelve digits, far below what 64 bits hold, so the
    // sum needs no overflow test.
    std::int64_t n = 0;
    for (char c : f) {
        if (c < '0' || c > '9')
            throw ReadError("a number field holds something else");
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

// The first four are the settings build_file needs in every file. The setting strings are lookup
// keys for label_of, so a key changed here must change at its callers too, or a message shows the
// bare key.
const std::array<Label, 8> FUNDING_LABELS = {{
    {"ach_immediate_destination",
     "Your bank's routing number for files (Immediate destination, 9 digits)"},
    {"ach_immediate_origin", "Your ID for files (Immediate origin, 10 characters, often 1 + EIN)"},
    {"ach_company_id", "Company ID from your bank (10 characters)"},
    {"ach_odfi_routing", "Your bank's routing number (Originating DFI)"},
    {"fund_gen_routing", "General account routing number"},
    {"fund_gen_account", "General account number"},
    {"fund_pay_routing", "Payroll account routing number"},
    {"fund_pay_account", "Payroll account number"},
}};

std::string label_of(std::string_view setting) {
    for (const auto& l : FUNDING_LABELS)
        if (setting == l.setting)
            return l.label;
    return std::string(setting);
}

std::string _a(std::string_view value, std::size_t width) {
    std::string out;
    // The width counts characters kept, not bytes read, so dropped ones take no room: "O'Brien" in
    // ten places is "OBRIEN" and four blanks.
    for (std::size_t i = 0; i < value.size() && out.size() < width;) {
        const char32_t cp = next_char(value, i);
        if (cp < 0x80) {
            const char c = static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp);
            if (allowed(c))
                out += c;
        } else {
            out += upper_beyond_ascii(cp);
        }
    }
    // Does both jobs at once: fills a short value with blanks and cuts one that ran over, as when
    // "FFI" from a single ligature lands on the last free place.
    out.resize(width, ' ');
    return out;
}

std::string _n(std::int64_t value, std::size_t width) {
    if (value < 0)
        throw std::invalid_argument("a bank file's number fields carry no sign");
    // The text goes to the overload below, which does the filling and cutting.
    return _n(std::to_string(value), width);
}

std::string _n(std::string_view digits, std::size_t width) {
    if (digits.empty())
        throw std::invalid_argument("a bank file's number field needs a whole number");
    for (char c : digits)
        if (c < '0' || c > '9')
            throw std::invalid_argument("a bank file's number field needs a whole number");
    // The high digits are the ones lost: 12345 in three places is "345". An amount must therefore
    // be held within its field before it gets here, as build_file does for each entry's amount.
    if (digits.size() >= width)
        return std::string(digits.substr(digits.size() - width));
    return std::string(width - digits.size(), '0') + std::string(digits);
}

std::int64_t _cents(double dollars) {
    // nearbyint: the default rounding mode takes an exact half to the even neighbour
    return static_cast<std::int64_t>(std::nearbyint(dollars * 100.0));
}

bool aba_valid(std::string_view routing) {
    return routing_number::valid(routing);
}

std::string dfi_account(std::string_view account) {
    std::string out;
    for (char c : account)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
    return out;
}

bool account_valid(std::string_view account) {
    const std::string t = strip(account);
    if (t.empty())
        return false;
    for (char c : t) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == ' ' || c == '-';
        if (!ok)
            return false;
    }
    // Length is judged on what the file will carry, so "12-345 678" counts as eight. A value of
    // hyphens alone leaves nothing and is refused. Seventeen is the width of the account field in
    // entry_record, so _a never cuts an account that passed.
    const std::size_t n = dfi_account(t).size();
    return n >= 1 && n <= 17;
}

std::string mask(std::string_view value, std::size_t keep) {
    // Returning early also keeps the unsigned subtraction below from wrapping round when the value
    // is shorter than keep.
    if (value.size() <= keep)
        return std::string(value);
    return std::string(value.size() - keep, '*') + std::string(value.substr(value.size() - keep));
}

bool routing_ok(std::string_view routing) {
    return aba_valid(routing);
}

std::string account_for_file(std::string_view account) {
    if (!account_valid(account))
        return "";
    return text::upper(dfi_account(account));
}

// The first digit stands for the account type, the second for the kind of entry, so " Savings "
// with a prenote gives "33". parse_file sorts amounts into credits and debits by these same codes,
// and a new one must be added there as well.
std::string txn(std::string_view account_type, EntryKind kind) {
    const std::string type = text::lower(strip(account_type));
    char first = 0;
    if (type.empty() || type == "checking")
        first = '2';
    else if (type == "savings")
        first = '3';
    else
        throw std::invalid_argument("a bank account type is checking or savings");
    const char second = kind == EntryKind::credit ? '2' : kind == EntryKind::prenote ? '3' : '7';
    // The braces make a string of these two characters; in parentheses the first would be taken as
    // a repeat count.
    return std::string{first, second};
}

char file_id_modifier(int files_before) {
    // A negative count is treated as none. A count of 36 comes round to 'A' again, so a caller
    // that needs distinct letters must stop before that.
    const int n = files_before < 0 ? 0 : files_before;
    return FILE_ID_CHARS[static_cast<std::size_t>(n) % FILE_ID_CHARS.size()];
}

std::string file_header(const FileSpec& spec) {
    const std::string& c = spec.created;
    // The length is tested first, so the two separator positions and the hour and minute cut out
    // below are sure to exist.
    if (c.size() < 16 || !dates::read_date(c.substr(0, 10)) || c[10] != ' ' || c[13] != ':')
        throw std::invalid_argument("a bank file's creation moment is YYYY-MM-DD HH:MM");
    // The blank test is on the trimmed name, so a name of spaces also falls back to the company's.
    const std::string origin_name =
        strip(spec.origin_name).empty() ? spec.company_name : spec.origin_name;
    return "1" + std::string("01") + right10(spec.immediate_destination) +
           right10(spec.immediate_origin) + yymmdd(c) + c.substr(11, 2) + c.substr(14, 2) +
           spec.file_id_modifier + "094" + "10" + "1" + _a(spec.destination_name, 23) +
           _a(origin_name, 23) + std::string(8, ' ');
}

std::string batch_header(const FileSpec& spec, std::string_view service_class,
                         std::string_view odfi8, int batch_no) {
    // The one date fills two neighbouring fields, the descriptive date and the effective entry
    // date. The three blanks after them are the settlement date, which the ACH operator fills in.
    // Entry class and odfi8 are written as they come, so they must be exactly three and eight
    // characters for the record to reach 94.
    const std::string eff = yymmdd(spec.effective_date);
    return "5" + std::string(service_class) + _a(spec.company_name, 16) + std::string(20, ' ') +
           _a(strip(spec.company_id), 10) + text::upper(strip(spec.entry_class)) +
           _a(spec.entry_description, 10) + eff + eff + std::string(3, ' ') + "1" +
           std::string(odfi8) + _n(std::int64_t{batch_no}, 7);
}

std::string entry_record(std::string_view code, std::string_view routing, std::string_view account,
                         std::int64_t cents, std::string_view ind_id, std::string_view name,
                         std::string_view odfi8, std::int64_t seq) {
    // The check digit is split off as a field of its own but lands right behind the first eight
    // digits, so parse_file can test all nine in one piece. The record ends in the trace number,
    // odfi8 followed by seq, so seq must differ for each entry of the file.
    const std::string r = strip(routing);
    if (r.size() < 9)
        throw std::invalid_argument("an entry's routing number has nine digits");
    return "6" + std::string(code) + r.substr(0, 8) + r.substr(8, 1) +
           _a(dfi_account(account), 17) + _n(cents, 10) + _a(ind_id, 15) + _a(name, 22) + "  " +
           "0" + std::string(odfi8) + _n(seq, 7);
}

Built finish(std::vector<std::string> lines, std::string_view service_class, int entries,
             std::int64_t hash_sum, std::int64_t total_credit, std::int64_t total_debit,
             std::string_view company_id, std::string_view odfi8, const std::string& effective_date,
             char file_id_modifier, int batch_no) {
    Built built;
    // Reduced once here and written to both controls. parse_file reduces after each entry instead,
    // which comes to the same remainder.
    built.entry_hash = hash_sum % HASH_MOD;
    const std::string batch = _n(std::int64_t{batch_no}, 7);
    lines.push_back("8" + std::string(service_class) + _n(std::int64_t{entries}, 6) +
                    _n(built.entry_hash, 10) + _n(total_debit, 12) + _n(total_credit, 12) +
                    _a(strip(company_id), 10) + std::string(19, ' ') + std::string(6, ' ') +
                    std::string(odfi8) + batch);
    // Counts the file control, not yet added, and rounds up. With 3 entries there are 6 lines so
    // far, so (6 + 1 + 9) / 10 = 1 block; with 7 entries there are 10, so (10 + 1 + 9) / 10 = 2,
    // and nine filler records follow. It must be worked out before the control is written, because
    // the control carries it.
    built.blocks = static_cast<int>((lines.size() + 1 + BLOCKING - 1) / BLOCKING);
    lines.push_back("9" + _n(std::int64_t{1}, 6) + _n(std::int64_t{built.blocks}, 6) +
                    _n(std::int64_t{entries}, 8) + _n(built.entry_hash, 10) + _n(total_debit, 12) +
                    _n(total_credit, 12) + std::string(39, ' '));
    // Filler records are all nines and so share their first digit with the file control;
    // parse_file tells them apart by looking for any other character.
    while (lines.size() % BLOCKING != 0)
        lines.push_back(std::string(RECORD, '9'));

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A record of the wrong width would shift every field after it at the bank. Only its
        // place and length are named: the record itself holds account numbers.
        if (lines[i].size() != RECORD)
            throw std::logic_error("bank file record " + std::to_string(i + 1) + " (type " +
                                   lines[i].substr(0, 1) + ") is " +
                                   std::to_string(lines[i].size()) + " characters, not 94");
        text += lines[i];
        text += '\n';
    }
    built.entries = entries;
    built.total_credit_cents = total_credit;
    built.total_debit_cents = total_debit;
    built.records = static_cast<int>(lines.size());
    built.effective_date = effective_date;
    built.file_id_modifier = file_id_modifier;
    // Throws on any disagreement, so a file that doesn't read back never leaves this function.
    self_check(text, built.total_credit());
    built.text = std::move(text);
    return built;
}

Built build_file(const FileSpec& spec) {
    std::vector<std::string> problems;
    std::vector<std::string> missing;
    // Points at the spec's own strings instead of copying them; the order is the order in which a
    // refusal lists the missing fields.
    const std::pair<const char*, const std::string*> required[] = {
        {"ach_immediate_destination", &spec.immediate_destination},
        {"ach_immediate_origin", &spec.immediate_origin},
        {"ach_company_id", &spec.company_id},
        {"ach_odfi_routing", &spec.odfi_routing},
    };
    for (const auto& [setting, value] : required)
        if (strip(*value).empty())
            missing.push_back(quoted(label_of(setting)));
    if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing)
            list += (list.empty() ? "" : ", ") + m;
        problems.push_back(fill(NOT_SET_UP, list));
    }
    if (!spec.odfi_routing.empty() && !aba_valid(spec.odfi_routing))
        problems.push_back(quoted(label_of("ach_odfi_routing")) +
                           " in Company Setup > 3. Paying employees is not a valid routing number "
                           "(9 digits; check it with your bank).");
    // The destination is the bank's routing number, as Company Setup reads it; one saved
    // before that box was read so never reaches a file.
    if (const std::string d = strip(spec.immediate_destination); !d.empty() && !aba_valid(d))
        problems.push_back(quoted(label_of("ach_immediate_destination")) +
                           " in Company Setup > 3. Paying employees is not a valid routing number "
                           "(9 digits; check it with your bank).");
    // The header has ten places for the origin; a longer one would make a file the bank rejects.
    if (strip(spec.immediate_origin).size() > 10)
        problems.push_back(quoted(label_of("ach_immediate_origin")) +
                           " in Company Setup > 3. Paying employees must be at most 10 "
                           "characters.");
    for (const auto& e : spec.entries) {
        if (!aba_valid(e.routing))
            problems.push_back("Invalid routing number for " + e.name);
        if (!account_valid(e.account))
            problems.push_back("Invalid account number for " + e.name);
        // A prenote goes out at zero whatever amount it holds, so its amount is never a reason to
        // refuse. Any other entry must be from 1 to 9,999,999,999 cents, that is up to
        // $99,999,999.99.
        const std::int64_t cents = e.prenote ? 0 : e.amount_cents;
        if (cents < 0 || cents > MAX_ENTRY_CENTS || (!e.prenote && cents == 0))
            problems.push_back("The deposit for " + e.name +
                               " can't go in a bank file: each deposit must be more than $0.00 "
                               "and less than $100,000,000.00");
    }
    if (!problems.empty()) {
        std::string sentence;
        for (const auto& p : problems)
            sentence += (sentence.empty() ? "" : "; ") + p;
        throw UserError(sentence);
    }
    // From here the faults are the calling code's, not something a user typed into settings, hence
    // another exception type.
    if (!dates::read_date(spec.effective_date))
        throw std::invalid_argument("a bank file's effective date is YYYY-MM-DD");
    const std::string entry_class = text::upper(strip(spec.entry_class));
    if (entry_class != "PPD" && entry_class != "CCD")
        throw std::invalid_argument("a bank file's entry class is PPD or CCD");

    // A balanced file is marked for debits even when it turns out to have no credits and so gets
    // no offset entry.
    bool debits = spec.balanced;
    for (const auto& e : spec.entries)
        debits = debits || e.debit;
    const std::string service_class = debits ? "200" : "220";
    // The routing number has passed aba_valid by now, so there are exactly eight digits to take.
    const std::string odfi8 = strip(spec.odfi_routing).substr(0, 8);

    std::vector<std::string> lines = {file_header(spec), batch_header(spec, service_class, odfi8)};
    std::int64_t seq = 0, hash = 0, credit = 0, debit = 0;
    for (const auto& e : spec.entries) {
        // Debit is tested first: an entry flagged both debit and prenote gets a debit code, with
        // zero cents.
        const EntryKind kind = e.debit     ? EntryKind::debit
                               : e.prenote ? EntryKind::prenote
                                           : EntryKind::credit;
        const std::int64_t cents = e.prenote ? 0 : e.amount_cents;
        lines.push_back(entry_record(txn(e.account_type, kind), e.routing, e.account, cents,
                                     e.individual_id, e.name, odfi8, ++seq));
        // Left unreduced until finish. Each term is below 100,000,000, so the sum stays well
        // inside 64 bits.
        hash += prefix8(e.routing);
        (e.debit ? debit : credit) += cents;
        // Tested after every entry, while a sum can be over the limit by no more than one entry,
        // so it can't overflow first.
        if (credit > MAX_TOTAL_CENTS || debit > MAX_TOTAL_CENTS)
            throw UserError("The deposits are too large for one bank file.");
    }
    // The employer's own account pays for the credits in the same file.
    if (spec.balanced && credit > 0) {
        if (!aba_valid(spec.offset_routing))
            throw UserError(
                "\xe2\x80\x9cYour account routing number (for the balanced file)\xe2\x80"
                "\x9d in Company Setup > 3. Paying employees is missing or not a valid "
                "routing number.");
        if (!account_valid(spec.offset_account))
            throw UserError(
                "\xe2\x80\x9cYour account number (for the balanced file)\xe2\x80\x9d in "
                "Company Setup > 3. Paying employees is missing or not valid.");
        // The offset is an entry record like the others, so its routing number must be in the hash
        // and its amount in the debits, or the read-back fails. Credits of $1,200.00 and $800.50
        // give one debit of 200050 cents.
        hash += prefix8(spec.offset_routing);
        debit = credit;
        lines.push_back(entry_record(txn(spec.offset_type, EntryKind::debit), spec.offset_routing,
                                     spec.offset_account, credit, "OFFSET", spec.company_name,
                                     odfi8, ++seq));
    }
    // seq went up once per entry record, the offset included, so it is also the entry count.
    return finish(std::move(lines), service_class, static_cast<int>(seq), hash, credit, debit,
                  spec.company_id, odfi8, spec.effective_date, spec.file_id_modifier);
}

CheckRecord parse_file(std::string_view text) {
    // The last record's line feed would otherwise leave an empty record behind it and fail the
    // length test.
    while (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    std::vector<std::string_view> records;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        records.push_back(
            text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    CheckRecord r;
    // Must come before any field is read: past this point every record has 94 characters, so the
    // fixed positions below exist. Empty text makes one empty record and leaves here too.
    for (const auto rec : records)
        if (rec.size() != RECORD)
            return r;
    if (records.size() % BLOCKING != 0)
        return r;

    std::string_view batch_control, file_control;
    bool all_ok = true;
    for (const auto rec : records) {
        if (rec[0] == '6') {
            ++r.entries;
            r.hash = (r.hash + field(rec, 4, 11)) % HASH_MOD;
            const std::string_view code = rec.substr(1, 2);
            const std::int64_t amount = field(rec, 30, 39);
            // An amount under any other code goes into neither sum.
            if (code == "22" || code == "23" || code == "32" || code == "33")
                r.credit += amount;
            else if (code == "27" || code == "37")
                r.debit += amount;
            all_ok = all_ok && aba_valid(rec.substr(3, 9));
        } else if (rec[0] == '8' && batch_control.empty()) {
            batch_control = rec;
        } else if (rec[0] == '9' && file_control.empty() &&
                   rec.find_first_not_of('9') != std::string_view::npos) {
            file_control = rec;
        }
    }
    if (batch_control.empty())
        throw ReadError("no batch control record");
    if (file_control.empty())
        throw ReadError("no file control record");
    const auto& b = batch_control;
    // The columns are those finish writes: entry count, hash, debits, then credits. The file
    // control holds the same four further along, and the block count besides.
    r.batch_ok = field(b, 5, 10) == r.entries && field(b, 11, 20) == r.hash &&
                 field(b, 21, 32) == r.debit && field(b, 33, 44) == r.credit;
    const auto& f = file_control;
    r.file_ok = field(f, 14, 21) == r.entries && field(f, 22, 31) == r.hash &&
                field(f, 32, 43) == r.debit && field(f, 44, 55) == r.credit &&
                field(f, 8, 13) == static_cast<std::int64_t>(records.size() / BLOCKING);
    r.routing_ok = all_ok;
    r.record_length_ok = true;
    return r;
}

CheckRecord self_check(std::string_view text, double total_credit) {
    std::vector<std::string> failed;
    CheckRecord read;
    bool has_credit = true;
    // Only ReadError becomes a failed check; any other exception passes through to the caller.
    try {
        read = parse_file(text);
        for (const auto& [name, ok] : read.flags())
            if (!ok)
                failed.emplace_back(name);
    } catch (const ReadError&) {
        failed.emplace_back("readable_ok");
        has_credit = false;
    }
    // A file that couldn't be read left its credits at zero, which would match a prenote file's
    // total, so has_credit makes it fail here as well. Dollars are turned back into whole cents so
    // that the comparison is exact.
    if (!has_credit || read.credit != _cents(total_credit))
        failed.emplace_back("credit total");
    if (!failed.empty())
        refuse_self_check(failed);
    return read;
}

void refuse_self_check(const std::vector<std::string>& failed) {
    std::string names;
    for (const auto& n : failed)
        names += (names.empty() ? "" : ", ") + n;
    throw UserError("The ACH file failed its self-check (" + names +
                    "). Nothing was saved. Please report this.");
}

} // namespace tw::nacha
