/*
 * Serves the paged employee table and the JSON finder, both held to the open company.
 * list_employees builds one WHERE text with its parameters and uses the pair for the count and for
 * the rows, then makes links that carry the search along. find chooses one of three searches from
 * what was typed: a code, four SSN digits or a name. In both, SQL placeholders and parameters are
 * added in step, so their order must stay the same.
 */
#include "views/employees/list.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::employees_list {

namespace {

using json = nlohmann::ordered_json;

// The columns the list shows: never the sealed SSN or photo, so nothing secret is opened.
constexpr const char* LIST_COLUMNS =
    "id, first_name, last_name, employee_number, ssn_last4, hire_date, term_date, pay_type, active";

// Blank numbers last (this SQLite has no NULLS LAST), then by the number's whole-number value,
// then as text; the id keeps pages apart when everything else ties.
constexpr const char* BY_NUMBER =
    " ORDER BY CASE WHEN trim(COALESCE(employee_number, '')) = '' THEN 1 ELSE 0 END,"
    " CAST(employee_number AS INTEGER), employee_number, last_name, first_name, id";
constexpr const char* BY_NAME = " ORDER BY last_name, first_name, id";

const char* const NEED_COMPANY = "Open a company first.";
const char* const NEED_SSN4 = "Type the last 4 digits of the Social Security number.";

// An endpoint that isn't registered gives an empty text instead of a call to url_for, so a page
// can be drawn without that link.
std::string link_or_empty(web::Request& rq, const std::string& endpoint,
                          const json& values = json::object()) {
    return rq.app.router.has_endpoint(endpoint) ? rq.url_for(endpoint, values) : std::string();
}

// A LIKE pattern for "starts with `text`", every character taken literally (escape "\").
std::string starts_with_pattern(const std::string& text) {
    std::string out;
    // Lower-cased because the queries compare with lower(...). Typed "A_1%" becomes "a\_1\%%": the
    // last "%" alone is a wildcard. The backslash is escaped too, or it would act on the character
    // after it.
    for (char c : text::lower(text)) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out + "%";
}

// Runs of white space made one blank, none at either end.
std::string squeeze(const std::string& s) {
    std::string out;
    // A blank is only remembered here and written when another character follows, so none is left
    // at the end; it isn't remembered while out is empty, so none starts it. "  Ann   Lee "
    // becomes "Ann Lee".
    bool gap = false;
    for (char c : s) {
        // The cast is needed because isspace is undefined for negative values, which bytes of
        // accented letters can be where char is signed.
        if (std::isspace(static_cast<unsigned char>(c))) {
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The prefix covers both salary_exempt and salary_nonexempt. A blank type reads as hourly, and an
// unknown one is shown as stored rather than hidden.
std::string pay_type_word(const std::string& pay_type) {
    if (pay_type.starts_with("salary"))
        return "Salary";
    return pay_type.empty() || pay_type == "hourly" ? "Hourly" : pay_type;
}

json row_view(web::Request& rq, const db::Row& r) {
    const std::int64_t id = r.integer("id");
    // With no digits stored the masked text stays blank, so bullets never stand alone as if a
    // number were on record.
    const std::string last4 = r.text("ssn_last4");
    return {{"id", id},
            {"first_name", r.text("first_name")},
            {"last_name", r.text("last_name")},
            {"employee_number", r.text("employee_number")},
            {"ssn_masked", last4.empty() ? "" : "\u2022\u2022\u2022" + last4},
            {"hire_date", r.text("hire_date")},
            {"term_date", r.text("term_date")},
            {"pay_type", pay_type_word(r.text("pay_type"))},
            {"active", r.integer("active", 1) == 1},
            {"href", link_or_empty(rq, "employees.edit_employee", {{"emp_id", id}})}};
}

web::Response list_employees(web::Request& rq) {
    // Must come first: the company is dereferenced just below without another test.
    if (auto away = require_company(rq))
        return *away;
    auto& conn = *rq.g.conn;
    const std::int64_t company_id = rq.g.company->integer("id");
    const std::string q = text::strip(rq.args.get_or("q"));
    const std::string status = rq.args.get_or("status", "active");
    const std::int64_t page = engine::page_arg(rq.args.get("page"));
    // Anything but "number" becomes "name", so the typed value only picks between two fixed ORDER
    // BY texts and never enters the SQL.
    const std::string sort = rq.args.get_or("sort") == "number" ? "number" : "name";

    std::string where = " WHERE company_id = ?";
    db::Params params = {company_id};
    if (!q.empty()) {
        // Leading "#" signs are dropped for the number comparison only, so "#0042" finds the
        // number 0042 while the name patterns keep what was typed.
        std::string number = q;
        number.erase(0, number.find_first_not_of('#'));
        const std::string contains = "%" + q + "%";
        // the name search takes "%" and "_" as typed: they act as the pattern's wildcards
        where += " AND (first_name LIKE ? OR last_name LIKE ? OR (first_name || ' ' || last_name) "
                 "LIKE ? OR ssn_last4 = ? OR lower(trim(employee_number)) = ?)";
        // Five values for five placeholders, in order: three name patterns, the SSN digits, the
        // number. The third pattern runs over the joined name, which is how "Ann Lee" matches
        // someone whose separate names don't contain it.
        params.insert(params.end(), {contains, contains, contains, q, text::lower(number)});
    }
    // Any other status adds no condition and lists everyone; the view flags that case as
    // status_all.
    if (status == "active")
        where += " AND active = 1";
    else if (status == "inactive")
        where += " AND active = 0";

    // Dereferencing without a test is sound because COUNT(*) returns a row even when nothing
    // matches.
    const std::int64_t total =
        conn.query_one("SELECT COUNT(*) AS n FROM employees" + where, params)->integer("n");
    // Division rounded up, never below 1: 51 people give 75 / 25 = 3 pages, 50 give 74 / 25 = 2,
    // and none give 1 page that is empty.
    const std::int64_t pages = std::max<std::int64_t>(1, (total + PER_PAGE - 1) / PER_PAGE);

    json rows = json::array();
    // A page past the last has no rows; not asking keeps the offset within range.
    if (page <= pages) {
        db::Params page_params = params;
        // Added to a copy in the order of LIMIT ? OFFSET ?: page 3 takes 25 rows after skipping
        // 50.
        page_params.insert(page_params.end(), {PER_PAGE, (page - 1) * PER_PAGE});
        for (const auto& r :
             conn.query(std::string("SELECT ") + LIST_COLUMNS + " FROM employees" + where +
                            (sort == "number" ? BY_NUMBER : BY_NAME) + " LIMIT ? OFFSET ?",
                        page_params))
            rows.push_back(row_view(rq, r));
    }
    // Asked of the whole company, not of the search, so the answer doesn't change with what is
    // being looked for.
    const bool has_numbers = conn.query_one("SELECT 1 FROM employees WHERE company_id = ? AND "
                                            "trim(COALESCE(employee_number, '')) <> '' LIMIT 1",
                                            {company_id})
                                 .has_value();

    // The list's own address with the search kept and one value changed.
    auto here = [&](const std::string& key, const json& value) {
        // A blank search and the default sort are left out of the address. A link that changes the
        // sort carries no page number, since the old one would point at other people.
        json args = json::object();
        if (!q.empty())
            args["q"] = q;
        args["status"] = status;
        if (sort == "number")
            args["sort"] = sort;
        args[key] = value;
        if (key != "page" && args.contains("page"))
            args.erase("page");
        return rq.url_for("employees.list_employees", args);
    };
    json view = {{"employees", rows},
                 {"q", q},
                 {"status", status},
                 {"status_active", status == "active"},
                 {"status_inactive", status == "inactive"},
                 {"status_all", status != "active" && status != "inactive"},
                 {"page", page},
                 {"pages", pages},
                 {"total", total},
                 {"sort", sort},
                 {"sort_by_name", sort == "name"},
                 {"sort_by_number", sort == "number"},
                 {"has_numbers", has_numbers},
                 {"empty", rows.empty()},
                 {"list_url", rq.url_for("employees.list_employees")},
                 {"sort_name_href", here("sort", "name")},
                 {"sort_number_href", here("sort", "number")},
                 {"new_href", link_or_empty(rq, "employees.new_employee")},
                 {"import_href", link_or_empty(rq, "employees.import_employees")}};
    // from past the last page, back to the last one
    if (page > 1)
        view["prev_href"] = here("page", std::min(page - 1, pages));
    // On page 9 of 3 there is no next link, and the previous one goes to min(8, 3) = 3.
    if (page < pages)
        view["next_href"] = here("page", page + 1);
    return rq.render("employees.html", view);
}

web::Response find_error(const std::string& message) {
    web::Response r = web::json_response({{"error", message}}, 400);
    r.set_header("Cache-Control", "no-store");
    return r;
}

// The finder answers as-you-type boxes: six plain columns, at most 50 rows. The typed text is
// names and SSN digits, so it is never logged.
web::Response find(web::Request& rq) {
    // The response require_company made is dropped in favor of a JSON error, which is the form the
    // finder's other refusals take.
    if (require_company(rq))
        return find_error(NEED_COMPANY);
    // The SQL joins names with a single blank, so extra blanks typed between them would otherwise
    // find nobody.
    const std::string q = squeeze(rq.args.get_or("q"));
    const std::string code = text::strip(rq.args.get_or("id"));

    std::string where;
    db::Params params = {rq.g.company->integer("id")};
    // A typed id wins: when it is present, q is not looked at, not even to refuse it.
    if (!code.empty()) {
        where = "(lower(trim(employee_number)) LIKE ? ESCAPE '\\' OR lower(trim(timeclock_id)) "
                "LIKE ? ESCAPE '\\') AND (trim(COALESCE(employee_number, '')) <> '' OR "
                "trim(COALESCE(timeclock_id, '')) <> '')";
        const std::string pattern = starts_with_pattern(code);
        params.insert(params.end(), {pattern, pattern});
    } else if (!q.empty() && is_digit(q[0])) {
        // A first digit settles that this is an SSN search, so "1234" is looked up while "123" and
        // "12a4" are refused rather than tried as names.
        if (q.size() != 4 || !std::all_of(q.begin(), q.end(), is_digit))
            return find_error(NEED_SSN4);
        where = "ssn_last4 = ?";
        params.push_back(q);
    } else if (text::length(q) < FIND_MIN_LETTERS) {
        // A request with both boxes blank ends here too, since its length is 0.
        return find_error("Type at least " + std::to_string(FIND_MIN_LETTERS) +
                          " letters of the name.");
    } else {
        where = "lower(first_name) LIKE ? ESCAPE '\\' OR lower(last_name) LIKE ? ESCAPE '\\' "
                "OR lower(first_name || ' ' || last_name) LIKE ? ESCAPE '\\' "
                "OR lower(last_name || ', ' || first_name) LIKE ? ESCAPE '\\' "
                "OR lower(last_name || ' ' || first_name) LIKE ? ESCAPE '\\'";
        // One copy of the pattern for each of the five LIKE tests. The comma form lets "lee, a"
        // find Ann Lee.
        params.insert(params.end(), 5, starts_with_pattern(q));
    }
    // The parentheses around where are essential: AND binds tighter than OR, so without them the
    // company test would cover only the first alternative and other companies' people would match
    // the rest.
    std::string sql = "SELECT id, first_name, last_name, employee_number, timeclock_id, active "
                      "FROM employees WHERE company_id = ? AND (" +
                      where + ")";
    // Active people sort first, so when more than 50 match, the limit cuts inactive ones before
    // active ones.
    sql += " ORDER BY CASE WHEN active = 1 THEN 0 ELSE 1 END, last_name, first_name, id LIMIT ?";
    // Pushed last because LIMIT holds the last placeholder.
    params.push_back(FIND_MAX);

    json matches = json::array();
    for (const auto& r : rq.g.conn->query(sql, params))
        matches.push_back({{"id", r.integer("id")},
                           {"first", r.text("first_name")},
                           {"last", r.text("last_name")},
                           {"num", r.text("employee_number")},
                           {"clock", r.text("timeclock_id")},
                           {"active", r.integer("active", 1) == 1}});
    web::Response res = web::json_response({{"matches", matches}});
    // Set on success as on refusal, so the browser keeps no copy of the names found.
    res.set_header("Cache-Control", "no-store");
    return res;
}

} // namespace

json find_context(web::Request& rq) {
    return {{"empfind", {{"url", rq.url_for("employees.find")}}}};
}

// Other code finds these pages by endpoint name, such as employees.find in find_context, so a
// rename has to be made there as well.
void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "list_employees", list_employees);
    bp.route("/find", {"GET"}, "find", find);
}

} // namespace tw::views::employees_list
