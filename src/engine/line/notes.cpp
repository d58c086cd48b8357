/*
 * Supplies wording, date tests and links about a single employee, plus the list of exempt W-4s due
 * for renewal. Dates are compared as ISO text, which sorts like the calendar only while years have
 * four digits and the text has no time part. The functions share no state; those that write a
 * message take the name from emp_name.
 */
#include "engine/line/notes.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/row_numbers.hpp"

namespace tw::engine {
namespace {

using db::column_text;

// A date written long; the text as stored when it is not a date.
std::string long_date_or_text(const std::string& iso) {
    try {
        return long_date(iso);
    } catch (const std::invalid_argument&) {
        return iso;
    }
}

// Percent-encoding of a query value: letters, digits, "_.-~" and "/" stay as they are.
std::string quote(const std::string& s) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: with a signed char, those above 127 would give a negative index
    // into HEX. Multi-byte text is encoded byte by byte, so a UTF-8 "é" becomes %C3%A9, and a
    // blank becomes %20.
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '.' || c == '-' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

} // namespace

std::string emp_name(const db::Row& emp) {
    return text::strip(column_text(emp, "first_name") + " " + column_text(emp, "last_name"));
}

bool exempt_w4_expired(const db::Row& emp, std::string_view pay_date) {
    if (!emp.has("fit_exempt") || !numbers::truthy(db::value_json(emp["fit_exempt"])))
        return false;
    std::int64_t year = emp.has("fit_exempt_year")
                            ? numbers::whole_number(db::value_json(emp["fit_exempt_year"]))
                            : 0;
    // Zero stands for no year, which never expires. From 9999 on, the next year would need five
    // digits and break the text comparison below.
    if (year <= 0 || year >= 9999)
        return false;
    char end[16];
    std::snprintf(end, sizeof end, "%04d-02-15", static_cast<int>(year + 1));
    // February 15 itself is still covered: for the year 2024 the end is "2025-02-15", so a pay
    // date of 2025-02-15 is exempt and 2025-02-16 is not.
    return pay_date > std::string_view(end);
}

std::string partial_period_note(const db::Row& emp, std::string_view ps, std::string_view pe) {
    std::string hire = column_text(emp, "hire_date").substr(0, 10);
    std::string term = column_text(emp, "term_date").substr(0, 10);
    // Being hired on the first day of the period, or terminated on the last, means the whole
    // period was worked, so neither gives a note. When both dates fall inside, only the hire is
    // mentioned.
    if (!hire.empty() && ps < hire && hire <= pe)
        return emp_name(emp) + " was hired " + long_date_or_text(hire) +
               " (part of this period): check the hours.";
    if (!term.empty() && ps <= term && term < pe)
        return emp_name(emp) + " was terminated " + long_date_or_text(term) +
               " (part of this period): check the hours.";
    return "";
}

db::Rows exempt_w4_due(db::Connection& conn, std::optional<std::int64_t> company_id,
                       dates::Date today) {
    std::chrono::year_month_day ymd{today};
    // Months after February return before the database is asked.
    if (!company_id || unsigned(ymd.month()) > 2)
        return {};
    // A year stored as '' is no year: without NULLIF the text would sort above every number and
    // the employee would silently drop off the list.
    return conn.query("SELECT id, first_name, last_name, fit_exempt_year FROM employees "
                      "WHERE company_id=? AND active=1 AND COALESCE(fit_exempt,0)=1 "
                      "AND COALESCE(NULLIF(fit_exempt_year,''),0)<? "
                      "ORDER BY last_name, first_name",
                      {*company_id, std::int64_t(int(ymd.year()))});
}

std::vector<Link> city_fix_links(const db::Row& emp, std::int64_t run_id, std::int64_t tax_table_id,
                                 const std::string& city_name, const UrlFor& url_for) {
    const std::string tid = std::to_string(tax_table_id);
    const std::string emp_id = column_text(emp, "id");
    const std::string rid = std::to_string(run_id);
    std::string table_url, emp_url;
    bool built = false;
    if (url_for) {
        // Both addresses come from the builder or neither does: if the second call throws, built
        // stays false and the first address is overwritten below as well.
        try {
            table_url =
                url_for("taxtables.edit", {{"table_id", tid}, {"city", city_name}}) + "#cities";
            emp_url = url_for("employees.edit_employee", {{"emp_id", emp_id}, {"from_run", rid}}) +
                      "#city_name";
            built = true;
        } catch (const std::exception&) {
            built = false; // no page-address builder here: the fixed forms below serve
        }
    }
    if (!built) {
        table_url = "/tax-tables/" + tid + "/edit?city=" + quote(city_name) + "#cities";
        emp_url = "/employees/" + emp_id + "?from_run=" + rid + "#city_name";
    }
    // An employee with no name stored still gets a readable label: "Change the employee's city".
    std::string name = emp_name(emp);
    return {{"Add " + city_name + " on Setup > Tax tables", table_url},
            {"Change " + (name.empty() ? std::string("the employee") : name) + "'s city", emp_url}};
}

} // namespace tw::engine
