/*
 * Builds the run of help entries for the owners' estimated tax pages as one literal table, with no
 * lookup, formatting or page state. Each element pairs a key starting with "owners." with an Entry
 * holding a heading, the help text and a shared third value. The run follows the work itself: the
 * profile and its federal figures, the business income deduction, the safe harbor, Michigan, the
 * city, reminders, then the rows for income and expenses and for payments made. help_text.cpp
 * joins this run to the others, so the order here carries through to the finished table.
 */
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Returns a fresh vector by value, so the caller owns the result and no state is kept between
// calls; each call constructs all the strings again. A vector of pairs keeps the written order
// but, unlike a map, doesn't reject a repeated key: two elements with the same key would both be
// returned. Check a new key against the ones below before adding it. The name and return type must
// match the declaration in help_text_entries.hpp, since a different name would define another
// function and leave the declared one without a body at link time.
Entries owners() {
    // The third value of every entry below, held once so that the whole run stays in step: editing
    // this literal changes them all, and an entry meant to differ must write its own value in
    // place of the variable. The pointer refers to a string literal, which lives as long as the
    // program, so it stays valid after the function returns.
    const char* a = "self-employed";
    // Adjacent literals join with nothing between them, so a piece that continues needs its
    // trailing space, and a comma lost between heading and text would merge the two. Some wording
    // depends on other entries: "that job" in w2_medicare_wages points back to w2_ss_wages, and
    // expected_profit quotes the heading "Full-year amount". Defaults and limits are plain prose,
    // so a change to the pages' behavior must be repeated here. The prior-year rule described,
    // with 15,000 of tax last year: an AGI of 120,000 gives 15,000, while 160,000 gives 110%, or
    // 16,500, unless married filing separately, where 110% starts above 75,000.
    return {
        {"owners.owner_name",
         {"Owner's name",
          "The self-employed owner whose estimated tax this is, as on the owner's tax return. "
          "Example: Robin Hale.",
          a}},
        {"owners.tax_year",
         {"Tax year",
          "The year this profile, its entries and its payments are for; keep a new profile for "
          "each year. Example: 2026. Default: this year.",
          a}},
        {"owners.filing_status",
         {"Filing status",
          "How the owner files the federal return; it sets the brackets, the standard deduction "
          "and the thresholds. Example: Married filing jointly. Default: Single.",
          a}},
        {"owners.profit_basis",
         {"Figure net profit from",
          "Income minus expenses from the entries below, or, when the business doesn't keep its "
          "books here, the owner's draws as a stand-in for the profit. Default: income minus "
          "expenses.",
          a}},
        {"owners.projection",
         {"Full-year amount",
          "How the year's profit is found: the whole months so far projected to twelve, only what "
          "was entered so far, or the yearly profit you type below. Default: projected.",
          a}},
        {"owners.expected_profit",
         {"Expected yearly net profit",
          "The business's net profit for the whole year, used when Full-year amount is the amount "
          "you type. Example: 90,000. Default: 0.",
          a}},
        {"owners.w2_ss_wages",
         {"W-2 social security wages from a job",
          "Social security wages the owner earns at a job elsewhere (W-2 box 3); they use up the "
          "social security wage base before self-employment income. Example: 40,000. Default: 0.",
          a}},
        {"owners.w2_medicare_wages",
         {"W-2 Medicare wages from a job",
          "Medicare wages from that job (W-2 box 5), for the Additional Medicare Tax; blank or 0 "
          "uses the social security wages. Default: 0.",
          a}},
        {"owners.other_income",
         {"Other income for the year",
          "Income not from the business expected for the whole year, such as interest or a "
          "spouse's wages on a joint return; other-income entries below add to it. Example: "
          "2,400. Default: 0.",
          a}},
        {"owners.adjustments",
         {"Other adjustments to income",
          "Adjustments other than half of the self-employment tax, such as retirement plan or "
          "health insurance deductions for the self-employed. Example: 6,000. Default: 0.",
          a}},
        {"owners.deduction_mode",
         {"Deduction",
          "The standard deduction of the filing status, or the itemized deductions you type "
          "below. Default: standard.",
          a}},
        {"owners.itemized_amount",
         {"Itemized deductions amount",
          "The year's itemized deductions (Schedule A), used when Deduction is itemized. Example: "
          "18,500. Default: 0.",
          a}},
        {"owners.senior_count",
         {"People 65 or older (enhanced deduction)",
          "How many on the return are 65 or older by the end of the year, for the added senior "
          "deduction: 0, 1 or 2 (none when married filing separately). Default: 0.",
          a}},
        {"owners.aged_blind_count",
         {"Age 65 or blind boxes",
          "How many of the return's age 65 or blind boxes are checked, each adding to the "
          "standard deduction. Example: 1. Default: 0.",
          a}},
        {"owners.use_qbi",
         {"Take the qualified business income deduction",
          "Tick to take the qualified business income deduction (section 199A) on the business's "
          "profit. Default: not ticked.",
          a}},
        {"owners.qbi_sstb",
         {"Specified service business",
          "Tick when the business is a specified service trade or business (law, health, "
          "accounting, consulting and the like): its deduction phases out at higher incomes. "
          "Default: not ticked.",
          a}},
        {"owners.ownership_pct",
         {"Ownership %",
          "The owner's share of the business, for the share of its W-2 wages the deduction may "
          "count; more than 0 and at most 100. Example: 50. Default: 100.",
          a}},
        {"owners.qbi_ubia",
         {"Business property (UBIA)",
          "The unadjusted basis of the business's depreciable property, for the wage and property "
          "limit at higher incomes. Example: 120,000. Default: 0.",
          a}},
        {"owners.qbi_adjustments",
         {"Other QBI reductions",
          "Other amounts that reduce qualified business income, such as the deductible part of "
          "self-employed health insurance or retirement contributions (half of the "
          "self-employment tax is already taken off). Default: 0.",
          a}},
        {"owners.credits",
         {"Tax credits",
          "Federal credits expected for the year, such as the child tax credit. Example: 2,200. "
          "Default: 0.",
          a}},
        {"owners.other_taxes",
         {"Other taxes",
          "Other federal taxes on the return, such as household employment taxes. Default: 0.", a}},
        {"owners.fed_withholding",
         {"Expected federal withholding",
          "Federal income tax withheld for the year from a job or other pay; it counts against "
          "what the estimated payments must cover. Example: 3,000. Default: 0.",
          a}},
        {"owners.prior_year_tax",
         {"Last year's total federal tax",
          "The total tax on last year's return, for the prior-year safe harbor; leave it blank "
          "when there was no return for a full year. Example: 15,000. Default: blank.",
          a}},
        {"owners.prior_year_agi",
         {"Last year's AGI",
          "Last year's adjusted gross income: over $150,000 ($75,000 married filing separately) "
          "the prior-year safe harbor is 110% of last year's tax. Example: 120,000. Default: 0.",
          a}},
        {"owners.safe_harbor",
         {"Pay enough to cover",
          "What the four payments should cover to avoid an underpayment penalty: the smaller of "
          "90% of this year's tax and the prior-year amount, only this year's, or only last "
          "year's. Default: the smaller.",
          a}},
        {"owners.mi_exemptions",
         {"Michigan exemptions",
          "The personal exemptions on the Michigan return: the owner, a spouse filing jointly and "
          "dependents. Example: 2. Default: 1, or 2 when married filing jointly.",
          a}},
        {"owners.mi_additions",
         {"Michigan additions",
          "Income Michigan adds to the federal AGI (Schedule 1 additions). Default: 0.", a}},
        {"owners.mi_subtractions",
         {"Michigan subtractions",
          "Income Michigan takes out of the federal AGI, such as retirement income it exempts "
          "(Schedule 1 subtractions). Default: 0.",
          a}},
        {"owners.mi_credits",
         {"Michigan credits",
          "Michigan credits expected for the year, such as the credit for city income tax. "
          "Default: 0.",
          a}},
        {"owners.mi_withholding",
         {"Expected Michigan withholding",
          "Michigan income tax withheld for the year from other pay. Default: 0.", a}},
        {"owners.mi_prior_year_tax",
         {"Last year's Michigan tax",
          "The tax on last year's Michigan return, for its safe harbor; blank when not known. "
          "Example: 3,100. Default: blank.",
          a}},
        {"owners.city_name",
         {"City income tax",
          "The Michigan city whose income tax the owner pays, from the cities of the year's tax "
          "table; No city income tax when none. Example: Grand Rapids. Default: none.",
          a}},
        {"owners.city_resident",
         {"City resident",
          "Ticked when the owner lives in the city (all income taxed at the resident rate); "
          "unticked for a nonresident, taxed on the business income at the nonresident rate. "
          "Default: ticked.",
          a}},
        {"owners.city_exemptions",
         {"City exemptions",
          "The exemptions on the city return, each reducing the income the city taxes. Example: "
          "2. Default: 1.",
          a}},
        {"owners.city_withholding",
         {"Expected city withholding",
          "City income tax withheld for the year from other pay. Default: 0.", a}},
        {"owners.city_due_dates",
         {"City due dates",
          "The four due dates of the city's estimates as month-day, separated by commas; a date "
          "on a weekend or holiday moves to the next business day. Example: "
          "04-30,06-30,09-30,01-31. Default: 04-15,06-15,09-15,01-15.",
          a}},
        {"owners.remind_days",
         {"Remind me this many days ahead",
          "How many days before a due date the Dashboard starts listing a payment still due. "
          "Example: 14. Default: 30.",
          a}},
        {"owners.active",
         {"Active",
          "Unticked, the profile stays here but the Dashboard no longer reminds you of its "
          "payments. Default: ticked.",
          a}},
        {"owners.note",
         {"Note", "Anything to remember about this owner's year, up to 200 characters.", a}},
        {"owners.entry_date",
         {"Date",
          "The day the income came in, the expense was paid or the draw was taken, as "
          "MM/DD/YYYY or YYYY-MM-DD (the box takes either). Example: 2026-03-15. Default: "
          "today, within the tax year.",
          a}},
        {"owners.entry_kind",
         {"Kind",
          "Business income, a business expense, an owner draw, or other income not from the "
          "business. Default: business income.",
          a}},
        {"owners.entry_amount",
         {"Amount",
          "The amount in dollars, more than zero; enter a refund or return as the opposite kind. "
          "Example: 1,250.00.",
          a}},
        {"owners.entry_note",
         {"Note", "What the entry was, up to 200 characters. Example: March invoices.", a}},
        {"owners.pay_agency",
         {"Paid to",
          "Who the estimated payment went to: the IRS, Michigan or the city. Default: the IRS.",
          a}},
        {"owners.pay_quarter",
         {"Payment number",
          "Which of the year's four estimated payments this one was made for, 1 to 4; a payment "
          "larger than its installment counts toward the next ones. Default: 1.",
          a}},
        {"owners.pay_date",
         {"Date paid",
          "The day the payment was made, as MM/DD/YYYY or YYYY-MM-DD (the box takes either). "
          "Example: 2026-04-14. Default: today, within the tax year.",
          a}},
        {"owners.pay_amount",
         {"Amount paid", "The amount paid in dollars, more than zero. Example: 3,750.00.", a}},
        {"owners.pay_method",
         {"Paid by",
          "How it was paid, for your records: IRS Direct Pay, EFTPS, a mailed check and so on. "
          "Default: IRS Direct Pay.",
          a}},
        {"owners.pay_confirmation",
         {"Confirmation number",
          "The confirmation number the payment site gave, or the check number, up to 80 "
          "characters. Example: 2026-0414-7781.",
          a}},
        {"owners.pay_note",
         {"Note", "Anything to remember about this payment, up to 200 characters.", a}},
    };
}

} // namespace tw::help_text::entries
