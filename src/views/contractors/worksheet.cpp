// The year's Forms 1099-NEC as figures to copy onto the agency's own form, for a year whose
// blank this computer doesn't have: the boxes as the filled form would hold them.
#include <fmt/format.h>

#include "core/money.hpp"
#include "output/contractors/nec_form.hpp"
#include "store/row_numbers.hpp"
#include "views/contractors/contractors.hpp"

namespace tw::views::contractors_views {

namespace {

std::string text_of(const db::Row& row, const char* column) {
    return db::column_text(row, column);
}

} // namespace

// Works only from its arguments: nothing is queried or saved here, and each entry in `due` gets a
// section without any threshold test, so the caller must pass just the contractors who need a
// form. An empty `due` still gives a report, holding the payer section alone.
web::json worksheet(const db::Row& company, int year, const std::string& state_no,
                    const std::vector<contractors::YearEntry>& due) {
    using web::json;
    const std::string ein = text_of(company, "ein");
    std::string payer_state = text_of(company, "state");
    // This fallback reaches only the company heading. The state rows further down write MI as a
    // literal, so a company whose state is OH has OH in the heading and MI in box 6.
    if (payer_state.empty())
        payer_state = "MI";
    // A missing EIN stays an empty string in this heading, while the payer section replaces it
    // with a prompt. The demo flag checks that the column exists before reading it, so a company
    // row without is_demo counts as not a demo.
    json rep = {{"title", fmt::format("Form 1099-NEC worksheet for {}", year)},
                {"subtitle", "The figures of each contractor's Form 1099-NEC, to copy onto the "
                             "agency's own form."},
                {"company",
                 {{"name", text_of(company, "name")},
                  {"address", text_of(company, "address")},
                  {"city", text_of(company, "city")},
                  {"state", payer_state},
                  {"zip", text_of(company, "zip")},
                  {"ein", ein}}},
                {"demo", company.has("is_demo") && db::number_or_zero(company, "is_demo") != 0}};
    json sections = json::array();
    // Rows are wrapped in json::array because a bare braced pair starting with a string, like the
    // heading and kind pairs here, becomes a key and its value.
    sections.push_back(
        {{"heading", "Payer (every form)"},
         {"kind", "kv"},
         {"columns", json::array({"Box", "Value"})},
         {"rows",
          json::array({json::array({"Payer's name", text_of(company, "name")}),
                       json::array({"Payer's TIN",
                                    ein.empty() ? "Not set: type it in Company Setup" : ein}),
                       json::array({"Payer's state no. (box 6)",
                                    state_no.empty() ? "MI" : "MI " + state_no})})}});
    for (const auto& r : due) {
        const auto& c = r.c;
        json rows = json::array();
        rows.push_back(json::array({"Recipient's TIN", c.masked_tin, "copy it from their W-9"}));
        rows.push_back(json::array({"Recipient's name", c.name}));
        if (!c.business_name.empty())
            rows.push_back(json::array({"Business name", c.business_name}));
        rows.push_back(json::array({"Street address", c.address.empty() ? "-" : c.address}));
        // The comma belongs to the city: Lansing, MI and 48901 give "Lansing, MI 48901", and with
        // no city the line starts at the state.
        rows.push_back(json::array({"City, state and ZIP", c.city + (c.city.empty() ? "" : ", ") +
                                                               c.state + " " + c.zip}));
        rows.push_back(json::array({"Box 1 Nonemployee compensation", money::format_cents(r.nec)}));
        // Amounts are whole cents, and zero withholding shows as a dash.
        rows.push_back(json::array(
            {"Box 4 Federal income tax withheld", r.fw != 0 ? money::format_cents(r.fw) : "-"}));
        rows.push_back(json::array(
            {"Box 6 State/Payer's state no.", state_no.empty() ? "MI" : "MI " + state_no}));
        // Box 7 repeats the box 1 amount, so all of the pay is shown as state income.
        rows.push_back(json::array({"Box 7 State income", money::format_cents(r.nec)}));
        // Problems don't hold a contractor back: the figures stay, with one row per problem after
        // them.
        for (const auto& p : r.problems)
            rows.push_back(json::array({"To put right first", p}));
        sections.push_back({{"heading", c.name},
                            {"kind", "kv"},
                            {"columns", json::array({"Box", "Value"})},
                            {"rows", rows}});
    }
    rep["sections"] = sections;
    rep["notes"] = json::array(
        {"Copy B and Copy 2 go to each contractor, Copy 1 to Michigan Treasury. Copy A is filed "
         "with the IRS electronically or on the IRS's own scannable red form, never on a copy "
         "printed here.",
         "The recipients' SSNs and EINs are shown masked here: copy each one from the Form W-9 "
         "you keep for that contractor."});
    return rep;
}

} // namespace tw::views::contractors_views
