// Sending documents to the accountant, over a real mail server on loopback: the e-mail's body and
// subject as the accountant reads them, the locked attachments opened again with the password,
// every refusal with its sentence, the one change-history row of a sent e-mail and none of a
// refused one, and the password found nowhere in the message or the history.
#include <gtest/gtest.h>

#include <zip.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mail_fixture.hpp"
#include "output/acctsend/send.hpp"
#include "output/acctsend/settings.hpp"
#include "output/lockfile/aes_zip.hpp"
#include "output/pdf/page_writer.hpp"
#include "output/xlsx/xlsx_export.hpp"
#include "store/crypto.hpp"
#include "store/secretbox.hpp"
#include "support/smtp_server.hpp"

namespace tw::acctsend {
namespace {

using mail_fixture::contains;
using tw::testing::SmtpServer;

const std::string PW = "Tr0mbone-Lantern-42";
const std::string WHAT = "the payroll register for payroll #7 paid 2026-03-06";

const std::string HOW_PDF =
    "a password-protected PDF: Adobe Reader or any PDF reader asks for the password";
const std::string HOW_XLSX =
    "a password-protected Excel workbook: Excel asks for the password when it opens";
const std::string HOW_CSV = "a CSV file turned into a password-protected Excel workbook (the "
                            "same rows in one sheet): Excel asks for the password when it opens";
const std::string HOW_ZIP = "a password-protected zip file (256-bit AES)";

std::string small_pdf(const std::string& words) {
    pdf::PageWriter pw;
    pw.info("Payroll register", "Tallyworth");
    pw.at(700);
    pw.text(72, words);
    return pw.bytes();
}

// A one-page PDF carrying `size` random bytes in a stream of its own, so that its locked copy is
// about that big whatever the lock does.
std::string big_pdf(std::size_t size) {
    const std::string blob = crypto::random_bytes(size);
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> at;
    auto object = [&](const std::string& body) {
        at.push_back(out.size());
        out += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Blob 4 0 R >>");
    object("<< /Length " + std::to_string(blob.size()) + " >>\nstream\n" + blob + "\nendstream");
    const std::size_t xref = out.size();
    out += "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t offset : at) {
        std::string n = std::to_string(offset);
        out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    out += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The files of a zip as libzip reads them with the password (a reader that is not ours); none
// when it refuses the password or the archive.
std::optional<std::vector<std::pair<std::string, std::string>>> unzip(const std::string& data,
                                                                      const std::string& password) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    zip_error_fini(&err);
    if (!z) {
        if (src)
            zip_source_free(src);
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> out;
    bool ok = true;
    for (zip_int64_t i = 0; ok && i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_file_t* f = zip_stat_index(z, zip_uint64_t(i), 0, &st) == 0
                            ? zip_fopen_index_encrypted(z, zip_uint64_t(i), 0, password.c_str())
                            : nullptr;
        if (!f) {
            ok = false;
            break;
        }
        std::string bytes(st.size, '\0');
        ok = zip_fread(f, bytes.data(), st.size) == zip_int64_t(st.size);
        zip_fclose(f);
        out.emplace_back(st.name, bytes);
    }
    zip_discard(z);
    if (!ok)
        return std::nullopt;
    return out;
}

// A mail session that keeps each message instead of sending it.
struct Kept {
    std::vector<mailer::Message> messages;
    int sessions = 0;
};
class Keeping : public mailer::Session {
public:
    explicit Keeping(std::shared_ptr<Kept> kept) : kept_(std::move(kept)) {}
    void send(const mailer::Message& m) override { kept_->messages.push_back(m); }
    void close() override {}

private:
    std::shared_ptr<Kept> kept_;
};
mailer::Connect keeping(const std::shared_ptr<Kept>& kept) {
    return [kept](db::Connection&, const db::Row&) {
        ++kept->sessions;
        return std::make_unique<Keeping>(kept);
    };
}

class Sending : public mail_fixture::Sealed {
protected:
    void SetUp() override {
        Sealed::SetUp();
        conn_.execute(
            "UPDATE companies SET name='Acme Bakery LLC', acct_email=' cpa@ledger.example "
            "', acct_password_enc=?, acct_password_set='2026-02-01', "
            "email_smtp_host='127.0.0.1', email_smtp_port=?, email_security='none', "
            "email_username='', email_from_address='payroll@acme.example', "
            "email_from_name='' WHERE id=?",
            {secretbox::encrypt(conn_, PW), std::int64_t(tw::testing::closed_port()), company_});
        conn_.commit();
    }
    void set(const std::string& assignments, const db::Params& params = {}) {
        db::Params p = params;
        p.emplace_back(company_);
        conn_.execute("UPDATE companies SET " + assignments + " WHERE id=?", p);
        conn_.commit();
    }
    void serve(const SmtpServer& server) {
        set("email_smtp_port=?", {std::int64_t(server.port())});
    }
    SendResult send(const std::vector<lockfile::Part>& parts, bool as_zip = false,
                    const mailer::Connect& connect = nullptr,
                    const std::string& zip_stem = "documents", const std::string& what = WHAT) {
        return acctsend::send(conn_, company(), parts, what, as_zip, connect, zip_stem);
    }
    // The sentence a refused send gives.
    std::string refusal(const std::vector<lockfile::Part>& parts, bool as_zip = false,
                        const mailer::Connect& connect = nullptr) {
        try {
            send(parts, as_zip, connect);
        } catch (const SendError& e) {
            return e.what();
        }
        return "(sent)";
    }
    // The notes of the "acctsend" change-history rows, with their entity, oldest first.
    std::vector<std::string> history() {
        std::vector<std::string> out;
        for (const auto& r : conn_.query("SELECT * FROM change_log WHERE kind='acctsend' "
                                         "ORDER BY id"))
            out.push_back(r.text("company_id") + "|" + r.text("entity") + "|" +
                          r.text("entity_id") + "|" + r.text("employee_id") + "|" +
                          r.text("field") + "|" + r.text("note"));
        return out;
    }
    // Every value of every change-history row, for looking for a secret in it.
    std::string whole_history() {
        std::string out;
        for (const auto& r : conn_.query("SELECT * FROM change_log"))
            for (const auto& c : r.columns())
                out += r.text(c) + "\n";
        return out;
    }
};

// The body of one zip holding the package's two files, line for line as the accountant reads it.
TEST_F(Sending, BodyOfOneZipHoldingTwoFiles) {
    const std::vector<lockfile::Attachment> zip = {
        {"payroll-q1-2026-accountant-locked.zip",
         "x",
         "zip",
         {"payroll-q1-2026-workbook.xlsx", "payroll-q1-2026-journal.csv"}}};
    const std::string note = lockfile::zip_note("Acme Bakery LLC");
    EXPECT_EQ(body_text(company(), "the accountant's package for Q1 2026", zip),
              "Hello,\n"
              "\n"
              "Acme Bakery LLC is sending you the accountant's package for Q1 2026 from "
              "Tallyworth, for you to check.\n"
              "\n"
              "Attached:\n"
              "  - payroll-q1-2026-accountant-locked.zip: a password-protected zip file (256-bit "
              "AES) holding payroll-q1-2026-workbook.xlsx, payroll-q1-2026-journal.csv\n"
              "\n"
              "Open it with the accountant password you agreed with Acme Bakery LLC. The password "
              "is never sent by email; if you don't have it, please call Acme Bakery LLC.\n"
              "\n" +
                  note +
                  "\n"
                  "\n"
                  "Acme Bakery LLC");
    // the note's own words, around the 7-Zip address the program gives
    EXPECT_EQ(note.rfind("The attachment is a password-protected zip file (256-bit AES). Open it "
                         "with 7-Zip (free, ",
                         0),
              0u);
    const std::string tail = ") or WinZip, using the password you agreed with Acme Bakery LLC. The "
                             "zip tool built into Windows may not open it.";
    ASSERT_GT(note.size(), tail.size());
    EXPECT_EQ(note.substr(note.size() - tail.size()), tail);
}

// Three attachments are "each one"; the files left out come last before the closing name.
TEST_F(Sending, BodyOfSeveralLockedFilesAndOneLeftOut) {
    const std::vector<lockfile::Attachment> files = {{"register.pdf", "x", "pdf", {}},
                                                     {"book.xlsx", "x", "xlsx", {}},
                                                     {"journal.xlsx", "x", "csv", {}}};
    EXPECT_EQ(body_text(company(), "the package", files, {"payroll.iif", "w2.txt"}),
              "Hello,\n\nAcme Bakery LLC is sending you the package from Tallyworth, for you to "
              "check.\n\nAttached:\n  - register.pdf: " +
                  HOW_PDF + "\n  - book.xlsx: " + HOW_XLSX + "\n  - journal.xlsx: " + HOW_CSV +
                  "\n\nOpen each one with the accountant password you agreed with Acme Bakery "
                  "LLC. The password is never sent by email; if you don't have it, please call "
                  "Acme Bakery LLC.\n\nNot attached: payroll.iif, w2.txt (it can only be sent in "
                  "an encrypted zip). Ask Acme Bakery LLC for it if you need it.\n\nAcme Bakery "
                  "LLC");
    EXPECT_EQ(HOW_ZIP, lockfile::how("zip"));
}

// Without the zip a PDF goes locked and the IIF file stays behind, named in the body, the
// history and the result.
TEST_F(Sending, APdfGoesLockedAndAnIifFileIsLeftOut) {
    SmtpServer server;
    serve(server);
    const std::string pdf = small_pdf("Payroll register");
    const auto r =
        send({{"C:\\exports\\register-7.pdf", pdf}, {"payroll-7.iif", "!TRNS\tDATE\r\n"}});

    EXPECT_EQ(r.to, "cpa@ledger.example");
    EXPECT_EQ(r.attachments, std::vector<std::string>{"register-7.pdf"});
    EXPECT_EQ(r.left_out, std::vector<std::string>{"payroll-7.iif"});
    EXPECT_FALSE(r.zip);
    EXPECT_EQ(r.zip_note, "");

    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    const auto& m = mails[0];
    EXPECT_EQ(m.to, "cpa@ledger.example");
    EXPECT_EQ(m.subject, "Acme Bakery LLC: " + WHAT);
    EXPECT_EQ(m.body, "Hello,\n\nAcme Bakery LLC is sending you " + WHAT +
                          " from Tallyworth, for you to check.\n\nAttached:\n  - register-7.pdf: " +
                          HOW_PDF +
                          "\n\nOpen it with the accountant password you agreed with Acme Bakery "
                          "LLC. The password is never sent by email; if you don't have it, please "
                          "call Acme Bakery LLC.\n\nNot attached: payroll-7.iif (it can only be "
                          "sent in an encrypted zip). Ask Acme Bakery LLC for it if you need "
                          "it.\n\nAcme Bakery LLC");
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].name, "register-7.pdf");
    EXPECT_EQ(m.files[0].type, "application/pdf");
    EXPECT_TRUE(mail_fixture::opens_with(m.files[0].data, PW));
    EXPECT_FALSE(mail_fixture::opens_with(m.files[0].data, ""));
    EXPECT_FALSE(mail_fixture::opens_with(m.files[0].data, PW + "x"));

    EXPECT_EQ(history(), std::vector<std::string>{
                             std::to_string(company_) + "|accountant||||Sent " + WHAT +
                             " to the accountant (cpa@ledger.example): register-7.pdf; not sent: "
                             "payroll-7.iif"});
}

// With the zip both files go in one archive named after the stem, opened again by libzip.
TEST_F(Sending, TwoPartsGoInOneLockedZip) {
    SmtpServer server;
    serve(server);
    const std::string iif = "!TRNS\tTRNSID\tTRNSTYPE\r\n";
    const std::string pdf = small_pdf("Payroll register");
    const auto r = send({{"payroll-q1-2026.iif", iif}, {"reports/register.pdf", pdf}}, true,
                        nullptr, "payroll-q1-2026");

    EXPECT_EQ(r.attachments, std::vector<std::string>{"payroll-q1-2026-locked.zip"});
    EXPECT_TRUE(r.left_out.empty());
    EXPECT_TRUE(r.zip);
    EXPECT_EQ(r.zip_note, lockfile::zip_note("Acme Bakery LLC"));

    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    const auto& m = mails[0];
    EXPECT_EQ(m.body, "Hello,\n\nAcme Bakery LLC is sending you " + WHAT +
                          " from Tallyworth, for you to check.\n\nAttached:\n  - "
                          "payroll-q1-2026-locked.zip: " +
                          HOW_ZIP +
                          " holding payroll-q1-2026.iif, register.pdf\n\nOpen it with the "
                          "accountant password you agreed with Acme Bakery LLC. The password is "
                          "never sent by email; if you don't have it, please call Acme Bakery "
                          "LLC.\n\n" +
                          lockfile::zip_note("Acme Bakery LLC") + "\n\nAcme Bakery LLC");
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].name, "payroll-q1-2026-locked.zip");
    EXPECT_EQ(m.files[0].type, "application/zip");
    const auto inside = unzip(m.files[0].data, PW);
    ASSERT_TRUE(inside);
    const std::vector<std::pair<std::string, std::string>> want = {{"payroll-q1-2026.iif", iif},
                                                                   {"register.pdf", pdf}};
    EXPECT_EQ(*inside, want) << "every file goes in unchanged, the PDF without a lock of its own";
    EXPECT_FALSE(unzip(m.files[0].data, PW + "x"));

    EXPECT_EQ(history(),
              std::vector<std::string>{
                  std::to_string(company_) + "|accountant||||Sent " + WHAT +
                  " to the accountant (cpa@ledger.example): payroll-q1-2026-locked.zip"});
}

// A workbook and a CSV file both go as locked Excel workbooks, each described in its own words.
TEST_F(Sending, AWorkbookAndACsvFileGoAsLockedWorkbooks) {
    SmtpServer server;
    serve(server);
    const std::string book = xlsx_export::from_csv("Name,Gross\r\nNovak,1900.00\r\n", true, "Book");
    const auto r = send({{"book.xlsx", book}, {"C:\\exports\\journal.csv", "Date,Debit\r\n"}});
    EXPECT_EQ(r.attachments, (std::vector<std::string>{"book.xlsx", "journal.xlsx"}));

    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    const auto& m = mails[0];
    EXPECT_TRUE(contains(m.body, "Attached:\n  - book.xlsx: " + HOW_XLSX + "\n  - journal.xlsx: " +
                                     HOW_CSV + "\n\nOpen each one with the accountant password"));
    ASSERT_EQ(m.files.size(), 2u);
    for (const auto& f : m.files) {
        EXPECT_EQ(f.type, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
        EXPECT_NO_THROW(xlsx_export::decrypt(f.data, PW)) << f.name;
        EXPECT_THROW(xlsx_export::decrypt(f.data, PW + "x"), xlsx_export::DecryptError) << f.name;
    }
    EXPECT_EQ(xlsx_export::decrypt(m.files[0].data, PW), book);
}

// The password locks the files and goes nowhere else: not in the message as the server took it
// (its text parts decoded too), not in the change history.
TEST_F(Sending, ThePasswordIsInNeitherTheMessageNorTheHistory) {
    SmtpServer server;
    serve(server);
    send({{"register.pdf", small_pdf("Register")}, {"pay.iif", "!TRNS"}});
    send({{"register.pdf", small_pdf("Register")}, {"pay.iif", "!TRNS"}}, true);
    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& m : mails) {
        EXPECT_FALSE(contains(m.raw, PW));
        EXPECT_FALSE(contains(m.body, PW));
        EXPECT_FALSE(contains(m.headers.dump(), PW));
        for (const auto& f : m.files)
            EXPECT_FALSE(contains(f.data, PW)) << f.name;
    }
    EXPECT_EQ(history().size(), 2u);
    EXPECT_FALSE(contains(whole_history(), PW));
}

// The subject is one line of at most 200 characters: line feeds, the other control characters and
// the Unicode line breaks become blanks, a carriage return in the company's name too (the mailer
// would refuse it, in the subject and in the From header), and the cut never splits a letter.
TEST_F(Sending, TheSubjectIsOneLineOfAtMost200Characters) {
    SmtpServer server;
    serve(server);
    std::string accents;
    for (int i = 0; i < 250; ++i)
        accents += "\xc3\xa9"; // é
    std::string cut;
    for (int i = 0; i < 183; ++i) // 200 less the 17 of "Acme Bakery LLC: "
        cut += "\xc3\xa9";
    const std::vector<lockfile::Part> parts = {{"register.pdf", small_pdf("Register")}};

    send(parts, false, nullptr, "documents", "the register\nfor payroll #7");
    send(parts, false, nullptr, "documents", accents);
    send(parts, false, nullptr, "documents", "the register\r\n\tof\x7f payroll #7");
    send(parts, false, nullptr, "documents",
         "line\xc2\x85"
         "next\xe2\x80\xa8"
         "end");
    set("name='Acme' || char(13) || 'Bakery LLC'");
    send(parts, false, nullptr, "documents", "the register");

    const auto mails = server.mails();
    ASSERT_EQ(mails.size(), 5u);
    EXPECT_EQ(mails[0].subject, "Acme Bakery LLC: the register for payroll #7");
    EXPECT_EQ(mails[1].subject, "Acme Bakery LLC: " + cut);
    EXPECT_EQ(mails[2].subject, "Acme Bakery LLC: the register   of  payroll #7");
    EXPECT_EQ(mails[3].subject, "Acme Bakery LLC: line next end");
    EXPECT_EQ(mails[4].subject, "Acme Bakery LLC: the register");
    EXPECT_TRUE(contains(mails[4].headers.value("From", ""), "Acme Bakery LLC"));
    // the body and the history keep the phrase whole
    EXPECT_TRUE(contains(mails[1].body, "sending you " + accents + " from Tallyworth"));
    const auto rows = history();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(contains(rows[0], "Sent the register\nfor payroll #7 to the accountant"));
    EXPECT_TRUE(contains(rows[1], "Sent " + accents + " to the accountant"));
}

TEST_F(Sending, RefusesBeforeTheSettingsAreComplete) {
    set("acct_email='', acct_password_enc=''");
    // named before any size is looked at
    const std::vector<lockfile::Part> huge = {{"big.pdf", std::string(5 * MAX_BYTES + 1, 'x')}};
    EXPECT_EQ(refusal(huge), "Can't send to your accountant yet: set up your accountant's email "
                             "address, the accountant password in Setup > E-mail settings.");
    set("acct_email='cpa@ledger.example', email_smtp_host='', email_from_address=''", {});
    set("acct_password_enc=?", {secretbox::encrypt(conn_, PW)});
    EXPECT_EQ(refusal(huge), "Can't send to your accountant yet: set up the outgoing mail server "
                             "(SMTP server, From address) in Setup > E-mail settings.");
    EXPECT_TRUE(history().empty());
}

// Up to 104,857,600 bytes are taken to be locked; one more is refused before the password is
// opened. A password that can't be opened shows that the send went on to open it.
TEST_F(Sending, AtMostFiveTimesTheLimitIsLocked) {
    conn_.execute("UPDATE companies SET acct_password_enc='dk9:not-a-sealed-value' WHERE id=?",
                  {company_});
    conn_.commit();
    const std::string half(52428800, 'x');
    const std::vector<lockfile::Part> at_limit = {{"a.iif", half}, {"b.iif", half}};
    const std::string opened = refusal(at_limit);
    EXPECT_EQ(opened.rfind("The saved accountant password can't be read (", 0), 0u) << opened;
    const std::vector<lockfile::Part> over = {{"a.iif", half}, {"b.iif", half + "x"}};
    EXPECT_EQ(refusal(over), "That is too big to email (100.0 MB; emails are limited to 20 MB). "
                             "Download it instead and give it to your accountant another way.");
    EXPECT_TRUE(history().empty());
}

// Files that can go only zipped, sent without the zip: nothing to send, nothing mailed or kept.
TEST_F(Sending, NothingLeftToSendWithoutTheZip) {
    const auto kept = std::make_shared<Kept>();
    EXPECT_EQ(refusal({{"payroll.iif", "!TRNS"}, {"w2report.txt", "RA"}}, false, keeping(kept)),
              "Nothing was sent: This file can't be sent as a PDF or Excel file. It can only go "
              "in an encrypted zip (needs 7-Zip or WinZip).");
    EXPECT_EQ(kept->sessions, 0);
    EXPECT_TRUE(history().empty());
}

// After locking, 20,971,520 bytes go and 20,971,521 don't: the one zip is sized to the byte.
TEST_F(Sending, OneLockedAttachmentOfTwentyMegabytesAtMost) {
    // Random bytes don't compress, so the zip grows with its file byte by byte; find the length
    // whose archive is exactly the limit.
    const std::string pool = crypto::random_bytes(MAX_BYTES + 4096);
    std::size_t len = MAX_BYTES - 2048;
    std::optional<std::size_t> found;
    for (int i = 0; i < 12 && !found; ++i) {
        const std::size_t size = lockfile::aes_zip({{"blob.bin", pool.substr(0, len)}}, PW).size();
        if (size == MAX_BYTES)
            found = len;
        else
            len = len + MAX_BYTES - size;
    }
    ASSERT_TRUE(found) << "no file length gives an archive of exactly the limit";
    const std::string at = pool.substr(0, *found);
    const std::string over = pool.substr(0, *found + 1);
    ASSERT_EQ(lockfile::aes_zip({{"blob.bin", over}}, PW).size(), MAX_BYTES + 1);

    const auto kept = std::make_shared<Kept>();
    EXPECT_EQ(refusal({{"blob.bin", over}}, true, keeping(kept)),
              "The locked attachment would be 20.0 MB, over the 20 MB that email allows. Download "
              "it instead and give it to your accountant another way.");
    EXPECT_EQ(kept->sessions, 0);
    EXPECT_TRUE(history().empty());

    const auto r = send({{"blob.bin", at}}, true, keeping(kept));
    ASSERT_EQ(kept->messages.size(), 1u);
    ASSERT_EQ(kept->messages[0].attachments.size(), 1u);
    EXPECT_EQ(kept->messages[0].attachments[0].data.size(), MAX_BYTES);
    EXPECT_EQ(r.attachments, std::vector<std::string>{"documents-locked.zip"});
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(Sending, TwoLockedAttachmentsOverTwentyMegabytes) {
    const auto kept = std::make_shared<Kept>();
    const std::string msg =
        refusal({{"one.pdf", big_pdf(11 * 1048576)}, {"two.pdf", big_pdf(11 * 1048576)}}, false,
                keeping(kept));
    EXPECT_EQ(msg.rfind("The locked attachments would be 22.", 0), 0u) << msg;
    EXPECT_EQ(msg.substr(msg.find(" MB,")), " MB, over the 20 MB that email allows. Download "
                                            "them instead and give them to your accountant "
                                            "another way.");
    EXPECT_EQ(kept->sessions, 0);
    EXPECT_TRUE(history().empty());
}

// A file the locker can't read stops the send with the locker's own error: nothing mailed or
// kept, and the password not in the error.
TEST_F(Sending, ALockerFailurePassesUnchanged) {
    const auto kept = std::make_shared<Kept>();
    try {
        send({{"register.pdf", "%PDF-1.7 but nothing after it"}}, false, keeping(kept));
        ADD_FAILURE() << "sent";
    } catch (const SendError& e) {
        ADD_FAILURE() << "a locker's failure is not the send's refusal: " << e.what();
    } catch (const std::exception& e) {
        EXPECT_FALSE(contains(e.what(), PW));
    }
    EXPECT_EQ(kept->sessions, 0);
    EXPECT_TRUE(history().empty());
}

// A server that won't take the message: the mailer's reason in the send's own sentence, and no
// history row.
TEST_F(Sending, AServerRefusingTheMessageLeavesNoHistory) {
    SmtpServer server({"--refuse", "ledger"});
    serve(server);
    EXPECT_EQ(refusal({{"register.pdf", small_pdf("Register")}}),
              "The email to your accountant was not sent: The server did not accept the message "
              "(550 5.1.1 No such mailbox here).");
    EXPECT_TRUE(server.mails().empty());
    EXPECT_TRUE(history().empty());
}

// A message the mailer can't write (a quote in a file name) is the send's sentence too, never
// an error page.
TEST_F(Sending, AMessageTheMailerCannotWriteIsRefusedPlainly) {
    const auto kept = std::make_shared<Kept>();
    const std::string msg =
        refusal({{"pay\"roll.pdf", small_pdf("Register")}}, false, keeping(kept));
    EXPECT_EQ(msg.rfind("The email to your accountant was not sent: ", 0), 0u) << msg;
    EXPECT_FALSE(contains(msg, PW));
    EXPECT_TRUE(kept->messages.empty());
    EXPECT_TRUE(history().empty());
}

// Once the e-mail went, the send has succeeded: a history row that can't be written (refused, or
// the file busy with another change past the wait) never turns it into a failure that would
// invite sending it again.
TEST_F(Sending, AHistoryRowThatCannotBeWrittenNeverFailsASentEmail) {
    const auto kept = std::make_shared<Kept>();
    conn_.execute("CREATE TRIGGER no_history BEFORE INSERT ON change_log BEGIN SELECT "
                  "RAISE(ABORT, 'no history today'); END");
    conn_.commit();
    const auto r = send({{"register.pdf", small_pdf("Register")}}, false, keeping(kept));
    EXPECT_EQ(r.attachments, std::vector<std::string>{"register.pdf"});
    EXPECT_EQ(kept->messages.size(), 1u);
    conn_.execute("DROP TRIGGER no_history");
    conn_.commit();
    EXPECT_TRUE(history().empty());

    // Another writer takes the database once the mail server has the e-mail.
    auto other = db::connect(db_path_);
    {
        db::testing::BusyWait brief(std::chrono::milliseconds(300));
        testing::on_mail_went([&] {
            other.execute("UPDATE companies SET acct_zip=acct_zip WHERE id=?", {company_});
        });
        const auto again = send({{"register.pdf", small_pdf("Register")}}, false, keeping(kept));
        testing::on_mail_went(nullptr);
        EXPECT_EQ(again.to, "cpa@ledger.example");
    }
    ASSERT_TRUE(other.in_transaction());
    EXPECT_EQ(kept->messages.size(), 2u);
    other.rollback();
    EXPECT_FALSE(conn_.in_transaction());
    EXPECT_TRUE(history().empty());
    send({{"register.pdf", small_pdf("Register")}}, false, keeping(kept));
    EXPECT_EQ(history().size(), 1u) << "the connection is usable again";

    // Busy before the mail goes, the send can't be written down as begun: nothing is mailed.
    other.execute("UPDATE companies SET acct_zip=acct_zip WHERE id=?", {company_});
    {
        db::testing::BusyWait brief(std::chrono::milliseconds(300));
        EXPECT_THROW(send({{"register.pdf", small_pdf("Register")}}, false, keeping(kept)),
                     db::DatabaseError);
    }
    other.rollback();
    EXPECT_EQ(kept->messages.size(), 3u);
}

} // namespace
} // namespace tw::acctsend
