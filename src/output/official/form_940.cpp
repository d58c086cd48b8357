#include "output/official/form_940.hpp"

#include <fmt/format.h>

#include "core/money.hpp"
#include "output/official/fill.hpp"
#include "output/official/form_record.hpp"

namespace tw::official_forms {

namespace {

// The range is checked while the number is still a long long, so narrowing it to int can't change
// it.
int four_digit_year(const json& f) {
    const long long year = record::whole_number(f, "year");
    if (year < 1000 || year > 9999)
        throw std::invalid_argument("The worksheet's year is not a four-digit year");
    return static_cast<int>(year);
}

} // namespace

PageMap form_940_pages(const db::Row& company, const json& f) {
    const auto [ein1, ein2] = ein_parts(record::column(company, "ein"));
    const auto [name, trade] = db::form_names(company);
    const Address a = addr(company);

    // Line 1a is Michigan whatever the mailing address says: the program pays Michigan
    // unemployment tax only.
    FieldMap p1 = {{"f1_1[0]", ein1},    {"f1_2[0]", ein2},     {"f1_3[0]", name},
                   {"f1_4[0]", trade},   {"f1_5[0]", a.street}, {"f1_6[0]", a.city},
                   {"f1_7[0]", a.state}, {"f1_8[0]", a.zip},    {"f1_12[0]", "M"},
                   {"f1_13[0]", "I"}};
    // The last argument decides how a zero looks: with true the boxes show 0 and 00, without it
    // they stay empty.
    put(p1, "f1_14[0]", "f1_15[0]", record::amount(f, "l3"), true);
    const double l4 = record::amount(f, "l4");
    if (l4 != 0) {
        put(p1, "f1_16[0]", "f1_17[0]", l4);
        const double fam = record::amount_or_zero(f, "fam_futa");
        const bool exempt = record::flag(f, "exempt_org");
        // With l4 at 500 and fam_futa at 200 both boxes are ticked; at 500 and 500, or for an
        // exempt organization, only c1_12 is.
        if (exempt || fam != 0)
            p1["c1_12[0]"] = "/1";
        // The margin is under half a cent, so floating-point residue in the difference doesn't
        // tick the box.
        if (!exempt && l4 - fam > 0.004)
            p1["c1_8[0]"] = "/1";
    }
    put(p1, "f1_18[0]", "f1_19[0]", record::amount(f, "l5"));
    put(p1, "f1_20[0]", "f1_21[0]", record::amount(f, "l6"), true);
    put(p1, "f1_22[0]", "f1_23[0]", record::amount(f, "l7"), true);
    put(p1, "f1_24[0]", "f1_25[0]", record::amount(f, "l8"), true);
    const double l11 = record::amount(f, "l11");
    if (l11 != 0) {
        p1["c1_7[0]"] = "/1";
        put(p1, "f1_30[0]", "f1_31[0]", l11);
    }
    const double l12 = record::amount(f, "l12");
    const double l13 = record::amount(f, "l13");
    put(p1, "f1_32[0]", "f1_33[0]", l12, true);
    put(p1, "f1_34[0]", "f1_35[0]", l13, true);
    // Zero goes in the first pair of boxes; an overpayment goes in the second without its sign, so
    // 400 less 450 writes 50.00 there.
    const double balance = money::r2(l12 - l13);
    if (balance >= 0)
        put(p1, "f1_36[0]", "f1_37[0]", balance, true);
    else
        put(p1, "f1_48[0]", "f1_49[0]", -balance, true);

    FieldMap p2 = {{"f1_1[0]", ein1},
                   {"f1_2[0]", ein2},
                   {"f1_3[0]", name},
                   {"f2_16[0]", record::column(company, "phone")}};
    // Strictly above: at exactly 500.00 these boxes stay empty and the record's quarters aren't
    // read.
    if (l12 > 500) {
        const auto q = record::amounts(f, "quarters", 4);
        for (int i = 0; i < 4; ++i)
            put(p2, fmt::format("f2_{}[0]", 2 * i + 1), fmt::format("f2_{}[0]", 2 * i + 2),
                money::r2(q[static_cast<std::size_t>(i)]));
        put(p2, "f2_9[0]", "f2_10[0]", q[0] + q[1] + q[2] + q[3], true);
    }

    PageMap pages = {{0, p1}, {1, p2}};
    // Only pages present in the map are kept, so a zero or negative balance leaves the voucher out
    // of the output.
    if (balance > 0) {
        FieldMap voucher = {{"f1_1[0]", ein1},
                            {"f1_2[0]", ein2},
                            {"f1_3[0]", name},
                            {"f3_4[0]", a.street},
                            {"f3_5[0]", fmt::format("{}, {} {}", a.city, a.state, a.zip)}};
        put(voucher, "f3_1[0]", "f3_2[0]", balance, true);
        pages[2] = voucher;
    }
    return pages;
}

std::string form_940(const db::Row& company, const json& f,
                     const std::optional<std::string>& data_dir) {
    // The blank first: a year without one is refused as such, whatever the record holds.
    const std::string bytes = blank("940", four_digit_year(f), data_dir);
    return fill_blank(bytes, form_940_pages(company, f));
}

} // namespace tw::official_forms
