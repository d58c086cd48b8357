// Checking a blank official form by hand from the command line: the program compares it with the
// built-in blank or a given one, prints what differs and exits without starting anything else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "output/official/blank_fixture.hpp"
#include "support/temp_folder.hpp"

namespace tw {
namespace {

namespace bl = testing::blanks;

// The code stays -1 when the program couldn't be started or didn't exit normally, which no
// expected exit code (0, 1 or 2) can match.
struct Outcome {
    int code = -1;
    std::string out;
};

// Runs the program with the arguments (each quoted) in an empty data folder.
Outcome run(const std::filesystem::path& data, const std::vector<std::string>& args) {
    // Both variables name the same folder, so one look at it at the end covers either place the
    // program might write to.
    std::string cmd = "PAYROLL_DATA_DIR='" + data.string() + "' XDG_DATA_HOME='" + data.string() +
                      "' '" + TW_LAUNCHER_BINARY + "'";
    for (const auto& a : args)
        cmd += " '" + a + "'";
    // Error output joins the normal output, so the exact comparisons below also fail on a stray
    // warning.
    cmd += " 2>&1";
    Outcome r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    // Reads until the program closes its end; a single read could return only part of the text.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    // pclose waits for the program and gives a wait status, not the exit code itself, so the code
    // has to be taken out with the macros.
    int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string form_5081(double y17) {
    return bl::text_pdf(2, {{0, 40, 720, "2026 Sales, Use and Withholding Taxes Annual Return"},
                            {0, 40, 700, "(Rev. 04-25)"},
                            {1, 43, y17, "17. Total number of W-2 forms"},
                            {1, 43, 530, "18. Total Michigan income tax withheld per W-2s"}});
}

TEST(CompareFormByHand, SaysWhetherTheLayoutIsTheSameAndExitsWithItsCode) {
    tw::testing::TempDir dir{"tw-compare-form-"};
    const auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    // Files go beside the data folder, not into it, or the emptiness check at the end would fail.
    // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the program runs.
    const auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return (dir.path() / name).string();
    };
    const std::string base = put("base.pdf", form_5081(542));
    const std::string moved = put("moved.pdf", form_5081(560));
    const std::string page = put("page.html", "<html>Not found</html>");

    Outcome same = run(data, {"--compare-form", "mi5081", base, base});
    EXPECT_EQ(same.code, 0) << same.out;
    EXPECT_EQ(same.out, "Michigan Form 5081 for 2026 (Rev. 04-25): the same layout as the blank "
                        "it was compared with.\n");

    Outcome differs = run(data, {"--compare-form", "mi5081", moved, base});
    EXPECT_EQ(differs.code, 1);
    EXPECT_EQ(differs.out, "Michigan Form 5081 for 2026 (Rev. 04-25): the layout differs from the "
                           "blank it was compared with:\n- the line \u201c17. Total number of "
                           "W-2\u201d moved on page 2\n");

    // An unreadable file exits with 1, just like a differing layout, so only the text tells the
    // two apart.
    Outcome unreadable = run(data, {"--compare-form", "mi5081", page, base});
    EXPECT_EQ(unreadable.code, 1);
    EXPECT_EQ(unreadable.out, "The file couldn't be read (the file is not a PDF).\n");

    Outcome missing = run(data, {"--compare-form", "mi5081", (dir.path() / "none.pdf").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("can't be read."), std::string::npos) << missing.out;

    // Leaving out the file is a usage error with its own code, 2.
    Outcome wrong = run(data, {"--compare-form", "mi5081"});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_EQ(wrong.out, "Usage: tallyworth --compare-form KIND FILE [BASE_FILE]\n");

    EXPECT_TRUE(std::filesystem::is_empty(data)) << "nothing is made in the data folder";
}

} // namespace
} // namespace tw
