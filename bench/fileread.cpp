// An employee list of 1,000 rows read the way the import reads an upload: as CSV, as a lined-up
// report and as an .xlsx workbook, each followed by the form of every row.
#include <benchmark/benchmark.h>

#include <string>

#include "core/zip_memory.hpp"
#include "files/emp_import.hpp"

namespace {

using namespace tw;

std::string csv_list() {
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
        last.resize(14, ' ');
        s += std::to_string(1000 + i) + "    Pat    " + last + "  18.50   2024-01-15\n";
    }
    return s;
}

std::string xlsx_list() {
    const std::string cols[] = {"A", "B", "C", "D", "E", "F"};
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                        "main\"><sheetData>";
    auto cell = [&](int c, int r, const std::string& v) {
        return "<c r=\"" + cols[c] + std::to_string(r) + "\" t=\"inlineStr\"><is><t>" + v +
               "</t></is></c>";
    };
    sheet += "<row>" + cell(0, 1, "Employee number") + cell(1, 1, "First name") +
             cell(2, 1, "Last name") + cell(3, 1, "SSN") + cell(4, 1, "Hourly rate") +
             cell(5, 1, "Hire date") + "</row>";
    for (int i = 0; i < 1000; ++i) {
        const int r = i + 2;
        sheet += "<row>" + cell(0, r, std::to_string(1000 + i)) + cell(1, r, "Pat") +
                 cell(2, r, "Example") + cell(3, r, "123-45-6789") + "<c r=\"E" +
                 std::to_string(r) + "\"><v>18.5</v></c>" + cell(5, r, "2024-01-15") + "</row>";
    }
    sheet += "</sheetData></worksheet>";
    return zip_memory::write({{"xl/worksheets/sheet1.xml", sheet}}, zip_memory::Method::deflated);
}

void read_and_build(benchmark::State& state, const std::string& name, const std::string& data) {
    emp_import::Form defaults;
    defaults.set("pay_type", "hourly");
    for (auto _ : state) {
        auto t = emp_import::read_table(name, data);
        const auto mapping = emp_import::guess_mapping(t.header);
        std::size_t problems = 0;
        for (const auto& row : t.rows)
            problems += emp_import::build_form(row, mapping, 26.0, defaults).problems.size();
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

} // namespace

BENCHMARK_MAIN();
