#include "output/w2mail.hpp"

#include "core/errors.hpp"
#include "core/text.hpp"
#include "output/pdf/page_writer.hpp"
#include "store/audit.hpp"
#include "store/transaction.hpp"

namespace tw::w2mail {

namespace {

const char* const GONE = "That employee is no longer on file.";

std::string field(const db::Row& r, const char* name) {
    return r.has(name) ? r.text(name) : std::string();
}

std::string trimmed(const db::Row& r, const char* name) {
    return text::strip(field(r, name));
}

// A paragraph drawn from runs of (bold, text), wrapped word by word to the width.
using Runs = std::vector<std::pair<bool, std::string>>;

constexpr float PAGE_TOP = 792.0f - 60.0f;
constexpr float LEFT = 72.0f;
constexpr float WIDTH = 612.0f - 2 * 72.0f;
constexpr float SIZE = 10.0f;
constexpr float LEADING = 12.0f;
constexpr float SPACER = 7.0f;

void paragraph(pdf::PageWriter& pw, const Runs& runs) {
    struct Word {
        bool bold;
        std::string text;
    };
    std::vector<Word> words;
    for (const auto& [bold, part] : runs) {
        std::size_t at = 0;
        while (at < part.size()) {
            const auto start = part.find_first_not_of(' ', at);
            if (start == std::string::npos)
                break;
            auto end = part.find(' ', start);
            if (end == std::string::npos)
                end = part.size();
            words.push_back({bold, part.substr(start, end - start)});
            at = end;
        }
    }
    const float space = pw.text_width(" ", SIZE);
    std::size_t i = 0;
    while (i < words.size()) {
        // the words that fit on this line (at least one)
        std::size_t j = i;
        float used = 0;
        while (j < words.size()) {
            const float w = pw.text_width(words[j].text, SIZE, words[j].bold);
            if (j > i && used + space + w > WIDTH)
                break;
            used += (j > i ? space : 0) + w;
            ++j;
        }
        pw.down(LEADING);
        // words of one weight are drawn together, so the text reads back in phrases
        float x = LEFT;
        for (std::size_t k = i; k < j;) {
            std::string run = words[k].text;
            const bool bold = words[k].bold;
            for (++k; k < j && words[k].bold == bold; ++k)
                run += " " + words[k].text;
            pw.text(x, run, SIZE, bold);
            x += pw.text_width(run, SIZE, bold) + space;
        }
        i = j;
    }
    pw.down(SPACER);
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& HOW() {
    static const std::vector<std::pair<std::string, std::string>> how = {
        {"email_test", "By email, after opening a test PDF we sent"},
        {"paper_confirmed", "Signed the consent form, then confirmed by email"},
        {"other_electronic", "Another electronic way that showed they can open a PDF"}};
    return how;
}

const std::map<std::string, std::string>& HOW_NAMES() {
    static const std::map<std::string, std::string> names(HOW().begin(), HOW().end());
    return names;
}

bool has_consent(const db::Row& emp) {
    return !trimmed(emp, "w2_consent_date").empty() && trimmed(emp, "w2_consent_withdrawn").empty();
}

std::string employment_ended(const db::Row& emp, const std::string& today) {
    const std::string term = trimmed(emp, "term_date");
    if (!term.empty() && term <= today && term >= field(emp, "w2_consent_date"))
        return term;
    return "";
}

std::string consent_text(const db::Row& emp, const std::string& today) {
    const std::string date = field(emp, "w2_consent_date");
    if (has_consent(emp)) {
        const std::string ended = employment_ended(emp, today);
        if (!ended.empty())
            return "Agreed on " + date + "; ended with employment on " + ended + ": paper W-2";
        const std::string how = field(emp, "w2_consent_how");
        const auto words = HOW_NAMES().find(how);
        const std::string by = field(emp, "w2_consent_by");
        return "Agreed on " + date + " (" +
               (how.empty()                  ? "how not recorded"
                : words == HOW_NAMES().end() ? how
                                             : words->second) +
               "; recorded by " + (by.empty() ? "Tallyworth" : by) + ")";
    }
    if (!trimmed(emp, "w2_consent_withdrawn").empty())
        return "Withdrawn on " + field(emp, "w2_consent_withdrawn") + ": paper W-2";
    return "No consent: paper W-2";
}

void record_consent(db::Connection& conn, std::int64_t company_id, const db::Row& emp,
                    const std::string& date, const std::string& how) {
    std::string by = audit::signed_in_user();
    if (by.empty())
        by = "owner";
    const std::int64_t emp_id = emp.integer("id");
    const auto words = HOW_NAMES().find(how);
    db::Transaction tx(conn);
    if (tx.execute("UPDATE employees SET w2_consent_date = ?, w2_consent_how = ?, "
                   "w2_consent_by = ?, w2_consent_withdrawn = '' WHERE id = ? AND company_id = ?",
                   {date, how, by, emp_id, company_id}) != 1)
        throw UserError(GONE);
    audit::log(conn, "w2email",
               {.company_id = company_id,
                .entity = "employee",
                .entity_id = emp_id,
                .employee_id = emp_id,
                .field = "w2_consent",
                .new_value = date,
                .note = "Electronic W-2 consent recorded: " +
                        (words == HOW_NAMES().end() ? how : words->second)});
    tx.commit();
}

bool withdraw_consent(db::Connection& conn, std::int64_t company_id, const db::Row& emp,
                      const std::string& date) {
    const std::int64_t emp_id = emp.integer("id");
    db::Transaction tx(conn);
    // read again under the write lock: the history keeps the consent date that was withdrawn
    const auto now =
        conn.query_one("SELECT w2_consent_date FROM employees WHERE id = ? AND company_id = ?",
                       {emp_id, company_id});
    if (!now)
        throw UserError(GONE);
    if (tx.execute("UPDATE employees SET w2_consent_withdrawn = ? WHERE id = ? AND company_id = ? "
                   "AND trim(COALESCE(w2_consent_date, '')) <> '' "
                   "AND trim(COALESCE(w2_consent_withdrawn, '')) = ''",
                   {date, emp_id, company_id}) != 1)
        return false;
    audit::log(conn, "w2email",
               {.company_id = company_id,
                .entity = "employee",
                .entity_id = emp_id,
                .employee_id = emp_id,
                .field = "w2_consent",
                .old_value = now->text("w2_consent_date"),
                .new_value = std::string(),
                .note = "Electronic W-2 consent withdrawn on " + date});
    tx.commit();
    return true;
}

std::string consent_form_pdf(const db::Row& company, const db::Row& emp,
                             const std::string& app_name) {
    const std::string er = field(company, "name");
    const std::string ee = text::strip(field(emp, "first_name") + " " + field(emp, "last_name"));
    pdf::PageWriter pw;
    pw.info("Consent to receive Form W-2 electronically", app_name);
    pw.at(PAGE_TOP);
    const std::string title = "Consent to receive Form W-2 electronically";
    pw.down(18.0f);
    pw.text((612.0f - pw.text_width(title, 18.0f, true)) / 2, title, 18.0f, true);
    pw.down(12.0f);
    const std::vector<Runs> paragraphs = {
        // two no-break spaces keep the two names apart
        {{true, "Employer:"}, {false, er + "\u00a0\u00a0"}, {true, "Employee:"}, {false, ee}},
        {{false, er + " can send your yearly Form W-2 (Wage and Tax Statement) to you by email, "
                      "as a PDF file, instead of on paper. Please read the following before you "
                      "decide."}},
        {{true, "1. If you don't consent,"},
         {false, "you will receive your Form W-2 on paper, as before."}},
        {{true, "2. What this consent covers:"},
         {false, "every Form W-2 (and corrected Form W-2c) " + er +
                     " furnishes to you from now on, until you withdraw it or it ends."}},
        {{true, "3. Paper copy:"},
         {false, "you can ask for a paper copy of any electronic Form W-2 at any time by writing "
                 "to " +
                     er + ". Asking for a paper copy does not by itself withdraw this consent."}},
        {{true, "4. Withdrawing:"},
         {false, "you can withdraw this consent at any time by telling " + er +
                     " in writing (a letter or an email). It takes effect on the date it is "
                     "received; a W-2 already sent electronically before then is not affected. " +
                     er + " will confirm your withdrawal in writing."}},
        {{true, "5. When the consent ends:"},
         {false, "it ends if your employment with " + er +
                     " ends. You may still ask for a paper copy of any Form W-2 after that."}},
        {{true, "6. Keeping your details current:"},
         {false, "tell " + er + " in writing if your email address changes."}},
        {{true, "7. What you need:"},
         {false, "an email account and a program that opens PDF files (for example the free "
                 "Adobe Acrobat Reader, a web browser, or the PDF viewer on your phone or "
                 "computer). The PDF is protected with a password; you are told how to open it "
                 "in the email. You can print it or save it."}},
        {{true, "8. Deadline:"},
         {false, "your Form W-2 is sent by January 31 each year (or the next business day)."}},
        {{true, "How to consent:"},
         {false, "sign below and also reply to the test email " + er +
                     " sends you, which has a PDF attached, saying that you opened it. Your "
                     "consent counts only after that electronic reply."}},
        {{false, "I consent to receive my Form W-2 electronically at this email address:"}},
        {{false, "Email: " + std::string(44, '_')}},
        {{false, "Signature: " + std::string(32, '_') + "    Date: " + std::string(14, '_')}},
    };
    for (const auto& p : paragraphs)
        paragraph(pw, p);
    pw.down(LEADING);
    paragraph(pw, {{true, "Withdrawal"},
                   {false, "(fill in only to stop receiving your Form W-2 electronically): I "
                           "withdraw my consent. Signature: " +
                               std::string(22, '_') + " Date: " + std::string(11, '_')}});
    return pw.bytes();
}

} // namespace tw::w2mail
