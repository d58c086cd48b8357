// Every reader of an uploaded file against every bound it has: each is refused with the
// sentence of that bound, naming its figure with thousands separators, in the same words
// whichever upload reads it; never as a file that can't be read or split.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/zip_memory.hpp"
#include "files/emp_import.hpp"
#include "files/fileread.hpp"
#include "files/hours_sheet.hpp"
#include "files/prior_import.hpp"
#include "files/timeclock_file.hpp"
#include "timekeeping/base/timeclock_terms.hpp"

namespace tw {
namespace {

struct Reader {
    const char* name;
    std::function<void(const std::string& file, const std::string& data)> read;
    std::size_t max_bytes;
    int data_rows; // the most rows read under the header
    // The sentences this upload says, written out here as the user reads them.
    std::string too_large, too_many_rows;
    std::string text_columns; // a text row past the widest row the reader takes
    // What a workbook may unpack to, and the figure its sentence gives: 4 MiB and 48 KiB a row
    // the reader takes, at most 100 MiB (256 MiB for a time clock's wider rows), in tenths of a
    // megabyte cut down.
    std::uint64_t unpacked_bytes;
    const char* unpacked_mb;
};

std::string refusal(const Reader& r, const std::string& file, const std::string& data) {
    try {
        r.read(file, data);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(read)";
}

std::string rows_of(int data_rows) {
    std::string out = "Name,Hours\n";
    for (int i = 0; i < data_rows; ++i)
        out += "P" + std::to_string(i) + ",8\n";
    return out;
}

std::string book(const std::string& rows) {
    return zip_memory::write(
        {{"xl/worksheets/sheet1.xml",
          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<sheetData>" +
              rows + "</sheetData></worksheet>"}},
        zip_memory::Method::deflated);
}

std::string text_cell(const std::string& text, const std::string& ref = "") {
    return "<c" + (ref.empty() ? std::string() : " r=\"" + ref + "\"") +
           " t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string book_rows(int data_rows) {
    std::string rows = "<row>" + text_cell("Name") + text_cell("Hours") + "</row>";
    for (int i = 0; i < data_rows; ++i)
        rows += "<row>" + text_cell("P" + std::to_string(i)) + "<c><v>8</v></c></row>";
    return book(rows);
}

// A workbook of a header and a row whose parts unpack to `total` bytes in all.
std::string book_unpacking_to(std::uint64_t total) {
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData><row>" +
        text_cell("Name") + "</row><row>" + text_cell("Ann") + "</row></sheetData></worksheet>";
    return zip_memory::write({{"xl/worksheets/sheet1.xml", sheet},
                              {"xl/pad.bin", std::string(total - sheet.size(), '\0')}},
                             zip_memory::Method::deflated);
}

const std::string CELL = "The file has a cell of more than 131,072 characters.";
const std::string QUOTED_CELL =
    "The file has a cell of more than 131,072 characters (a quote may be missing).";
const std::string COLUMNS = "The file has more than 256 columns.";

TEST(UploadLimits, EveryReaderSaysEachBoundWithItsFigure) {
    const std::string shorter = "Export only this year's and last year's pay from your old "
                                "program, or open the file in Excel, delete the older rows and "
                                "save it as CSV.";
    const std::vector<Reader> readers = {
        {"employee import",
         [](const std::string& f, const std::string& d) { emp_import::read_table(f, d); }, 5242880,
         2000, "The file is larger than 5 MB. Save only the employee list and try again.",
         "The file has more than 2,000 rows.", COLUMNS, 102498304, "97.7"}, // 4 + 93.75 MiB
        {"pay before Tallyworth",
         [](const std::string& f, const std::string& d) { prior_import::read_table(f, d); },
         20971520, 50000, "The file is larger than 20 MB. " + shorter,
         "The file has more than 50,000 rows. " + shorter, COLUMNS, 104857600, "100"},
        {"hours sheet",
         [](const std::string& f, const std::string& d) { hours_sheet::read_table(f, d); }, 2097152,
         2000, "The file is larger than 2 MB.",
         "The file has more than 2,000 rows, more than Tallyworth reads at once.", COLUMNS,
         102498304, "97.7"},
        // A time clock counts its header among its rows, and its text rows may be as wide as a
        // worksheet can be.
        {"time clock",
         [](const std::string& f, const std::string& d) { timeclock::read_file(f, d); }, 8388608,
         19999, "The file is larger than 8 MB. Export a shorter date range.",
         "The file has more than 20,000 rows. Export a shorter date range.",
         "The file has more than 16,384 columns.", 268435456, "256"},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        // A cell as long as the file may be, with room for its header: 4,000,000 characters
        // where the file takes that many.
        const std::size_t long_cell = std::min<std::size_t>(4000000, r.max_bytes - 100);
        const struct {
            const char* limit;
            std::string file, data, sentence;
        } cases[] = {
            {"one byte past the size", "t.csv", std::string(r.max_bytes + 1, 'x'), r.too_large},
            {"one row past the rows", "t.csv", rows_of(r.data_rows + 1), r.too_many_rows},
            {"a workbook one row past the rows", "t.xlsx", book_rows(r.data_rows + 1),
             r.too_many_rows},
            {"a text of 20,000 columns", "t.csv",
             "Name" + std::string(19999, ',') + "\nAnn" + std::string(19999, ',') + "\n",
             r.text_columns},
            {"a workbook with a cell in column 257", "t.xlsx",
             book("<row>" + text_cell("Name") + text_cell("x", "IW1") + "</row><row>" +
                  text_cell("Ann") + "</row>"),
             COLUMNS},
            {"a long cell", "t.csv", "Name,Note\nAnn," + std::string(long_cell, 'x') + "\n", CELL},
            {"a long quoted cell", "t.csv",
             "Name,Note\nAnn,\"" + std::string(long_cell, 'x') + "\"\n", QUOTED_CELL},
            {"a quote left open over the rest of the file", "t.csv",
             "Name,Note\nAnn,\"" + std::string(200000, 'y') + "\nBo,1\n", QUOTED_CELL},
            {"a cell one character past the bound", "t.csv",
             "Name,Note\nAnn," + std::string(131073, 'x') + "\n", CELL},
            {"a long cell in a workbook", "t.xlsx",
             book("<row>" + text_cell("Name") + text_cell("Note") + "</row><row>" +
                  text_cell("Ann") + text_cell(std::string(200000, 'x')) + "</row>"),
             CELL},
        };
        for (const auto& c : cases)
            EXPECT_EQ(refusal(r, c.file, c.data), c.sentence) << c.limit;
        EXPECT_EQ(refusal(r, "t.xlsx", book_unpacking_to(r.unpacked_bytes + 1)),
                  std::string("The Excel file takes more than ") + r.unpacked_mb +
                      " MB once unpacked. Save only the list you need as .xlsx or CSV and try "
                      "again.")
            << "a workbook unpacking one byte past its cap";
        // At each bound itself the file is read.
        EXPECT_EQ(refusal(r, "t.csv", rows_of(r.data_rows)), "(read)");
        EXPECT_EQ(refusal(r, "t.csv", "Name,Note\nAnn," + std::string(131072, 'x') + "\n"),
                  "(read)");
    }
}

// A text with no delimiter is one column of lines, each held to a cell's bound; a report lined
// up with spaces is read only up to its widest line.
TEST(UploadLimits, TextWithoutDelimitersSaysItsBounds) {
    std::vector<std::string> notes;
    const auto said = [&](const std::string& data) {
        try {
            fileread::read_text(data, {}, notes);
        } catch (const fileread::FileReadError& e) {
            return std::string(e.what());
        }
        return std::string("(read)");
    };
    EXPECT_EQ(said("Names\n" + std::string(131073, 'x') + "\n"), CELL);
    EXPECT_EQ(said("Names\n" + std::string(131072, 'x') + "\n"), "(read)");
    EXPECT_EQ(said("Name   Hours\nAnn    8\nBo " + std::string(2001, 'x') + " 9\n"),
              "The file has no commas or tabs between its columns, and a line of it is wider "
              "than 2,000 characters, wider than Tallyworth reads columns lined up with "
              "spaces. " +
                  std::string(fileread::CSV_HELP));
}

} // namespace
} // namespace tw
