/*
 * Turns a company row and contractors' year entries into one filled Form 1099-NEC PDF. The
 * overload taking a connection reads each contractor afresh and hands the pairs to the other
 * overload, which builds a page map per recipient, fills the blank once for each, then merges the
 * sets. Values pass through `form_values` and then `check_printable` before they reach a page, so
 * an unprintable character ends the run with a message instead of a partial PDF. Which contractors
 * get a form is the caller's choice: an entry's `needs` and `problems` aren't looked at here.
 */
#include "output/contractors/nec_form.hpp"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

#include "core/money.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "output/pdf/marks.hpp"

namespace tw::contractors {

namespace {

// The blank's pages, counted from 0: Copy 1, Copy B, the back of Copy B, Copy 2.
constexpr int PAGE_COPY_1 = 2;
constexpr int PAGE_COPY_B = 3;
constexpr int PAGE_BACK_OF_B = 4;
constexpr int PAGE_COPY_2 = 5;

// An unknown copy name throws instead of falling back to a page, since the copy also decides
// whether the full TIN is printed.
int page_of(std::string_view copy) {
    if (copy == COPY_STATE)
        return PAGE_COPY_1;
    if (copy == COPY_RECIPIENT)
        return PAGE_COPY_B;
    if (copy == COPY_RECIPIENT_2)
        return PAGE_COPY_2;
    throw std::invalid_argument("Form 1099-NEC has no copy " + std::string(copy));
}

// A column the row lacks and a null one both read as empty, so callers test for emptiness alone.
std::string column(const db::Row& row, const char* name) {
    return row.has(name) && !row.is_null(name) ? row.text(name) : std::string();
}

// A state as the form's two-letter box takes it.
std::string state_box(const std::string& typed) {
    return text::truncate(text::upper(typed), 2);
}

// What each field holds, for a sentence about a value the form can't print: whose it is (the
// company's or the contractor's) and the words for it.
struct FieldWords {
    const char* field;
    bool contractor;
    const char* words;
};
// The field names must match the keys `form_values` writes. Fields left out, such as the year, the
// TINs and the amounts, get the general message of `check_printable`.
constexpr std::array<FieldWords, 11> FIELD_WORDS = {{
    {"f2_2[0]", false, "name"},
    {"f2_3[0]", false, "street address"},
    {"f2_5[0]", false, "city"},
    {"f2_6[0]", false, "phone number"},
    {"f2_7[0]", false, "state"},
    {"f2_9[0]", false, "ZIP code"},
    {"f2_12[0]", true, "name or business name"},
    {"f2_13[0]", true, "street address"},
    {"f2_15[0]", true, "city"},
    {"f2_16[0]", true, "state"},
    {"f2_18[0]", true, "ZIP code"},
}};

// Refuses, naming the contractor or the company and the field, a value the form can't print.
void check_printable(const official_forms::FieldMap& values, const Contractor& c) {
    // Stops at the first refused value, so a second bad field shows up only when the forms are
    // made again.
    for (const auto& [field, value] : values) {
        const auto refused = official_forms::unprintable(value);
        if (!refused)
            continue;
        for (const FieldWords& w : FIELD_WORDS)
            if (field == w.field) {
                if (w.contractor)
                    throw official_forms::FormError(fmt::format(
                        "The {} of the contractor {} holds the character {}, which can't be "
                        "printed on Form 1099-NEC: change it on the contractor's page and make "
                        "the forms again.",
                        w.words, c.name, *refused));
                throw official_forms::FormError(
                    fmt::format("The company's {} holds the character {}, which can't be printed "
                                "on Form 1099-NEC: change it in Company Setup and make the forms "
                                "again.",
                                w.words, *refused));
            }
        throw official_forms::FormError(
            fmt::format("The form for the contractor {} holds the character {} in field {}, "
                        "which can't be printed on Form 1099-NEC.",
                        c.name, *refused, field));
    }
}

} // namespace

// Keeps ASCII letters and digits only, so an EIN of 12-3456789 used for want of a withholding
// account gives 123456789. Empty when both columns are.
std::string state_no(const db::Row& company) {
    std::string from = column(company, "mi_withholding_acct");
    if (from.empty())
        from = column(company, "ein");
    std::string out;
    for (char ch : from)
        if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
            out += ch;
    return out;
}

official_forms::FieldMap form_values(const db::Row& company, const Contractor& c,
                                     const YearEntry& item, int year, std::string_view copy) {
    const std::string ein = column(company, "ein");
    // An EIN that doesn't split comes back with an empty prefix and is then printed as it is
    // stored.
    const auto [prefix, rest] = official_forms::ein_parts(ein);
    const std::string payer_tin = prefix.empty() ? ein : prefix + "-" + rest;
    // Only the state's copy carries the full TIN; any other copy name gets the masked one, built
    // from the last 4 digits.
    const std::string recipient_tin =
        copy == COPY_STATE ? fmt_tin(c.tin_type, c.tin) : masked_tin(c.tin_type, c.tin_last4);
    // The business name goes on a second line of the same box, which is why one entry of
    // FIELD_WORDS covers both names.
    const std::string name = c.business_name.empty() ? c.name : c.name + "\n" + c.business_name;
    std::string payer_state = column(company, "state");
    if (payer_state.empty())
        payer_state = "MI";

    official_forms::FieldMap v;
    v["f2_1[0]"] = std::to_string(year);
    v["f2_2[0]"] = column(company, "name");
    v["f2_3[0]"] = column(company, "address");
    v["f2_5[0]"] = column(company, "city");
    v["f2_6[0]"] = column(company, "phone");
    v["f2_7[0]"] = state_box(payer_state);
    v["f2_9[0]"] = column(company, "zip");
    v["f2_10[0]"] = payer_tin;
    v["f2_11[0]"] = recipient_tin;
    v["f2_12[0]"] = name;
    v["f2_13[0]"] = c.address;
    v["f2_15[0]"] = c.city;
    v["f2_16[0]"] = state_box(c.state);
    v["f2_18[0]"] = c.zip;
    // Card payments are already out of `nec`: $2,500 paid with $400 of it by card prints 2,100
    // here and again in f2_31[0].
    v["f2_20[0]"] = money::format_cents(item.nec);
    // With nothing withheld the key is never set, so the box stays blank instead of showing a
    // zero.
    if (item.fw != 0)
        v["f2_26[0]"] = money::format_cents(item.fw);
    const std::string number = state_no(company);
    // The prefix is MI whatever `payer_state` holds, and stands alone when there is no number.
    v["f2_29[0]"] = number.empty() ? std::string("MI") : "MI " + number;
    v["f2_31[0]"] = money::format_cents(item.nec);
    return v;
}

std::string build_pdf(const db::Row& company, int year, const std::vector<Recipient>& recipients,
                      const std::vector<std::string>& copies,
                      const std::optional<std::string>& data_dir,
                      const official_forms::Shelf& shelf) {
    if (recipients.empty() || copies.empty())
        throw official_forms::FormError("No Form 1099-NEC was asked for, so none was made.");
    std::vector<std::string> sets;
    // The map is keyed by page, so a copy named twice fills its page once.
    for (const auto& [c, item] : recipients) {
        official_forms::PageMap pages;
        for (const std::string& copy : copies) {
            auto values = form_values(company, c, item, year, copy);
            check_printable(values, c);
            pages[page_of(copy)] = std::move(values);
            // The back takes no values, but needs its own entry to be among the pages asked for.
            if (copy == COPY_RECIPIENT)
                pages[PAGE_BACK_OF_B] = {};
        }
        sets.push_back(official_forms::fill(NEC_FORM, year, pages, data_dir, shelf));
    }
    std::string pdf = official_forms::merge(sets);
    // A row without the `is_demo` column, or with a null there, counts as a real company and isn't
    // stamped.
    const bool demo =
        company.has("is_demo") && !company.is_null("is_demo") && company.integer("is_demo") != 0;
    return demo ? pdf::stamp_demo(pdf) : pdf;
}

// Names, address and TIN come from the database now, while the amounts are those in `items`: a
// payment recorded since the list was built isn't on the form.
std::string build_pdf(db::Connection& conn, const db::Row& company, int year,
                      const std::vector<YearEntry>& items, const std::vector<std::string>& copies,
                      const std::optional<std::string>& data_dir,
                      const official_forms::Shelf& shelf) {
    if (items.empty() || copies.empty())
        throw official_forms::FormError("No Form 1099-NEC was asked for, so none was made.");
    const std::int64_t company_id = company.integer("id");
    std::vector<Recipient> recipients;
    for (const YearEntry& item : items) {
        // The full TIN is read here, for the state's copy, and never travels with the list.
        const auto c = get(conn, company_id, item.c.id);
        // One contractor gone stops the whole batch before a form is filled. The message takes its
        // name from the list entry, as there is no record left to read.
        if (!c)
            throw official_forms::FormError(
                fmt::format("The contractor {} isn't on file any more, so the forms weren't "
                            "made. Go back to the year's list and make them again.",
                            item.c.name));
        recipients.emplace_back(*c, item);
    }
    return build_pdf(company, year, recipients, copies, data_dir, shelf);
}

} // namespace tw::contractors
