// The W-2 items that come from a year's deductions and tips: box 7, box 12 (every code but D and
// TT, tips as TP last) and the box 13 "Retirement plan" tick.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/rules/benefits_w2.hpp"

namespace bf = tw::benefits;
using json = nlohmann::ordered_json;
using Codes = std::vector<std::pair<std::string, double>>;

TEST(W2Boxes, DeductionsAndTipsOfAYear) {
    struct Case {
        const char* what;
        const char* row;
        const char* plan;
        double box7;
        Codes box12;
        bool box13;
    };
    const std::vector<Case> cases = {
        // W = 600 + 300 = 900; TP = 150.25 + 49.75 = 200
        {"a 403(b), HSA and tips",
         R"({"ded_403b": 950, "ded_hsa": 600, "er_hsa": 300,
            "tips_cash": 150.25, "tips_charged": 49.75, "ss_tips": 200})",
         "auto",
         200,
         {{"E", 950}, {"W", 900}, {"TP", 200}},
         true},
        {"nothing", R"({})", "auto", 0, {}, false},
        {"zeros", R"({"ded_403b": 0, "ss_tips": 0, "tips_cash": 0})", "auto", 0, {}, false},
        // code D is the W-2 builders' own
        {"a 401(k) only", R"({"ded_401k": 5000})", "auto", 0, {}, true},
        {"HSA only", R"({"ded_hsa": 1200})", "auto", 0, {{"W", 1200}}, false},
        {"employer HSA only", R"({"er_hsa": 500})", "auto", 0, {{"W", 500}}, false},
        {"always ticked", R"({})", "yes", 0, {}, true},
        {"never ticked", R"({"ded_401k": 5000, "ded_simple": 300})", "no", 0, {{"S", 300}}, false},
        {"setting empty is automatic", R"({"ded_roth403b": 10})", "", 0, {{"BB", 10}}, true},
        {"setting written otherwise is automatic", R"({})", "YES", 0, {}, false},
        {"every code in its order",
         R"({"uncoll_med_tips": 2, "uncoll_ss_tips": 1, "tips_charged": 3, "er_hsa": 4,
             "ded_roth403b": 5, "ded_roth401k": 6, "ded_simple": 7, "ded_403b": 8,
             "ded_401k": 9})",
         "auto",
         0,
         {{"E", 8}, {"S", 7}, {"AA", 6}, {"BB", 5}, {"W", 4}, {"A", 1}, {"B", 2}, {"TP", 3}},
         true},
        // a negative total is listed; one that nets to exactly 0 is not
        {"a refund larger than the year", R"({"ded_403b": -50})", "auto", 0, {{"E", -50}}, false},
        {"nets to zero", R"({"ded_hsa": 100, "er_hsa": -100})", "auto", 0, {}, false},
        // box 7 comes from social security tips alone; no tips, no TP
        {"social security tips without tips", R"({"ss_tips": 300})", "auto", 300, {}, false},
        {"empty and null figures",
         R"({"ded_403b": "", "ded_hsa": null, "ss_tips": ""})",
         "auto",
         0,
         {},
         false},
        // half a cent on the exact binary value goes to the even cent: 0.125 -> 0.12,
        // 0.375 -> 0.38, 10.625 -> 10.62, and 2.675 (really 2.67499...) -> 2.67
        {"half cents",
         R"({"uncoll_ss_tips": 0.125, "uncoll_med_tips": 0.375, "tips_cash": 10.625,
             "ded_403b": 2.675, "ss_tips": 10.625})",
         "auto",
         10.62,
         {{"E", 2.67}, {"A", 0.12}, {"B", 0.38}, {"TP", 10.62}},
         true},
    };
    for (const auto& c : cases) {
        const auto w = bf::w2_extras(json::parse(c.row), c.plan);
        EXPECT_EQ(w.box7, c.box7) << c.what;
        EXPECT_EQ(w.box12, c.box12) << c.what;
        EXPECT_EQ(w.box13, c.box13) << c.what;
    }
}

TEST(W2Boxes, WithoutAnEmployeeTheTickIsAutomatic) {
    const auto w = bf::w2_extras(json::parse(R"({"ded_roth401k": 1500.5})"));
    EXPECT_EQ(w.box12, (Codes{{"AA", 1500.5}}));
    EXPECT_TRUE(w.box13);
    EXPECT_FALSE(bf::w2_extras(json::object()).box13);
}
