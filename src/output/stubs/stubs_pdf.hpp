// Pay stubs as a PDF, one stub to a page: the period, how the pay went out, earnings, taxes,
// deductions, what was added after taxes, net pay and the notes.
#pragma once

#include <string>
#include <vector>

#include "output/pdf/page_writer.hpp"

namespace tw::stubs {

struct Amount {
    std::string label;
    double amount = 0.0;
    double hours = -1.0; // below zero: no hours shown
};

struct Stub {
    std::string company, employee;
    std::string period_start, period_end, pay_date; // as printed
    std::vector<std::string> paid_by;               // "Check #1207 $776.00", "Direct deposit ..."
    std::vector<Amount> earnings, taxes, deductions;
    std::vector<Amount> added;      // paid with the pay after taxes, never wages (time bank payout)
    std::vector<std::string> notes; // lines under the totals (what the time bank holds)
    double gross = 0.0, net = 0.0;
};

// Draws one stub from the writer's current line down.
void draw_stub(pdf::PageWriter& w, const Stub& stub);

// Every stub, or `empty_text` alone when there is none; `mark` across the top of every page.
std::string stubs_pdf(const std::vector<Stub>& stubs, const std::string& mark,
                      const std::string& empty_text = "No pay stubs.");

} // namespace tw::stubs
