// The report as CSV: compared byte for byte with its golden file, written out by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "output/csv/report_csv.hpp"
#include "support/golden.hpp"

namespace tw {
namespace {

using json = nlohmann::ordered_json;

using tw::testing::expect_golden;
using tw::testing::slurp;

// Names and notes that a spreadsheet would run as formulas are written as text; amounts below
// zero stay numbers.
TEST(ReportCsv, FormulaLookingTextIsWrittenAsTextAndNumbersStayNumbers) {
    const std::string dir = TW_TEST_DATA_DIR "/csv/";
    const json report = json::parse(slurp(dir + "register-formula-looking-names.json"));
    expect_golden(csv::report_text(report), dir + "register-formula-looking-names.csv");
}

} // namespace
} // namespace tw
