#include "output/acctsend/send.hpp"

#include <fmt/format.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/log.hpp"
#include "core/text.hpp"
#include "output/acctsend/settings.hpp"
#include "output/acctsend/started.hpp"
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/transaction.hpp"

namespace tw::acctsend {

namespace {

std::mutex hook_mutex;
std::function<void()> mail_went_hook;

void mail_went() {
    std::function<void()> hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = mail_went_hook;
    }
    if (hook)
        hook();
}

constexpr std::size_t SUBJECT_LENGTH = 200;
constexpr double MB = 1048576.0;

// Wipes the opened accountant password when the send leaves, by any path. It refers to the
// string the password was opened into, never a moved copy, which would leave its short-string
// bytes behind.
class Wiped {
public:
    explicit Wiped(std::string& secret) : secret_(secret) {}
    ~Wiped() { crypto::cleanse(secret_); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;

private:
    std::string& secret_;
};

// The text with every control character (C0, DEL, C1) and the Unicode line and paragraph
// separators made one blank: a header holds one line, and a mail reader must not start another.
std::string one_line(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) {
            out += ' ';
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            out += ' ';
            ++i;
        } else if (c == 0xe2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(s[i + 2]) == 0xa9)) {
            out += ' ';
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string subject_of(const db::Row& company, const std::string& what) {
    return text::truncate(one_line(company.text("name") + ": " + what), SUBJECT_LENGTH);
}

// The company as the mailer reads it for the sender's name: that name becomes the From header,
// so it loses its control characters as the subject does.
db::Row for_headers(const db::Row& company) {
    db::Row out = company;
    for (const char* column : {"name", "email_from_name"})
        if (out.has(column) && std::holds_alternative<std::string>(out.at(column)))
            out.at(column) = one_line(std::get<std::string>(out.at(column)));
    return out;
}

mailer::Attachment mail_file(const lockfile::Attachment& a) {
    mailer::Attachment f;
    f.file_name = a.name;
    f.data = a.content;
    f.main_type = "application";
    if (a.kind == lockfile::KIND_PDF)
        f.sub_type = "pdf";
    else if (a.kind == lockfile::KIND_ZIP)
        f.sub_type = "zip";
    else
        f.sub_type = "vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    return f;
}

std::string mb(std::size_t bytes) {
    return fmt::format("{:.1f}", static_cast<double>(bytes) / MB);
}

} // namespace

std::string body_text(const db::Row& company, const std::string& what,
                      const std::vector<lockfile::Attachment>& attachments,
                      const std::vector<std::string>& left_out) {
    const std::string name = company.text("name");
    std::vector<std::string> lines = {
        "Hello,", "", name + " is sending you " + what + " from Tallyworth, for you to check.", "",
        "Attached:"};
    bool zip = false;
    for (const auto& a : attachments) {
        std::string line = "  - " + a.name + ": " + lockfile::how(a.kind);
        if (!a.inside.empty())
            line += " holding " + text::join(a.inside, ", ");
        lines.push_back(std::move(line));
        zip = zip || a.kind == lockfile::KIND_ZIP;
    }
    lines.emplace_back("");
    lines.push_back("Open " + std::string(attachments.size() == 1 ? "it" : "each one") +
                    " with the accountant password you agreed with " + name +
                    ". The password is never sent by email; if you don't have it, please call " +
                    name + ".");
    if (zip) {
        lines.emplace_back("");
        lines.push_back(lockfile::zip_note(name));
    }
    if (!left_out.empty()) {
        lines.emplace_back("");
        lines.push_back("Not attached: " + text::join(left_out, ", ") +
                        " (it can only be sent in an encrypted zip). Ask " + name +
                        " for it if you need it.");
    }
    lines.emplace_back("");
    lines.push_back(name);
    return text::join(lines, "\n");
}

SendResult send(db::Connection& conn, const db::Row& company,
                const std::vector<lockfile::Part>& parts, const std::string& what, bool as_zip,
                const mailer::Connect& connect, const std::string& zip_stem, bool caller_ends) {
    if (conn.in_transaction())
        throw std::logic_error("acctsend::send must not run inside a db::Transaction");
    if (const auto missing = problems(&company); !missing.empty())
        throw SendError("Can't send to your accountant yet: set up " + text::join(missing, ", ") +
                        " in Setup > E-mail settings.");

    // Counted before any locking or compressing work is done.
    std::size_t before = 0;
    for (const auto& p : parts)
        before += p.content.size();
    if (before > 5 * MAX_BYTES)
        throw SendError("That is too big to email (" + mb(before) +
                        " MB; emails are limited to 20 MB). Download it instead and give it to "
                        "your accountant another way.");

    lockfile::Prepared prepared;
    {
        std::string pw = password(conn, company);
        Wiped wiped(pw);
        prepared = lockfile::prepare(parts, pw, as_zip, zip_stem);
    }
    const auto& attachments = prepared.attachments;
    if (attachments.empty())
        throw SendError(std::string("Nothing was sent: ") + lockfile::ZIP_ONLY_TEXT);

    std::size_t after = 0;
    for (const auto& a : attachments)
        after += a.content.size();
    if (after > MAX_BYTES) {
        const bool several = attachments.size() > 1;
        const std::string them = several ? "them" : "it";
        throw SendError("The locked attachment" + std::string(several ? "s" : "") + " would be " +
                        mb(after) + " MB, over the 20 MB that email allows. Download " + them +
                        " instead and give " + them + " to your accountant another way.");
    }

    const std::string to = text::strip_spaces(company.text("acct_email"));
    std::vector<mailer::Attachment> files;
    std::vector<std::string> names;
    bool zip = false;
    for (const auto& a : attachments) {
        files.push_back(mail_file(a));
        names.push_back(a.name);
        zip = zip || a.kind == lockfile::KIND_ZIP;
    }
    const std::string body = body_text(company, what, attachments, prepared.not_sent);
    const std::int64_t company_id = company.integer("id");
    // Committed before the mail goes: a stop while it goes is known afterwards.
    note_started(conn, company_id, what);
    try {
        mailer::send_files(conn, for_headers(company), to, subject_of(company, what), body, files,
                           connect);
    } catch (const mailer::EmailError& e) {
        end_started(conn, company_id); // refused: nothing went
        throw SendError(std::string("The email to your accountant was not sent: ") + e.what());
    } catch (const std::invalid_argument& e) {
        // the mailer refuses a message it can't write (a line break in a header or file name)
        end_started(conn, company_id);
        throw SendError(std::string("The email to your accountant was not sent: ") + e.what());
    }
    mail_went();

    std::string note =
        "Sent " + what + " to the accountant (" + to + "): " + text::join(names, ", ");
    if (!prepared.not_sent.empty())
        note += "; not sent: " + text::join(prepared.not_sent, ", ");
    audit::Entry entry;
    entry.company_id = company_id;
    entry.entity = "accountant";
    entry.note = note;
    // The mail went: a failure to write it down leaves the send begun, so the page says it may
    // have gone rather than offer it again.
    try {
        db::Transaction tx(conn);
        audit::log(conn, "acctsend", entry);
        if (!caller_ends)
            end_started(conn, company_id);
        tx.commit();
    } catch (const std::exception&) {
        log_ignored("Writing down a send to the accountant");
    }

    SendResult result;
    result.to = to;
    result.attachments = std::move(names);
    result.left_out = prepared.not_sent;
    result.zip = zip;
    if (zip)
        result.zip_note = lockfile::zip_note(company.text("name"));
    return result;
}

namespace testing {
void on_mail_went(std::function<void()> hook) {
    std::lock_guard lock(hook_mutex);
    mail_went_hook = std::move(hook);
}
} // namespace testing

} // namespace tw::acctsend
