#include "output/xlsx/report_workbook.hpp"

#include "output/xlsx/xlsx_export.hpp"

namespace tw::xlsx {

std::string report_workbook(const nlohmann::ordered_json& report) {
    return xlsx_export::build(report);
}

} // namespace tw::xlsx
