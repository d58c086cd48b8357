/*
 * Maps the withholding figures of a worksheet onto the boxes of Michigan's Forms 5080 and 5081 and
 * draws the two texts that have no box. The _pages functions only compute values; form_5080 and
 * form_5081 first load the blank, then fill it with those values, and form_5081 passes the filled
 * PDF on to stamp, which edits it through qpdf. A figure that can't be used throws before a PDF is
 * returned, so no half-filled form comes out.
 */
#include "output/official/form_mi.hpp"

#include <qpdf/qpdf-c.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "core/money.hpp"
#include "core/text.hpp"
#include "output/official/fill.hpp"
#include "output/official/form_record.hpp"
#include "output/official/recording.hpp"

namespace tw::official_forms {

namespace {

int four_digit_year(const json& f) {
    const long long y = record::whole_number(f, "year");
    if (y < 1000 || y > 9999)
        throw std::invalid_argument("The worksheet's year is not a four-digit year");
    return static_cast<int>(y);
}

// Helvetica's widths (thousandths of the size) of the characters a stamp may hold.
double helvetica_units(const std::string& s) {
    double units = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            units += 556;
        else if (c == ',' || c == '.')
            units += 278;
        else if (c == '-')
            units += 333;
        else
            throw std::invalid_argument("A printed form text holds a character other than "
                                        "digits, commas, points and minus signs");
    }
    return units;
}

std::string two(double x) {
    return fmt::format("{:.2f}", x);
}

} // namespace

std::string mi_account(const db::Row& company) {
    const std::string acct = text::strip_spaces(record::column(company, "mi_withholding_acct"));
    if (!acct.empty())
        return acct;
    const auto [first, rest] = ein_parts(record::column(company, "ein"));
    return first.empty() ? std::string() : first + "-" + rest;
}

PageMap form_5080_pages(const db::Row& company, const json& f, bool sales_tax) {
    const int year = four_digit_year(f);
    // A monthly return names its month. Without one, the quarter gives its last month: quarter 2
    // becomes 6, printed as "06-2025" for 2025.
    long long month = record::whole_or_zero(f, "month");
    if (month == 0)
        month = 3 * record::whole_number(f, "quarter");
    if (month < 1 || month > 12)
        throw std::invalid_argument("The worksheet's period is not a month or quarter");
    const Address a = addr(company);
    const double tax = record::amount(f, "mi_tax");
    FieldMap v = {{"Name", db::form_names(company).first},
                  {"FEIN", mi_account(company)},
                  {"ReturnPeriod", fmt::format("{:02d}-{}", month, year)},
                  {"Street Address", a.street},
                  {"City", a.city},
                  {"State", a.state},
                  {"ZIP Code", a.zip},
                  {"Phone", record::column(company, "phone")},
                  {"8", money(tax)}};
    if (!sales_tax) {
        v["9"] = money(tax);
        if (!record::flag(f, "paid_unknown")) {
            const double paid = record::paid(f).dollars;
            if (paid != 0)
                v["10"] = money(paid);
            const double diff = money::r2(tax - paid);
            v["11"] = money(std::fabs(diff));
            if (diff > 0)
                v["14"] = money(diff);
        }
    }
    return {{0, v}};
}

std::string form_5080(const db::Row& company, const json& f, bool sales_tax,
                      const std::optional<std::string>& data_dir) {
    // The blank first: a year without one is refused as such, whatever the record holds.
    const std::string bytes = blank("mi5080", four_digit_year(f), data_dir);
    return fill_blank(bytes, form_5080_pages(company, f, sales_tax));
}

PageMap form_5081_pages(const db::Row& company, const json& f, bool sales_tax) {
    const Address a = addr(company);
    const std::string name = db::form_names(company).first;
    const std::string acct = mi_account(company);
    const double tax = record::amount(f, "mi_tax");
    FieldMap p1 = {{"Name", name},   {"FEIN", acct},     {"Street Address", a.street},
                   {"City", a.city}, {"State", a.state}, {"ZIP Code", a.zip}};
    FieldMap p2 = {{"Name", name},
                   {"FEIN", acct},
                   {"16b", money(record::amount(f, "state_wages"))},
                   {"Phone", record::column(company, "phone")}};
    record::Paid paid = record::paid(f);
    if (record::flag(f, "paid_unknown"))
        paid.count = 0;
    if (paid.count != 0) {
        p2["18b"] = money(paid.dollars);
        if (!sales_tax) {
            p2["20b"] = money(tax);
            p2["21b"] = money(paid.dollars);
            const double diff = money::r2(tax - paid.dollars);
            // Tax 10 and paid 40 put 30 in 22b and 24b; paid 4 puts 6 in 25b and 28b. An exact
            // match takes the second branch, with 0.
            if (diff < 0) {
                p2["22b"] = money(-diff);
                p2["24b"] = money(-diff);
            } else {
                p2["25b"] = money(diff);
                p2["28b"] = money(diff);
            }
        }
    }
    return {{0, p1}, {1, p2}};
}

std::string form_5081(const db::Row& company, const json& f, bool sales_tax,
                      const std::optional<std::string>& data_dir) {
    const std::string bytes = blank("mi5081", four_digit_year(f), data_dir);
    const double tax = record::amount(f, "mi_tax");
    const long long w2s = record::whole_number(f, "w2_count");
    const std::string filled = fill_blank(bytes, form_5081_pages(company, f, sales_tax));
    return stamp(filled, 1,
                 {{FORM_5081_LINE18, money(tax), Stamp::Align::right},
                  {FORM_5081_LINE17, std::to_string(w2s), Stamp::Align::center}});
}

std::string stamp(const std::string& pdf, int page_index, const std::vector<Stamp>& items) {
    // While boxes are being recorded the document can be a token instead of PDF bytes, and qpdf
    // couldn't parse that.
    if (Recording::current() && Recording::is_token(pdf))
        return pdf;
    // qpdf's C interface: its C++ headers don't build with every compiler the program uses.
    qpdf_data q = qpdf_init();
    // Frees the qpdf handle on each way out, the exceptions below included.
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_silence_errors(q);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    // qpdf's C calls report failure through a code or a stored error instead of throwing; either
    // becomes a runtime_error here, while warnings alone pass.
    auto check = [&](QPDF_ERROR_CODE rc) {
        if ((rc & QPDF_ERRORS) || qpdf_has_error(q))
            throw std::runtime_error(std::string("The PDF library failed: ") +
                                     qpdf_get_error_full_text(q, qpdf_get_error(q)));
    };
    check(qpdf_read_memory(q, "form", pdf.data(), pdf.size(), ""));
    // A page may inherit /MediaBox and /Resources from its parent nodes. Pushing them down lets
    // the lookups below find them, and keeps a new /Resources from hiding the inherited fonts.
    check(qpdf_push_inherited_attributes_to_page(q));
    const int pages = qpdf_get_num_pages(q);
    if (page_index < 0 || page_index >= pages)
        throw std::out_of_range(fmt::format("The form has no page {} to print on", page_index));
    const qpdf_oh page = qpdf_get_page_n(q, static_cast<size_t>(page_index));
    const qpdf_oh box = qpdf_oh_get_key(q, page, "/MediaBox");
    double at[4] = {};
    if (!qpdf_oh_is_array(q, box) || qpdf_oh_get_array_n_items(q, box) != 4)
        throw std::runtime_error("The form's page has no media box to print on");
    for (int k = 0; k < 4; ++k)
        if (!qpdf_oh_get_value_as_number(q, qpdf_oh_get_array_item(q, box, k), &at[k]))
            throw std::runtime_error("The form's page has no media box to print on");

    // The overlay: a form of the page's size holding the texts, drawn over the page's own
    // content, which is closed in a saved state so nothing it leaves set moves the texts.
    std::string content = "BT /TwStampF 9 Tf 0 g\n";
    for (const auto& it : items) {
        // For "1,234.50", six digits at 556 and two marks at 278 make 3892 units, or 35.03 points
        // at size 9; right-aligned at x = 500 it starts at 464.97.
        const double width = helvetica_units(it.text) * 9.0 / 1000.0;
        const double x = it.align == Stamp::Align::right ? it.at.x - width : it.at.x - width / 2;
        // Tm sets an absolute position, so the texts don't shift one another. The text needs no
        // escaping between the parentheses, because helvetica_units has already refused characters
        // such as brackets and backslashes.
        content += fmt::format("1 0 0 1 {} {} Tm ({}) Tj\n", two(x), two(it.at.y), it.text);
    }
    content += "ET\n";
    auto stream_of = [&](const std::string& data) {
        const qpdf_oh st = qpdf_oh_new_stream(q);
        qpdf_oh_replace_stream_data(q, st, reinterpret_cast<const unsigned char*>(data.data()),
                                    data.size(), qpdf_oh_new_null(q), qpdf_oh_new_null(q));
        return st;
    };
    const qpdf_oh overlay = stream_of(content);
    const qpdf_oh dict = qpdf_oh_get_dict(q, overlay);
    qpdf_oh_replace_key(q, dict, "/Type", qpdf_oh_new_name(q, "/XObject"));
    qpdf_oh_replace_key(q, dict, "/Subtype", qpdf_oh_new_name(q, "/Form"));
    // The box is the page's own and no matrix is set, so the overlay shares the page's coordinates
    // and at.x and at.y need no conversion.
    qpdf_oh_replace_key(
        q, dict, "/BBox",
        qpdf_oh_parse(q, fmt::format("[{} {} {} {}]", at[0], at[1], at[2], at[3]).c_str()));
    qpdf_oh_replace_key(q, dict, "/Resources",
                        qpdf_oh_parse(q, "<< /Font << /TwStampF << /Type /Font /Subtype /Type1 "
                                         "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
                                         ">> >>"));

    // Existing dictionaries are added to, not replaced, since the page's own content still looks
    // up its fonts and images there.
    qpdf_oh resources = qpdf_oh_get_key(q, page, "/Resources");
    if (!qpdf_oh_is_dictionary(q, resources)) {
        resources = qpdf_oh_new_dictionary(q);
        qpdf_oh_replace_key(q, page, "/Resources", resources);
    }
    qpdf_oh xobjects = qpdf_oh_get_key(q, resources, "/XObject");
    if (!qpdf_oh_is_dictionary(q, xobjects)) {
        xobjects = qpdf_oh_new_dictionary(q);
        qpdf_oh_replace_key(q, resources, "/XObject", xobjects);
    }
    qpdf_oh_replace_key(q, xobjects, "/TwStamp", overlay);

    const qpdf_oh old = qpdf_oh_get_key(q, page, "/Contents");
    const qpdf_oh contents = qpdf_oh_new_array(q);
    qpdf_oh_append_item(q, contents, stream_of("q\n"));
    // /Contents may be an array or a single stream; anything else, such as null on an empty page,
    // adds nothing between q and Q.
    if (qpdf_oh_is_array(q, old)) {
        for (int k = 0; k < qpdf_oh_get_array_n_items(q, old); ++k)
            qpdf_oh_append_item(q, contents, qpdf_oh_get_array_item(q, old, k));
    } else if (qpdf_oh_is_stream(q, old)) {
        qpdf_oh_append_item(q, contents, old);
    }
    qpdf_oh_append_item(q, contents, stream_of("\nQ\nq /TwStamp Do Q\n"));
    qpdf_oh_replace_key(q, page, "/Contents", contents);
    no_regenerate(q);
    // The write has to be initialised before its options can be set.
    check(qpdf_init_write_memory(q));
    qpdf_set_preserve_encryption(q, QPDF_FALSE);
    // The file ID is derived from the content, so the same form gives the same bytes.
    qpdf_set_deterministic_ID(q, QPDF_TRUE);
    check(qpdf_write(q));
    // The buffer belongs to the qpdf handle, so it is copied out before the guard frees it.
    return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                       qpdf_get_buffer_length(q));
}

} // namespace tw::official_forms
