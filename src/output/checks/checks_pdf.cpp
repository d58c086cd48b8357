#include "output/checks/checks_pdf.hpp"

#include <cmath>
#include <cstdio>

#include "output/pdf/page_writer.hpp"

namespace tw::checks {

namespace {

const char* const ONES[] = {"",        "one",     "two",       "three",    "four",
                            "five",    "six",     "seven",     "eight",    "nine",
                            "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                            "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const TENS[] = {"",      "",      "twenty",  "thirty", "forty",
                            "fifty", "sixty", "seventy", "eighty", "ninety"};

// 1 to 999 in words.
std::string hundreds(int n) {
    std::string out;
    if (n >= 100) {
        out = std::string(ONES[n / 100]) + " hundred";
        n %= 100;
        if (n)
            out += " ";
    }
    if (n >= 20) {
        out += TENS[n / 10];
        if (n % 10)
            out += std::string("-") + ONES[n % 10];
    } else if (n > 0) {
        out += ONES[n];
    }
    return out;
}

// The top third of the page: the check itself (or the advice that stands in for one).
void face(pdf::PageWriter& w, const std::string& company, const std::string& number_text,
          const std::string& date, const std::string& payee, double amount, const std::string& memo,
          bool advice) {
    w.text(w.left(), company, 12.0f, true);
    w.text_right(w.right(), number_text, 11.0f, true);
    w.down(18.0f);
    if (advice)
        w.text(w.left(), "NON-NEGOTIABLE - DIRECT DEPOSIT ADVICE - THIS IS NOT A CHECK", 10.0f,
               true);
    w.text_right(w.right(), "Date " + date);
    w.down(28.0f);
    w.text(w.left(), "Pay to the order of");
    w.text(w.left() + 100.0f, payee, 11.0f, true);
    w.text_right(w.right(), "$" + pdf::money(amount), 11.0f, true);
    w.down(20.0f);
    w.text(w.left(), amount_words(amount) + " dollars");
    w.down(28.0f);
    if (!memo.empty())
        w.text(w.left(), "Memo " + memo);
    w.down(40.0f);
    w.rule(w.left(), w.right(), 0.5f, true);
    w.down(24.0f);
}

} // namespace

std::string amount_words(double amount) {
    const auto cents = static_cast<std::int64_t>(std::llround(std::fabs(amount) * 100.0));
    std::int64_t dollars = cents / 100;
    std::string words;
    if (dollars == 0)
        words = "zero";
    static const std::pair<std::int64_t, const char*> groups[] = {
        {1000000000, " billion"}, {1000000, " million"}, {1000, " thousand"}, {1, ""}};
    for (const auto& [size, name] : groups) {
        const int part = static_cast<int>(dollars / size);
        dollars %= size;
        if (part == 0)
            continue;
        if (!words.empty())
            words += " ";
        words += hundreds(part) + name;
    }
    words[0] = static_cast<char>(words[0] - 'a' + 'A');
    char tail[16];
    std::snprintf(tail, sizeof tail, " and %02d/100", static_cast<int>(cents % 100));
    return words + tail;
}

std::string checks_pdf(const std::string& company, const std::vector<Check>& checks,
                       const std::vector<Advice>& advices, const std::string& empty_text,
                       const std::string& mark) {
    pdf::PageWriter w;
    w.mark = mark;
    if (checks.empty() && advices.empty()) {
        w.new_page();
        w.text(w.left(), empty_text, 12.0f);
    }
    for (const auto& c : checks) {
        w.new_page();
        face(w, company, "Check #" + std::to_string(c.number), c.date, c.payee, c.amount, c.memo,
             false);
        stubs::draw_stub(w, c.stub);
    }
    for (const auto& a : advices) {
        w.new_page();
        face(w, company, "Direct deposit", a.date, a.payee, a.amount, "", true);
        stubs::draw_stub(w, a.stub);
    }
    return w.bytes();
}

std::string slip_pdf(const std::string& company, const std::vector<SlipEntry>& entries,
                     const std::vector<stubs::Stub>& stubs, const std::string& mark) {
    pdf::PageWriter w;
    w.mark = mark;
    w.new_page();
    w.text(w.left(), company, 12.0f, true);
    w.down(18.0f);
    w.text(w.left(), "Check-writing slip: write each check as shown", 11.0f, true);
    w.down(20.0f);
    const float x[] = {w.left(), w.left() + 150.0f, w.left() + 210.0f, w.left() + 290.0f,
                       w.left() + 380.0f};
    w.text(x[0], "Pay to", 9.0f, true);
    w.text(x[1], "Check #", 9.0f, true);
    w.text(x[2], "Date", 9.0f, true);
    w.text_right(x[3] + 60.0f, "Amount", 9.0f, true);
    w.text(x[4], "Memo", 9.0f, true);
    if (entries.empty()) {
        w.down(14.0f);
        w.text(x[0], "No employee of this payroll is paid by check.");
    }
    for (const auto& e : entries) {
        w.down(14.0f);
        w.text(x[0], e.payee);
        w.text(x[1], e.number ? std::to_string(e.number) : "");
        w.text(x[2], e.date);
        w.text_right(x[3] + 60.0f, pdf::money(e.amount));
        w.text(x[4], e.memo);
        w.down(12.0f);
        w.text(x[0] + 10.0f, amount_words(e.amount) + " dollars", 8.0f);
    }
    for (const auto& s : stubs) {
        w.new_page();
        stubs::draw_stub(w, s);
    }
    return w.bytes();
}

} // namespace tw::checks
