#include "engine/benefits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/numbers.hpp"

namespace tw::benefits {

std::optional<std::string> type_label(std::string_view type) {
    for (const auto& [key, label] : TYPE_LABELS)
        if (key == type)
            return label;
    return std::nullopt;
}

namespace {

using json = nlohmann::ordered_json;

double figure(const json& row, const char* key) {
    if (!row.is_object() || !row.contains(key))
        throw std::invalid_argument(std::string("the minimum-wage row has no '") + key + "'");
    return numbers::to_number(row[key]);
}

// A section figure that is missing, empty or 0 takes its default.
double section_figure(const json& mw, const char* key, double fallback) {
    if (!mw.contains(key))
        return fallback;
    double v = numbers::number_or_zero(mw[key]);
    return v == 0.0 ? fallback : v;
}

std::string money2(double x) {
    return fmt::format("{:.2f}", x);
}

} // namespace

std::optional<int> age_on(std::string_view birth_date, std::string_view on) {
    auto b = dates::read_date(birth_date.substr(0, 10));
    auto d = dates::read_date(on.substr(0, 10));
    if (!b || !d)
        return std::nullopt;
    std::chrono::year_month_day yb{*b}, yd{*d};
    int age = int(yd.year()) - int(yb.year());
    if (std::pair(unsigned(yd.month()), unsigned(yd.day())) <
        std::pair(unsigned(yb.month()), unsigned(yb.day())))
        --age;
    return age;
}

RequiredRate required_rate(const json& tt, std::string_view min_wage_class,
                           std::string_view birth_date, std::string_view hire_date,
                           std::string_view on) {
    static const json empty = json::object();
    const json& mw = tt.is_object() && tt.contains("min_wage") && tt["min_wage"].is_object()
                         ? tt["min_wage"]
                         : empty;
    std::vector<const json*> rows;
    if (mw.contains("michigan") && mw["michigan"].is_array())
        for (const auto& r : mw["michigan"])
            rows.push_back(&r);
    auto effective = [](const json* r) {
        return r->is_object() && r->contains("effective") && (*r)["effective"].is_string()
                   ? (*r)["effective"].get<std::string>()
                   : std::string();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const json* a, const json* b) { return effective(a) < effective(b); });
    const json* cur = nullptr;
    for (const json* r : rows)
        if (effective(r) <= on)
            cur = r;
    const double fed = mw.contains("federal") ? numbers::number_or_zero(mw["federal"]) : 0.0;
    if (!cur)
        return {fed, fed, "federal minimum wage"};
    const double reg = std::max(figure(*cur, "regular"), fed);
    const std::string cls = min_wage_class.empty() ? "regular" : std::string(min_wage_class);
    const auto age = age_on(birth_date, on);
    if (cls == "tipped") {
        double tipped = figure(*cur, "tipped");
        return {tipped, reg,
                "Michigan tipped rate $" + money2(tipped) + " (tips must bring it to $" +
                    money2(reg) + ")"};
    }
    if (cls == "minor") {
        if (age && *age <= section_figure(mw, "minor_max_age", 17)) {
            double minor = figure(*cur, "minor_85");
            return {minor, minor, "Michigan minor rate (85%) $" + money2(minor)};
        }
        return {reg, reg,
                "Michigan regular rate $" + money2(reg) +
                    " (minor rate needs a birthday showing under 18)"};
    }
    if (cls == "training") {
        const long days_max = static_cast<long>(section_figure(mw, "training_days", 90));
        long since_hire = 1000000;
        auto h = dates::read_date(hire_date.substr(0, 10));
        auto d = dates::read_date(on.substr(0, 10));
        if (h && d)
            since_hire = static_cast<long>((*d - *h).count());
        if (age && *age <= section_figure(mw, "training_max_age", 19) && since_hire <= days_max) {
            double training = figure(*cur, "training");
            return {training, training,
                    "Michigan training wage $" + money2(training) + " (first " +
                        std::to_string(days_max) + " days)"};
        }
        return {reg, reg,
                "Michigan regular rate $" + money2(reg) +
                    " (training wage only for under-20s in their first " +
                    std::to_string(days_max) + " days)"};
    }
    if (!cur->contains("effective") || !(*cur)["effective"].is_string())
        throw std::invalid_argument("the minimum-wage row has no 'effective'");
    return {reg, reg, "Michigan regular rate $" + money2(reg) + " in effect " + effective(cur)};
}

} // namespace tw::benefits
