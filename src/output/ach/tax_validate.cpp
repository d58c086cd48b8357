/*
 * Takes the text of an ACH file apart again, figures its totals from the entry records and
 * compares them with what the control records state. parse_ach goes over the lines twice: first it
 * sorts them into batches by their first character, then it tests each closed batch and adds it to
 * the file totals, with the file control compared last. A broken rule clears a flag, while a
 * number or code position that can't be read throws AchUnreadable. check_ach turns both outcomes
 * into one list of names and passes a non-empty list to nacha::refuse_self_check.
 */
#include "output/ach/tax_validate.hpp"

#include <array>

#include "core/errors.hpp"
#include "core/text.hpp"
#include "output/ach/nacha.hpp"

namespace tw::taxpay {

namespace {

constexpr std::size_t RECORD = 94;
constexpr std::int64_t HASH_MOD = 10'000'000'000; // the control records keep ten digits

// Positions `from` to `to` (1-based, inclusive) of a record; what a short record lacks is
// simply not there.
std::string_view field(std::string_view line, std::size_t from, std::size_t to) {
    if (from > line.size())
        return {};
    // Positions 5 to 10 become substr(4, 6). substr stops at the end of the line, so a record that
    // ends inside the field gives the part it has.
    return line.substr(from - 1, to - from + 1);
}

// Unlike field, this throws on a short record, because one character has no shorter form to
// compare.
char at(std::string_view line, std::size_t pos) {
    if (pos > line.size())
        throw AchUnreadable("record too short for position " + std::to_string(pos));
    return line[pos - 1];
}

// A whole number in digits, blanks around it allowed. A sign is refused like any other
// character: a bank reads these fields as unsigned, so "-0000100" must not pass as a refund.
std::int64_t number(std::string_view line, std::size_t from, std::size_t to) {
    std::string_view s = field(line, from, to);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    // The widest field read is twelve digits, so eighteen can't overflow.
    if (s.empty() || s.size() > 18)
        throw AchUnreadable("no number at positions " + std::to_string(from) + "-" +
                            std::to_string(to));
    // " 0042 " is stripped to "0042" and gives 42. A blank between digits is still refused, since
    // only the ends were stripped.
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            throw AchUnreadable("no number at positions " + std::to_string(from) + "-" +
                                std::to_string(to));
        v = v * 10 + (c - '0');
    }
    return v;
}

// A routing number as a bank checks it: nine digits, not all zeros, with the check digit.
bool aba_valid(std::string_view routing) {
    return nacha::routing_ok(text::strip(routing));
}

enum class Kind { credit, debit, other };

Kind kind_of(std::string_view entry) {
    static constexpr std::array<std::string_view, 6> CREDITS = {"22", "23", "24", "32", "33", "34"};
    const std::string_view code = field(entry, 2, 3);
    for (auto c : CREDITS)
        if (code == c)
            return Kind::credit;
    if (code == "27" || code == "37")
        return Kind::debit;
    // An unlisted code is no error here. The entry joins neither the credits nor the debits, so
    // the two together fall short of the entry count and batch_test fails the batch.
    return Kind::other;
}

// One batch as views into the caller's text, which must outlive it. Entries and addenda keep file
// order, which addenda_test relies on. The control stays empty until a type 8 record is met, and a
// batch without one is neither tested nor added to the totals.
struct Batch {
    std::string_view header;
    std::vector<std::string_view> entries;
    std::vector<std::string_view> addenda;
    std::string_view control;
};

std::vector<std::string_view> kept_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // With <= a text that ends in a line feed gets one more pass, whose empty line is dropped
    // below. Without a final line feed, end is the text size and start moves past it, which ends
    // the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only the CR of a CR LF pair is a line end; a lone CR stays in its line.
        if (end < text.size() && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Padding records that fill the last block are all nines, so they begin with the same character as
// the file control and must be told apart from it.
bool all_nines(std::string_view line) {
    return line.find_first_not_of('9') == std::string_view::npos;
}

// Compares the control record with the figures parse_ach added up from the entries. It stops at
// the first mismatch, so an unreadable number throws only if the comparisons before it agreed.
bool batch_test(const Batch& b, std::int64_t count, std::int64_t hash, std::int64_t debit_total,
                std::int64_t credit_total, std::size_t credits, std::size_t debits) {
    const std::string_view c = b.control;
    const std::string_view h = b.header;
    if (number(c, 5, 10) != count)
        return false;
    // The sum is cut to its last ten digits before comparing: 12,345,678,901 must stand in the
    // control as 2345678901.
    if (number(c, 11, 20) != hash % HASH_MOD)
        return false;
    if (number(c, 21, 32) != debit_total)
        return false;
    if (number(c, 33, 44) != credit_total)
        return false;
    if (field(c, 2, 4) != field(h, 2, 4))
        return false;
    // The company identification stands at different positions in the two records, hence the
    // unequal ranges.
    if (field(c, 45, 54) != field(h, 41, 50))
        return false;
    if (field(h, 51, 53) != "CCD")
        return false;
    if (credits + debits != b.entries.size())
        return false;
    // Offsets belong only in a mixed batch, and they must balance it.
    if (debits > 0 && (field(h, 2, 4) != "200" || debit_total != credit_total))
        return false;
    return true;
}

// Each credit must announce an addenda record (1 at position 79) and each debit must announce none
// (0), which leaves exactly one addenda per credit.
bool addenda_test(const Batch& b, const std::vector<std::string_view>& credits,
                  const std::vector<std::string_view>& debits) {
    for (auto e : credits)
        if (at(e, 79) != '1')
            return false;
    for (auto e : debits)
        if (at(e, 79) != '0')
            return false;
    if (b.addenda.size() != credits.size())
        return false;
    // The pairing is by order: the first addenda belongs to the first credit, and so on. Positions
    // 88-94 of both must agree, so addenda that were swapped fail even when their number is right.
    // The size test above keeps the index within b.addenda.
    for (std::size_t i = 0; i < credits.size(); ++i) {
        const std::string_view a = b.addenda[i];
        if (field(a, 2, 3) != "05" || field(a, 88, 94) != field(credits[i], 88, 94))
            return false;
    }
    return true;
}

} // namespace

AchReadBack parse_ach(std::string_view text) {
    const std::vector<std::string_view> lines = kept_lines(text);
    AchReadBack r;
    for (auto line : lines)
        if (line.size() != RECORD)
            r.record_length_ok = false;
    // An empty text passes this test with 0 lines, but is then refused for its missing file
    // control.
    r.blocking_ok = lines.size() % 10 == 0;

    std::vector<Batch> batches;
    // Indexes rather than pointers, because batches may move its elements when it grows.
    std::vector<std::size_t> listed; // a batch closed twice is listed, and counted, twice
    std::optional<std::string_view> file_control;
    for (auto line : lines) {
        const char type = line.front();
        if (type == '5') {
            batches.push_back(Batch{line, {}, {}, {}});
            continue;
        }
        if (type == '9') {
            // The first type 9 record that isn't padding is the file control; later ones are
            // ignored.
            if (!file_control && !all_nines(line))
                file_control = line;
            continue;
        }
        // Other record types, such as the file header, are not examined further, but they already
        // counted for the length and blocking tests.
        if (type != '6' && type != '7' && type != '8')
            continue;
        if (batches.empty())
            throw AchUnreadable("a record stands before the first batch header");
        Batch& b = batches.back();
        if (type == '6')
            b.entries.push_back(line);
        else if (type == '7')
            b.addenda.push_back(line);
        else {
            b.control = line;
            listed.push_back(batches.size() - 1);
        }
    }
    if (!file_control)
        throw AchUnreadable("the file has no file control record");

    r.batches = static_cast<std::int64_t>(listed.size());
    std::int64_t hash_total = 0;
    std::int64_t debit_total = 0;
    for (std::size_t index : listed) {
        const Batch& b = batches[index];
        std::int64_t hash = 0;
        std::vector<std::string_view> credits;
        std::vector<std::string_view> debits;
        for (auto e : b.entries) {
            // The hash adds the first eight digits of the routing number; the check digit at
            // position 12 is left out.
            hash += number(e, 4, 11);
            const Kind k = kind_of(e);
            if (k == Kind::credit)
                credits.push_back(e);
            else if (k == Kind::debit)
                debits.push_back(e);
        }
        std::int64_t credit = 0;
        for (auto e : credits)
            credit += number(e, 30, 39);
        std::int64_t debit = 0;
        for (auto e : debits)
            debit += number(e, 30, 39);
        const auto count = static_cast<std::int64_t>(b.entries.size() + b.addenda.size());

        // batch_test stands before && so that it runs for each batch, even after an earlier one
        // failed. An unreadable control number in a later batch can then still throw.
        r.batch_ok =
            batch_test(b, count, hash, debit, credit, credits.size(), debits.size()) && r.batch_ok;

        bool routes = true;
        for (auto e : b.entries)
            if (!aba_valid(field(e, 4, 12))) {
                routes = false;
                break;
            }
        r.routing_ok = r.routing_ok && routes;

        // Once one batch has failed the flag stays false and later batches are not tested. The
        // first batch sets the flag, which is unset until then.
        if (r.addenda_ok.value_or(true))
            r.addenda_ok = addenda_test(b, credits, debits);

        for (auto a : b.addenda) {
            std::string info(field(a, 4, 83));
            // When the field is all blanks, find_last_not_of returns npos, and npos + 1 wraps to
            // 0, so the whole string is erased. The empty text is still listed, keeping one txp
            // item per addenda.
            info.erase(info.find_last_not_of(" \t\n\r\f\v") + 1);
            r.txp.push_back(std::move(info));
        }
        r.credit += credit;
        debit_total += debit;
        r.entries += count;
        hash_total += hash;
    }
    r.debit = debit_total;

    const std::string_view f = *file_control;
    // The block count is whole blocks only: 20 lines must be stated as 2, and 25 lines also give
    // 2, with blocking_ok reporting the uneven rest. Reading stops at the first figure that
    // differs.
    r.file_ok = number(f, 2, 7) == r.batches &&
                number(f, 8, 13) == static_cast<std::int64_t>(lines.size() / 10) &&
                number(f, 14, 21) == r.entries && number(f, 22, 31) == hash_total % HASH_MOD &&
                number(f, 32, 43) == r.debit && number(f, 44, 55) == r.credit;
    return r;
}

std::vector<std::string> failed_checks(const AchReadBack& read,
                                       std::int64_t expected_credit_cents) {
    std::vector<std::string> failed;
    // The array order is the order of the names in the refusal. An unset addenda_ok, from a file
    // without closed batches, counts as passed.
    const std::pair<const char*, bool> flags[] = {
        {"record_length_ok", read.record_length_ok},
        {"blocking_ok", read.blocking_ok},
        {"batch_ok", read.batch_ok},
        {"routing_ok", read.routing_ok},
        {"addenda_ok", read.addenda_ok.value_or(true)},
        {"file_ok", read.file_ok},
    };
    for (const auto& [name, ok] : flags)
        if (!ok)
            failed.emplace_back(name);
    if (read.credit != expected_credit_cents)
        failed.emplace_back("credit total");
    return failed;
}

AchReadBack check_ach(std::string_view text, std::int64_t expected_credit_cents) {
    std::vector<std::string> failed;
    AchReadBack read;
    try {
        read = parse_ach(text);
        failed = failed_checks(read, expected_credit_cents);
    } catch (const AchUnreadable&) {
        // read still holds its defaults here, so the names are set by hand and not taken from its
        // flags.
        failed = {"readable_ok", "credit total"};
    }
    if (!failed.empty())
        nacha::refuse_self_check(failed);
    return read;
}

} // namespace tw::taxpay
