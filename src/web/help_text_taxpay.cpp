// The help of the tax payments: the year's payments and their ACH file, recording a payment, the
// payment setup and the tax bank accounts.
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Builds the list of help rows for tax payments, each pairing a key with a label, an explanation
// and one of two shared strings. Those strings are set first and then named in the rows, which
// splits the list between the day-to-day work of paying and recording, and the choices made once
// in the setup. The keys all begin with taxpay., so a general field name such as check or
// paid_date stays distinct from the same name used elsewhere. The function takes no arguments and
// looks up no company data: defaults that depend on the company, such as its name or EIN, are
// described in words rather than filled in.
Entries tax_payments() {
    // Used by the rows about listing, paying and recording, from taxpay.year_pick to
    // taxpay.earlier_paid_date, and again by taxpay.ach_bank_id further down. Holding the string
    // once means a renamed subject is changed in one place and a misspelling can't affect a single
    // row unnoticed. A mistyped variable name stops the build, while a mistyped literal would
    // compile.
    const std::string pay = "tax-payments";
    // Used by the rows for payment methods, schedules, reminders and the bank account's own
    // details. It differs from the string above only by its ending and the singular "payment", and
    // both have the same type, so swapping the two variables in a row compiles without complaint
    // and puts that row under the wrong subject. Choose by where the person meets the field:
    // taxpay.taxpay_bank_id picks the usual account in the setup and takes this one, while
    // taxpay.ach_bank_id picks the account for one file and takes the other.
    const std::string setup = "tax-payment-setup";
    return {
        {"taxpay.year_pick",
         {"Year",
          "The calendar year whose tax payments the page lists, from next year back to three "
          "years ago. Pick last year in January to see its last deposits.",
          pay}},
        {"taxpay.pay",
         {"In the ACH file",
          "Tick each federal or Michigan payment that still has something owed to put it in the "
          "tax ACH file. City income tax has no tick: it can't go in the file.",
          pay}},
        {"taxpay.ach_mode",
         {"File",
          "Live pays the ticked amounts; Prenote tests the agencies' accounts and moves no money; "
          "Zero-dollar test sends $0 entries. Make a test file before your first live one.",
          pay}},
        {"taxpay.ach_include_repeat",
         {"Include payments already in an ACH file",
          "Tick only when a file made earlier never reached your bank: it lets the ticked "
          "payments go in a file again. A second live file asks you to confirm first, as it pays "
          "them again.",
          pay}},
        {"taxpay.ach_effective_date",
         {"Settlement date",
          "The day the bank is to settle the payments, as a date. Empty: a live payment settles "
          "on its due date (or the next bank day), a test file on the next bank day; a date past "
          "the due date, in the past or not a bank day is warned about.",
          pay}},
        {"taxpay.paid_date",
         {"Paid date",
          "The day the payment was made, at the latest today and not before the tax's own year. "
          "Default: today.",
          pay}},
        {"taxpay.paid_amount",
         {"Amount paid",
          "Dollars and cents paid toward this payment, more than 0 and at most what is still "
          "owed. Example: 1234.56. Empty = what is still owed.",
          pay}},
        {"taxpay.log_method",
         {"How it was paid",
          "How this payment was made: online at the agency, an ACH file, your bank's tax screen, "
          "a bank slip, a paper check or your accountant. Default: the method picked for the "
          "agency in Tax payment setup.",
          pay}},
        {"taxpay.confirmation",
         {"Confirmation or check number",
          "The agency's confirmation (EFTPS, MTO or MiUI) or the number of the check you mailed, "
          "to prove the payment later. Blank = none.",
          pay}},
        {"taxpay.log_note",
         {"Note",
          "Anything to remember about this payment; it shows in the payment log only. Blank = "
          "none.",
          pay}},

        {"taxpay.earlier_amount",
         {"Amount it paid",
          "Dollars and cents your earlier payroll provider paid toward this quarter's UIA tax, "
          "more than 0 and at most what is still owed. It counts as paid. Example: 100.00.",
          pay}},
        {"taxpay.earlier_paid_date",
         {"Paid date",
          "The day your earlier provider paid it, if you know it: not after today and not "
          "before the tax's own year. Blank = not known.",
          pay}},

        {"taxpay.taxpay_method_irs",
         {"IRS (federal)",
          "How you pay the 941 and 940 deposits: online in EFTPS, an ACH file for your bank, "
          "your bank's tax screen, a bank slip, a paper check or your accountant. A bank method "
          "needs a tax bank account. Default: Pay online myself (EFTPS).",
          setup}},
        {"taxpay.taxpay_method_mi",
         {"Michigan Treasury (withholding)",
          "How you pay Michigan income tax withheld: online in Michigan Treasury Online, an ACH "
          "file, your bank's tax screen, a bank slip, a paper check or your accountant. Default: "
          "Pay online myself (Michigan Treasury Online).",
          setup}},
        {"taxpay.taxpay_method_uia",
         {"Michigan UIA (unemployment)",
          "How you pay the unemployment tax: online in MiUI, an ACH file, your bank's tax "
          "screen, a bank slip, a paper check or your accountant. Default: Pay online myself "
          "(MiUI).",
          setup}},
        {"taxpay.taxpay_city_method",
         {"City income tax (each city withheld for)",
          "How each city's withheld income tax is paid: online at the city, a bank slip, a paper "
          "check or your accountant; an ACH file can't carry it. Default: online.",
          setup}},
        {"taxpay.taxpay_bank_id",
         {"The account the payments come from",
          "The tax bank account the ACH file and the bank methods draw on; only the owner can "
          "change it. The first account you add is picked for you. Default: None.",
          setup}},
        {"taxpay.ach_bank_id",
         {"Tax bank account",
          "The account this ACH file takes the money from, one of those added in Tax payment "
          "setup. Default: the account picked there.",
          pay}},
        {"taxpay.depositor_schedule",
         {"Federal deposit schedule",
          "Monthly or semiweekly, as the IRS lookback rule sets for your business each year; it "
          "decides the 941 deposits' due dates. Default: Monthly depositor.",
          setup}},
        {"taxpay.mi_filing_frequency",
         {"Michigan filing frequency",
          "Monthly, quarterly or annual, as Treasury's letter says; it decides when Michigan "
          "withholding is due. Default: Monthly.",
          setup}},
        {"taxpay.taxpay_mi_taxpayer_id",
         {"Michigan taxpayer id",
          "The id Treasury knows your withholding account by, as it goes on slips and in the "
          "payment file. Empty = the digits of your EIN.",
          setup}},
        {"taxpay.taxpay_lead_days",
         {"Bank lead time (business days)",
          "How many business days before a due date your bank needs an ACH file, screen payment "
          "or slip; the Send by column counts back this far. A whole number from 1 to 10. "
          "Default: 2.",
          setup}},
        {"taxpay.taxpay_reminder_days",
         {"Remind me (days before a due date)",
          "A payment shows under Overdue and due soon from this many days before its due date. "
          "A whole number from 1 to 60. Default: 14.",
          setup}},
        {"taxpay.check",
         {"Setup checklist",
          "Tick each step once you have done it outside Tallyworth (EFTPS enrolment, MTO and MiUI "
          "accounts, your bank's agreement, a test file); the date of the tick is kept. Steps "
          "marked \u201cfrom your data\u201d tick themselves.",
          setup}},

        {"taxpay.bank_nickname",
         {"Nickname",
          "A name to tell this account apart in the lists. Example: Tax account at Lake Michigan "
          "CU. Required.",
          setup}},
        {"taxpay.bank_bank_name",
         {"Bank",
          "The bank or credit union's name; it goes in the file header when Destination name is "
          "empty. Example: Lake Michigan Credit Union.",
          setup}},
        {"taxpay.bank_bank_phone",
         {"Bank phone",
          "The number to call about ACH files or tax payments, for your own reference. Blank = "
          "none.",
          setup}},
        {"taxpay.bank_bank_contact",
         {"Contact at the bank",
          "The person at the bank who set up your tax payments, for your own reference. Blank = "
          "none.",
          setup}},
        {"taxpay.bank_routing",
         {"Routing number",
          "The account's 9-digit bank routing number; it must pass the routing number check. "
          "Only the owner can change it. Example: 072000326.",
          setup}},
        {"taxpay.bank_account",
         {"Account number",
          "The account the tax money comes from: 1 to 17 letters, digits or dashes. It is kept "
          "sealed and never shown again; leave the box empty to keep the number on file. Only the "
          "owner can change it.",
          setup}},
        {"taxpay.bank_acct_type",
         {"Account type",
          "Whether the account is checking or savings; a balanced file draws on it as that kind. "
          "Default: Checking.",
          setup}},
        {"taxpay.bank_ach_balanced",
         {"My bank wants balanced files (an offsetting debit)",
          "Tick only when your bank asks for it: a live file then also takes its total from this "
          "account in the same file. Default: off.",
          setup}},
        {"taxpay.bank_ach_company_id",
         {"ACH company ID",
          "The company ID your bank gave you for ACH files, at most 10 characters; a file can't "
          "be made without it. Example: 1381234567.",
          setup}},
        {"taxpay.bank_ach_immediate_destination",
         {"Immediate destination",
          "The number your bank's ACH sheet gives for the file header, at most 10 characters. "
          "Empty = the account's routing number.",
          setup}},
        {"taxpay.bank_ach_destination_name",
         {"Destination name",
          "Your bank's name as its ACH sheet spells it for the file header, up to 23 characters. "
          "Empty = the Bank box.",
          setup}},
        {"taxpay.bank_ach_immediate_origin",
         {"Immediate origin",
          "Your company's ID for the file header, at most 10 characters, often 1 followed by your "
          "EIN. Empty = 1 and your EIN's digits.",
          setup}},
        {"taxpay.bank_ach_origin_name",
         {"Origin name",
          "Your company's name in the file header, up to 23 characters. Empty = the company "
          "name.",
          setup}},
        {"taxpay.bank_notes",
         {"Notes",
          "Anything to remember about this account, such as the bank's cut-off time. It prints "
          "nowhere.",
          setup}},
    };
}

} // namespace tw::help_text::entries
