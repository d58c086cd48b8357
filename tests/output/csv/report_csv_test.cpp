// The report as CSV: compared byte for byte with its golden file, written out by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "output/csv/report_csv.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Names and notes that a spreadsheet would run as formulas are written as text; amounts below
// zero stay numbers.
TEST(ReportCsv, FormulaLookingTextIsWrittenAsTextAndNumbersStayNumbers) {
    const std::string dir = TW_TEST_DATA_DIR "/csv/";
    const json report = json::parse(slurp(dir + "register-formula-looking-names.json"));
    const std::string made = csv::report_text(report);
    const std::string expected_path = dir + "register-formula-looking-names.csv";
    if (made != slurp(expected_path)) {
        std::ofstream(expected_path + ".actual", std::ios::binary) << made;
        ADD_FAILURE() << "differs from " << expected_path << " (see .actual)";
    }
}

} // namespace
} // namespace tw
