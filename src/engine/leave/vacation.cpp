/*
 * Reads seniority schedules from JSON, typed text or form boxes, writes them back out, and works
 * out the vacation weeks for a pay date. Both effective_vac_weeks and steps_text go through
 * parse_steps, which tries JSON, then typed lines, then checks ranges and sorts; the weeks lookup
 * relies on that order. A form can be taken two ways: steps_from_form builds text that still has
 * to be parsed, while read_step_rows reads the boxes itself and collects refusals instead of
 * throwing. Unreadable schedules travel as UserError, bad stored numbers as std::invalid_argument.
 */
#include "engine/leave/vacation.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include <nlohmann/json.hpp>

#include "core/comma_rule.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"

namespace tw::engine {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono;

const char* const NO_SEPARATOR = "Write each step as 'years = weeks', e.g. 1 = 2";
const char* const OUT_OF_RANGE = "Each step needs years of service >= 0 and weeks from 0 to 51.99";
// Follows "Seniority step-up: " in read_step_rows but stands alone as the whole error in
// steps_from_form, so the wording has to work both ways.
const char* const HALF_ROW = "each step needs both years of service and weeks";
const char* const BAD_SCHEDULE = "Seniority schedule is not valid - used the fixed vacation weeks.";
const char* const NO_HIRE_DATE =
    "No hire date - seniority schedule not applied; used the fixed vacation weeks.";

std::string text_column(const db::Row& row, const char* column, const char* fallback = "") {
    // A missing column and NULL take the fallback; stored empty text does not and comes back
    // empty.
    if (!row.has(column) || row.is_null(column))
        return fallback;
    return db::value_text(row[column]);
}

// "A number, empty = none": a stored figure must be a finite number, so a nan or infinity typed
// into a settings column never reaches pay.
std::optional<double> number_column(const db::Row& row, const char* column) {
    if (!row.has(column) || row.is_null(column))
        return std::nullopt;
    const db::Value& v = row[column];
    // Empty text is settled before the conversion, so a cleared settings box means none and is not
    // refused as a bad number.
    if (const auto* s = std::get_if<std::string>(&v); s && s->empty())
        return std::nullopt;
    auto n = db::value_number(v);
    if (!n || !std::isfinite(*n))
        throw std::invalid_argument(std::string(column) + " is not a number");
    return n;
}

bool flag_column(const db::Row& row, const char* column) {
    if (!row.has(column))
        return false;
    return numbers::whole_number(db::value_json(row[column])) != 0;
}

// A number of years or weeks as a person types one, blanks around it allowed: digits, a point
// and a sign (a step below 0 is refused for its range), never an exponent, "nan", "inf" or a
// decimal comma.
std::optional<double> decimal(std::string_view part) {
    return numbers::read_typed(text::strip(part), {.sign = true});
}

double decimal_or_refuse(std::string_view part) {
    if (auto d = decimal(part))
        return *d;
    throw UserError("'" + text::strip(part) + "' is not a number");
}

// A member of a stored step: a JSON number (true and false are not numbers) or numeric text.
std::optional<double> member_number(const json& v) {
    if (v.is_number()) {
        double d = v.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    // Text members go through the typed reader, so [["1", "2"]] gives the same step as [[1, 2]].
    if (v.is_string())
        return decimal(v.get_ref<const std::string&>());
    return std::nullopt;
}

// The steps of JSON text shaped as pairs; nothing when the text is no JSON of that shape.
std::optional<Steps> json_steps(std::string_view text) {
    json doc;
    try {
        doc = stored_json::loads(text, 8);
    } catch (const std::invalid_argument&) {
        return std::nullopt; // not JSON: the typed form is tried instead
    }
    // JSON of another shape is handed to the typed reader too, which then words the refusal: "[[1,
    // 2, 3]]" is split there at its first comma and "[[1" is refused as a number. An empty array
    // passes and means no steps.
    if (!doc.is_array())
        return std::nullopt;
    Steps out;
    for (const auto& m : doc) {
        if (!m.is_array() || m.size() != 2)
            return std::nullopt;
        auto years = member_number(m[0]);
        auto weeks = member_number(m[1]);
        if (!years || !weeks)
            return std::nullopt;
        out.push_back({*years, *weeks});
    }
    return out;
}

Steps typed_steps(std::string_view text) {
    // Semicolons count as line ends, so "1 = 2; 5 = 3" in a one-line box gives two steps.
    std::string all = text::replace_all(std::string(text), ";", "\n");
    std::vector<std::string> lines;
    std::string cur;
    for (char c : all) {
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last line has no line end after it, so it is added here. The empty lines this or a
    // "\r\n" pair can leave are skipped below.
    lines.push_back(cur);
    Steps out;
    for (const auto& raw : lines) {
        std::string line = text::strip(raw);
        if (line.empty())
            continue;
        std::size_t pos = std::string::npos;
        std::size_t len = 0;
        // Separators are tried in this order, not by their place in the line. The comma comes
        // last, so "1 = 1,5" is split at the equals sign and "1,5" is refused as weeks, while a
        // bare "1,5" reads as 1 year, 5 weeks.
        for (std::string_view sep : {"=", "->", ":", ","}) {
            pos = line.find(sep);
            if (pos != std::string::npos) {
                len = sep.size();
                break;
            }
        }
        if (pos == std::string::npos)
            throw UserError(NO_SEPARATOR);
        std::string weeks = line.substr(pos + len);
        // The plural goes first: removing "week" first would turn "2 weeks" into "2 s", which is
        // no number.
        weeks = text::replace_all(weeks, "weeks", "");
        weeks = text::replace_all(weeks, "week", "");
        double y = decimal_or_refuse(line.substr(0, pos));
        out.push_back({y, decimal_or_refuse(weeks)});
    }
    return out;
}

// Every value posted under `name` (the rows editor sends one a row), none when it sent none.
const std::vector<std::string>& posted_values(const FormFields& form, const char* name) {
    // Static because the function returns a reference, which must outlive the call when the name
    // was not posted.
    static const std::vector<std::string> none;
    auto it = form.find(name);
    return it == form.end() ? none : it->second;
}

} // namespace

VacationCompany read_vacation_company(const db::Row& company) {
    VacationCompany c;
    c.vac_steps = text_column(company, "vac_steps");
    c.vac_step_mode = text_column(company, "vac_step_mode", "anniversary");
    c.vac_divisor_default = number_column(company, "vac_divisor_default");
    c.vac_avg_basis_default = text_column(company, "vac_avg_basis_default", "prev_year");
    return c;
}

VacationEmployee read_vacation_employee(const db::Row& employee) {
    VacationEmployee e;
    if (employee.has("id"))
        e.id = employee.integer("id");
    e.first_name = text_column(employee, "first_name");
    e.last_name = text_column(employee, "last_name");
    e.hire_date = text_column(employee, "hire_date");
    // No figure becomes 0 here and for the scheduled hours, while the divisor and opening hours
    // stay optional so that none can be told from a stored number.
    e.vac_weeks_per_year = number_column(employee, "vac_weeks_per_year").value_or(0.0);
    e.vac_steps = text_column(employee, "vac_steps");
    e.vac_divisor = number_column(employee, "vac_divisor");
    e.vac_avg_basis = text_column(employee, "vac_avg_basis");
    e.vac_avg_include_paid = flag_column(employee, "vac_avg_include_paid");
    e.vac_opening_hours = number_column(employee, "vac_opening_hours");
    e.scheduled_hours_week = number_column(employee, "scheduled_hours_week").value_or(0.0);
    return e;
}

Steps parse_steps(std::string_view text) {
    std::string s = text::strip(text);
    // The match is exact: "Off" goes on to the readers and is refused for having no separator.
    if (s.empty() || s == "off")
        return {};
    Steps steps;
    // JSON has to be tried first, since the typed reader would cut "[[1.0, 2.0]]" at its comma and
    // refuse it.
    if (auto from_json = json_steps(s))
        steps = std::move(*from_json);
    else
        steps = typed_steps(s);
    // Typed minus signs are accepted by the reader and refused here. Keeping weeks below 52 also
    // keeps the automatic divisor, 52 less the weeks, above 0.
    for (const auto& st : steps)
        if (st.years < 0 || st.weeks < 0 || st.weeks >= 52)
            throw UserError(OUT_OF_RANGE);
    // Steps with equal years are kept, smaller weeks first. The lookup takes the last step that
    // applies, so "5 = 3; 5 = 2" gives 3 weeks at five years.
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        return std::tie(a.years, a.weeks) < std::tie(b.years, b.weeks);
    });
    return steps;
}

std::string steps_text(std::string_view stored) {
    // Tested before parsing because parse_steps gives no steps for "off"; the box would come up
    // empty, which for an employee means the company's schedule.
    if (text::strip(stored) == "off")
        return "off";
    Steps steps;
    try {
        steps = parse_steps(stored);
    } catch (const UserError&) {
        return std::string(stored); // shown as stored so the user can put it right
    }
    std::vector<std::string> lines;
    for (const auto& st : steps)
        lines.push_back(num_text(st.years) + " = " + num_text(st.weeks));
    return text::join(lines, "\n");
}

std::optional<StepRows> read_step_rows(const FormFields& form) {
    // This field marks the editor as present. An editor with no filled rows gives an empty
    // StepRows, which is different from a form that has no editor.
    if (!form.count("vac_steps_rows"))
        return std::nullopt;
    const auto& years = posted_values(form, "step_years");
    const auto& weeks = posted_values(form, "step_weeks");
    StepRows out;
    for (std::size_t i = 0; i < std::min(years.size(), weeks.size()); ++i) {
        // Blank rows are counted although they are skipped, so a refusal names the row's position
        // in the editor.
        const std::size_t row = i + 1;
        const std::string y = text::strip(years[i]), w = text::strip(weeks[i]);
        if (y.empty() && w.empty())
            continue;
        // Both boxes are read even when the first is refused, so one row can add two refusals. An
        // unchanged count below proves that both values exist before they are dereferenced.
        const std::size_t refused_before = out.refused.size();
        auto box = [&](const std::string& typed, const char* name, const char* words,
                       double below) -> std::optional<double> {
            if (typed.empty()) {
                out.refused.push_back({row, name, std::string("Seniority step-up: ") + HALF_ROW});
                return std::nullopt;
            }
            // A box of the rows editor takes no sign, as every box of a count or weeks reads.
            const auto v = numbers::read_typed(typed, {.sign = false});
            // The limit is exclusive, and the sentence names it less 0.01: weeks must be below 52
            // and are described as up to 51.99. Written as a negated "less than", the test would
            // refuse a nan as well.
            if (!v || !(*v < below)) {
                out.refused.push_back(
                    {row, name,
                     numbers::with_comma_rule(std::string(words) + " must be a number from 0 to " +
                                                  numbers::shortest_text(below - 0.01) + ".",
                                              typed, {.dollar_sign = false})});
                return std::nullopt;
            }
            return *v + 0.0;
        };
        const auto yv = box(y, "step_years", "Years of service", 100.01);
        const auto wv = box(w, "step_weeks", "Weeks a year", 52);
        if (out.refused.size() == refused_before)
            out.steps.push_back({*yv, *wv});
    }
    std::sort(out.steps.begin(), out.steps.end(), [](const Step& a, const Step& b) {
        return std::tie(a.years, a.weeks) < std::tie(b.years, b.weeks);
    });
    return out;
}

std::optional<std::string> steps_from_form(const FormFields& form) {
    // The rows editor wins when a form carries both it and the one-box field. Its rows are joined
    // with " = ", the separator parse_steps looks for first.
    if (form.count("vac_steps_rows")) {
        const auto& years = posted_values(form, "step_years");
        const auto& weeks = posted_values(form, "step_weeks");
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < std::min(years.size(), weeks.size()); ++i) {
            std::string y = text::strip(years[i]);
            std::string w = text::strip(weeks[i]);
            if (y.empty() && w.empty())
                continue;
            // A row of one box: what is typed there is read first, so a figure no reader
            // takes is said to be one before the row is said to want its other box.
            if (y.empty() || w.empty()) {
                decimal_or_refuse(y.empty() ? w : y);
                throw UserError(HALF_ROW);
            }
            lines.push_back(y + " = " + w);
        }
        return text::join(lines, "\n");
    }
    auto box = form.find("vac_steps");
    // A field posted without a value gives empty text, meaning a cleared schedule, whereas nullopt
    // means the form says nothing about one.
    if (box != form.end())
        return box->second.empty() ? std::string() : box->second.front();
    return std::nullopt;
}

std::string steps_json(const Steps& steps) {
    if (steps.empty())
        return "";
    // Written by hand: the stored form has a blank after every comma and keeps "1.0" as it is.
    std::string out = "[";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // JSON has no nan or infinity, so writing one would store a schedule that can't be read
        // back.
        if (!std::isfinite(steps[i].years) || !std::isfinite(steps[i].weeks))
            throw std::invalid_argument("a seniority step is not a finite number");
        if (i)
            out += ", ";
        out += "[" + stored_json::float_repr(steps[i].years) + ", " +
               stored_json::float_repr(steps[i].weeks) + "]";
    }
    return out + "]";
}

int years_of_service(std::string_view hire_date, dates::Date on_date) {
    const year_month_day hired{dates::parse_date(hire_date.substr(0, 10))};
    const year_month_day on{on_date};
    int years = int(on.year()) - int(hired.year());
    // Takes a year off while this year's anniversary is still ahead. Someone hired on 2020-02-29
    // has 0 years on 2021-02-28 and 1 on 2021-03-01.
    if (std::make_pair(unsigned(on.month()), unsigned(on.day())) <
        std::make_pair(unsigned(hired.month()), unsigned(hired.day())))
        --years;
    // A hire date after `on_date` would otherwise give a negative count.
    return std::max(years, 0);
}

std::string num_text(double x) {
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x > 0 ? "inf" : "-inf";
    // Room for the largest double, which takes over 300 digits in "%.2f".
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    std::string out = text::group_thousands(buf);
    // The text has a decimal point at this stage, so the trimming stops there: "100.00" becomes
    // "100." and then "100", keeping its own zeros.
    while (!out.empty() && out.back() == '0')
        out.pop_back();
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

VacationWeeks effective_vac_weeks(const VacationCompany& company, const VacationEmployee& emp,
                                  std::string_view pay_date) {
    const double fixed = emp.vac_weeks_per_year;
    const std::string own = text::strip(emp.vac_steps);
    // Has to come before parsing: "off" parses to no steps, which would bring in the company's
    // schedule.
    if (own == "off")
        return {fixed, ""};
    Steps steps;
    try {
        steps = parse_steps(own);
        if (steps.empty())
            steps = parse_steps(company.vac_steps);
    } catch (const UserError&) {
        // An employee's own schedule that doesn't read leads to the fixed weeks, not to the
        // company's schedule.
        return {fixed, BAD_SCHEDULE};
    }
    if (steps.empty())
        return {fixed, ""};
    // Checked once a schedule is known to exist, so employees on fixed weeks get no note about a
    // missing hire date.
    if (text::strip(emp.hire_date).empty())
        return {fixed, NO_HIRE_DATE};
    dates::Date counting = dates::parse_date(pay_date);
    // Service is counted as of January 1 of the pay year. Hired 2020-06-15 and paid 2025-08-01, an
    // employee has 4 years in this mode and 5 by anniversary.
    if (company.vac_step_mode == "jan1")
        counting = sys_days(year_month_day{counting}.year() / January / 1);
    const int yrs = years_of_service(emp.hire_date, counting);
    // Service short of the first step still gets that step's weeks, not the fixed ones. With 1 = 2
    // and 5 = 3, year 0 gives 2 weeks, year 4 gives 2 and year 6 gives 3.
    double weeks = steps.front().weeks;
    if (yrs >= steps.front().years)
        for (const auto& st : steps)
            if (st.years <= yrs)
                weeks = st.weeks;
    return {weeks, text::counted(yrs, "year") + " of service -> " + text::quantity(weeks, "week")};
}

} // namespace tw::engine
