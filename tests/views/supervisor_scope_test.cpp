// What a supervisor limited to locations learns of an employee elsewhere: nothing. Every page the
// role opens (the route table's, each with every method it takes) is asked with every way a page
// or an upload names an employee (an id in the address or in a field, a request's or call-in's
// number, a Timesheet box, an hours sheet naming a number or a name), once naming someone at
// another location and once naming no one at all. The two answers are the same, word for word,
// and neither names the employee elsewhere nor changes anything of theirs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.hpp"
#include "security/users.hpp"
#include "support/real_app.hpp"
#include "timesheet/fixture.hpp"
#include "web/frame_hooks.hpp"

namespace tw::testing_views {
namespace {

// Ids no page would write by chance, so an answer is compared with every mention of them alike.
constexpr std::int64_t ELSEWHERE = 70707, REQUEST = 60606, CALLIN = 61616, NOBODY = 80808;

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// `text` with each of `named` written as NAMED, and the one-time form tokens of its forms (a new
// one each time a page is drawn) left out.
std::string normalized(std::string text, const std::vector<std::string>& named) {
    for (const auto& n : named)
        replace_all(text, n, "NAMED");
    const std::string token = "name=\"form_token\" value=\"";
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + 1)) {
        const std::size_t from = at + token.size(), to = text.find('"', from);
        if (to != std::string::npos)
            text.erase(from, to - from);
    }
    return text;
}

class SupervisorScope : public TimesheetPages {
protected:
    const clock::testing::Scope on_day{"2026-11-18T10:00:00", true};
    std::int64_t nora = 0;

    void SetUp() override {
        TimesheetPages::SetUp();
        nora = employee({.first = "Nora", .last = "North", .location = "North"});
        real.insert("UPDATE employees SET employee_number = 'N1' WHERE id = ?", {nora});
        real.insert("INSERT INTO employees (id, company_id, first_name, last_name, location, "
                    "pay_type, hire_date, active, hourly_rate, scheduled_hours_week, "
                    "scheduled_days_week, filing_status, employee_number) VALUES (?, ?, 'Sid', "
                    "'Sutter', 'Quarry', 'hourly', '2020-01-06', 1, 20, 40, 5, 'single', 'S77')",
                    {ELSEWHERE, co});
        real.insert("INSERT INTO time_off_requests (id, company_id, employee_id, kind, start_date, "
                    "end_date, amount, status, source) VALUES (?, ?, ?, 'vacation', "
                    "'2026-12-01', '2026-12-01', 8, 'pending', '')",
                    {REQUEST, co, ELSEWHERE});
        real.insert("INSERT INTO time_off_requests (id, company_id, employee_id, kind, start_date, "
                    "end_date, amount, status, source) VALUES (?, ?, ?, 'sick', '2026-11-17', "
                    "'2026-11-17', 8, 'approved', 'callin')",
                    {CALLIN, co, ELSEWHERE});
    }

    // What the employee elsewhere holds, as text: their days and their requests.
    std::string theirs() {
        std::string out;
        for (const auto& r : rows("SELECT work_date, worked, sick, vacation FROM timesheet_days "
                                  "WHERE employee_id = ? ORDER BY work_date",
                                  {ELSEWHERE}))
            out += r.text("work_date") + " " + std::to_string(r.real("worked")) + "\n";
        for (const auto& r : rows("SELECT id, kind, start_date, end_date, amount, status FROM "
                                  "time_off_requests WHERE employee_id = ? ORDER BY id",
                                  {ELSEWHERE}))
            out += std::to_string(r.integer("id")) + " " + r.text("kind") + " " +
                   r.text("start_date") + " " + r.text("end_date") + " " +
                   std::to_string(r.real("amount")) + " " + r.text("status") + "\n";
        return out;
    }
};

// One way of naming an employee: in the address's part `part`, in the field `field` (with the
// id as its value, or as part of its name when `in_name`), or in an uploaded hours sheet.
struct Naming {
    std::string what;
    std::string part, field;
    bool in_name = false;
    std::string elsewhere, nobody; // what names each
    bool sheet = false;
};

TEST_F(SupervisorScope, EveryPageASupervisorOpensAnswersSomeoneElsewhereAsNoOne) {
    Browser sam = supervisor("sam", "North");
    ASSERT_EQ(sam.get("/timesheet/").status, 200); // the session's form token
    const std::string there = std::to_string(ELSEWHERE), none = std::to_string(NOBODY);
    const std::vector<Naming> namings = {
        {"an employee in the address", "emp_id", "", false, there, none},
        {"a request in the address", "rid", "", false, std::to_string(REQUEST), none},
        {"a call-in in the address", "rid", "", false, std::to_string(CALLIN), none},
        {"a Timesheet box", "", "ts_worked_", true, there, none},
        {"an hours sheet's number", "", "", false, "S77", "S78", true},
        {"an hours sheet's name", "", "", false, "Sid Sutter", "Zed Nobody", true},
    };
    std::vector<Naming> all = namings;
    for (const char* field : {"employee", "emp", "emp_id", "tor_employee", "ci_employee"})
        all.push_back({std::string("the field ") + field, "", field, false, there, none});
    // What every ask carries besides, so that each page's own checks pass to its employee.
    const std::string rest = "week=2026-11-16&start=2026-11-16&end=2026-11-22&kind=vacation"
                             "&tor_kind=vacation&tor_start=2026-12-02&tor_amount=8&ci_kind=sick"
                             "&day_2026-11-19=8&hours=4&action=approve&amount=8";
    const std::string before = theirs();
    int asked = 0;
    for (const auto& endpoint : real.app->router.endpoints()) {
        // The sign-in pages take no employee and would end or change the sign-in; the guides
        // are the same files for everyone.
        if (!users::allowed("supervisor", endpoint) || endpoint == "static" ||
            endpoint.starts_with("auth.") || endpoint.find("pdf") != std::string::npos ||
            endpoint.find("image") != std::string::npos)
            continue;
        for (const char* method : {"GET", "POST"}) {
            for (const auto& n : all) {
                auto address = [&](const std::string& value) -> std::optional<std::string> {
                    nlohmann::ordered_json parts = {
                        {"emp_id", nora}, {"rid", 1}, {"action", "change"}};
                    if (!n.part.empty())
                        parts[n.part] = std::stoll(value);
                    try {
                        std::string built = real.app->router.build(endpoint, parts);
                        return built.substr(0, built.find('?'));
                    } catch (const std::invalid_argument&) {
                        return std::nullopt;
                    }
                };
                const auto to_there = address(n.elsewhere), to_none = address(n.nobody);
                if (!to_there || !to_none)
                    continue;
                const auto m = real.app->router.match(*to_there, method);
                if (!m.rule || m.rule->endpoint != endpoint || m.error != 0)
                    continue;
                // A part of the address the page doesn't have names no one.
                if (!n.part.empty() && *to_there == *to_none)
                    continue;
                if (n.sheet &&
                    !(std::string(method) == "POST" && web::FILE_ENDPOINTS.count(endpoint)))
                    continue;
                auto ask = [&](const std::string& path, const std::string& value) {
                    std::string fields = rest;
                    if (!n.field.empty())
                        fields += "&" + (n.in_name ? n.field + value + "_2026-11-16=8"
                                                   : n.field + "=" + value);
                    Reply r;
                    if (n.sheet) {
                        const bool by_number = n.what.find("number") != std::string::npos;
                        const std::string sheet = "Employee number,Employee,2026-11-16 Worked\n" +
                                                  (by_number ? value + ",," : "," + value + ",") +
                                                  "8\n";
                        r = sam.post_file(path, "hours_file", "hours.csv", sheet, "text/csv");
                    } else if (std::string(method) == "GET") {
                        r = sam.get(path + "?" + fields);
                    } else {
                        r = sam.post(path + "?" + fields, fields);
                    }
                    std::string said = std::to_string(r.status) + " " + r.location() + "\n";
                    for (const auto& [message, category] : real.flashes(sam))
                        said += category + ": " + message + "\n";
                    return said + r.body;
                };
                SCOPED_TRACE(std::string(method) + " " + endpoint + ", " + n.what);
                // The first ask may do what the page does whoever is named (fill a week); the
                // second finds it done, as the third does.
                ask(*to_none, n.nobody);
                const std::string for_none =
                    normalized(ask(*to_none, n.nobody), {n.nobody, n.elsewhere});
                const std::string for_there =
                    normalized(ask(*to_there, n.elsewhere), {n.nobody, n.elsewhere});
                ++asked;
                EXPECT_EQ(for_there, for_none);
                for (const char* trace : {"Sutter", "S77", "Quarry"})
                    EXPECT_EQ(for_there.find(trace), std::string::npos)
                        << "the answer names " << trace << ": " << for_there.substr(0, 600);
            }
        }
    }
    EXPECT_GT(asked, 40);
    EXPECT_EQ(theirs(), before);
}

} // namespace
} // namespace tw::testing_views
