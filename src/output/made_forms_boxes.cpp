/*
 * Compares two kept text sheets of a form, the one filed and the one as it stands now, and answers
 * one sentence for each box whose words differ. box_differences picks the reader by the kind of
 * form; the reader splits each sheet into its first line (payer or employer) and a line for each
 * person, and the difference function pairs people across the sheets before comparing their boxes.
 * An empty answer means either that no difference was found or that a sheet couldn't be read, so a
 * caller can't tell the two apart from it. The lines nec_payer_line and nec_line write are the
 * ones read_nec takes apart by position, so writer and reader have to change together.
 */
#include "output/made_forms_boxes.hpp"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace tw::madeforms {

namespace {

// Empty pieces are kept, because the readers find fields by position: "a||b" gives three pieces,
// and an empty string gives one empty piece, so index 0 exists in every result.
std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        const auto end = s.find(by, at);
        out.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            return out;
        at = end + 1;
    }
}

// Blank lines are dropped, so a newline at the end of a sheet isn't taken for a person with no
// fields.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    for (auto& l : split(s, '\n'))
        if (!l.empty())
            out.push_back(std::move(l));
    return out;
}

// Numbers are compared through this, so "38-1234567" and "381234567" count as the same.
std::string digits_of(const std::string& s) {
    std::string out;
    for (const char ch : s)
        if (ch >= '0' && ch <= '9')
            out += ch;
    return out;
}

// An amount as kept ("2500.00", "-12.50") as the pages show it ("2,500.00").
std::string amount_words(const std::string& cents) {
    // An amount not kept reads "none", which differs from a kept "0.00" when the words are
    // compared.
    if (cents.empty())
        return "none";
    // The sign is taken off before the grouping and put back after: "-2500.00" gives "-2,500.00".
    return cents[0] == '-' ? "-" + text::group_thousands(cents.substr(1))
                           : text::group_thousands(cents);
}

// Text that can't be read as a number counts as 0.
double amount_of(const std::string& cents) {
    return numbers::read_decimal(cents).value_or(0.0);
}

// An EIN's nine digits as it is written: "38-1234567".
std::string ein_words(const std::string& d) {
    if (d.empty())
        return "none";
    // Anything but nine digits is shown as it stands, with no dash.
    return d.size() == 9 ? d.substr(0, 2) + "-" + d.substr(2) : d;
}

// A nine-digit number said masked to its last four: "XXX-XX-6789", an EIN "XX-XXX6789".
std::string masked(const std::string& tin_type, const std::string& tin) {
    const std::string d = digits_of(tin);
    if (d.empty())
        return "none";
    // The size is checked first because it is unsigned: with fewer than four digits the
    // subtraction would wrap round. A short number is shown whole after the mask.
    const std::string tail = d.substr(d.size() > 4 ? d.size() - 4 : 0);
    return (tin_type == "EIN" ? "XX-XXX" : "XXX-XX-") + tail;
}

std::string place_words(const std::string& address, const std::string& city,
                        const std::string& state, const std::string& zip) {
    std::string out = address;
    // With city, state and ZIP all empty this is a lone space, which strip removes, so no stray
    // comma follows the street. In full: "1 Main St, Lansing, MI 48901".
    const std::string rest = text::strip(city + (city.empty() ? "" : ", ") + state + " " + zip);
    if (!rest.empty())
        out += (out.empty() ? "" : ", ") + rest;
    return out.empty() ? "none" : out;
}

// Compares the words as shown, not the kept text, and adds nothing when they agree. An empty `who`
// leaves out the name, as for the employer's and payer's boxes; otherwise it reads "Ann Lee, box
// 16 (state wages): 4,000.00 filed, 4,500.00 now".
void said(std::vector<std::string>& out, const std::string& who, const std::string& box,
          const std::string& was, const std::string& is) {
    if (was != is)
        out.push_back((who.empty() ? "" : who + ", ") + box + ": " + was + " filed, " + is +
                      " now");
}

std::string recipient_name(const NecRecipient& r) {
    return r.business_name.empty() ? r.name : r.name + " (" + r.business_name + ")";
}

// A kept recipient's key: the TIN's type and digits, or its name when it had none.
std::string recipient_key(const NecRecipient& r) {
    const std::string d = digits_of(r.tin);
    // The type is part of the key, so the same nine digits as an SSN and as an EIN are two
    // recipients.
    return d.empty() ? "name:" + r.name : r.tin_type + ":" + d;
}

// The first of `left` that `same` accepts, taken out of it; none when none is.
template <class T, class Same> const T* take_first(std::vector<const T*>& left, Same&& same) {
    for (auto it = left.begin(); it != left.end(); ++it)
        if (same(**it)) {
            // Read before the erase, which invalidates the iterator. Only the pointer leaves the
            // list; the form it points to stays with its sheet, which has to outlive the pairs.
            const T* found = *it;
            left.erase(it);
            return found;
        }
    return nullptr;
}

// ---- W-2s ----

// One person's kept boxes, by their words in order ("box 1 (wages)" -> "4,000.00").
struct W2Kept {
    // The SSN is kept whole here for pairing people; among the boxes it stands masked.
    std::string ssn, name;
    std::vector<std::pair<std::string, std::string>> boxes;
};
struct W2sKept {
    std::vector<std::pair<std::string, std::string>> employer;
    std::vector<W2Kept> people;
};

// Indexed by box number, so entry 0 is a filler and box 9 holds its place to keep 10 and 11 in
// line.
const char* const BOX_WORDS[] = {"",
                                 "box 1 (wages, tips, other compensation)",
                                 "box 2 (federal income tax withheld)",
                                 "box 3 (social security wages)",
                                 "box 4 (social security tax withheld)",
                                 "box 5 (Medicare wages and tips)",
                                 "box 6 (Medicare tax withheld)",
                                 "box 7 (social security tips)",
                                 "box 8 (allocated tips)",
                                 "box 9",
                                 "box 10 (dependent care benefits)",
                                 "box 11 (nonqualified plans)"};

// "code=cents;" items as box words.
void amounts_into(std::vector<std::pair<std::string, std::string>>& out, const std::string& box,
                  const std::string& items) {
    // "D=1500.00;" under "box 12 code" gives "box 12 code D" with "1,500.00". The empty piece
    // after the last semicolon has no "=" and is passed over.
    for (const auto& item : split(items, ';'))
        if (const auto eq = item.find('='); eq != std::string::npos)
            out.emplace_back(box + " " + item.substr(0, eq), amount_words(item.substr(eq + 1)));
}

// Text without the prefix comes back unchanged.
std::string after(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0 ? s.substr(prefix.size()) : s;
}

std::optional<W2Kept> read_person(const std::string& line) {
    const auto f = split(line, '|');
    // Fields 0 to 16 are read by index below, so a shorter line is refused; further fields would
    // be ignored.
    if (f.size() < 17)
        return std::nullopt;
    W2Kept p;
    p.ssn = f[0];
    std::vector<std::string> names;
    // Empty name parts are left out, so the joined name has no double spaces.
    for (const int i : {1, 2, 3, 4})
        if (!f[i].empty())
            names.push_back(f[i]);
    p.name = text::join(names, " ");
    auto& b = p.boxes;
    b.emplace_back("name", p.name.empty() ? "none" : p.name);
    b.emplace_back("SSN", masked("SSN", f[0]));
    b.emplace_back("address", place_words(f[5], f[6], f[7], f[8]));
    const auto values = split(f[9], ',');
    // Starts at 1 so that the position in the list is the box number; the first value is not read.
    // Both bounds matter: a short list leaves later boxes out, and a long one stops at the last
    // box that has words.
    for (std::size_t i = 1; i < values.size() && i < std::size(BOX_WORDS); ++i)
        b.emplace_back(BOX_WORDS[i], amount_words(values[i]));
    amounts_into(b, "box 12 code", after(f[10], "12:"));
    b.emplace_back("box 12 code TT", amount_words(after(f[11], "TT:")));
    b.emplace_back("box 13 (retirement plan)",
                   after(f[12], "13:") == "1" ? "ticked" : "not ticked");
    amounts_into(b, "box 14", after(f[13], "14:"));
    const auto state = split(f[14], ':');
    // Without four parts no state boxes are added at all; if the other sheet has them, the
    // comparison says "none" for this side.
    if (state.size() >= 4) {
        b.emplace_back("box 15 (state and employer's state ID)",
                       text::strip(state[0] + " " + state[1]));
        b.emplace_back("box 16 (state wages)", amount_words(state[2]));
        b.emplace_back("box 17 (state income tax)", amount_words(state[3]));
    }
    // A lone comma is a pair with nothing on either side, so it counts as no codes.
    const std::string codes = f[15] == "," ? "" : f[15];
    b.emplace_back("box 14b (tipped occupation codes)", codes.empty() ? "none" : codes);
    for (const auto& loc : split(f[16], ';'))
        if (const auto parts = split(loc, ':'); parts.size() >= 3) {
            // The city goes into the box's words, so the boxes of two cities are compared apart
            // instead of under one name.
            const std::string where = parts[0].empty() ? "no city" : parts[0];
            b.emplace_back("box 18 (local wages, " + where + ")", amount_words(parts[1]));
            b.emplace_back("box 19 (local income tax, " + where + ")", amount_words(parts[2]));
        }
    return p;
}

std::optional<W2sKept> read_w2s(const std::string& sheet) {
    const auto lines = lines_of(sheet);
    if (lines.empty())
        return std::nullopt;
    const auto e = split(lines[0], '|');
    if (e.size() < 8)
        return std::nullopt;
    W2sKept out;
    const std::string ein = digits_of(e[0]);
    out.employer.emplace_back("box b (employer's EIN)", ein.size() == 9
                                                            ? ein.substr(0, 2) + "-" + ein.substr(2)
                                                            : (ein.empty() ? "none" : ein));
    // The second name is added in parentheses only when it is there and differs from the first:
    // "Best LLC" twice is said once.
    out.employer.emplace_back(
        "box c (employer's name and address)",
        place_words(text::strip(e[1] + (e[2].empty() || e[2] == e[1] ? "" : " (" + e[2] + ")")) +
                        (e[3].empty() ? "" : ", " + e[3]),
                    e[4], e[5], e[6]));
    out.employer.emplace_back("box 15 (employer's state ID)", e[7].empty() ? "none" : e[7]);
    // The ninth field is optional: a first line of eight fields is still read, without this entry.
    if (e.size() > 8)
        out.employer.emplace_back("kind of employer", after(e[8], "kind:"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto p = read_person(lines[i]);
        // One unreadable person refuses the whole sheet. Skipping the line would make that person
        // look like a W-2 gone or newly added.
        if (!p)
            return std::nullopt;
        out.people.push_back(std::move(*p));
    }
    return out;
}

std::vector<std::string> w2_differences(const W2sKept& filed, const W2sKept& now) {
    std::vector<std::string> out;
    std::map<std::string, std::string> now_employer(now.employer.begin(), now.employer.end());
    for (const auto& [box, v] : filed.employer) {
        const auto it = now_employer.find(box);
        said(out, "", box, v, it == now_employer.end() ? std::string("none") : it->second);
    }
    // Each W-2 filed is met by today's of the same SSN, else (none typed then, or put right
    // since) of the same name, in their order: two people alike are each met once, never one
    // of them taken for gone.
    std::vector<const W2Kept*> left;
    for (const auto& p : now.people)
        left.push_back(&p);
    const auto take = [&](auto&& same) { return take_first(left, same); };
    std::vector<std::pair<const W2Kept*, const W2Kept*>> pairs;
    pairs.reserve(filed.people.size());
    for (const auto& p : filed.people) {
        const std::string ssn = digits_of(p.ssn);
        // A person filed without an SSN waits for the name pass; an empty one would match anybody
        // who has none today.
        pairs.emplace_back(&p, ssn.empty() ? nullptr : take([&](const W2Kept& n) {
            return digits_of(n.ssn) == ssn;
        }));
    }
    // Names are tried only after every SSN has had its turn. With two people named Ann Lee, the
    // first filed without an SSN and the second with one, matching the first by name at once could
    // take the W-2 that belongs to the second.
    for (auto& [p, n] : pairs)
        if (!n)
            n = take([&](const W2Kept& o) { return o.name == p->name; });
    for (const auto& [p, n] : pairs) {
        if (!n) {
            out.push_back(p->name + ": a W-2 filed, none now");
            continue;
        }
        std::map<std::string, std::string> is(n->boxes.begin(), n->boxes.end());
        for (const auto& [box, v] : p->boxes) {
            const auto b = is.find(box);
            said(out, p->name, box, v, b == is.end() ? std::string("none") : b->second);
        }
        // The loop above sees only boxes that were filed. This one adds those that only today's
        // W-2 has, such as a new box 12 code: "none filed, 600.00 now".
        std::map<std::string, std::string> was(p->boxes.begin(), p->boxes.end());
        for (const auto& [box, v] : n->boxes)
            if (!was.contains(box))
                said(out, p->name, box, "none", v);
    }
    // Whoever neither pass took has no filed W-2 to be compared with.
    for (const W2Kept* n : left)
        out.push_back(n->name + ": none filed, a W-2 now");
    return out;
}

} // namespace

std::string nec_payer_line(const std::string& payer_tin, const std::string& state_no) {
    return payer_tin + "|" + state_no;
}

// Nine fields, the TIN's type and number sharing one: "Best LLC||EIN:381234567|1 Main
// St|Lansing|MI|48901|2500.00|0.00".
std::string nec_line(const NecRecipient& r) {
    return r.name + "|" + r.business_name + "|" + r.tin_type + ":" + r.tin + "|" + r.address + "|" +
           r.city + "|" + r.state + "|" + r.zip + "|" + r.nec + "|" + r.fw;
}

// The values fill NecRecipient by position, so their order has to follow its fields. Amounts
// become text here, the form in which the sheet keeps them.
NecRecipient nec_recipient(const contractors::Contractor& c, const contractors::YearEntry& item) {
    return {c.name,
            c.business_name,
            c.tin_type,
            c.tin,
            c.address,
            c.city,
            c.state,
            c.zip,
            money::format_cents(item.nec),
            money::format_cents(item.fw)};
}

std::optional<NecForms> read_nec(const std::string& sheet) {
    const auto lines = lines_of(sheet);
    if (lines.empty())
        return std::nullopt;
    const auto payer = split(lines[0], '|');
    if (payer.size() != 2)
        return std::nullopt;
    // A payer line alone is a readable sheet with no recipients, unlike an empty sheet, which
    // gives none.
    NecForms out{payer[0], payer[1], {}};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto f = split(lines[i], '|');
        if (f.size() != 9)
            return std::nullopt;
        // Split at the first colon; with no colon the whole field is taken as the type and the TIN
        // is empty.
        const auto colon = f[2].find(':');
        NecRecipient r{f[0],
                       f[1],
                       colon == std::string::npos ? f[2] : f[2].substr(0, colon),
                       colon == std::string::npos ? "" : f[2].substr(colon + 1),
                       f[3],
                       f[4],
                       f[5],
                       f[6],
                       f[7],
                       f[8]};
        out.recipients.push_back(std::move(r));
    }
    return out;
}

bool same_recipient(const NecRecipient& r, const contractors::Contractor& c) {
    const std::string kept = digits_of(r.tin), now = digits_of(c.tin);
    // When both have a TIN it decides alone, and an equal name doesn't override a different
    // number. The name counts only when either side lacks one.
    if (!kept.empty() && !now.empty())
        return kept == now && r.tin_type == c.tin_type;
    return r.name == c.name;
}

NecDrawn drawn(const NecRecipient& r) {
    NecDrawn d;
    d.record.name = r.name;
    d.record.business_name = r.business_name;
    d.record.tin_type = r.tin_type;
    d.record.tin = digits_of(r.tin);
    d.record.tin_last4 = d.record.tin.substr(d.record.tin.size() > 4 ? d.record.tin.size() - 4 : 0);
    d.record.address = r.address;
    d.record.city = r.city;
    d.record.state = r.state;
    d.record.zip = r.zip;
    // The view is made from the record, so every field of the record, the last four digits
    // included, has to be set before this.
    d.entry.c = contractors::view(d.record);
    d.entry.nec = amount_of(r.nec);
    d.entry.fw = amount_of(r.fw);
    // The kept line holds no separate total paid, so box 1's amount stands in for it.
    d.entry.paid = d.entry.nec;
    d.entry.needs = true;
    return d;
}

std::vector<std::string> nec_differences(const NecForms& filed, const NecForms& now) {
    std::vector<std::string> out;
    said(out, "", "the payer's TIN", ein_words(filed.payer_tin), ein_words(now.payer_tin));
    said(out, "", "box 6 (payer's state no.)", filed.state_no.empty() ? "none" : filed.state_no,
         now.state_no.empty() ? "none" : now.state_no);
    // Each form filed with today's of the same recipient: by TIN, else (a TIN typed since, or
    // put right) by name.
    std::vector<const NecRecipient*> left;
    for (const auto& r : now.recipients)
        left.push_back(&r);
    const auto take = [&](auto&& same) { return take_first(left, same); };
    std::vector<std::pair<const NecRecipient*, const NecRecipient*>> pairs;
    for (const auto& r : filed.recipients)
        pairs.emplace_back(
            &r, take([&](const NecRecipient& n) { return recipient_key(n) == recipient_key(r); }));
    // As with the W-2s, names come after all keys, so a form is not taken by name while another
    // filed form matches it by TIN.
    for (auto& [r, n] : pairs)
        if (!n)
            n = take([&](const NecRecipient& o) { return o.name == r->name; });
    for (const auto& [r, n] : pairs) {
        const std::string who = recipient_name(*r);
        if (!n) {
            out.push_back(who + ": a form filed (box 1 " + amount_words(r->nec) +
                          "), none due now");
            continue;
        }
        // The sentence opens with the name as filed, so a renamed recipient is still found under
        // the name on the filed form.
        said(out, who, "name", who, recipient_name(*n));
        said(out, who, "TIN", masked(r->tin_type, r->tin), masked(n->tin_type, n->tin));
        said(out, who, "address", place_words(r->address, r->city, r->state, r->zip),
             place_words(n->address, n->city, n->state, n->zip));
        said(out, who, "box 1 (nonemployee compensation)", amount_words(r->nec),
             amount_words(n->nec));
        said(out, who, "box 4 (federal income tax withheld)", amount_words(r->fw),
             amount_words(n->fw));
    }
    for (const NecRecipient* n : left)
        out.push_back(recipient_name(*n) + ": none filed, a form due now (box 1 " +
                      amount_words(n->nec) + ")");
    return out;
}

// The W-2 kinds listed here share one sheet layout, the one read_w2s reads; a kind added here
// without its own branch in box_differences is read as W-2s.
bool read_by_box(const std::string& form) {
    return form == "1099" || form == "w2" || form == "miw2" || form == "city5321" ||
           form == "city_annual";
}

std::vector<std::string> box_differences(const std::string& form, const std::string& filed,
                                         const std::string& now) {
    if (form == "1099") {
        const auto a = read_nec(filed), b = read_nec(now);
        // Both sheets have to be readable; with only one there is nothing to compare, and the
        // answer is empty.
        return a && b ? nec_differences(*a, *b) : std::vector<std::string>{};
    }
    if (read_by_box(form)) {
        if (filed == now) // the very boxes filed: nothing to read
            return {};
        const auto a = read_w2s(filed), b = read_w2s(now);
        return a && b ? w2_differences(*a, *b) : std::vector<std::string>{};
    }
    return {};
}

} // namespace tw::madeforms
