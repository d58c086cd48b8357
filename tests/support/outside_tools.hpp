// Readers written apart from this program, run by tests on what the program writes: a shell
// command with its output, and LibreOffice Calc opening workbooks headless with their password.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace tw::testing {

// A text as one word of a shell command.
inline std::string shell_word(const std::string& s) {
    std::string out = "'";
    for (const char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// A command's exit code, and its output and errors together.
struct Ran {
    int code;
    std::string out;
};

inline Ran run_in(const TempDir& dir, const std::string& command) {
    const std::string log = dir.file("run.log");
    const int status = std::system((command + " >" + shell_word(log) + " 2>&1 </dev/null").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(log)};
}

// The lines of a text, without their line ends.
inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    if (at < text.size())
        out.push_back(text.substr(at));
    for (auto& l : out)
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
    return out;
}

// One workbook for LibreOffice to open with a password and save as CSV of its cells as shown.
struct CalcJob {
    std::string book, password, csv;
};

// CSV with commas, double quotes, UTF-8, the first sheet; "...,-1" at the end writes every sheet
// to "<csv without .csv>-<sheet>.csv".
inline constexpr const char* FIRST_SHEET = "44,34,76,1";
inline constexpr const char* EVERY_SHEET = "44,34,76,1,,0,true,false,true,false,false,-1";

// Runs the jobs in LibreOffice headless, in a profile of the folder's own so no other
// LibreOffice is touched; a workbook that doesn't open writes nothing. Empty text when
// LibreOffice ran, else what went wrong.
inline std::string calc_to_csv(const TempDir& dir, const std::vector<CalcJob>& jobs,
                               const std::string& filter_options = FIRST_SHEET) {
    if (!installed("soffice"))
        return "LibreOffice (soffice) is missing; run scripts/install-deps";
    const std::string office = "LANG=C.UTF-8 timeout 180 soffice -env:UserInstallation=" +
                               shell_word("file://" + dir.file("calc-profile")) +
                               " --headless --norestore --nologo";
    // The first start writes the user's macro library, which the module below then replaces.
    if (const Ran first = run_in(dir, office + " --terminate_after_init"); first.code != 0)
        return "LibreOffice did not start: " + first.out;
    const auto module = dir.path() / "calc-profile/user/basic/Standard/Module1.xba";
    if (!std::filesystem::exists(module))
        return "LibreOffice's first start made no macro library";
    write_file(module, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">
Sub Convert(inPath As String, pw As String, outPath As String)
  On Error Goto Failed
  Dim args(1) As New com.sun.star.beans.PropertyValue
  args(0).Name = &quot;Hidden&quot;
  args(0).Value = True
  args(1).Name = &quot;Password&quot;
  args(1).Value = pw
  doc = StarDesktop.loadComponentFromURL(ConvertToURL(inPath), &quot;_blank&quot;, 0, args())
  If IsNull(doc) Then Exit Sub
  Dim o(1) As New com.sun.star.beans.PropertyValue
  o(0).Name = &quot;FilterName&quot;
  o(0).Value = &quot;Text - txt - csv (StarCalc)&quot;
  o(1).Name = &quot;FilterOptions&quot;
  o(1).Value = &quot;)" + filter_options +
                           R"(&quot;
  doc.storeToURL(ConvertToURL(outPath), o())
  doc.close(True)
Failed:
End Sub

Sub Jobs(listPath As String)
  Dim f As Integer, inPath As String, pw As String, outPath As String
  f = FreeFile()
  Open listPath For Input As #f
  Do While Not EOF(f)
    Line Input #f, inPath
    Line Input #f, pw
    Line Input #f, outPath
    Convert(inPath, pw, outPath)
  Loop
  Close #f
  StarDesktop.terminate()
End Sub
</script:module>
)");
    std::string list;
    for (const auto& j : jobs)
        list += j.book + "\n" + j.password + "\n" + j.csv + "\n";
    write_file(dir.file("calc-jobs.txt"), list);
    const Ran ran = run_in(dir, office + " " +
                                    shell_word("macro:///Standard.Module1.Jobs(\"" +
                                               dir.file("calc-jobs.txt") + "\")"));
    return ran.code == 0 ? std::string() : "LibreOffice failed: " + ran.out;
}

// A flat OpenDocument sheet whose cells are all text cells as typed, "" an empty text cell (what
// a cell cleared to nothing but kept as text is): for calc_convert to make a workbook of.
inline std::string fods_of_texts(const std::vector<std::vector<std::string>>& rows) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"Sheet1\">";
    for (const auto& row : rows) {
        out += "<table:table-row>";
        for (const auto& cell : row)
            out += "<table:table-cell office:value-type=\"string\"><text:p>" + cell +
                   "</text:p></table:table-cell>";
        out += "</table:table-row>";
    }
    return out + "</table:table></office:spreadsheet></office:body></office:document>";
}

// Converts a workbook (a .fods, a .csv) with LibreOffice headless into the format of `ext`
// ("xls", "xlsx", "ods") beside it, in a profile of the folder's own: the converted file's
// path, or an empty one with what went wrong in `error`.
inline std::string calc_convert(const TempDir& dir, const std::string& source,
                                const std::string& ext, std::string& error) {
    if (!installed("soffice")) {
        error = "LibreOffice (soffice) is missing; run scripts/install-deps";
        return {};
    }
    const std::string out_dir = dir.file("converted-" + ext);
    const Ran ran =
        run_in(dir, "LANG=C.UTF-8 timeout 180 soffice -env:UserInstallation=" +
                        shell_word("file://" + dir.file("convert-profile")) +
                        " --headless --norestore --nologo --convert-to " + shell_word(ext) +
                        " --outdir " + shell_word(out_dir) + " " + shell_word(source));
    const std::string stem = std::filesystem::path(source).stem().string();
    const std::string made = out_dir + "/" + stem + "." + ext;
    if (ran.code != 0 || !std::filesystem::exists(made)) {
        error = "LibreOffice did not convert " + source + " to " + ext + ": " + ran.out;
        return {};
    }
    return made;
}

} // namespace tw::testing
