/*
 * Builds the help texts for the certified payroll fields as one list of entries, each made of a
 * field key and three strings: a title, an explanation and a topic name. A call takes no input and
 * reads no stored state; it puts the list together from string literals and hands it back by
 * value. The explanations quote limits, defaults and the meaning of a blank field, but nothing
 * here applies them. They are plain prose that has to be kept in step by hand with the code that
 * does the checking.
 */
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Each call builds the list anew, so a caller that needs it often does better to keep the result
// than to call again. A key occurs once in the list, and keys rather than titles tell entries
// apart: "Classification" is the title of both cp.cls_name and cp.new_cls, and the ST and OT
// titles are likewise shared by the daily fields and the new worker's fields. Renaming a key here
// breaks its match with whatever looks it up by that text.
Entries certified() {
    // The third string of every entry below is this one value, so changing it here moves all the
    // certified payroll fields to another topic at once. The company list writes the same text out
    // as a literal for company.feature_certified, and that copy has to be changed along with this
    // one.
    const std::string a = "certified-payroll";
    // Long explanations are split into adjacent literals, which the compiler joins with nothing in
    // between. A piece that ends at a word break therefore needs its own trailing space, while the
    // contract number example is cut right after a hyphen and has none, so it reads
    // DTFH61-26-C-00012. A comma slipped in between two pieces would make them separate strings
    // and shift the fields of the entry. The cp.cr example divides the yearly contribution by all
    // hours worked in the year, on every job: 4,160.00 / 2,080 = 2.00 an hour.
    return {
        {"cp.name",
         {"Project name",
          "The job's name as the contract gives it; it heads every Form WH-347 of the job. "
          "Example: Main St Bridge.",
          a}},
        {"cp.project_no",
         {"Project or contract no.",
          "The number of the federal contract or project, from the contract. Example: DTFH61-26-C-"
          "00012. Blank = none printed.",
          a}},
        {"cp.location", {"Project location", "Where the work is done. Example: Lansing, MI.", a}},
        {"cp.wage_det",
         {"Wage determination no.",
          "The Davis-Bacon wage determination in the contract, which sets each classification's "
          "rates. Example: MI20260001.",
          a}},
        {"cp.role",
         {"We are the",
          "Whether your company holds the contract (prime contractor) or works for the company "
          "that does (subcontractor). Default: prime contractor.",
          a}},
        {"cp.prime_name",
         {"Prime contractor",
          "The company you work for when you are a subcontractor. Example: Great Lakes Prime Inc. "
          "Blank = you are the prime contractor.",
          a}},
        {"cp.cert_name",
         {"Certifying official's name",
          "The person who signs the Statement of Compliance of each week. Example: Dana "
          "Kowalski.",
          a}},
        {"cp.cert_title",
         {"Certifying official's title", "That person's title. Example: Owner.", a}},
        {"cp.cert_phone",
         {"Certifying official's phone",
          "A phone number where that person can be reached. Example: 517-555-0100.", a}},
        {"cp.cert_email",
         {"Certifying official's email",
          "That person's e-mail address. Example: dana@example.com. Blank = none printed.", a}},
        {"cp.active",
         {"The job is going on",
          "Untick when the job is finished; its weeks and hours stay. Default: ticked.", a}},
        {"cp.plan_name",
         {"Plan name",
          "The fringe benefit plan as your workers know it. Example: Blue Cross health plan.", a}},
        {"cp.plan_kind",
         {"Type", "What the plan pays for. Example: Health, Pension or Vacation.", a}},
        {"cp.plan_no",
         {"Plan no.", "The plan's number from its papers. Example: BC-1200. Blank = none.", a}},
        {"cp.plan_funded",
         {"Funded or unfunded",
          "Funded: you pay into a plan, fund or trust. Unfunded: the company pays the benefits "
          "itself. Default: funded.",
          a}},
        {"cp.cls_name",
         {"Classification",
          "A labor classification as the wage determination names it. Example: Electrician.", a}},
        {"cp.cls_base",
         {"Basic hourly rate ($)",
          "The classification's basic hourly rate from the wage determination, in dollars. "
          "Example: 38.50.",
          a}},
        {"cp.cls_fringe",
         {"Fringe benefits ($ an hour)",
          "The fringe benefits an hour the wage determination requires, in dollars. Example: "
          "21.15. Blank = 0.",
          a}},
        {"cp.cr",
         {"Hourly credit ($ an hour)",
          "What you pay under this plan for this worker, counted for each hour worked, in "
          "dollars. It lowers the cash owed in place of fringe benefits. A yearly contribution "
          "becomes an hourly credit over all the hours the worker works in the year, on every "
          "job (annualised): $4,160.00 a year over 2,080 hours is 2.00. Example: 6.40. Blank = "
          "0.",
          a}},
        {"cp.remarks",
         {"Additional remarks (page 2)",
          "Anything the week's Form WH-347 must add, printed on its second page, up to 600 "
          "characters (the room the form has; longer remarks are refused, not cut). Example: No "
          "work on 07/03 (rain). Blank = none.",
          a}},
        {"cp.final",
         {"This is the final certified payroll for the job",
          "Tick on the job's last week: the WH-347 is marked final. Leave it off for every "
          "other week.",
          a}},
        {"cp.new_emp",
         {"Worker",
          "The employee to add to this week's job hours. Only employees of this company are "
          "listed.",
          a}},
        {"cp.new_cls",
         {"Classification",
          "The job's labor classification the worker's hours are paid at (the wage "
          "determination's rate). Add classifications on the job's page.",
          a}},
        {"cp.st",
         {"Straight-time hours (ST)",
          "Hours worked on the job that day at the straight-time rate, 0 to 24. "
          "Example: 8 or 7.5.",
          a}},
        {"cp.ot",
         {"Overtime hours (OT)",
          "Hours worked on the job that day paid at time and a half, 0 to 24. Blank = 0.", a}},
        {"cp.new_st",
         {"Straight-time hours (ST)",
          "The new worker's straight-time hours on the job for each day of the week, 0 to 24.", a}},
        {"cp.new_ot",
         {"Overtime hours (OT)",
          "The new worker's overtime hours on the job for each day of the week, 0 to 24. "
          "Blank = 0.",
          a}},
    };
}

} // namespace tw::help_text::entries
