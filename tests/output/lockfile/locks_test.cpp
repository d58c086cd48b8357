// The locks put on what is sent to the accountant: which lock fits a file, what each attachment
// is named, and every locked file opened by readers written apart from this program (qpdf and
// poppler for the PDF, msoffcrypto-tool and LibreOffice for the workbooks, 7-Zip for the zip).
// A reader that is missing fails its test: scripts/install-deps installs them all.
#include <gtest/gtest.h>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/zip_memory.hpp"
#include "files/fileread.hpp"
#include "output/lockfile/aes_zip.hpp"
#include "output/lockfile/locks.hpp"
#include "output/mail/mailer.hpp"
#include "output/xlsx/xlsx_export.hpp"
#include "support/outside_tools.hpp"
#include "support/temp_folder.hpp"

namespace tw::lockfile {
namespace {

using json = nlohmann::ordered_json;
using Rows = std::vector<std::vector<std::string>>;

// The tests make their wrong passwords by adding a letter to this one, so they differ from it by
// as little as possible.
const std::string PASSWORD = "correct horse battery";

// ---- files to lock ----

std::string pdf() {
    // The name and the number are looked for again in the text that pdftotext gets out of the
    // locked file, so they must be printed on the page.
    return mailer::pin_slip_pdf("Acme Bakery LLC", "Dana Reyes", "4821");
}

std::string workbook() {
    // The amounts are given as numbers and the names as text. The last name holds a comma and an
    // apostrophe, to check that neither splits a cell or gets lost.
    const json rows =
        json::array({json::array({"Employee", "Net pay"}), json::array({"Dana Reyes", 1106.57}),
                     json::array({"Lee O'Hara, Jr.", 1621.0})});
    return xlsx_export::build({{"title", "Register"}, {"raw_rows", rows}});
}

// A CSV of three rows: an amount becomes a number, an employee number keeps its leading zeros.
const std::string CSV = "Employee,No.,Net pay\r\n"
                        "Dana Reyes,0042,1106.57\r\n"
                        "\"Lee O'Hara, Jr.\",0007,1621.00\r\n";
// The reader gives cells back as text, and their form shows what was stored: 1621.00 returns as
// "1621.0" because it became a number, while "0042" keeps its zeros because it stayed text.
const Rows CSV_ROWS = {{"Employee", "No.", "Net pay"},
                       {"Dana Reyes", "0042", "1106.57"},
                       {"Lee O'Hara, Jr.", "0007", "1621.0"}};
const Rows BOOK_ROWS = {
    {"Employee", "Net pay"}, {"Dana Reyes", "1106.57"}, {"Lee O'Hara, Jr.", "1621.0"}};

// Lets std::unique_ptr hold the library's reference-counted objects, so that each reference is
// dropped on every way out of the function.
struct Unref {
    void operator()(void* p) const {
        if (p)
            g_object_unref(p);
    }
};

// A compound file holding the named streams, as an old Excel workbook or a locked one is made.
std::string compound_file(const std::vector<std::string>& streams) {
    // The memory output is declared first and so released last, after the compound file that
    // writes into it.
    std::unique_ptr<GsfOutput, Unref> mem(gsf_output_memory_new());
    std::unique_ptr<GsfOutfile, Unref> ole(gsf_outfile_msole_new(mem.get()));
    for (const auto& name : streams) {
        std::unique_ptr<GsfOutput, Unref> s(gsf_outfile_new_child(ole.get(), name.c_str(), FALSE));
        // The content is filler. The choice of lock goes by the names of the streams, as the row
        // "both streams" below shows: it counts as a locked workbook although nothing in it is
        // encrypted.
        const std::string data(5000, 'w');
        gsf_output_write(s.get(), data.size(), reinterpret_cast<const guint8*>(data.data()));
        gsf_output_close(s.get());
    }
    // The streams are closed one by one in the loop and the container only after them; closing it
    // finishes the file, so the bytes may be fetched only from here on.
    gsf_output_close(GSF_OUTPUT(ole.get()));
    const auto* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem.get()));
    // Copies the bytes into the result, because the buffer belongs to the memory output and goes
    // with it when the function returns.
    return std::string(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(gsf_output_size(mem.get())));
}

// This is the program's own reader, so agreement here only shows that the program understands
// itself; the LockReaders tests bring in the outside ones.
Rows rows_of(const std::string& xlsx) {
    return fileread::read_xlsx(xlsx);
}

// ---- running the readers ----

using testing::installed;
using testing::Ran;
// These are plain function pointers under shorter names. Every password and path must go through
// quoted() before it joins a command, because run() takes one line of text and these values hold
// spaces.
constexpr auto quoted = &testing::shell_word;
constexpr auto run = &testing::run_in;

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- names ----

TEST(LockNames, BaseNamesAndExtensionsFollowWindowsRules) {
    // Both slashes separate folders, and a drive letter is dropped even without a slash after it.
    // A bare network share names no file, so its base name is empty. Dots at the start of a name
    // do not begin an extension, so ".csv" and "..csv" have none, while "a..csv" has ".csv".
    struct Case {
        const char* filename;
        const char* base;
        const char* ext;
    } cases[] = {
        {"journal.csv", "journal.csv", ".csv"},
        {"C:\\exports\\2025 Q1.CSV", "2025 Q1.CSV", ".CSV"},
        {"C:x.csv", "x.csv", ".csv"},
        {"reports/2026/register.pdf", "register.pdf", ".pdf"},
        {"C:\\mixed/folders\\book.xlsx", "book.xlsx", ".xlsx"},
        {"\\\\server\\share\\payroll.iif", "payroll.iif", ".iif"},
        {"\\\\server\\share", "", ""},
        {"C:\\exports\\", "", ""},
        {".csv", ".csv", ""},
        {"..csv", "..csv", ""},
        {"a..csv", "a..csv", ".csv"},
        {"archive.tar.gz", "archive.tar.gz", ".gz"},
        {"W2REPORT", "W2REPORT", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(base_name(c.filename), c.base);
        EXPECT_EQ(extension(c.filename), c.ext);
    }
}

TEST(LockNames, ACsvFileGoesAsAWorkbookOfItsOwnName) {
    // A path is cut to its last part before the extension is replaced. When nothing is left, as
    // with an empty name or a path that ends in a slash, the workbook is called "document".
    struct Case {
        const char* filename;
        const char* name;
    } cases[] = {
        {"journal.csv", "journal.xlsx"},
        {"C:\\exports\\2025 Q1.CSV", "2025 Q1.xlsx"},
        {"C:\\exports\\journal.csv", "journal.xlsx"},
        {"", "document.xlsx"},
        {"C:\\exports\\", "document.xlsx"},
        {"a..csv", "a..xlsx"}, // only the last extension goes
        {".csv", ".csv.xlsx"}, // a name of dots and letters has no extension to drop
        {"notes", "notes.xlsx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlsx_name(c.filename), c.name) << c.filename;
}

// ---- which lock fits ----

TEST(LockKinds, TheNameAndTheContentMustAgree) {
    const std::string book = workbook();
    // A sound zip without the parts of a workbook: it shows that the zip signature under an .xlsx
    // name is not enough.
    const std::string plain_zip =
        zip_memory::write({{"readme.txt", "hello"}}, zip_memory::Method::deflated);
    // This one differs from a workbook's part names in its letter case alone, so it pins that the
    // search for the content types part is exact.
    const std::string wrong_case_zip =
        zip_memory::write({{"[content_types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}},
                          zip_memory::Method::deflated);
    const std::string locked = xlsx_export::encrypt(book, PASSWORD);
    // A PDF or a workbook needs both the right extension and the right content, and falls to
    // KIND_OTHER when either is off. CSV has no signature to look for, so its name alone decides:
    // an empty file and even a PDF named .csv count as CSV.
    struct Case {
        const char* what;
        std::string filename, data;
        const char* kind;
    } cases[] = {
        {"a PDF under a capital extension", "Report.PDF", pdf(), KIND_PDF},
        {"a PDF's first bytes only", "r.pdf", "%PDF-", KIND_PDF},
        {"a zip named .pdf", "report.pdf", plain_zip, KIND_OTHER},
        {"a PDF named .txt", "report.txt", pdf(), KIND_OTHER},
        {"a workbook", "book.xlsx", book, KIND_XLSX},
        {"a workbook, capital extension", "C:\\exports\\BOOK.XLSX", book, KIND_XLSX},
        {"a workbook under another name", "book.zip", book, KIND_OTHER},
        {"a zip without content types", "book.xlsx", plain_zip, KIND_OTHER},
        {"content types in other letter case", "book.xlsx", wrong_case_zip, KIND_OTHER},
        {"a truncated workbook", "book.xlsx", book.substr(0, book.size() / 2), KIND_OTHER},
        {"the zip signature alone", "book.xlsx", std::string("PK\x03\x04", 4), KIND_OTHER},
        {"a PDF named .xlsx", "book.xlsx", pdf(), KIND_OTHER},
        {"a locked workbook", "book.xlsx", locked, KIND_XLSX_LOCKED},
        {"a locked workbook named .xls", "book.xls", locked, KIND_OTHER},
        {"an old workbook renamed .xlsx", "book.xlsx", compound_file({"Workbook"}), KIND_OTHER},
        {"key information without a package", "book.xlsx", compound_file({"EncryptionInfo"}),
         KIND_OTHER},
        {"a package without key information", "book.xlsx", compound_file({"EncryptedPackage"}),
         KIND_OTHER},
        {"both streams", "book.xlsx", compound_file({"EncryptionInfo", "EncryptedPackage"}),
         KIND_XLSX_LOCKED},
        {"the compound signature alone", "book.xlsx",
         std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8), KIND_OTHER},
        {"a CSV", "C:\\exports\\2025 Q1.CSV", CSV, KIND_CSV},
        {"an empty CSV", "x.csv", "", KIND_CSV},
        {"a PDF named .csv", "x.csv", pdf(), KIND_CSV},
        {"a name of only .csv", ".csv", CSV, KIND_OTHER},
        {"a..csv", "a..csv", CSV, KIND_CSV},
        {"a QuickBooks file", "journal.iif", "!TRNS\tDATE\r\n", KIND_OTHER},
        {"the W-2 file", "W2REPORT", "RA123456789", KIND_OTHER},
        {"no name at all", "", pdf(), KIND_OTHER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kind_of(c.data, c.filename), c.kind);
        // The two functions take their arguments in opposite order, both as strings, so a swap
        // would still compile. The kind is made a std::string because comparing two C strings with
        // == would compare addresses.
        EXPECT_EQ(only_zipped(c.filename, c.data), std::string(c.kind) == KIND_OTHER);
    }
}

// The extension of a PDF or workbook is a claim that only the content can confirm, so without
// content the answer is the cautious one. A CSV is judged by name in any case, and the missing
// content changes nothing.
TEST(LockKinds, WithoutItsContentOnlyACsvNameMayGoUnzipped) {
    EXPECT_TRUE(only_zipped("x.pdf"));
    EXPECT_FALSE(only_zipped("x.pdf", pdf()));
    EXPECT_TRUE(only_zipped("book.xlsx"));
    EXPECT_FALSE(only_zipped("journal.csv"));
    EXPECT_FALSE(only_zipped("C:\\exports\\JOURNAL.CSV"));
    EXPECT_TRUE(only_zipped("journal.iif"));
}

TEST(LockTexts, WhatTheMessageAndThePageSay) {
    EXPECT_EQ(how("pdf"),
              "a password-protected PDF: Adobe Reader or any PDF reader asks for the password");
    EXPECT_EQ(how("xlsx"),
              "a password-protected Excel workbook: Excel asks for the password when it opens");
    EXPECT_EQ(how("csv"), "a CSV file turned into a password-protected Excel workbook (the same "
                          "rows in one sheet): Excel asks for the password when it opens");
    EXPECT_EQ(how("zip"), "a password-protected zip file (256-bit AES)");
    // An already locked workbook is sent under the kind "xlsx", and a file of kind "other" gets no
    // lock of its own, so neither word has a text and asking for one throws.
    EXPECT_THROW(how("xlsx_locked"), std::out_of_range);
    EXPECT_THROW(how("other"), std::out_of_range);
    EXPECT_STREQ(ZIP_ONLY_TEXT, "This file can't be sent as a PDF or Excel file. It can only go in "
                                "an encrypted zip (needs 7-Zip or WinZip).");
    EXPECT_EQ(zip_note("Acme Bakery LLC"),
              "The attachment is a password-protected zip file (256-bit AES). Open it with 7-Zip "
              "(free, https://www.7-zip.org/) or WinZip, using the password you agreed with Acme "
              "Bakery LLC. The zip tool built into Windows may not open it.");
}

// ---- locking ----

std::string refusal(const std::function<void()>& f) {
    // Catches std::invalid_argument only. The lockers' own failures are tested with EXPECT_THROW
    // below. The fixed words for no refusal can't be mistaken for one of the messages.
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "(no refusal)";
}

TEST(LockOne, NothingIsLockedWithoutAPassword) {
    EXPECT_EQ(refusal([] { lock_one(pdf(), "r.pdf", ""); }), "No password to lock the file with.");
    // An .iif file would get no lock even with a password, and still the missing password is
    // reported, so it is checked before the kind of file is looked at.
    EXPECT_EQ(refusal([] { lock_one("x", "j.iif", ""); }), "No password to lock the file with.");
    // An empty list is refused as well: the password is checked even when there is nothing to
    // lock, with or without the zip.
    EXPECT_EQ(refusal([] { prepare({}, ""); }), "No password to lock the files with.");
    EXPECT_EQ(refusal([] { prepare({}, "", true); }), "No password to lock the files with.");
    EXPECT_EQ(refusal([] {
                  prepare({{"j.iif", "x"}}, "", true);
              }),
              "No password to lock the files with.");
}

TEST(LockOne, APasswordWithANulLocksNothing) {
    // cut at the NUL, the PDF would open with no password at all
    const std::string pw = std::string("\0", 1) + PASSWORD;
    const std::string sentence = "The password can't lock a file: it holds a NUL character.";
    EXPECT_EQ(refusal([&] { lock_one(pdf(), "r.pdf", pw); }), sentence);
    // Here the NUL is followed by one more letter, so a check that looks only at the first or the
    // last byte would miss it.
    EXPECT_EQ(refusal([&] { lock_one(CSV, "j.csv", PASSWORD + std::string("\0x", 2)); }), sentence);
    EXPECT_EQ(refusal([&] { prepare({{"r.pdf", pdf()}}, pw); }), sentence);
    EXPECT_EQ(refusal([&] { prepare({}, pw, true); }), sentence);
}

TEST(LockOne, EachKindGetsItsOwnLock) {
    // The folder goes but the letter case of the name stays, although the extension is matched in
    // any case.
    const auto p = lock_one(pdf(), "C:\\out\\Report.PDF", PASSWORD);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "Report.PDF");
    EXPECT_EQ(p->kind, "pdf");
    EXPECT_EQ(p->content.substr(0, 5), "%PDF-");
    // The first five bytes are those of any PDF, so this comparison is what shows that the content
    // was changed at all.
    EXPECT_NE(p->content, pdf());

    const auto b = lock_one(workbook(), "book.xlsx", PASSWORD);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name, "book.xlsx");
    EXPECT_EQ(b->kind, "xlsx");
    EXPECT_EQ(rows_of(xlsx_export::decrypt(b->content, PASSWORD)), BOOK_ROWS);

    // a workbook already locked goes as it came
    const std::string locked = xlsx_export::encrypt(workbook(), PASSWORD);
    // The content must come back byte for byte. Encrypting it again would leave a workbook that
    // still asks for a password after the first one has been given.
    const auto l = lock_one(locked, "payroll-q1-2026-workbook.xlsx", PASSWORD);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->content, locked);
    EXPECT_EQ(l->name, "payroll-q1-2026-workbook.xlsx");
    EXPECT_EQ(l->kind, "xlsx");

    const auto c = lock_one(CSV, "C:\\exports\\2025 Q1.CSV", PASSWORD);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "2025 Q1.xlsx");
    EXPECT_EQ(c->kind, "csv");
    // Opens the lock with the program's own code and compares the cells, so a CSV is followed
    // through all its steps: parsed, written as a workbook, encrypted and read back.
    const std::string opened = xlsx_export::decrypt(c->content, PASSWORD);
    EXPECT_EQ(rows_of(opened), CSV_ROWS);
    // The sheet takes the file's name without its folder and extension. A missing part reads as
    // empty text here and so fails the search below.
    const auto sheets = zip_memory::Reader(opened).read("xl/workbook.xml", 1 << 20).value_or("");
    EXPECT_TRUE(holds(sheets, "name=\"2025 Q1\"")) << sheets;

    // An empty result means that no lock of its own fits the file. That is an answer and not an
    // error, so nothing is thrown.
    EXPECT_FALSE(lock_one("!TRNS\tDATE\r\n", "journal.iif", PASSWORD));
    EXPECT_FALSE(lock_one(pdf(), "report.txt", PASSWORD));
}

TEST(LockOne, AnEmptyCsvStillGoesAsALockedWorkbook) {
    const auto c = lock_one("", "empty.csv", PASSWORD);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "empty.xlsx");
    EXPECT_EQ(c->kind, "csv");
    // An empty CSV is still a CSV by name, so it must not go out unlocked or be dropped just
    // because it has no rows.
    EXPECT_TRUE(xlsx_export::holds_locked_package(c->content));
}

TEST(LockOne, ALockersRefusalPassesToTheCaller) {
    // The first bytes make it a PDF to the choice of lock, and only the locker finds that the rest
    // is not one. The error must reach the caller, because a silent empty result would read as
    // "only zipped".
    EXPECT_THROW(lock_one("%PDF-1.7 not really", "r.pdf", PASSWORD), std::runtime_error);
    // The byte E9 is é in Latin-1 but is not valid UTF-8 before a comma, so the text is refused
    // and not guessed at.
    EXPECT_THROW(lock_one("caf\xe9,1.00\r\n", "latin1.csv", PASSWORD), std::runtime_error);
    // and prepare gives no partial result
    EXPECT_THROW(prepare({{"a.pdf", pdf()}, {"latin1.csv", "caf\xe9\r\n"}}, PASSWORD),
                 std::runtime_error);
}

TEST(LockPrepare, EachPartGoesLockedOnItsOwnOrIsNamedAsNotSent) {
    const std::string locked = xlsx_export::encrypt(workbook(), PASSWORD);
    // Eight parts cover each outcome of the lock choice. Five have a lock of their own; the .iif
    // file, the file without an extension and the zip bytes named .pdf do not.
    const std::vector<Part> parts = {
        {"C:\\out\\Report.PDF", pdf()},
        {"payroll-q1-2026.iif", "!TRNS\tDATE\r\n"},
        {"book.xlsx", workbook()},
        {"C:\\exports\\journal.csv", CSV},
        {"payroll-q1-2026-workbook.xlsx", locked},
        {"reports/W2REPORT", "RA123456789"},
        {"x.csv", "caf\xc3\xa9,0.50\n"}, // text, already UTF-8
        {"report.pdf", "PK\x03\x04"},
    };
    const Prepared got = prepare(parts, PASSWORD);
    // This must hold before the loop and the fixed indexes below may be used.
    ASSERT_EQ(got.attachments.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Report.PDF", "pdf"},
        {"book.xlsx", "xlsx"},
        {"journal.xlsx", "csv"},
        {"payroll-q1-2026-workbook.xlsx", "xlsx"},
        {"x.xlsx", "csv"}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].first);
        EXPECT_EQ(got.attachments[i].name, want[i].first);
        EXPECT_EQ(got.attachments[i].kind, want[i].second);
        // The list of names inside belongs to zip attachments, so it stays empty for files that go
        // on their own.
        EXPECT_TRUE(got.attachments[i].inside.empty());
    }
    EXPECT_EQ(got.attachments[3].content, locked);
    EXPECT_EQ(rows_of(xlsx_export::decrypt(got.attachments[2].content, PASSWORD)), CSV_ROWS);
    // The amount 0.50 returns as "0.5" because it became a number, and the accent is kept as its
    // two UTF-8 bytes.
    EXPECT_EQ(rows_of(xlsx_export::decrypt(got.attachments[4].content, PASSWORD)),
              (Rows{{"caf\xc3\xa9", "0.5"}}));
    // The left-out files are named in the order they came, without their folders, so that the
    // sender can be told which ones did not go.
    EXPECT_EQ(got.not_sent,
              (std::vector<std::string>{"payroll-q1-2026.iif", "W2REPORT", "report.pdf"}));
}

TEST(LockPrepare, AnEmptyListWithoutAZipGivesNothing) {
    const Prepared got = prepare({}, PASSWORD);
    EXPECT_TRUE(got.attachments.empty());
    EXPECT_TRUE(got.not_sent.empty());
}

TEST(LockPrepare, WithAZipEveryFileGoesInUnchanged) {
    // The list mixes files that could be locked on their own with some that could not. With the
    // zip asked for, that difference no longer counts and all go into one attachment.
    const std::vector<Part> parts = {
        {"C:\\exports\\journal.csv", CSV},
        {"Report.PDF", pdf()},
        {"payroll-q1-2026.iif", "!TRNS\tDATE\r\n"},
        {"W2REPORT", "RA123456789"},
    };
    const Prepared got = prepare(parts, PASSWORD, true, "payroll-q1-2026-accountant");
    EXPECT_TRUE(got.not_sent.empty());
    ASSERT_EQ(got.attachments.size(), 1u);
    const Attachment& zip = got.attachments[0];
    EXPECT_EQ(zip.name, "payroll-q1-2026-accountant-locked.zip");
    EXPECT_EQ(zip.kind, "zip");
    const std::vector<std::string> names = {"journal.csv", "Report.PDF", "payroll-q1-2026.iif",
                                            "W2REPORT"};
    EXPECT_EQ(zip.inside, names);
    const auto files = open_aes_zip(zip.content, PASSWORD);
    ASSERT_EQ(files.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(files[i].first, names[i]);
        // The CSV must be the original text and not a workbook, and the PDF must carry no lock of
        // its own: inside the zip the archive's encryption does the work.
        EXPECT_EQ(files[i].second, parts[i].content) << names[i];
    }
    // Without a stem given, the archive is named after "documents".
    EXPECT_EQ(prepare(parts, PASSWORD, true).attachments.at(0).name, "documents-locked.zip");
}

TEST(LockPrepare, AZipOfNothingIsAnEmptyArchive) {
    // An empty stem that is passed on purpose is taken as it is and not replaced by the default,
    // so the name starts with the dash.
    const Prepared empty_stem = prepare({{"a.iif", "x"}}, PASSWORD, true, "");
    ASSERT_EQ(empty_stem.attachments.size(), 1u);
    EXPECT_EQ(empty_stem.attachments[0].name, "-locked.zip");

    // With the zip asked for, an empty list still gives one attachment, unlike the same call
    // without it, which gives none.
    const Prepared got = prepare({}, PASSWORD, true);
    EXPECT_TRUE(got.not_sent.empty());
    ASSERT_EQ(got.attachments.size(), 1u);
    EXPECT_EQ(got.attachments[0].name, "documents-locked.zip");
    EXPECT_EQ(got.attachments[0].kind, "zip");
    EXPECT_TRUE(got.attachments[0].inside.empty());
    // the end record alone
    EXPECT_EQ(got.attachments[0].content, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// ---- the locks opened by readers of other makers ----

TEST(LockReaders, QpdfAndPopplerOpenThePdfWithItsPasswordOnly) {
    // A missing tool stops the test as a failure and does not skip it, so a machine without the
    // tools can't report the locks as checked.
    ASSERT_TRUE(installed("qpdf")) << "qpdf is missing; run scripts/install-deps";
    ASSERT_TRUE(installed("pdftotext")) << "pdftotext is missing; run scripts/install-deps";
    testing::TempDir dir("tw-lock-pdf-");
    const auto locked = prepare({{"Report.PDF", pdf()}}, PASSWORD).attachments.at(0);
    const std::string in = dir.file("Report.PDF"), out = dir.file("open.pdf");
    testing::write_file(in, locked.content);

    // With this option qpdf answers through its exit code: 0 means that a password is needed and 2
    // means that the file is not encrypted, which is expected of the opened copy below.
    EXPECT_EQ(run(dir, "qpdf --requires-password " + quoted(in)).code, 0) << "asks for one";
    const Ran shown =
        run(dir, "qpdf --show-encryption --password=" + quoted(PASSWORD) + " " + quoted(in));
    EXPECT_EQ(shown.code, 0) << shown.out;
    // Revision 6 is the AES-256 encryption of PDF 2.0, so an older and weaker scheme would fail
    // here even if the password worked.
    EXPECT_TRUE(holds(shown.out, "R = 6")) << shown.out;
    const Ran opened = run(dir, "qpdf --decrypt --password=" + quoted(PASSWORD) + " " + quoted(in) +
                                    " " + quoted(out));
    EXPECT_EQ(opened.code, 0) << opened.out;
    EXPECT_EQ(run(dir, "qpdf --requires-password " + quoted(out)).code, 2) << "no longer locked";
    const Ran wrong = run(dir, "qpdf --decrypt --password=" + quoted(PASSWORD + "x") + " " +
                                   quoted(in) + " " + quoted(dir.file("wrong.pdf")));
    EXPECT_NE(wrong.code, 0);
    // A failing exit code could have another cause, such as a bad path, so the message must name
    // the password.
    EXPECT_TRUE(holds(wrong.out, "invalid password")) << wrong.out;

    // The dash at the end sends the text to standard output, where it lands in the gathered
    // result.
    const Ran text = run(dir, "pdftotext -upw " + quoted(PASSWORD) + " " + quoted(in) + " -");
    EXPECT_EQ(text.code, 0) << text.out;
    EXPECT_TRUE(holds(text.out, "Dana Reyes")) << text.out;
    EXPECT_TRUE(holds(text.out, "4821")) << text.out;
    const Ran none = run(dir, "pdftotext " + quoted(in) + " -");
    EXPECT_NE(none.code, 0);
    EXPECT_TRUE(holds(none.out, "Incorrect password")) << none.out;
    // Without the password nothing of the page may show, not even in the error output.
    EXPECT_FALSE(holds(none.out, "Dana Reyes"));
    EXPECT_NE(run(dir, "pdftotext -upw " + quoted(PASSWORD + "x") + " " + quoted(in) + " -").code,
              0);
}

// Passwords beyond plain short ASCII: letters with accents, and the longest a PDF keeps (127
// bytes). pdftotext reads at most 32 characters of -upw, so qpdf opens the long one.
TEST(LockReaders, QpdfAndPopplerOpenThePdfUnderLongAndAccentedPasswords) {
    ASSERT_TRUE(installed("qpdf")) << "qpdf is missing; run scripts/install-deps";
    ASSERT_TRUE(installed("pdftotext")) << "pdftotext is missing; run scripts/install-deps";
    testing::TempDir dir("tw-lock-pdfpw-");
    const std::string in = dir.file("r.pdf");
    // The accented letters are written as UTF-8 bytes, so the password does not depend on how this
    // source file is stored.
    const std::string accented = "P\xc3\xa4sswort \xc3\xa9t\xc3\xa9 2026";
    testing::write_file(in, lock_one(pdf(), "Report.pdf", accented).value().content);
    const Ran text = run(dir, "pdftotext -upw " + quoted(accented) + " " + quoted(in) + " -");
    EXPECT_EQ(text.code, 0) << text.out;
    EXPECT_TRUE(holds(text.out, "Dana Reyes")) << text.out;
    // The extra letter goes in front, because pdftotext cuts long passwords at the end and might
    // not see one added there.
    EXPECT_NE(run(dir, "pdftotext -upw " + quoted("x" + accented) + " " + quoted(in) + " -").code,
              0);
    EXPECT_EQ(run(dir, "qpdf --decrypt --password=" + quoted(accented) + " " + quoted(in) + " " +
                           quoted(dir.file("open.pdf")))
                  .code,
              0);

    // 126 letters and a different last one make 127 bytes. The wrong password further down is 127
    // times the same letter, so the two differ only in the final byte and would open the same file
    // if that byte were dropped.
    const std::string longest = std::string(126, 'k') + "z";
    testing::write_file(in, lock_one(pdf(), "Report.pdf", longest).value().content);
    const Ran opened = run(dir, "qpdf --decrypt --password=" + quoted(longest) + " " + quoted(in) +
                                    " " + quoted(dir.file("open.pdf")));
    EXPECT_EQ(opened.code, 0) << opened.out;
    const Ran wrong = run(dir, "qpdf --decrypt --password=" + quoted(std::string(127, 'k')) + " " +
                                   quoted(in) + " " + quoted(dir.file("wrong.pdf")));
    EXPECT_NE(wrong.code, 0) << "the last byte counts";

    // one byte more is refused before anything is locked; the other locks take it
    EXPECT_EQ(refusal([&] { lock_one(pdf(), "Report.pdf", longest + "k"); }),
              "A PDF can't be locked with a password longer than 127 bytes (127 plain letters and "
              "digits).");
    EXPECT_EQ(refusal([&] {
                  prepare({{"Report.pdf", pdf()}}, longest + "k");
              }),
              "A PDF can't be locked with a password longer than 127 bytes (127 plain letters and "
              "digits).");
    // The 127-byte limit belongs to PDF files alone, so the same 128-byte password must still lock
    // a workbook and open it again.
    const auto book = lock_one(CSV, "j.csv", longest + "k");
    ASSERT_TRUE(book);
    EXPECT_EQ(rows_of(xlsx_export::decrypt(book->content, longest + "k")), CSV_ROWS);
}

// The two locked workbooks an e-mail carries: a workbook, and a CSV file made into one.
struct LockedBook {
    const char* what;
    Attachment attachment;
    Rows rows;                      // as the program's own reader reads them
    std::vector<std::string> shown; // as LibreOffice writes its cells as CSV
};

std::vector<LockedBook> locked_books() {
    // Both go through prepare() in one call and come back in the order given, so index 0 is the
    // workbook and index 1 the former CSV.
    const auto got =
        prepare({{"book.xlsx", workbook()}, {"C:\\exports\\journal.csv", CSV}}, PASSWORD);
    // LibreOffice writes cells as they are displayed, so the amount 1106.57 shows as "1,106.57",
    // while the program's reader gives the bare number. The employee number stays "0042" in both,
    // as it is text.
    return {
        {"a workbook",
         got.attachments.at(0),
         BOOK_ROWS,
         {"\"Employee\",\"Net pay\"", "\"Dana Reyes\",\"1,106.57\"",
          "\"Lee O'Hara, Jr.\",\"1,621.00\""}},
        {"a CSV file",
         got.attachments.at(1),
         CSV_ROWS,
         {"\"Employee\",\"No.\",\"Net pay\"", "\"Dana Reyes\",\"0042\",\"1,106.57\"",
          "\"Lee O'Hara, Jr.\",\"0007\",\"1,621.00\""}},
    };
}

TEST(LockReaders, MsoffcryptoOpensTheWorkbooksWithTheirPasswordOnly) {
    ASSERT_TRUE(installed("msoffcrypto-tool"))
        << "msoffcrypto-tool is missing; run scripts/install-deps";
    testing::TempDir dir("tw-lock-office-");
    for (const auto& b : locked_books()) {
        SCOPED_TRACE(b.what);
        const std::string in = dir.file(b.attachment.name), out = dir.file("open.xlsx");
        testing::write_file(in, b.attachment.content);
        // This option only tests for encryption, and exit code 0 means that the file is encrypted.
        EXPECT_EQ(run(dir, "msoffcrypto-tool -t " + quoted(in)).code, 0) << "it is locked";
        // The output path is the same for each book and each try, so it is cleared first.
        // Otherwise a file left from an earlier step could be taken for the result of this one.
        std::filesystem::remove(out);
        const Ran opened = run(dir, "msoffcrypto-tool -p " + quoted(PASSWORD) + " " + quoted(in) +
                                        " " + quoted(out));
        ASSERT_EQ(opened.code, 0) << opened.out;
        EXPECT_EQ(rows_of(testing::read_file(out)), b.rows);
        // The correctly opened workbook has to go before the wrong password is tried, or the last
        // check of the loop would find its zip signature.
        std::filesystem::remove(out);
        const Ran wrong = run(dir, "msoffcrypto-tool -p " + quoted(PASSWORD + "x") + " " +
                                       quoted(in) + " " + quoted(out));
        EXPECT_NE(wrong.code, 0);
        EXPECT_TRUE(holds(wrong.out, "could not be decrypted with this password")) << wrong.out;
        // what it wrote before its integrity check failed is no workbook
        EXPECT_NE(testing::read_file(out).substr(0, 4), std::string("PK\x03\x04", 4));
    }
}

TEST(LockReaders, LibreOfficeOpensTheWorkbooksWithTheirPasswordOnly) {
    ASSERT_TRUE(installed("soffice"))
        << "LibreOffice (soffice) is missing; run scripts/install-deps";
    testing::TempDir dir("tw-lock-calc-");
    const auto books = locked_books();
    // Each book gives three jobs: the right password, one with a letter added, and none. All are
    // collected first and handed over in one call.
    std::vector<testing::CalcJob> jobs;
    for (std::size_t i = 0; i < books.size(); ++i) {
        // The number in front keeps the input files apart whatever the attachments are called.
        const std::string in = dir.file(std::to_string(i) + "-" + books[i].attachment.name);
        testing::write_file(in, books[i].attachment.content);
        const std::string n = std::to_string(i);
        jobs.push_back({in, PASSWORD, dir.file("right" + n + ".csv")});
        jobs.push_back({in, PASSWORD + "x", dir.file("wrong" + n + ".csv")});
        jobs.push_back({in, "", dir.file("none" + n + ".csv")});
    }
    const std::string failed = testing::calc_to_csv(dir, jobs);
    // The run itself must have worked before the files are looked at, since a missing file counts
    // as a refusal below.
    ASSERT_EQ(failed, "");

    for (std::size_t i = 0; i < books.size(); ++i) {
        SCOPED_TRACE(books[i].what);
        const std::string n = std::to_string(i);
        const std::string right = dir.file("right" + n + ".csv");
        ASSERT_TRUE(std::filesystem::exists(right)) << "opened with its password";
        EXPECT_EQ(testing::text_lines(testing::read_file(right)), books[i].shown);
        // A missing file proves a refusal only because the right password did produce one for the
        // same book, which was asserted just above.
        EXPECT_FALSE(std::filesystem::exists(dir.file("wrong" + n + ".csv")))
            << "refused with a wrong password";
        EXPECT_FALSE(std::filesystem::exists(dir.file("none" + n + ".csv")))
            << "refused without one";
    }
}

TEST(LockReaders, SevenZipOpensTheZipWithItsPasswordOnly) {
    ASSERT_TRUE(installed("7z")) << "7-Zip (7z) is missing; run scripts/install-deps";
    testing::TempDir dir("tw-lock-7z-");
    // The list holds a file with a folder in its name, one without a lock of its own, and an empty
    // one, which must be encrypted and extracted like the others.
    const std::vector<Part> parts = {
        {"C:\\exports\\journal.csv", CSV},
        {"Report.PDF", pdf()},
        {"payroll-q1-2026.iif", "!TRNS\tDATE\r\n"},
        {"empty.txt", ""},
    };
    const auto zip = prepare(parts, PASSWORD, true).attachments.at(0);
    const std::string in = dir.file(zip.name);
    testing::write_file(in, zip.content);

    // The quoted password is joined to -p without a space, as 7-Zip expects; the shell takes the
    // quotes away again and leaves one argument.
    const Ran tested = run(dir, "7z t -p" + quoted(PASSWORD) + " " + quoted(in));
    EXPECT_EQ(tested.code, 0) << tested.out;
    EXPECT_TRUE(holds(tested.out, "Everything is Ok")) << tested.out;
    const Ran listed = run(dir, "7z l -slt -p" + quoted(PASSWORD) + " " + quoted(in));
    EXPECT_EQ(listed.code, 0) << listed.out;
    std::size_t aes = 0;
    for (std::size_t at = 0; (at = listed.out.find("Method = AES-256", at)) != std::string::npos;
         ++at)
        ++aes;
    // One match for each part means that no entry, not even the empty file, was stored without
    // AES.
    EXPECT_EQ(aes, parts.size()) << listed.out;

    const Ran extracted =
        run(dir, "7z x -p" + quoted(PASSWORD) + " -o" + quoted(dir.file("out")) + " " + quoted(in));
    // The extracted files are read next, so a failed extraction has to stop the test here.
    ASSERT_EQ(extracted.code, 0) << extracted.out;
    for (const auto& p : parts)
        EXPECT_EQ(testing::read_file(dir.path() / "out" / base_name(p.name)), p.content) << p.name;

    // Tried last, on the same archive that has just opened, so that the refusal can only be due to
    // the one added letter.
    const Ran wrong = run(dir, "7z t -p" + quoted(PASSWORD + "x") + " " + quoted(in));
    EXPECT_NE(wrong.code, 0);
    EXPECT_TRUE(holds(wrong.out, "Wrong password")) << wrong.out;
}

} // namespace
} // namespace tw::lockfile
