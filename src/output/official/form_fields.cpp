/*
 * Finds out which boxes the form builders write by running them on made-up worksheets while a
 * Recording is in place, then merging what it collected. written_fields picks the run for the
 * kind; run_941, run_940 and run_mi vary the figures so that branches writing different boxes are
 * reached. The figures need only steer those branches, not agree with tax rules, and a builder
 * that gains a branch needs a figure here that reaches it.
 */
#include "output/official/form_fields.hpp"

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "output/official/form_940.hpp"
#include "output/official/form_941.hpp"
#include "output/official/form_mi.hpp"
#include "output/official/recording.hpp"

namespace tw::official_forms {

namespace {

// A company with every column a form prints, and a legal name of its own so the trade-name box
// is written too.
db::Row company() {
    // db::Row takes its column names as a shared list, so one static list serves all calls; the
    // values below must stay in the same order.
    static const auto columns = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"name", "forms_legal_name", "ein", "address", "city", "state",
                                 "zip", "phone", "mi_withholding_acct", "is_demo"});
    return db::Row(columns,
                   {std::string("Trade Name"), std::string("Legal Name LLC"),
                    std::string("12-3456789"), std::string("1 Main St"), std::string("Lansing"),
                    std::string("MI"), std::string("48933"), std::string("517-555-0100"),
                    std::string("123456789"), std::int64_t(0)});
}

int days_in(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Month 2 gives 29 for 2024 and 2000 but 28 for 1900. The month must be 1 to 12, since it
    // indexes the table directly.
    return month == 2 && leap ? 29 : days[month - 1];
}

// Every day of the quarter, each with a liability of its own.
json every_day(int year, int quarter) {
    // Each entry is [month of the quarter, day, amount]. The calendar month is worked out just for
    // its length: quarter 2 with m = 1 gives 3 * 1 + 1 = 4, April, so 30 entries.
    json daily = json::array();
    for (int m = 1; m <= 3; ++m)
        for (int d = 1; d <= days_in(year, 3 * (quarter - 1) + m); ++d)
            daily.push_back({m, d, 100.25});
    return daily;
}

void run_941(int year) {
    const db::Row co = company();
    struct Line16 {
        const char* line16;
        const char* record;
    };
    for (int quarter = 1; quarter <= 4; ++quarter)
        for (bool no_ss_med : {false, true})
            for (const Line16& l :
                 {Line16{"small", "months"}, Line16{"small", ""}, Line16{"monthly", "months"},
                  Line16{"semiweekly", "schedule_b"}})
                for (double deposits : {5.0, 500.0}) {
                    json f = {{"year", year},
                              {"quarter", quarter},
                              {"l1", 3},
                              {"l2", 1000.5},
                              {"l3", 100.25},
                              {"no_ss_med", no_ss_med},
                              {"l5a1", 1000.5},
                              {"l5a2", 124.06},
                              {"l5b1", 10.5},
                              {"l5b2", 1.3},
                              {"l5c1", 1000.5},
                              {"l5c2", 29.01},
                              {"l5d1", 10.5},
                              {"l5d2", 0.09},
                              {"l5e", 154.46},
                              {"l6", 254.71},
                              {"l7", -0.01},
                              {"l9", 1.5},
                              {"l10", 256.2},
                              {"l12", 256.2},
                              {"l13", deposits},
                              {"line16", l.line16},
                              {"record", l.record},
                              {"months", {85.4, 85.4, 85.4}},
                              {"daily", every_day(year, quarter)}};
                    form_941(co, f, std::nullopt);
                }
}

void run_940(int year) {
    const db::Row co = company();
    // l12 is 600, so 100 leaves a balance of 500 and 700 overpays by 100.
    for (double deposits : {100.0, 700.0}) {
        json f = {{"year", year},
                  {"l3", 90000.0},
                  {"l4", 2000.0},
                  {"fam_futa", 500.0},
                  {"exempt_org", false},
                  {"l5", 50000.0},
                  {"l6", 52000.0},
                  {"l7", 38000.0},
                  {"l8", 228.0},
                  {"l11", 12.5},
                  {"l12", 600.0},
                  {"l13", deposits},
                  {"quarters", {150.0, 150.0, 150.0, 150.0}}};
        form_940(co, f, std::nullopt);
    }
}

void run_mi(int year) {
    const db::Row co = company();
    form_5080(co, {{"year", year}, {"month", 4}, {"mi_tax", 10.0}, {"paid", {4.0, 1}}}, false,
              std::nullopt);
    // Paid 4 against a tax of 10 writes 25b and 28b; paid 40 writes 22b and 24b.
    for (double paid : {4.0, 40.0})
        form_5081(co,
                  {{"year", year},
                   {"mi_tax", 10.0},
                   {"w2_count", 3},
                   {"state_wages", 1000.0},
                   {"paid", {paid, 2}}},
                  false, std::nullopt);
}

} // namespace

std::vector<WrittenField> written_fields(const std::string& kind, int year) {
    Recording recording;
    // One run serves both kinds, as the schedule_b records make Form 941 bring Schedule B along;
    // the lookup by kind below then separates them.
    if (kind == "941" || kind == "941sb")
        run_941(year);
    else if (kind == "940")
        run_940(year);
    else if (kind == "mi5080" || kind == "mi5081")
        run_mi(year);
    else
        throw std::invalid_argument("no form builder for the kind " + kind);

    std::map<std::pair<int, std::string>, WrittenField> boxes;
    const auto found = recording.written().find(kind);
    if (found != recording.written().end())
        for (const RecordedPages& pages : found->second)
            for (const auto& [page, values] : pages)
                for (const auto& [name, value] : values) {
                    // Runs that write the same box share one entry, and the map's key of page and
                    // name gives the result its order.
                    WrittenField& w = boxes[{page, name}];
                    w.name = name;
                    w.page = page;
                    // The builders write a button's state with its slash, a text as it prints.
                    if (!value.empty() && value[0] == '/') {
                        w.button = true;
                        w.states.push_back(value);
                    }
                }
    std::vector<WrittenField> out;
    for (auto& [key, w] : boxes) {
        std::set<std::string> states(w.states.begin(), w.states.end());
        w.states.assign(states.begin(), states.end());
        out.push_back(std::move(w));
    }
    return out;
}

} // namespace tw::official_forms
