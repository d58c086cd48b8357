// An employee list of 1,000 rows read the way the import reads an upload: as CSV, as a lined-up
// report and as an .xlsx workbook, each followed by the form of every row. Then the file reader
// alone on the largest uploads it takes: a 2,000-row workbook with shared strings and date
// styles, and a 5 MiB CSV of earlier pay under that upload's limits.
#include <benchmark/benchmark.h>

#include <string>

#include "core/zip_memory.hpp"
#include "files/emp_import.hpp"
#include "files/fileread.hpp"

namespace {

using namespace tw;

// Each benchmark makes its input in memory once, in a static, and then times the reading of it
// over and over. The import benchmarks share read_and_build, which goes from file to table to
// column mapping to one form per row; the last two call fileread alone. The generators write the
// formats by hand, so their column positions, cell references and string indexes have to agree
// with each other.
std::string csv_list() {
    // The address is quoted because it holds a comma; without the quotes a row would have 13
    // fields against 12 headings.
    std::string s = "Employee number,First name,Last name,SSN,Address,City,State,ZIP code,"
                    "Hire date,Pay type,Hourly rate,Filing status\r\n";
    for (int i = 0; i < 1000; ++i)
        s += std::to_string(1000 + i) + ",Pat,Example " + std::to_string(i) +
             ",123-45-6789,\"12 Main St, Apt 3\",Quillmont,MI,49997,01/15/2024,Hourly,18.50,"
             "Single\r\n";
    return s;
}

std::string fixed_list() {
    std::string s = "Number  First  Last            Rate    Hired\n"
                    "------  -----  --------------  ------  ----------\n";
    for (int i = 0; i < 1000; ++i) {
        std::string last = "Example " + std::to_string(i);
        // Pads the name to the 14 dashes of its column, so that rate and date start under their
        // headings. The longest, "Example 999", has 11 characters; one over 14 would be cut.
        last.resize(14, ' ');
        s += std::to_string(1000 + i) + "    Pat    " + last + "  18.50   2024-01-15\n";
    }
    return s;
}

std::string xlsx_list() {
    const std::string cols[] = {"A", "B", "C", "D", "E", "F"};
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                        "main\"><sheetData>";
    // Takes a column counted from 0 and a row counted from 1, so cell(0, 1, ...) is A1. The text
    // goes in unescaped and must not hold XML's special characters such as & or <.
    auto cell = [&](int c, int r, const std::string& v) {
        return "<c r=\"" + cols[c] + std::to_string(r) + "\" t=\"inlineStr\"><is><t>" + v +
               "</t></is></c>";
    };
    sheet += "<row>" + cell(0, 1, "Employee number") + cell(1, 1, "First name") +
             cell(2, 1, "Last name") + cell(3, 1, "SSN") + cell(4, 1, "Hourly rate") +
             cell(5, 1, "Hire date") + "</row>";
    for (int i = 0; i < 1000; ++i) {
        // Row 1 holds the headings, so the data fills rows 2 to 1001. The rate is written as a
        // plain number, the other cells as inline text, the hire date included.
        const int r = i + 2;
        sheet += "<row>" + cell(0, r, std::to_string(1000 + i)) + cell(1, r, "Pat") +
                 cell(2, r, "Example") + cell(3, r, "123-45-6789") + "<c r=\"E" +
                 std::to_string(r) + "\"><v>18.5</v></c>" + cell(5, r, "2024-01-15") + "</row>";
    }
    sheet += "</sheetData></worksheet>";
    return zip_memory::write({{"xl/worksheets/sheet1.xml", sheet}}, zip_memory::Method::deflated);
}

void read_and_build(benchmark::State& state, const std::string& name, const std::string& data) {
    // The lined-up report and the workbook have no pay type column, so it is handed over as a
    // default; the CSV carries its own.
    emp_import::Form defaults;
    defaults.set("pay_type", "hourly");
    for (auto _ : state) {
        auto t = emp_import::read_table(name, data);
        // The mapping depends on the header alone, so it is worked out once per file and reused
        // for each row.
        const auto mapping = emp_import::guess_mapping(t.header);
        std::size_t problems = 0;
        for (const auto& row : t.rows)
            problems += emp_import::build_form(row, mapping, 26.0, defaults).problems.size();
        // The sum draws on every form, so the compiler can't drop the building of them.
        benchmark::DoNotOptimize(problems);
    }
}

void BM_ImportCsv1000(benchmark::State& state) {
    static const std::string data = csv_list();
    read_and_build(state, "staff.csv", data);
}
BENCHMARK(BM_ImportCsv1000)->Unit(benchmark::kMillisecond);

void BM_ImportFixed1000(benchmark::State& state) {
    static const std::string data = fixed_list();
    read_and_build(state, "staff.txt", data);
}
BENCHMARK(BM_ImportFixed1000)->Unit(benchmark::kMillisecond);

void BM_ImportXlsx1000(benchmark::State& state) {
    static const std::string data = xlsx_list();
    read_and_build(state, "staff.xlsx", data);
}
BENCHMARK(BM_ImportXlsx1000)->Unit(benchmark::kMillisecond);

// 2,000 rows of eight columns: names through the shared strings, a date-styled hire date, numbers.
std::string xlsx_2000() {
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const char* heads[] = {"Employee number", "First name",  "Last name", "SSN",
                           "Hire date",       "Hourly rate", "City",      "State"};
    std::string strings;
    int nstrings = 0;
    // Appends a string to the table and returns its index, counted from 0. Nothing is looked up
    // first, so a repeated value would get a second entry; values used on every row are therefore
    // added once, before the loop. The headings take 0 to 7, Pat, Quillmont and MI 8 to 10, and
    // "Example 0" is 11.
    auto shared = [&](const std::string& v) {
        strings += "<si><t>" + v + "</t></si>";
        return std::to_string(nstrings++);
    };
    std::string sheet = "<worksheet " + ns + "><sheetData><row r=\"1\">";
    for (int c = 0; c < 8; ++c)
        sheet += "<c r=\"" + std::string(1, char('A' + c)) + "1\" t=\"s\"><v>" + shared(heads[c]) +
                 "</v></c>";
    sheet += "</row>";
    const std::string pat = shared("Pat"), city = shared("Quillmont"), state = shared("MI");
    for (int i = 0; i < 2000; ++i) {
        const std::string r = std::to_string(i + 2);
        // Leaves the tag open so that each cell can add its own type or style before the closing
        // bracket.
        auto at = [&](char col) { return std::string("<c r=\"") + col + r + "\""; };
        // The hire date is a day serial with s="1", which makes it a date instead of a number:
        // 45000 is 2023-03-15, and i % 300 keeps the latest at 45299, 2024-01-08.
        sheet += "<row r=\"" + r + "\">" + at('A') + "><v>" + std::to_string(1000 + i) +
                 "</v></c>" + at('B') + " t=\"s\"><v>" + pat + "</v></c>" + at('C') +
                 " t=\"s\"><v>" + shared("Example " + std::to_string(i)) + "</v></c>" + at('D') +
                 " t=\"inlineStr\"><is><t>123-45-6789</t></is></c>" + at('E') + " s=\"1\"><v>" +
                 std::to_string(45000 + i % 300) + "</v></c>" + at('F') + "><v>18.5</v></c>" +
                 at('G') + " t=\"s\"><v>" + city + "</v></c>" + at('H') + " t=\"s\"><v>" + state +
                 "</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    // Has to come after the row loop, which is still adding names to the strings.
    const std::string sst = "<sst " + ns + ">" + strings + "</sst>";
    // Cell styles are counted from 0, so s="1" picks the second xf, whose format 14 is a built-in
    // date format.
    const std::string styles = "<styleSheet " + ns +
                               "><cellXfs><xf numFmtId=\"0\"/>"
                               "<xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    return zip_memory::write({{"xl/worksheets/sheet1.xml", sheet},
                              {"xl/sharedStrings.xml", sst},
                              {"xl/styles.xml", styles}},
                             zip_memory::Method::deflated);
}

// Earlier pay by paycheck, as an old program exports it, cut to 5 MiB.
std::string csv_5mib() {
    std::string s =
        "Employee,SSN,Pay date,Gross,Federal,Social security,Medicare,State,Address,City,"
        "State,ZIP,Pay type\r\n";
    // A row is at most 115 bytes, so stopping within 200 bytes of the limit keeps the file under 5
    // MiB. That makes about 45,600 rows. The remainders keep the shapes valid: the SSN ending
    // stays at four digits, 1000 to 9999, and the month runs from 01 to 09.
    for (int i = 0; s.size() < 5 * 1048576 - 200; ++i)
        s += "\"Example, Pat " + std::to_string(i % 900) + "\",123-45-" +
             std::to_string(1000 + i % 9000) + ",2026-0" + std::to_string(1 + i % 9) +
             "-15,1234.56,123.45,76.54,17.90,52.47,12 Main St,Quillmont,MI,49997,Regular\r\n";
    return s;
}

void BM_ReadXlsx2000(benchmark::State& state) {
    static const std::string data = xlsx_2000();
    for (auto _ : state) {
        auto t = fileread::read_table("staff.xlsx", data);
        benchmark::DoNotOptimize(t.rows.size());
    }
}
BENCHMARK(BM_ReadXlsx2000)->Unit(benchmark::kMillisecond);

void BM_ReadCsv5MiB(benchmark::State& state) {
    static const std::string data = csv_5mib();
    // Both limits sit above the input, 20 MiB against 5 and 50,000 rows against about 45,600, so
    // the whole file is read. A larger input would have to stay under them too.
    fileread::ReadOptions opts;
    opts.max_bytes = 20971520;
    opts.max_rows = 50000;
    for (auto _ : state) {
        auto t = fileread::read_table("pay.csv", data, opts);
        benchmark::DoNotOptimize(t.rows.size());
    }
    // Total bytes over all iterations, from which the library reports a throughput beside the
    // time. Both factors are widened to 64 bits before they are multiplied.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_ReadCsv5MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
