/*
 * Writes an ACH file of 94-character records that sends tax payments from the company's bank to
 * the agencies. build_ach() first checks the bank and the payments and gathers what is wrong into
 * one UserError; only then does it write records, batch by batch, adding up the counts, hashes and
 * amounts that the control records repeat. The small helpers shape fields to fixed widths, so a
 * change in one moves the columns of the records that use it. The finished text passes through
 * check_ach() before it is returned with its summary.
 */
#include "output/taxpay/tax_ach.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/local_time.hpp"
#include "core/text.hpp"
#include "output/ach/nacha.hpp"
#include "output/ach/tax_validate.hpp"
#include "output/taxpay/slip.hpp"
#include "output/taxpay/txp.hpp"
#include "store/row_numbers.hpp"

namespace tw::taxpay {

namespace {

// An alphanumeric field: upper case, only A-Z, 0-9, blank, hyphen, period, comma, ampersand and
// slash kept (others dropped, not blanked), cut and blank-filled to the width.
std::string alpha(std::string_view s, std::size_t width) {
    std::string out;
    for (char ch : s) {
        // Upper case comes before the filter, so small letters survive it: "Smith's Deli" becomes
        // "SMITHS DELI" and is then filled with blanks.
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' ||
            c == ',' || c == '&' || c == '/')
            out += c;
    }
    out.resize(width, ' ');
    return out;
}

// A numeric field: right-justified, zero-filled, only the rightmost digits when longer.
std::string num(std::int64_t n, std::size_t width) {
    // The sign is dropped. At width 7, 42 gives "0000042" and 12345678 gives "2345678".
    std::string t = std::to_string(n < 0 ? -n : n);
    if (t.size() > width)
        return t.substr(t.size() - width);
    return std::string(width - t.size(), '0') + t;
}

// Right-justified, blank-filled to ten, blanks at both ends removed first.
std::string right10(const std::string& s) {
    const std::string t = text::strip(s);
    // Longer text is returned uncut; build_ach() refuses bank entries over ten characters, and its
    // final length test stops any other that would widen the record.
    return t.size() >= 10 ? t : std::string(10 - t.size(), ' ') + t;
}

// Hyphens and blanks are removed before alpha(), which would keep them and let them use up some of
// the 17 places.
std::string dfi_account(std::string_view account) {
    std::string out;
    for (char c : account)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += c;
    return alpha(out, 17);
}

std::int64_t cents(double dollars) {
    // Rounding is needed because 0.29 * 100.0 comes out just under 29 and a bare cast would give
    // 28 cents.
    return static_cast<std::int64_t>(std::nearbyint(dollars * 100.0));
}

// The value an entry adds to the hash totals: the routing number without its ninth digit. stoll()
// throws on text that isn't a number, so it is called only after routing_ok() has passed.
std::int64_t prefix8(const std::string& routing) {
    return std::stoll(routing.substr(0, 8));
}

std::string kind_label(const Obligation& o) {
    for (const Kind& k : KINDS)
        if (k.key == o.kind)
            return k.label;
    return o.kind;
}

std::string agency_name(const Obligation& o) {
    if (!o.agency_name.empty())
        return o.agency_name;
    const auto it = AGENCY_NAMES.find(o.agency);
    return it == AGENCY_NAMES.end() ? o.agency : it->second;
}

// "YYMMDD" of a YYYY-MM-DD text.
std::string yymmdd(const std::string& iso) {
    return iso.substr(2, 2) + iso.substr(5, 2) + iso.substr(8, 2);
}

} // namespace

// The mode changes more than the transaction code: outside "live" every amount is zero, no offset
// entry is written and a payment with nothing left is accepted.
AchFile build_ach(const db::Row& company, const std::optional<TaxBank>& bank,
                  const std::vector<AchItem>& items, const std::map<std::string, std::string>& f,
                  const std::optional<std::string>& now, const std::string& mode,
                  char file_id_modifier) {
    std::string credit_code;
    if (mode == "live")
        credit_code = "22";
    else if (mode == "prenote")
        credit_code = "23";
    else if (mode == "zero")
        credit_code = "24";
    else
        throw std::logic_error("unknown tax ACH file mode: " + mode);
    const bool live = mode == "live";
    const std::string stamp = now.value_or(local_time::now("%Y-%m-%d %H:%M"));

    std::vector<std::string> problems;
    // Problems are collected so that the user sees them all at once. Repeats are dropped, since
    // several payments to one agency would each report the same routing number.
    const auto problem = [&](std::string m) {
        for (const auto& p : problems)
            if (p == m)
                return;
        problems.push_back(std::move(m));
    };
    if (bank) {
        if (!nacha::routing_ok(text::strip(bank->routing)))
            problem("The tax bank account's routing number fails the check.");
        if (text::strip(bank->ach_company_id).empty())
            problem("Enter the ACH company ID your bank gave you for this account.");
        // The company's own account number is written only in the offset entry, so it is required
        // only when the file is balanced and live.
        if (bank->ach_balanced && live &&
            nacha::account_for_file(text::strip(bank->account)).empty())
            problem("The tax bank account's account number is missing or not valid (1 to 17 "
                    "letters or digits).");
        // The file header holds ten characters for each.
        if (text::strip(bank->ach_immediate_destination).size() > 10)
            problem("The tax bank account's immediate destination must be at most 10 "
                    "characters.");
        if (text::strip(bank->ach_immediate_origin).size() > 10)
            problem("The tax bank account's immediate origin must be at most 10 characters.");
    } else {
        problem(
            "Pick the tax bank account the money comes from (Tax payments > Payment setup and tax "
            "bank accounts).");
    }
    if (items.empty())
        problem("Tick at least one payment.");
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& item : items) {
        const Obligation& o = item.obligation;
        // One file never pays a tax twice, however the list came to hold it twice.
        if (!seen.insert({o.kind, o.period_key}).second) {
            problem(fmt::format("{} {} is ticked twice.", kind_label(o), o.period_label));
            continue;
        }
        // Skipped before destination() and txp() are asked about a tax this file doesn't carry.
        if (o.kind == "city") {
            problem("City income tax can't go in the ACH file: pay it online (Detroit: Michigan "
                    "Treasury Online) or by check.");
            continue;
        }
        for (auto& p : validate_payment(company, o))
            problem(std::move(p));
        // Written as a negated comparison so that a NaN amount is reported too.
        if (live && !(o.remaining > 0.0))
            problem(fmt::format("{} {} has nothing left to pay.", kind_label(o), o.period_label));
        const Destination d = destination(o, f);
        if (!nacha::routing_ok(text::strip(d.routing)))
            problem(fmt::format("The {} routing number in Agency details fails the check.",
                                agency_name(o)));
        if (nacha::account_for_file(text::strip(d.account)).empty())
            problem(fmt::format("The {} account number in Agency details is missing or not valid.",
                                agency_name(o)));
        // The addenda is plain ASCII in 80 places: a bank refuses a record of any other length.
        const std::string t = txp(company, o, f);
        if (std::any_of(t.begin(), t.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c < ' '; }))
            problem(fmt::format("The TXP text of {} {} holds a character other than plain "
                                "letters, digits and signs: check the tax ids in Company Setup.",
                                kind_label(o), o.period_label));
        else if (t.size() > 80)
            problem(fmt::format("The TXP text of {} {} is longer than the 80 characters a bank "
                                "takes.",
                                kind_label(o), o.period_label));
    }
    // The bank is dereferenced right after this, which relies on a missing bank having been
    // reported as a problem above.
    if (!problems.empty())
        throw UserError(text::join(problems, " "));

    const TaxBank& b = *bank;
    const std::string routing = text::strip(b.routing);
    const std::string odfi = routing.substr(0, 8);
    const bool balanced = b.ach_balanced && live;
    // A batch holding both credits and an offsetting debit needs a different service class from
    // one of credits only; the batch header and its control record must carry the same one.
    const std::string service = balanced ? "200" : "220";
    const std::string offset_code = b.acct_type == "savings" ? "37" : "27";
    // The stamp is cut by position and must read YYYY-MM-DD HH:MM: "2026-03-06 14:05" becomes
    // "2603061405".
    const std::string created =
        yymmdd(stamp.substr(0, 10)) + stamp.substr(11, 2) + stamp.substr(14, 2);

    std::vector<std::string> records;
    // The widths add up to 94: 3 + 10 + 10 + 10 + 1 + 6 + 23 + 23 + 8. Whoever resizes a field
    // here has to take the difference from another.
    records.push_back(
        "101" +
        right10(b.ach_immediate_destination.empty() ? routing : b.ach_immediate_destination) +
        right10(b.ach_immediate_origin.empty() ? "1" + digits(db::column_text(company, "ein"))
                                               : b.ach_immediate_origin) +
        created + file_id_modifier + "094101" +
        alpha(b.ach_destination_name.empty() ? b.bank_name : b.ach_destination_name, 23) +
        alpha(b.ach_origin_name.empty() ? db::column_text(company, "name") : b.ach_origin_name,
              23) +
        std::string(8, ' '));

    // Batches by agency, then effective date; payments keep the list's order within a batch.
    std::map<std::pair<std::string, std::string>, std::vector<const Obligation*>> groups;
    for (const auto& item : items) {
        // Parsing and writing the date again gives equal days equal text, so they share a batch,
        // and the map then sorts them by date within an agency.
        const std::string when = dates::iso(dates::parse_date(item.effective_date));
        groups[{item.obligation.agency, when}].push_back(&item.obligation);
    }

    AchSummary summary;
    int batch_no = 0, sequence = 0;
    std::int64_t file_count = 0, file_hash = 0, file_credit = 0, file_debit = 0;
    const std::string company_name = db::column_text(company, "name");
    for (const auto& [key, obligations] : groups) {
        const auto& [agency, when] = key;
        ++batch_no;
        // The template is filled from the batch's first payment, so a placeholder for the period
        // would show that payment's period for the whole batch. An empty result falls back on the
        // bank's company id.
        std::string company_id =
            fill(f.at(agency + "_company_id"), company, obligations.front(), &b);
        if (company_id.empty())
            company_id = b.ach_company_id;
        records.push_back("5" + service + alpha(company_name, 16) + std::string(20, ' ') +
                          alpha(company_id, 10) + "CCD" + alpha(f.at(agency + "_entry_desc"), 10) +
                          std::string(6, ' ') + yymmdd(when) + std::string(3, ' ') + "1" + odfi +
                          num(batch_no, 7));
        std::int64_t count = 0, hash = 0, credit = 0, debit = 0;
        for (const Obligation* o : obligations) {
            // Numbering runs on across batches, which keeps the trace numbers unique within the
            // file. The addenda repeats its entry's number.
            ++sequence;
            const Destination d = destination(*o, f);
            const std::string to = text::strip(d.routing);
            const std::int64_t amount = live ? cents(o->remaining) : 0;
            hash += prefix8(to);
            credit += amount;
            records.push_back("6" + credit_code + to.substr(0, 8) + to.substr(8, 1) +
                              dfi_account(d.account) + num(amount, 10) +
                              alpha(ident_number(company, *o), 15) + alpha(d.name, 22) + "  " +
                              "1" + odfi + num(sequence, 7));
            // The copy has its remaining amount set to zero so that the TXP text agrees with the
            // zero amount in the entry.
            Obligation copy = *o;
            if (!live)
                copy.remaining = 0.0;
            const std::string t = txp(company, copy, f);
            // Measured again because this text can differ from the one checked earlier when the
            // amount was zeroed; the resize below would otherwise cut it without a word.
            if (t.size() > 80)
                throw UserError("TXP addenda longer than 80 characters: " + t);
            std::string addenda = "705" + t;
            addenda.resize(83, ' ');
            records.push_back(addenda + "0001" + num(sequence, 7));
            count += 2;
            summary.batches.push_back(
                {o->agency, o->kind, o->period_label, double(amount) / 100.0, when, t});
        }
        // One debit equal to the batch's credits brings the batch to zero. It has no addenda, so
        // it adds one to the count where a tax payment adds two, and its own routing number goes
        // into the hash.
        if (balanced && credit > 0) {
            ++sequence;
            hash += prefix8(routing);
            debit = credit;
            records.push_back("6" + offset_code + routing.substr(0, 8) + routing.substr(8, 1) +
                              dfi_account(b.account) + num(debit, 10) + alpha("OFFSET", 15) +
                              alpha(company_name, 22) + "  " + "0" + odfi + num(sequence, 7));
            ++count;
        }
        // The hash field has ten places, so only the last ten digits of the sum are kept. The
        // company id repeats the batch header's.
        records.push_back("8" + service + num(count, 6) + num(hash % 10000000000LL, 10) +
                          num(debit, 12) + num(credit, 12) + alpha(company_id, 10) +
                          std::string(25, ' ') + odfi + num(batch_no, 7));
        file_count += count;
        file_hash += hash;
        file_credit += credit;
        file_debit += debit;
    }
    // Blocks are tens of records, rounded up, counting the file control record about to be added.
    // One payment without an offset makes 5 records so far: (5 + 1 + 9) / 10 = 1 block, which four
    // lines of nines then complete.
    const int blocks = static_cast<int>((records.size() + 1 + 9) / 10);
    records.push_back("9" + num(batch_no, 6) + num(blocks, 6) + num(file_count, 8) +
                      num(file_hash % 10000000000LL, 10) + num(file_debit, 12) +
                      num(file_credit, 12) + std::string(39, ' '));
    while (records.size() % 10 != 0)
        records.push_back(std::string(94, '9'));

    std::string out;
    for (const auto& r : records) {
        // The last guard on every field width above: a record of the wrong length stops the file
        // here.
        if (r.size() != 94)
            throw std::logic_error(fmt::format("tax ACH record of {} characters: {}", r.size(), r));
        out += r;
        out += '\n';
    }
    // The entry count includes offset entries but not addenda, while the record count below
    // includes the filler lines.
    summary.entries = sequence;
    summary.total_credit = double(file_credit) / 100.0;
    summary.total_debit = double(file_debit) / 100.0;
    summary.records = static_cast<int>(records.size());
    summary.blocks = blocks;
    summary.mode = mode;
    summary.file_id_modifier = file_id_modifier;
    check_ach(out, cents(summary.total_credit));
    return {std::move(out), std::move(summary)};
}

} // namespace tw::taxpay
