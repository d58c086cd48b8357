// The help of the application's own pages: the settings, signing in, the users and the tax
// tables, then the main pages (companies, Help, support, pay groups, e-mail settings).
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

// Builds two fixed lists that pair the key of an input on a page with its help: a label, an
// explanation and a third string shared by rows on one subject, such as tax-tables.
// settings_and_sign_in and main_pages take no arguments, read no state and don't call each other,
// so every call gives the same rows and neither has to run first. A key is either a bare field
// name, like app_name, or one with a prefix, like login.password. Limits and defaults quoted in
// the wording are plain text, not values read from the code that applies them, so a changed limit
// has to be changed here too.
Entries settings_and_sign_in() {
    // The prefix keeps fields of the same name apart: users.username describes choosing a sign-in
    // name, login.username typing one already given. A long text is several literals that the
    // compiler joins with nothing between them, so the space ending a piece matters: "from a " and
    // "USB stick" give "from a USB stick". A comma between two pieces would make them separate
    // strings and push the later values out of place. The 10-character password minimum is written
    // in four rows (auth.password, auth.new_password, auth.restore_new_password,
    // users.new_password), which must stay in step. City rates are decimals, so 2.4% is shown as
    // 0.024.
    return {
        {"bonus",
         {"Gift bonus $",
          "A bonus you chose to give with no promise ahead of time (a holiday gift, a surprise "
          "thank-you). It is taxed like wages but does not change overtime pay. Example: 100.",
          "running-payroll"}},
        {"tt_value",
         {"Tax table value",
          "One number or setting in the tax table (rate, wage base, allowance). Change it only to "
          "match an official IRS or Michigan publication.",
          "tax-tables"}},
        {"tt_city_resident",
         {"Resident rate", "City tax rate for residents, as a decimal. Example: 0.024 for 2.4%.",
          "tax-tables"}},
        {"app_name",
         {"Application name",
          "The name shown at the top of every page and on PDFs. Default: Tallyworth.",
          "app-settings"}},
        {"companies.name",
         {"Legal business name",
          "Name of the new company to add. You can fill in the rest in Company Setup.",
          "multi-company"}},
        {"global.company_id",
         {"Company to open",
          "Pick a business in the list on the Companies page, then click Switch to this company "
          "beside it; nothing changes until you click. Everything you see (employees, payrolls, "
          "reports) belongs to the company shown here. Default: the company chosen last.",
          "multi-company"}},
        {"calc.bonus",
         {"Bonus ($)", "A one-time bonus added to this paycheck.", "paycheck-calculator"}},
        {"users.username",
         {"User name",
          "What the person types to sign in, e.g. ann or j.smith: 2 to 30 lower-case letters, "
          "numbers, dots, dashes or underscores. It can't be changed later; remove the person and "
          "add them again instead.",
          "users"}},
        {"login.username",
         {"User name", "The user name the owner gave you. The owner leaves it blank.", "users"}},
        {"login.password",
         {"Password",
          "Your own password. Capital letters count. After several wrong tries Tallyworth asks "
          "you to wait a little before the next one.",
          "app-password"}},
        {"auth.agree",
         {"I have read and agree",
          "Tick this once you have read the agreement above; Tallyworth opens only after it is "
          "accepted.",
          "first-steps"}},
        {"auth.password",
         {"Password",
          "The password that encrypts your payroll data; you type it each time you open "
          "Tallyworth. At least 10 characters; a few unrelated words are easy to type and hard "
          "to guess.",
          "app-password"}},
        {"auth.password2",
         {"Password again",
          "Type the same password once more, so a typing slip can't lock you out.",
          "app-password"}},
        {"auth.understand",
         {"I understand",
          "Nobody can open encrypted data without its password or its Recovery Key, so keep the "
          "Recovery Key you are shown next somewhere safe.",
          "recovery-key"}},
        {"auth.recovery_key",
         {"Recovery Key",
          "The key printed on your Recovery Key sheet, eight groups of four letters and digits. "
          "Dashes, spaces and small letters don't matter.",
          "recovery-key"}},
        {"auth.saved",
         {"I have printed or saved my Recovery Key somewhere safe",
          "Tick this once the key is printed or saved where you will find it again, away from "
          "this computer.",
          "recovery-key"}},
        {"auth.recovery_password",
         {"Your password",
          "Your current password, to confirm it is really you asking for a new Recovery Key.",
          "recovery-key"}},
        {"auth.current_password",
         {"Current password", "The password you signed in with today.", "app-password"}},
        {"auth.new_password",
         {"New password",
          "The password you want from now on: at least 10 characters. A few unrelated words are "
          "easy to remember and hard to guess.",
          "app-password"}},
        {"auth.new_password2",
         {"New password again", "Type the new password once more.", "app-password"}},
        {"auth.auto_lock_minutes",
         {"Lock after (minutes)",
          "After this many minutes without activity Tallyworth locks itself and everyone signs in "
          "again. From 1 to 480. Example: 15.",
          "app-password"}},
        {"auth.file",
         {"Backup file",
          "The backup file (.zip) made by Tallyworth on your other computer, for example from a "
          "USB stick or your backup folder.",
          "new-computer"}},
        {"auth.backup_password",
         {"Password you had when the backup was made",
          "The owner's password at the time of the backup. It stays your password on this "
          "computer.",
          "new-computer"}},
        {"auth.backup_recovery",
         {"Recovery Key",
          "If you no longer know that password: the Recovery Key that was in use when the backup "
          "was made. Then also choose a new password.",
          "new-computer"}},
        {"auth.restore_new_password",
         {"New password",
          "Needed only with the Recovery Key: the password you will use from now on, at least 10 "
          "characters.",
          "new-computer"}},
        {"auth.folder",
         {"Copy found on this computer",
          "A folder where an earlier copy of Tallyworth kept its data. Its files are copied here; "
          "the old folder is not changed.",
          "moving-from-zip"}},
        {"auth.folder_typed",
         {"Folder of the older copy",
          "The folder that holds run.bat and payroll.db of the copy you used before. Example: "
          "/home/you/Tallyworth.",
          "moving-from-zip"}},
        {"users.display_name",
         {"Name shown",
          "The person's name as pages and the change history show it. Example: Pat Lee.", "users"}},
        {"users.role",
         {"Role",
          "What the person may open. Payroll: everything but the owner's own pages (Users, "
          "Companies, Settings, the Recovery Key, restoring, the backup folder and server, and "
          "the bank numbers money moves by). Supervisor: the Timesheet and time-off requests of "
          "their locations (every location when none are typed). Employee: only their own pay "
          "stubs, W-2s, balances and requests.",
          "users"}},
        {"users.locations",
         {"Locations",
          "For a supervisor: the work locations whose people they see, separated by commas; "
          "left empty, they see every location. Example: North, South.",
          "users"}},
        {"users.employee_id",
         {"Employee",
          "For an employee sign-in: the employee record it belongs to. They see that record's "
          "pages only.",
          "my-pay"}},
        {"users.active",
         {"May sign in",
          "Untick to stop this person signing in without removing them; tick again to let them "
          "back in.",
          "users"}},
        {"users.new_password",
         {"Password",
          "A first password for this person, at least 10 characters. Tell it to them in person; "
          "they choose their own the first time they sign in.",
          "users"}},
        {"users.new_password2", {"Password again", "Type the same password once more.", "users"}},
        {"users.two_person_finalize",
         {"Two-person rule",
          "When ticked, a payroll must be finalized by someone other than the person who "
          "calculated it.",
          "users"}},
        {"users.network_on",
         {"Office network",
          "Lets the office's other computers open Tallyworth in their browser over an encrypted "
          "connection. The data stays on this computer.",
          "office-network"}},
        {"users.network_port",
         {"Port",
          "The number the other computers add to this computer's address. 5443 unless another "
          "program already uses it; any number from 1024 to 65535.",
          "office-network"}},
        {"app_tagline",
         {"Tagline", "A short line shown under the name on the sign-in page.", "app-settings"}},
        {"accent_color",
         {"Accent color",
          "The color of buttons and links, written as # and six hexadecimal digits. Default: "
          "#1f5f8b.",
          "app-settings"}},
        {"footer_text",
         {"Footer text",
          "A line shown at the foot of every page, for example your company's name. Leave it "
          "empty for none.",
          "app-settings"}},
        {"update_url",
         {"Tax-table update address",
          "Where a publisher's signed tax tables are fetched from (https://, http:// or file://). "
          "Leave it empty unless your accountant or the publisher gave you one.",
          "tax-tables"}},
        {"known_change_dates",
         {"Rate change dates",
          "The days of the year on which tax rates usually change, written MM-DD and separated by "
          "commas. Default: 01-01,07-01.",
          "tax-tables"}},
        {"reminder_window_days",
         {"Remind days ahead",
          "How many days before a rate change date Tallyworth starts reminding you to check the "
          "tax table. Example: 30.",
          "tax-tables"}},
        {"settings.date_format",
         {"Date format",
          "How dates are shown on pages: month/day/year (10/22/2026) or year-month-day "
          "(2026-10-22). Files and forms keep their own formats.",
          "display-settings"}},
        {"settings.text_size",
         {"Text size", "Makes all text larger; the A, A+ and A++ buttons at the top do the same.",
          "display-settings"}},
        {"settings.theme",
         {"Color theme", "Light or dark pages; Automatic follows the computer's own setting.",
          "display-settings"}},
        {"taxtables.file",
         {"Tax table file",
          "A tax table saved as a file (JSON, plain or signed by the publisher). You see what "
          "changes before anything is installed.",
          "tax-tables"}},
        {"taxtables.blank",
         {"Blank form",
          "The agency's own fillable PDF of Form 941, Schedule B, Form 940 or Michigan Form 5080 "
          "or 5081, as downloaded from irs.gov or michigan.gov. Tallyworth uses it only when it "
          "is for a year Tallyworth fills and has every box Tallyworth fills.",
          "official-forms"}},
        {"tt_bracket",
         {"Bracket value",
          "One row of a withholding bracket schedule: the wage it starts at, the tax up to there, "
          "or the rate above it. Change it only to match Publication 15-T.",
          "tax-tables"}},
        {"tt_city_name",
         {"City", "The city's name as Michigan's city income tax list writes it.", "tax-tables"}},
        {"tt_city_nonresident",
         {"Nonresident rate",
          "City tax rate for people who work in the city but live elsewhere, as a decimal. "
          "Example: 0.012 for 1.2%.",
          "tax-tables"}},
        {"tt_city_exemption",
         {"Exemption",
          "The city's yearly personal exemption in dollars per exemption claimed. Example: 600.",
          "tax-tables"}},
        {"verify",
         {"To verify",
          "Figures not yet confirmed by an official source, one per line. Check each against the "
          "agency's publication before you rely on it.",
          "tax-tables"}},
        {"source_notes",
         {"Sources", "Where the table's figures come from, and how any figure was worked out.",
          "tax-tables"}},
        {"raw",
         {"The whole table",
          "The table as JSON text, for changes the fields above don't offer. It is checked "
          "before it is saved.",
          "tax-tables"}},
        {"tt_auto_enabled",
         {"Install verified tax tables automatically",
          "When ticked, a tax table whose figures Tallyworth verified against the official "
          "publications is installed by itself; you can undo it with one click. When not, you "
          "are only told.",
          "tax-table-updates"}},
    };
}

// Returns its rows in the same three-string shape as settings_and_sign_in, but the texts here
// usually close with an example and then a Blank or Default note. The two notes mean different
// things: Blank tells what happens when the box is left empty (an empty email_reply_to sends
// replies to the From address), Default tells which choice holds until someone changes it
// (email_pin_length is 12, the top of its 6 to 12 range). Pay groups have two sets of rows,
// group_name and group_freq for a group that exists, new_group_name and new_group_freq for one
// being added, so a changed rule may need both texts edited.
Entries main_pages() {
    // Braces inside the quotes, as in {pay_date} or {company}, are text for the reader to copy;
    // nothing is filled in while this list is built, so they must match the words the e-mail
    // templates accept. The prefix in email.email_username is part of the key, although its
    // neighbours, such as email_password, have none. Because a blank password box keeps the saved
    // password, removing one has its own tick: clear_password for mail, acct_pw_clear for the
    // accountant. The defaults of email_smtp_port and email_security belong together, 587 with
    // STARTTLS; SSL/TLS usually goes with 465, so changing one default alone would give mismatched
    // advice.
    return {
        // The main pages: companies, Help, support, pay groups and e-mail settings.
        {"company.confirm",
         {"Type the company name to confirm",
          "To delete the current company with its employees, payrolls and tax records, type its "
          "name exactly as shown, with the same capital letters. Example: Acme Tool LLC. "
          "Tallyworth makes a backup first (not for the demo company): keep it 4 years.",
          "multi-company"}},
        {"days",
         {"Days",
          "How many days to put the tax-table reminders to sleep for every company and user: a "
          "whole number from 1 to 365; urgent reminders still show. Example: 30. Default: 7.",
          "tax-tables"}},
        {"support.what",
         {"What were you doing when it went wrong?",
          "A few words for support about what you were doing and what happened, up to 5,000 "
          "characters; numbers that could be an SSN or a bank account are hidden before it goes. "
          "Example: I pressed Finalize on the payroll paid March 13 and got an error page. Blank = "
          "the file says nothing was typed.",
          "support"}},
        {"group_name",
         {"Name",
          "What the group is called on the payroll and employee pages, up to 60 characters; every "
          "group but the main one needs a name. Example: Hourly weekly. Blank (main group only) = "
          "All employees, or Main pay schedule while another group is on.",
          "pay-groups"}},
        {"group_freq",
         {"Pay schedule",
          "How often the group is paid: weekly (52 paychecks a year), every two weeks (26), twice "
          "a month (24) or once a month (12); it can't change while the group has a draft payroll. "
          "Example: Twice a month - semimonthly. Default for the main group: Weekly.",
          "pay-groups"}},
        {"new_group_name",
         {"Name",
          "The name of the pay group to add, up to 60 characters; no two groups may share a name, "
          "whatever the capital letters. Example: Salaried. Which employees are in it is chosen on "
          "their own pages.",
          "pay-groups"}},
        {"new_group_freq",
         {"Pay schedule",
          "How often the new group is paid: weekly, every two weeks, twice a month or once a "
          "month; a group can't be added without one. Example: Twice a month - semimonthly. You "
          "can change it later while the group has no draft payroll.",
          "pay-groups"}},
        {"pg_default_hourly",
         {"New hourly employees start in",
          "The pay group a new hourly employee is put in when you add them; the employee's own "
          "page can move them. Example: Hourly weekly. Default: the main pay schedule, which it "
          "goes back to when the group chosen here is turned off.",
          "pay-groups"}},
        {"pg_default_salary",
         {"New salaried employees start in",
          "The pay group a new salaried employee is put in when you add them; the employee's own "
          "page can move them. Example: Salaried. Default: the main pay schedule, which it goes "
          "back to when the group chosen here is turned off.",
          "pay-groups"}},
        {"preset",
         {"Email provider",
          "Choose your e-mail provider to fill in the server, port and security below and see tips "
          "for its sign-in; the choice itself is not saved. Example: Gmail / Google Workspace. "
          "Blank = you fill in the server settings yourself.",
          "email"}},
        {"email_smtp_host",
         {"SMTP server",
          "The name of your provider's outgoing mail server, without http:// or a port number. "
          "Example: smtp.gmail.com. Blank = nothing can be e-mailed (pay stubs, W-2s, tests) until "
          "it is filled in.",
          "email"}},
        {"email_smtp_port",
         {"Port",
          "The outgoing server's port, a number from 1 to 65535: usually 587 with STARTTLS or 465 "
          "with SSL/TLS. Example: 465. Default: 587.",
          "email"}},
        {"email_security",
         {"Security",
          "How the connection to the server is locked: STARTTLS (usually port 587), SSL/TLS "
          "(usually port 465), or None, only for a server that needs no sign-in or runs on this "
          "computer. Example: SSL/TLS for Yahoo Mail. Default: STARTTLS.",
          "email"}},
        {"email.email_username",
         {"Username",
          "The sign-in name of the mail account, usually its full e-mail address. Example: "
          "payroll@example.com. Blank = the server needs no sign-in.",
          "email"}},
        {"email_password",
         {"Password",
          "The mail account's password (for Gmail or Yahoo an app password, not your usual one); "
          "it is stored locked and never shown again. Example: the 16-character app password "
          "Google gives you. Blank = keep the saved password.",
          "email"}},
        {"clear_password",
         {"Remove the saved password",
          "Tick to delete the saved mail password, for example after moving to a server that needs "
          "no sign-in; it wins over a password typed above. Default: off (the password stays).",
          "email"}},
        {"email_from_name",
         {"From name",
          "The sender's name people see on the e-mails. Example: Acme Tool Payroll. Blank = the "
          "company name.",
          "email"}},
        {"email_from_address",
         {"From address",
          "The address the e-mails come from, usually the mail account you sign in with. Example: "
          "payroll@example.com. Blank = nothing can be e-mailed until it is filled in.",
          "email"}},
        {"email_reply_to",
         {"Reply-to",
          "Where replies go when that is not the From address. Example: office@example.com. Blank "
          "= replies go to the From address.",
          "email"}},
        {"email_subject_tpl",
         {"Subject of pay stub e-mails",
          "The subject line of pay stub e-mails; {first_name}, {last_name}, {pay_date}, "
          "{period_start}, {period_end} and {company} are filled in. Example: Pay stub for "
          "{pay_date}. Blank = Your pay stub for {pay_date} - {company}.",
          "email"}},
        {"email_body_tpl",
         {"Text of pay stub e-mails",
          "The message sent with each pay stub, with the same words filled in as in the subject. "
          "Example: Hi {first_name}, your stub for {period_start} to {period_end} is attached. "
          "Blank = a short note that the stub for {pay_date} is attached, signed {company}.",
          "email"}},
        {"email_pin_kind",
         {"PDF password",
          "What opens the pay stub PDFs sent by e-mail: the last 4 digits of the employee's SSN "
          "(their ZIP code when no SSN is saved), or a random PIN Tallyworth makes for each "
          "employee; an employee's own page can choose otherwise. Example: Last 4 of SSN (or ZIP "
          "code). Default: A random PIN for each employee.",
          "email"}},
        {"email_pin_length",
         {"Digits of a random PIN",
          "How many digits each random PIN has, from 6 to 12; more digits are harder to guess. "
          "Example: 8. Default: 12.",
          "email"}},
        {"email_auto_send",
         {"E-mail the pay stubs by themselves when a payroll is finished",
          "Tick to have Tallyworth e-mail the pay stubs as soon as a payroll is finalized, to the "
          "employees set to get their stubs by e-mail. Default: off (you send them from the "
          "payroll page).",
          "email"}},
        {"test_to",
         {"Send a test to",
          "The address that gets a test message when you press Save and send a test email; the "
          "settings are saved first. Example: you@example.com. Blank = the From address.",
          "email"}},
        {"acct_email",
         {"Accountant's email address",
          "Where Send to my accountant e-mails payroll reports and files. Example: "
          "books@example.com. Blank = no accountant, so nothing can be sent to one.",
          "send-accountant"}},
        {"acct_zip",
         {"Send the files in a locked zip",
          "Tick to put all the files of one e-mail into one zip locked with the accountant "
          "password (your accountant needs 7-Zip or WinZip to open it); otherwise each file is "
          "locked on its own. Default: off.",
          "send-accountant"}},
        {"acct_zip_remind",
         {"Remind me about the zip choice",
          "Tick to be reminded, before a zip is sent, that your accountant needs 7-Zip or WinZip "
          "to open it. Default: on.",
          "send-accountant"}},
        {"acct_pw",
         {"Accountant password",
          "The password that locks the files sent to your accountant, which hold names, pay and "
          "SSNs: at least 12 characters; tell it to your accountant by phone, not by e-mail. "
          "Example: four unrelated words of your own. Blank = keep the saved password.",
          "send-accountant"}},
        {"acct_pw2",
         {"Accountant password again",
          "Type the accountant password once more, to catch a typing mistake. Blank = keep the "
          "saved password (leave both boxes empty).",
          "send-accountant"}},
        {"acct_pw_clear",
         {"Remove the accountant password",
          "Tick to delete the saved accountant password; nothing can be sent to your accountant "
          "until a new one is set. Default: off (the password stays).",
          "send-accountant"}},
    };
}

} // namespace tw::help_text::entries
