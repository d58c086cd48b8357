// Worked examples of one workweek in which an hourly employee works on a premium holiday: for
// each way the holiday premium can meet overtime, the week explained in sentences, the pay line
// by line, and the total a real paycheck would pay. The totals come from premium_pay, so an
// example never shows a figure the payroll wouldn't pay; the lines are checked against them.
// Pure: nothing is read or written.
#pragma once

#include <string>
#include <vector>

namespace tw::holidays {

// One line of an example's pay: a sentence and the dollars it stands for, unrounded.
struct ExampleLine {
    std::string text;
    double amount = 0;
    bool operator==(const ExampleLine&) const = default;
};

// How one credit method (the codes of CREDIT) pays the week.
struct ChoiceExample {
    std::string code, name; // the method and its label
    std::string how;        // why it pays what it pays
    std::vector<ExampleLine> lines;
    double total = 0; // the week's gross pay, to the cent
    double extra = 0; // more than the cheapest choice, to the cent; 0 for every cheapest one
};

// A week over the weekly overtime threshold, the holiday worked last.
struct OverExample {
    std::string setup, rates, dayoff;   // the week, the rates, the day-off pay
    std::vector<ChoiceExample> results; // in the order of CREDIT
    double cheapest = 0;
    double holiday_day = 0; // what the holiday itself pays, to the cent
    double hol_rate = 0, ot_rate = 0, day_pay = 0, hol_work_pay = 0; // unrounded
};

// A week at or under the threshold: every choice pays the same.
struct UnderExample {
    std::string setup;
    std::vector<ExampleLine> lines;
    double total = 0;
};

// `week_hours` holds every hour worked, the holiday's included; `day_off_hours` is holiday pay
// for a day off not worked, at the regular rate (0 for none).
OverExample calc_example(double rate, double ot_mult, double threshold, double hol_mult,
                         double hol_hours, double week_hours, double day_off_hours);
// The caller keeps week_hours at or under the threshold and hol_hours at or under week_hours.
UnderExample calc_under(double rate, double threshold, double hol_mult, double hol_hours,
                        double week_hours, double day_off_hours);

// "8", "7.5", "7.33": two decimals, then trailing zeros and point dropped.
std::string hours_text(double x);
// The line of holiday pay for a day off that was not worked.
ExampleLine dayoff_line(double day_off_hours, double rate);

} // namespace tw::holidays
