// Tips on the paycheck: reported cash tips and tips charged on cards go into gross pay, and a
// tipped employee paid a cash wage below the full minimum wage has the tip credit checked,
// workweek by workweek when the tips were typed so, else over the whole period; the employer
// makes up a shortfall (the top-up) or, with the top-up off, the line warns. Pay owed from
// corrections of earlier checks is added after the tips.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/line/state.hpp"
#include "engine/line/tipped_rate.hpp"

namespace tw::engine {

// Where tips fell short of the tip credit taken: cents, and the workweeks that fell short.
struct TipShortfall {
    double amount = 0;
    std::vector<std::string> weeks;
};

// The cash tips typed per workweek piece, or nothing when the text is empty, not a JSON list, or
// holds an entry that is not a finite number (an empty entry counts as 0).
std::optional<std::vector<double>> read_week_tips(std::string_view text);

// Per workweek: each piece's credit times its hours, less its typed tips and its share of the
// charged tips (spread by hours worked), counted when short by more than $0.004; summed
// unrounded, then rounded to cents. A piece past the typed tips has none; a piece past the labels
// is called "week N".
TipShortfall workweek_shortfall(double credit, double tips_charged, double hours_tip,
                                const std::vector<double>& week_tips,
                                const std::vector<double>& piece_hours,
                                const std::vector<std::string>& labels);

// Over the whole period: credit times hours less all tips, in cents (negative when tips cover it).
double period_shortfall(double credit, double hours_tip, double tips_cash, double tips_charged);

// The tipped overtime rate as the top-up message writes it: four places, trailing zeros dropped
// but at least two kept (7.935, 8.50, 8.00).
std::string overtime_rate_text(double ot_cash);

// The warning for a shortfall: the top-up made (by workweek or for the period) or, with the top-up
// off, the shortfall reported. `ot_hours` adds the overtime note when not 0.
std::string shortfall_message(const TipShortfall& s, bool topup_on, const TippedRates& tip,
                              double tips_cash, double tips_charged, double hours_tip,
                              double ot_hours, double multiplier);

// The round's step: tips, the tip-credit check and top-up, then correction pay.
void tips_and_correction_pay(const LineArgs& a, const RoundArgs& round, LineState& st);

} // namespace tw::engine
