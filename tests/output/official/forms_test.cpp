// The official-form box beside a worksheet: the notes on what to check, sign and mail, the year
// and blank in use, and the refusals when a form can't be filled.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/temp_folder.hpp"
#include "core/digest.hpp"
#include "core/stored_json.hpp"
#include "output/official/form_build.hpp"
#include "output/official/forms.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;
namespace of = official_forms;

// Wraps a form record in the smallest report these tests need. The library calls below take the
// whole report and read the record under "form", so a case only has to spell out that inner
// object; the title is filler.
json report_with(json form) {
    return {{"title", "t"}, {"form", std::move(form)}};
}

// Runs one kind and one record per case and compares the notes by number, order and opening words,
// so an extra note fails as surely as a missing one. The records differ by one or two fields from
// their neighbours, which shows what each field adds or takes away.
TEST(OfficialFormNotes, EachKindSaysWhatToCheckSignAndWhereToMail) {
    struct Case {
        const char* name;
        const char* kind;
        json form;
        // Matched as a prefix. A case that gives a whole sentence pins that wording, addresses
        // included; one that gives a few words only proves which note stands at that place.
        std::vector<std::string> starts; // each note's opening words, in order
    };
    // The 941 cases turn on l12 against l13: 1500.00 and 1500.00 leave nothing due and give two
    // notes, 1500.01 and 1500.00 leave one cent and add a third. Without either figure there is no
    // balance to speak of, so it is two again. prior_days adds its note only together with the
    // schedule_b record.
    const std::vector<Case> cases = {
        {"941 paid in full: no balance note",
         "941",
         {{"year", 2026}, {"l12", 1500.00}, {"l13", 1500.00}, {"record", "months"}},
         {"Check every number, then sign and date page 2 (Part 5).",
          "Mail it without a payment to: Department of the Treasury, Internal Revenue Service, "
          "Kansas City, MO 64999-0005. With a payment (the 941-V voucher is included when there "
          "is a balance due): Internal Revenue Service, P.O. Box 932100, Louisville, KY "
          "40293-2100."}},
        {"941 a cent due: the $2,500 note",
         "941",
         {{"year", 2026}, {"l12", 1500.01}, {"l13", 1500.00}},
         {"Check every number", "Mail it without a payment",
          "A balance due may be paid with "
          "the return only if"}},
        {"941 without figures: no balance note",
         "941",
         {{"year", 2026}},
         {"Check every number", "Mail it without a payment"}},
        {"941 with Schedule B and earlier pay",
         "941",
         {{"year", 2026}, {"record", "schedule_b"}, {"prior_days", true}},
         {"Check every number", "Schedule B (Form 941) is included: attach it to Form 941.",
          "Schedule B shows each month of pay before Tallyworth on one day.",
          "Mail it without a payment"}},
        {"941 earlier pay without Schedule B: no note on it",
         "941",
         {{"year", 2026}, {"record", "months"}, {"prior_days", true}},
         {"Check every number", "Mail it without a payment"}},
        {"940",
         "940",
         {{"year", 2025}},
         {"Check every number, then sign and date page 2 (Part 7).",
          "Mail it without a payment to: Department of the Treasury, Internal Revenue Service, "
          "Kansas City, MO 64999-0046. With a payment: Internal Revenue Service, P.O. Box 932000, "
          "Louisville, KY 40293-2000."}},
        {"5080 with earlier pay unpaid: three notes, the blank lines first",
         "mi5080",
         {{"year", 2026}, {"paid_unknown", true}},
         {"Lines 10 to 14 are left blank:", "Part 3 (withholding) is filled in. If your business",
          "Mail it with your check payable to \"State of Michigan\" (write the account number, "
          "\"SUW Monthly/Quarterly\" and the return period on the check) to: Michigan Department "
          "of Treasury, P.O. Box 30324, Lansing, MI 48909-7824."}},
        {"5080 of a month whose earlier pay was typed by quarter: why its balance is blank",
         "mi5080",
         {{"year", 2026}, {"paid_unknown", true}, {"paid_by_quarter", true}},
         {"Lines 10 to 14 are left blank: pay before Tallyworth was entered by quarter, so line "
          "8 counts only this month's share of its Michigan tax, figured by calendar days, and "
          "what your earlier provider paid is compared with the quarter's tax as a whole on Tax "
          "payments.",
          "Part 3 (withholding) is filled in. If your business", "Mail it with your check"}},
        {"5080",
         "mi5080",
         {{"year", 2026}},
         {"Part 3 (withholding) is filled in. If your business", "Mail it with your check"}},
        {"w2 has no notes", "w2", {{"year", 2026}}, {}},
    };
    for (const auto& c : cases) {
        // Adds the case's name to any failure inside the loop, since the kind alone would not tell
        // the five 941 cases apart.
        SCOPED_TRACE(c.name);
        // No data folder is given, so no downloaded manifest can add a note. With one, a
        // superseded blank brings a further note, as the digest test below shows for the 940.
        const auto notes = of::instructions(c.kind, report_with(c.form), std::nullopt);
        // Has to be an ASSERT: the loop runs to notes.size() and indexes c.starts with the same i,
        // so going on after a mismatch could read past the end of starts.
        ASSERT_EQ(notes.size(), c.starts.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            EXPECT_EQ(notes[i].rfind(c.starts[i], 0), 0u) << notes[i];
    }
}

// The record's "paid" holds an amount and a count. The longer ending appears when the count is 0
// or "paid" is absent, whatever the amount: {1234.5, 0} still says that nothing is logged, while
// {0.0, 3} drops the ending although the amount is zero.
TEST(OfficialFormNotes, The5081FirstNoteEndsByWhatIsLoggedNotByTheAmount) {
    const std::string head = "Part 3 (withholding) is filled in. Line 18 is printed on the form "
                             "because Treasury's PDF has no box to type it in.";
    // Starts with a space because it is appended straight to head to make one note.
    const std::string none = " Line 19a (withholding paid during the year) and Part 4 are left "
                             "blank: no Michigan payments are logged in Tax Payments for the "
                             "year, so enter them from your payment records.";
    struct Case {
        json form;
        // Compared whole rather than as a prefix, because what matters is how the note ends: with
        // a prefix test, head alone would also match head + none.
        std::string first;
    };
    const std::vector<Case> cases = {
        {{{"year", 2026}, {"paid", {0.0, 0}}}, head + none},
        {{{"year", 2026}}, head + none},
        {{{"year", 2026}, {"paid", {1234.5, 0}}}, head + none},
        {{{"year", 2026}, {"paid", {0.0, 3}}}, head},
    };
    for (const auto& c : cases) {
        const auto notes = of::instructions("mi5081", report_with(c.form), std::nullopt);
        // Stops here on another count, as both notes are indexed next.
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0], c.first);
        EXPECT_EQ(notes[1].rfind("If your business also owes sales or use tax", 0), 0u);
    }
    // With paid_unknown set the first note speaks of the earlier provider instead. Only the
    // telling phrase is looked for, so the rest of the sentence can be reworded without touching
    // this test.
    const auto unknown = of::instructions(
        "mi5081", report_with({{"year", 2026}, {"paid_unknown", true}}), std::nullopt);
    EXPECT_NE(unknown[0].find("your earlier payroll provider paid this year isn't entered yet"),
              std::string::npos);
}

// The year is taken from "form" and has to be a JSON number. A report without a form and a year
// stored as the text "2026" both give nullopt; neither is converted or guessed.
TEST(OfficialFormYear, ComesFromTheFormRecordOnly) {
    EXPECT_EQ(of::year_of(report_with({{"year", 2026}})), 2026);
    EXPECT_EQ(of::year_of(json{{"title", "x"}}), std::nullopt);
    EXPECT_EQ(of::year_of(report_with({{"year", "2026"}})), std::nullopt);
    // An unknown year is an answer and not an error: nullopt from year_of can be passed straight
    // on, and no form is available for it.
    EXPECT_FALSE(of::available("941", std::nullopt, std::nullopt));
}

// Calls build and returns the refusal's text, so a test can compare whole sentences. Only
// FormError is caught; another exception escapes and fails the test. If build succeeds the result
// is "(filled)", which shows up plainly in a failed comparison. The db::Row is empty, so the
// refusals checked here can't depend on anything in it.
std::string refusal(const std::string& kind, const json& form,
                    const std::optional<std::string>& data = std::nullopt) {
    try {
        of::build(kind, db::Row(), report_with(form), false, data);
    } catch (const of::FormError& e) {
        return e.what();
    }
    return "(filled)";
}

// Each case pins which reason wins when a report can be refused. The order of the checks inside
// build is therefore part of what is tested, and moving one can change the sentence the user sees.
TEST(OfficialFormBuild, RefusesWithTheSentenceThatSaysWhy) {
    // Schedule B is asked about before any blank is looked at, also for a year without a 941.
    EXPECT_EQ(refusal("941", {{"year", 2031}, {"record", "schedule_b"}}),
              "Tallyworth can't fill in Schedule B (Form 941) for 2031, which this quarter's Form "
              "941 needs. Copy the worksheet's figures onto the agency's forms.");
    // The exemption is given as the reason and the sentence doesn't mention the year, so the user
    // isn't sent looking for a blank that would be of no use.
    EXPECT_EQ(refusal("940", {{"year", 1999}, {"exempt_org", true}}),
              "This company is set up as a 501(c)(3) organization, which doesn't file Form 940.");
    // A kind without an official form and a known kind whose record is empty get the same
    // sentence: with no year in the record there is no form to name.
    EXPECT_EQ(refusal("w2", {{"year", 2026}}), "There is no official form for this report.");
    EXPECT_EQ(refusal("941", json::object()), "There is no official form for this report.");
    // The sentence has to carry both the year asked for, 2027, and the year that can be filled,
    // 2026, so the user sees that the year is the obstacle and not the figures.
    const std::string missing = refusal("941", {{"year", 2027}});
    // Never another year's blank, and never a promise that one will come.
    EXPECT_EQ(missing, "Tallyworth can't fill in the 2027 Form 941: it fills Form 941 for 2026 "
                       "only, and a form is never filled on another year's blank. Copy the "
                       "worksheet's figures onto the agency's form.");
}

// One blank stays on disk unchanged while the manifest beside it is rewritten before each step, so
// every difference in the answers comes from the manifest. The lookups must notice the rewritten
// text; one that held on to the first manifest would fail the later steps.
TEST(OfficialFormBuild, ADownloadedBlankIsCheckedAgainstItsDigestAndKeptInItsFolder) {
    testing::TempDir dir;
    const std::string data = dir.path().string();
    std::filesystem::create_directories(dir.path() / "forms");
    // No real PDF is needed: these steps get as far as comparing bytes with a digest, and the
    // refusals come before anything is filled in.
    const std::string bytes = "%PDF-1.7 a blank";
    testing::write_file(dir.path() / "forms" / "f940_2027.pdf", bytes);
    // Writes forms.json with one 940 entry for 2027 and a superseded record for the same kind and
    // year. The record's "replaces" is given the entry's own digest, so it refers to the blank
    // that is listed.
    auto manifest = [&](const std::string& file, const std::string& sha) {
        json man = {
            {"forms",
             {{{"kind", "940"},
               {"file", file},
               {"sha256", sha},
               {"years", {2027}},
               {"name", "Form 940 for 2027"}}}},
            {"superseded",
             {{{"kind", "940"}, {"year", 2027}, {"replaces", sha}, {"found", "2027-05-04"}}}}};
        testing::write_file(dir.path() / "forms" / "forms.json", stored_json::dumps(man));
    };

    // The digest belongs to the bytes on disk, so the blank is available, bears the manifest's
    // name and is handed out byte for byte. The notice also turns the stored date 2027-05-04 into
    // 05/04/2027.
    manifest("f940_2027.pdf", digest::sha256_hex(bytes));
    EXPECT_TRUE(of::available("940", 2027, data));
    EXPECT_EQ(of::form_name("940", 2027, data), "Form 940 for 2027");
    EXPECT_EQ(of::blank("940", 2027, data), bytes);
    EXPECT_EQ(of::superseded_notice("940", 2027, data),
              "The IRS posted a newer revision of this form; Tallyworth found it on 05/04/2027. "
              "Tallyworth is still filling the form it has (Form 940 for 2027); check the newer "
              "one before filing.");
    // Three notes: the two a 940 gets without a data folder, and one more here, where the manifest
    // holds a superseded record.
    EXPECT_EQ(of::instructions("940", report_with({{"year", 2027}}), data).size(), 3u);

    // The file is untouched but the manifest's digest no longer belongs to it. To the check this
    // is the same as an altered file, so the refusal names the file and asks for the blank to be
    // added again.
    manifest("f940_2027.pdf", std::string(64, '0'));
    EXPECT_EQ(
        refusal("940", {{"year", 2027}}, data),
        "The blank Form 940 for 2027 in the forms folder (f940_2027.pdf) has been changed "
        "since Tallyworth checked it, so it isn't filled in. To have it filled in, download "
        "the agency's fillable PDF and add it on Setup > Tax-table updates (Add a blank form you "
        "downloaded from the agency) again.");

    // The digest is right but no file of this name was written. A missing blank has its own
    // sentence, without the "again" of the changed one.
    manifest("gone.pdf", digest::sha256_hex(bytes));
    EXPECT_EQ(refusal("940", {{"year", 2027}}, data),
              "The blank Form 940 for 2027 is missing from the forms folder (gone.pdf). To have "
              "it filled in, download the agency's fillable PDF and add it on Setup > "
              "Tax-table updates (Add a blank form you downloaded from the agency).");

    // A manifest can't point outside the forms folder.
    testing::write_file(dir.path() / "outside.pdf", bytes);
    // The file exists at that place and its digest matches, so the path is the only thing left
    // that can make the form unavailable.
    manifest("../outside.pdf", digest::sha256_hex(bytes));
    EXPECT_FALSE(of::available("940", 2027, data));
}

// The 940 of the year just ended can be added like the other forms, and every form without a
// blank names the year it files, never the registry's.
TEST(OfficialFormRegistry, EachFormNamesTheYearItFilesAndTakesTheBlankOfTheYearJustEnded) {
    // The folder stays without a forms.json for the name and can_add checks, so those answers come
    // from the program's own registry.
    testing::TempDir dir;
    const std::string data = dir.path().string();
    struct Case {
        const char* kind;
        int year;
        const char* name;
        bool can_add;
    };
    // Years with a blank in the registry carry its revision in the name, such as the 941 for 2026;
    // other years get the plain name with the year asked for. can_add is separate from that: the
    // 940 may be added for 2025 and 2026 but not 2031, while the 5081 for 2025 may not.
    const Case cases[] = {
        {"940", 2026, "Form 940 for 2026", true},
        {"940", 2025, "Form 940 for 2025", true},
        {"940", 2031, "Form 940 for 2031", false},
        {"941", 2026, "Form 941 for 2026 (Rev. March 2026)", true},
        {"941", 2027, "Form 941 for 2027", false},
        {"mi5080", 2026, "Michigan Form 5080 for 2026 (Rev. 12-25)", true},
        {"mi5081", 2026, "Michigan Form 5081 for 2026 (Rev. 04-25)", true},
        {"mi5081", 2025, "Michigan Form 5081 for 2025", false},
    };
    for (const Case& c : cases) {
        // Kind and year are printed because a kind has up to three rows here.
        EXPECT_EQ(of::form_name(c.kind, c.year, data), c.name) << c.kind << " " << c.year;
        EXPECT_EQ(of::can_add(c.kind, c.year, data), c.can_add) << c.kind << " " << c.year;
    }
    // The 2025 blank shipped with the program never serves 2026: the year's own blank does.
    of::Shelf shelf{(dir.path() / "program").string(), of::FORMS()};
    std::filesystem::create_directories(shelf.dir);
    // The name is taken from the registry, so the test follows if the shipped file is renamed. The
    // content is no real form; entry has to find the blank without parsing it.
    testing::write_file(dir.path() / "program" / of::FORMS().at("940").file, "%PDF-1.7 2025");
    EXPECT_TRUE(of::entry("940", 2025, data, shelf));
    EXPECT_FALSE(of::entry("940", 2026, data, shelf));
}

// The steps build on each other: files are added and none removed, so each answer shows what the
// newest file changed. Their order matters.
TEST(OfficialFormBlankFile, TheProgramsFolderFirstThenTheDataFolders) {
    testing::TempDir program("tw-forms-program-");
    testing::TempDir data("tw-forms-data-");
    const std::string prog = program.path().string();
    const std::string mine = data.path().string();
    const std::string name = "wh347_rev-2025-01.pdf";
    // Only makes the path. The first lookup expects nullopt, which holds because nothing is
    // written there until the last step.
    const std::string shipped = program.file(name);
    const std::string dropped = (data.path() / "forms" / name).string();

    // Neither folder holds it, and the data folder has no forms folder yet.
    EXPECT_EQ(of::blank_file(name, mine, prog), std::nullopt);

    // A blank the user drops into the data folder's forms folder is used.
    std::filesystem::create_directories(data.path() / "forms");
    testing::write_file(dropped, "%PDF-1.4 dropped");
    EXPECT_EQ(of::blank_file(name, mine, prog), dropped);
    // Without a data folder (a database in memory) only the program's folder is looked at.
    EXPECT_EQ(of::blank_file(name, std::nullopt, prog), std::nullopt);
    // An empty folder name has to count as no folder. Joined with "forms" it would give a relative
    // path, and the lookup would depend on the directory the program was started in.
    EXPECT_EQ(of::blank_file(name, std::string(), prog), std::nullopt);

    // The program's own blank comes first when both hold one.
    testing::write_file(shipped, "%PDF-1.4 shipped");
    // The dropped blank is still there, so this shows precedence and not just presence. The second
    // call gives the same answer without a data folder.
    EXPECT_EQ(of::blank_file(name, mine, prog), shipped);
    EXPECT_EQ(of::blank_file(name, std::nullopt, prog), shipped);
}

// The name must be a bare file name and what it leads to must be a regular file; failing either,
// the lookup gives nullopt instead of an error.
TEST(OfficialFormBlankFile, OnlyAPlainFileByAPlainNameIsABlank) {
    testing::TempDir program("tw-forms-program-");
    testing::TempDir data("tw-forms-data-");
    const std::string prog = program.path().string();
    const std::string mine = data.path().string();
    std::filesystem::create_directories(data.path() / "forms" / "sub");
    // This file and the next one really exist, so the refusals of "sub/a.pdf" and "../outside.pdf"
    // below come from the form of the name and not from a missing file.
    testing::write_file(data.path() / "forms" / "sub" / "a.pdf", "%PDF");
    testing::write_file(data.path() / "outside.pdf", "%PDF");
    // A folder of the blank's name is no blank; a folder with the name falls through to the next.
    std::filesystem::create_directories(program.path() / "b.pdf");
    testing::write_file(data.path() / "forms" / "b.pdf", "%PDF");
    // The program's folder is searched first but holds a directory called b.pdf, so the search has
    // to go on to the data folder instead of stopping at the first thing with that name.
    EXPECT_EQ(of::blank_file("b.pdf", mine, prog), (data.path() / "forms" / "b.pdf").string());
    EXPECT_EQ(of::blank_file("sub", mine, prog), std::nullopt);
    // The backslash is refused as well as the slash, since it separates folders on Windows. "."
    // and ".." name directories, and an empty name joined to a folder leads to the folder itself.
    for (const char* name : {"sub/a.pdf", "../outside.pdf", "sub\\a.pdf", "..", ".", ""})
        EXPECT_EQ(of::blank_file(name, mine, prog), std::nullopt) << name;
}

} // namespace
} // namespace tw
