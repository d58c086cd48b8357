// How the company is doing, at a glance: what each of the last finished regular payrolls cost
// the business in all (pay plus the employer's taxes and benefits), one sentence comparing the
// latest with the average, one on overtime, two small bar charts drawn as inline SVG, and the
// items worth a look. Everything comes from one grouped query; nothing is stored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::snapshot {

inline constexpr int N_PAYROLLS = 8;    // pay dates covered
inline constexpr double SAME = 0.05;    // below this the costs read "about the same as"
inline constexpr double UNUSUAL = 0.25; // above this the labor cost is worth a look

// One pay date: its finished regular payrolls added together (what left the bank that day).
struct Payroll {
    std::string pay_date;
    std::int64_t runs = 0;
    double labor = 0.0, gross = 0.0, ot_hours = 0.0, ot_pay = 0.0;
};

// One sentence of the Dashboard's "Worth a look" list with the card it refers to.
struct Item {
    std::string text;
    std::string href;
};

struct Snapshot {
    int n = 0;
    std::string labor_line, ot_line;
    std::string labor_chart;             // SVG markup
    std::optional<std::string> ot_chart; // none when no pay date had overtime hours
    std::vector<Payroll> table;          // oldest first
    double avg = 0.0, last = 0.0;
    std::vector<Item> attention;
    bool multi_groups = false;
};

// The newest `n` pay dates of the company's finished regular payrolls, oldest first.
std::vector<Payroll> payrolls(db::Connection& conn, std::int64_t company_id, int n = N_PAYROLLS);

// The words comparing `last` with `avg` ("12% higher than", "about the same as"; none when avg is
// 0) and the signed fraction (last - avg) / avg.
std::pair<std::optional<std::string>, double> compare_text(double last, double avg);

// The snapshot, or none for a company without a finished regular payroll. Reads only the
// company's `id`.
std::optional<Snapshot> build(db::Connection& conn, const db::Row& company,
                              bool multi_groups = false);

// "7.5 h", "10 h", "2.67 h".
std::string hours(double v);
// "3/7" for 2025-03-07.
std::string short_date(std::string_view iso);

// The axis maximum for a largest value v: 1, 1.5, 2, 2.5, 3, 4, 5, 6, 8 or 10 times a power of ten.
double nice_max(double v);

// One bar per value, oldest left, the last at full strength with its value above it, three grid
// lines, each bar's label below it and, when `avg` is given and not 0, a dashed average line.
std::string bar_svg(const std::vector<double>& values, const std::vector<std::string>& labels,
                    const std::string& title, const std::function<std::string(double)>& fmt,
                    std::optional<double> avg = std::nullopt,
                    const std::string& avg_label = "average");

} // namespace tw::snapshot
