/*
 * Keeps two tables for each record: a Layout of named fields, by which values are written and
 * looked up, and a Spec of the ranges that must be blank or digits. The layouts carry no year:
 * spec() picks the table for a tax year, while first_year and last_year tell which named fields
 * that year uses. The lists of money fields and totals are worked out from these tables, so an
 * edit to a position or name reaches them too. field_of and num_of turn the tables' positions,
 * counted from 1, into text and numbers. The tables are vectors filled during static
 * initialization, so other static initializers must not rely on them.
 */
#include "output/w2/efw2/layouts.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace tw::w2forms {
namespace {

using K = FieldKind;
constexpr K M = K::money, N = K::count, B = K::blank;

// Tax year 2026 (Publication 42-007). The positions SSA's TY2026 text could not be checked
// against when this was written are marked UNCONFIRMED: this table is the one place to change
// them once the publication is read; the writer, the check and the golden files follow it.

const Layout RA = {
    {"id", 1, 2},
    {"ein", 3, 11},
    {"user_id", 12, 19},
    {"vendor", 20, 23},
    {"resub", 29, 29},
    {"wfid", 30, 35},
    {"software", 36, 37},
    {"company", 38, 94},
    {"loc_addr", 95, 116},
    {"deliv_addr", 117, 138},
    {"city", 139, 160},
    {"state", 161, 162},
    {"zip", 163, 167},
    {"zip4", 168, 171},
    {"sub_name", 217, 273},
    {"sub_loc", 274, 295},
    {"sub_deliv", 296, 317},
    {"sub_city", 318, 339},
    {"sub_state", 340, 341},
    {"sub_zip", 342, 346},
    {"sub_zip4", 347, 350},
    {"contact", 396, 422},
    {"phone", 423, 437},
    {"ext", 438, 442},
    {"email", 446, 485},
    {"fax", 489, 498},
    {"preparer", 500, 500},
};

// The employer_pin entry stays in the layout for every year. For a year before 2026, first_year
// excludes it and the Spec holds its ten positions to blanks.
const Layout RE = {
    {"id", 1, 2},
    {"year", 3, 6},
    {"agent", 7, 7},
    {"ein", 8, 16},
    {"agent_ein", 17, 25},
    {"terminating", 26, 26},
    {"estab", 27, 30},
    {"other_ein", 31, 39},
    {"name", 40, 96},
    {"loc_addr", 97, 118},
    {"deliv_addr", 119, 140},
    {"city", 141, 162},
    {"state", 163, 164},
    {"zip", 165, 169},
    {"zip4", 170, 173},
    {"kind", 174, 174},
    {"employment", 219, 219},
    {"jurisdiction", 220, 220},
    {"sick", 221, 221},
    {"contact", 222, 248},
    {"phone", 249, 263},
    {"ext", 264, 268},
    {"fax", 269, 278},
    {"email", 279, 318},
    {"employer_pin", 319, 328}, // UNCONFIRMED: new for TY2026
};

// An amount that RT totals must have the same name here as in RT, because the sums are paired by
// name and not by position.
const Layout RW = {
    {"id", 1, 2},
    {"ssn", 3, 11},
    {"first", 12, 26},
    {"middle", 27, 41},
    {"last", 42, 61},
    {"suffix", 62, 65},
    {"loc_addr", 66, 87},
    {"deliv_addr", 88, 109},
    {"city", 110, 131},
    {"state", 132, 133},
    {"zip", 134, 138},
    {"zip4", 139, 142},
    {"wages", 188, 198},
    {"fit", 199, 209},
    {"ss_wages", 210, 220},
    {"ss_tax", 221, 231},
    {"med_wages", 232, 242},
    {"med_tax", 243, 253},
    {"ss_tips", 254, 264},
    {"dep_care", 276, 286},
    {"code_d", 287, 297},
    {"code_e", 298, 308},
    {"code_f", 309, 319},
    {"code_g", 320, 330},
    {"code_h", 331, 341},
    {"nq457", 353, 363},
    {"code_w", 364, 374},
    {"nq_other", 375, 385},
    {"code_q", 386, 396},
    {"gtl", 408, 418},
    {"nso", 419, 429},
    {"code_y", 430, 440},
    {"code_aa", 441, 451},
    {"code_bb", 452, 462},
    {"code_dd", 463, 473},
    {"qsehra", 474, 484},
    {"statutory", 486, 486},
    {"retirement", 488, 488},
    {"sick", 489, 489},
    {"ttoc1", 490, 492}, // UNCONFIRMED: new for TY2026
    {"ttoc2", 493, 495}, // UNCONFIRMED: new for TY2026
};

// Codes A and B share uncoll_ab through 2025 and have code_a and code_b from 2026. Both forms are
// listed, and used_in decides which one applies.
const Layout RO = {
    {"id", 1, 2},
    {"alloc_tips", 12, 22},
    {"uncoll_ab", 23, 33},
    {"code_r", 34, 44},
    {"code_s", 45, 55},
    {"code_t", 56, 66},
    {"code_a", 155, 165},    // UNCONFIRMED: TY2026 split of codes A and B
    {"code_b", 166, 176},    // UNCONFIRMED
    {"cash_tips", 232, 242}, // UNCONFIRMED: code TP
    {"code_tt", 243, 253},   // UNCONFIRMED: code TT
};

// Code DD's total is named, so that a filled RW code DD is summed into it and checked.
const Layout RT = {
    {"id", 1, 2},          {"count", 3, 9},        {"wages", 10, 24},     {"fit", 25, 39},
    {"ss_wages", 40, 54},  {"ss_tax", 55, 69},     {"med_wages", 70, 84}, {"med_tax", 85, 99},
    {"ss_tips", 100, 114}, {"dep_care", 130, 144}, {"code_d", 145, 159},  {"code_e", 160, 174},
    {"code_w", 250, 264},  {"code_dd", 295, 309},  {"code_aa", 370, 384}, {"code_bb", 385, 399},
};

// These names must match RO's, since each total is compared with the sum of the RO field of the
// same name.
const Layout RU = {
    {"id", 1, 2},          {"count", 3, 9},         {"alloc_tips", 10, 24},
    {"uncoll_ab", 25, 39}, {"code_s", 55, 69},      {"code_a", 205, 219},
    {"code_b", 220, 234},  {"cash_tips", 310, 324}, {"code_tt", 325, 339},
};

// The count has nine positions here but seven in RT and RU (3-9), so the ranges can't be swapped.
const Layout RF = {{"id", 1, 2}, {"count", 8, 16}};

// RA has no money or count fields, so only blanks are listed. A position missing from a Spec is
// not tested by the check's pass over blanks and digits; text fields such as the EIN get their own
// tests there.
const Spec SPEC_RA = {{24, 28, B, ""},   {172, 176, B, ""}, {351, 355, B, ""}, {443, 445, B, ""},
                      {486, 488, B, ""}, {499, 499, B, ""}, // UNCONFIRMED: 499 in TY2026
                      {501, 512, B, ""}};

// The two RE tables differ only in where the last blank run starts: 329 leaves room for the
// employer PIN in 319-328, and 319 closes it.
const Spec SPEC_RE_2026 = {{175, 178, B, ""}, {329, 512, B, ""}};
const Spec SPEC_RE_2025 = {{175, 178, B, ""}, {319, 512, B, ""}};

// One table serves every year. The indicators at 486, 488 and 489 and the occupation codes at
// 490-495 are left out on purpose, being neither blank nor amounts; validate tests them itself,
// with the year in mind for the codes.
const Spec SPEC_RW = {
    {143, 147, B, ""},
    {188, 198, M, "wages, tips, other comp."},
    {199, 209, M, "federal income tax"},
    {210, 220, M, "social security wages"},
    {221, 231, M, "social security tax"},
    {232, 242, M, "Medicare wages"},
    {243, 253, M, "Medicare tax"},
    {254, 264, M, "social security tips"},
    {265, 275, B, ""},
    {276, 286, M, "dependent care"},
    {287, 297, M, "code D"},
    {298, 308, M, "code E"},
    {309, 319, M, "code F"},
    {320, 330, M, "code G"},
    {331, 341, M, "code H"},
    {342, 352, B, ""},
    {353, 363, M, "nonqualified 457"},
    {364, 374, M, "code W"},
    {375, 385, M, "nonqualified non-457"},
    {386, 396, M, "code Q"},
    {397, 407, B, ""},
    {408, 418, M, "code C"},
    {419, 429, M, "code V"},
    {430, 440, M, "code Y"},
    {441, 451, M, "code AA"},
    {452, 462, M, "code BB"},
    {463, 473, M, "code DD"},
    {474, 484, M, "code FF"},
    {485, 485, B, ""},
    {487, 487, B, ""},
    {496, 512, B, ""},
};

// RO and RU up to the code II fields, the same in every year.
#define TW_RO_HEAD                                                                                 \
    {3, 11, B, ""}, {12, 22, M, "allocated tips"}, {23, 33, M, "code A+B"}, {34, 44, M, "code R"}, \
        {45, 55, M, "code S"}, {56, 66, M, "code T"}, {67, 77, M, "code M"},                       \
        {78, 88, M, "code N"}, {89, 99, M, "code Z"}, {100, 110, B, ""}, {111, 121, M, "code EE"}, \
        {122, 132, M, "code GG"}, {133, 143, M, "code HH"}, {                                      \
        144, 154, M, "code II"                                                                     \
    }
// Expands to list elements without a closing comma, so the table using it writes the comma. It
// must start at 275, right after the part that changes with the year.
#define TW_RO_TAIL                                                                                 \
    {275, 285, M, "PR wages"}, {286, 296, M, "PR commissions"}, {297, 307, M, "PR allowances"},    \
        {308, 318, M, "PR tips"}, {319, 329, M, "PR total"}, {330, 340, M, "PR tax withheld"},     \
        {341, 351, M, "retirement fund"}, {352, 362, B, ""}, {363, 373, M, "VI/GU/AS/MP wages"},   \
        {374, 384, M, "VI/GU/AS/MP tax"}, {                                                        \
        385, 512, B, ""                                                                            \
    }

// The nine amounts of 11 positions fill 155-253 and the blank run 254-274 completes the stretch.
// The 2025 table covers the same 155-274 with one blank, which is why head and tail can be shared.
const Spec SPEC_RO_2026 = {
    TW_RO_HEAD,
    // UNCONFIRMED: TY2026 positions 155-253 (codes A, B, J, K, L, P, TA, TP, TT)
    {155, 165, M, "code A"},
    {166, 176, M, "code B"},
    {177, 187, M, "code J"},
    {188, 198, M, "code K"},
    {199, 209, M, "code L"},
    {210, 220, M, "code P"},
    {221, 231, M, "code TA"},
    {232, 242, M, "code TP"},
    {243, 253, M, "code TT"},
    {254, 274, B, ""},
    TW_RO_TAIL,
};
// With 155-274 blank, even zeros there are a problem for a year before 2026: the check wants
// spaces in a blank field.
const Spec SPEC_RO_2025 = {TW_RO_HEAD, {155, 274, B, ""}, TW_RO_TAIL};

// RU gives 15 positions to a total where RO gives 11 to the amount, and begins with the RO count,
// so the first total starts at 10 where the first RO amount starts at 12.
#define TW_RU_HEAD                                                                                 \
    {3, 9, N, "RO count"}, {10, 24, M, "total allocated tips"}, {25, 39, M, "total code A+B"},     \
        {40, 54, M, "total code R"}, {55, 69, M, "total code S"}, {70, 84, M, "total code T"},     \
        {85, 99, M, "total code M"}, {100, 114, M, "total code N"}, {115, 129, M, "total code Z"}, \
        {130, 144, B, ""}, {145, 159, M, "total code EE"}, {160, 174, M, "total code GG"},         \
        {175, 189, M, "total code HH"}, {                                                          \
        190, 204, M, "total code II"                                                               \
    }
// RO's blank 352-362 has no counterpart here: the retirement fund total ends at 459 and the next
// total starts at 460. Positions in this part can't be derived from RO by a fixed step.
#define TW_RU_TAIL                                                                                 \
    {355, 369, M, "total PR wages"}, {370, 384, M, "total PR commissions"},                        \
        {385, 399, M, "total PR allowances"}, {400, 414, M, "total PR tips"},                      \
        {415, 429, M, "total PR total"}, {430, 444, M, "total PR tax withheld"},                   \
        {445, 459, M, "total retirement fund"}, {460, 474, M, "total VI/GU/AS/MP wages"},          \
        {475, 489, M, "total VI/GU/AS/MP tax"}, {                                                  \
        490, 512, B, ""                                                                            \
    }

// Up to code TT, an RO amount starting at position a has its total at (a - 12) / 11 * 15 + 10.
// Code TP at RO 232 is slot 20, so its total starts at 20 * 15 + 10 = 310.
const Spec SPEC_RU_2026 = {
    TW_RU_HEAD,
    // UNCONFIRMED: TY2026 positions 205-339, as RO 155-253
    {205, 219, M, "total code A"},
    {220, 234, M, "total code B"},
    {235, 249, M, "total code J"},
    {250, 264, M, "total code K"},
    {265, 279, M, "total code L"},
    {280, 294, M, "total code P"},
    {295, 309, M, "total code TA"},
    {310, 324, M, "total code TP"},
    {325, 339, M, "total code TT"},
    {340, 354, B, ""},
    TW_RU_TAIL,
};
const Spec SPEC_RU_2025 = {TW_RU_HEAD, {205, 354, B, ""}, TW_RU_TAIL};

#undef TW_RO_HEAD
#undef TW_RO_TAIL
#undef TW_RU_HEAD
#undef TW_RU_TAIL

// The order is not RW's throughout: code DD's total (295-309) comes before code C's (310-324),
// while RW has code C at 408 and code DD at 463. Pairing the two records by order would therefore
// mix up amounts.
const Spec SPEC_RT = {
    {3, 9, N, "RW count"},
    {10, 24, M, "total wages, tips, other comp."},
    {25, 39, M, "total federal income tax"},
    {40, 54, M, "total social security wages"},
    {55, 69, M, "total social security tax"},
    {70, 84, M, "total Medicare wages"},
    {85, 99, M, "total Medicare tax"},
    {100, 114, M, "total social security tips"},
    {115, 129, B, ""},
    {130, 144, M, "total dependent care"},
    {145, 159, M, "total code D"},
    {160, 174, M, "total code E"},
    {175, 189, M, "total code F"},
    {190, 204, M, "total code G"},
    {205, 219, M, "total code H"},
    {220, 234, B, ""},
    {235, 249, M, "total nonqualified 457"},
    {250, 264, M, "total code W"},
    {265, 279, M, "total nonqualified non-457"},
    {280, 294, M, "total code Q"},
    {295, 309, M, "total code DD"},
    {310, 324, M, "total code C"},
    {325, 339, M, "total third-party sick pay tax"},
    {340, 354, M, "total code V"},
    {355, 369, M, "total code Y"},
    {370, 384, M, "total code AA"},
    {385, 399, M, "total code BB"},
    {400, 414, M, "total code FF"},
    {415, 512, B, ""},
};

const Spec SPEC_RF = {{3, 7, B, ""}, {8, 16, N, "RW count"}, {17, 512, B, ""}};

// Empty tables with static lifetime, so that layout() and spec() can return a reference for an
// unknown identifier and loops over it simply do nothing.
const Layout NONE_LAYOUT;
const Spec NONE_SPEC;

// A named field counts as money only when a money entry of the Spec has exactly its first and last
// positions. RW "gtl" at 408-418 meets the entry labelled "code C" and is listed; "ssn" meets
// none. Moving a field in one table and not the other silently drops it from the list.
std::vector<std::string_view> money_of(const Layout& l, const Spec& s) {
    std::vector<std::string_view> out;
    for (const LayoutField& f : l)
        for (const SpecField& e : s)
            if (e.kind == M && e.first == f.first && e.last == f.last)
                out.push_back(f.name);
    return out;
}

// Every named field but the identifier and the record count is taken to be a total, so a field of
// another kind added to RT or RU would be summed as well.
std::vector<std::string_view> totals_of(const Layout& l) {
    std::vector<std::string_view> out;
    for (const LayoutField& f : l)
        if (f.name != "id" && f.name != "count")
            out.push_back(f.name);
    return out;
}

} // namespace

// The reference is to a table that lasts as long as the program, so callers may keep pointers to
// its fields.
const Layout& layout(std::string_view id) {
    if (id == "RA")
        return RA;
    if (id == "RE")
        return RE;
    if (id == "RW")
        return RW;
    if (id == "RO")
        return RO;
    if (id == "RT")
        return RT;
    if (id == "RU")
        return RU;
    if (id == "RF")
        return RF;
    return NONE_LAYOUT;
}

// No year is refused here: one below 2026 gets the 2025 tables, and 2026 or later gets the 2026
// ones.
const Spec& spec(std::string_view id, int year) {
    const bool old = year < 2026;
    if (id == "RA")
        return SPEC_RA;
    if (id == "RE")
        return old ? SPEC_RE_2025 : SPEC_RE_2026;
    if (id == "RW")
        return SPEC_RW;
    if (id == "RO")
        return old ? SPEC_RO_2025 : SPEC_RO_2026;
    if (id == "RT")
        return SPEC_RT;
    if (id == "RU")
        return old ? SPEC_RU_2025 : SPEC_RU_2026;
    if (id == "RF")
        return SPEC_RF;
    return NONE_SPEC;
}

const std::vector<std::string_view>& money_fields(std::string_view id) {
    // Built once, on the first call, from the latest year's specs. The RO list therefore holds
    // both uncoll_ab and code_a whatever the file's year, and a caller that cares must ask
    // used_in.
    static const std::map<std::string_view, std::vector<std::string_view>> lists = [] {
        std::map<std::string_view, std::vector<std::string_view>> m;
        for (std::string_view r : RECORD_IDS)
            m[r] = money_of(layout(r), spec(r, LATEST_LAYOUT_YEAR));
        return m;
    }();
    static const std::vector<std::string_view> none;
    const auto it = lists.find(id);
    return it == lists.end() ? none : it->second;
}

const std::vector<std::string_view>& rt_from_rw() {
    static const std::vector<std::string_view> names = totals_of(RT);
    return names;
}

// The list is not cut to a year. In a 2025 file code_a is blank in both RO and RU, so the check
// reads 0 on each side and the comparison still holds.
const std::vector<std::string_view>& ru_from_ro() {
    static const std::vector<std::string_view> names = totals_of(RU);
    return names;
}

// A field that starts in a later year must be added here as well as to its layout and spec. A name
// not listed, even an unknown one, counts as used from the start.
int first_year(std::string_view name) {
    for (std::string_view n :
         {"code_a", "code_b", "cash_tips", "code_tt", "ttoc1", "ttoc2", "employer_pin"})
        if (name == n)
            return 2026;
    return 0;
}

// From 2026 the A+B positions are still money in the specs, so they must hold zeros and not
// spaces.
int last_year(std::string_view name) {
    return name == "uncoll_ab" ? 2025 : 9999;
}

// Returns a view into the record, valid only while the record's text is. For positions 3 to 6 it
// takes four characters from offset 2; a record of five characters yields just three.
std::string_view field_of(std::string_view rec, int a, int b) {
    if (a < 1 || b < a || static_cast<std::size_t>(a) > rec.size())
        return {};
    const std::size_t from = static_cast<std::size_t>(a - 1);
    return rec.substr(
        from, std::min<std::size_t>(static_cast<std::size_t>(b - a + 1), rec.size() - from));
}

std::optional<long long> num_of(std::string_view rec, int a, int b) {
    const std::string_view f = field_of(rec, a, b);
    // Eighteen digits always fit a long long, so the multiplication below can't overflow. The
    // widest amounts in the tables have 15.
    if (f.empty() || f.size() > 18)
        return std::nullopt;
    long long v = 0;
    for (const char c : f) {
        // A space or sign makes the whole field unreadable: "00000012345" gives 12345, but the
        // same number padded with spaces gives no value.
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace tw::w2forms
