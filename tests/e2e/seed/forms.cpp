/*
 * Prepares form blanks in a data folder without any download. One function draws a small PDF,
 * installs it, and then writes the settings and notices that a successful check leaves, all
 * describing that same file. The other installs fixture blanks for a chosen year and stores no
 * check result.
 */
#include "forms.hpp"

#include <nlohmann/json.hpp>

#include <iostream>

#include "core/digest.hpp"
#include "core/local_time.hpp"
#include "core/stored_json.hpp"
#include "output/official/form_updates.hpp"
#include "output/official/manifest.hpp"
#include "output/pdf/page_writer.hpp"
#include "store/setting_keys.hpp"
#include "support/form_fixture.hpp"

namespace tw::e2e_seed {

void seed_forms(db::Connection& c, const std::string& data_dir) {
    c.execute("INSERT INTO companies (name, ein, address, city, state, zip, pay_frequency) VALUES "
              "('Maple Street Bakery', '38-1234567', '12 Maple St', 'Lansing', 'MI', '48933', "
              "'biweekly')");
    const std::int64_t company = c.last_insert_rowid();
    c.commit();
    db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(company)));

    // One page is enough here: the form's title and year stand both in the document's properties
    // and in the text on the page.
    pdf::PageWriter pw;
    pw.info("Form 940 for 2026", "Internal Revenue Service");
    pw.at(740);
    pw.text(72, "Form 940 for 2026: Employer's Annual Federal Unemployment (FUTA) Tax Return");
    const std::string bytes = pw.bytes();
    const std::string url = "https://www.irs.gov/pub/irs-pdf/f940.pdf";
    const std::string name = "Form 940 for 2026";
    // The path or name that install returns is kept, because both the stored outcome and the
    // printed line must point to the installed file.
    const std::string file = form_updates::install("940", bytes, {2026}, name, url, data_dir);

    using json = nlohmann::ordered_json;
    // The hash is taken from the very bytes installed above, and the name and address are the ones
    // given to install, so the record and the file agree.
    const json outcome = {{"kind", "940"},
                          {"url", url},
                          {"state", "installed"},
                          {"message", "Added " + name +
                                          ": same layout as before, so Tallyworth "
                                          "can fill it in."},
                          {"sha256", digest::sha256_hex(bytes)},
                          {"year", 2026},
                          {"revision", ""},
                          {"name", name},
                          {"file", file},
                          {"years", {2026}}};
    // Taken once, so that the last run, the last success and the result's checked_at carry the
    // same second.
    const std::string now = local_time::now("%Y-%m-%dT%H:%M:%S");
    // The explicit array keeps "forms" a list even with a single outcome in it; the notices below
    // are made from that list.
    const json result = {{"status", "installed"},
                         {"message", "New official forms were added: " + name + "."},
                         {"checked_at", now},
                         {"forms", json::array({outcome})}};
    db::set_setting(c, setting_keys::FORMS_AUTO_LAST_RUN, db::Value(now));
    db::set_setting(c, setting_keys::FORMS_AUTO_LAST_OK, db::Value(now));
    db::set_setting(c, setting_keys::FORMS_AUTO_RESULT, db::Value(stored_json::dumps(result)));
    // The result is const, so looking up a key it lacks would be undefined; "forms" is set just
    // above.
    form_updates::add_notices(c, result["forms"]);
    std::cout << json{{"company", company}, {"file", file}}.dump() << std::endl;
}

// The data folder is the only thing changed: no database is passed in, so no company, setting or
// notice comes from here.
void install_941_blanks(const std::string& data_dir, int year, bool schedule_b) {
    const std::string y = std::to_string(year);
    // The blank is registered for the given year alone; a walk that needs two years has to call
    // this twice.
    form_updates::install("941", testing::form_pdf(testing::form_941_blank()), {year},
                          "Form 941 for " + y, "https://www.irs.gov/pub/irs-pdf/f941.pdf",
                          data_dir);
    // Leaves after the Form 941, so a caller can have the form without its Schedule B blank.
    if (!schedule_b)
        return;
    form_updates::install("941sb", testing::form_pdf(testing::schedule_b_blank()), {year},
                          "Schedule B (Form 941)", "https://www.irs.gov/pub/irs-pdf/f941sb.pdf",
                          data_dir);
}

} // namespace tw::e2e_seed
