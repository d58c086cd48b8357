#include "output/xlsx/report_workbook.hpp"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tw::xlsx {

namespace {

using json = nlohmann::ordered_json;

// A scratch file next to nothing else of ours: libxlsxwriter only writes to a path.
std::filesystem::path scratch_path() {
    char name[] = "/tmp/tw-xlsx-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("The Excel file could not be made.");
    ::close(fd);
    return name;
}

struct Sheet {
    lxw_worksheet* ws;
    lxw_format* bold;
    lxw_format* money;
    lxw_format* money_bold;
    lxw_row_t row = 0;

    void cell(lxw_col_t col, const json& v, bool strong) {
        if (v.is_number_integer() || v.is_number_unsigned()) {
            worksheet_write_number(ws, row, col, v.get<double>(), strong ? bold : nullptr);
        } else if (v.is_number_float()) {
            const double d = v.get<double>();
            if (std::isfinite(d))
                worksheet_write_number(ws, row, col, d, strong ? money_bold : money);
        } else if (v.is_boolean()) {
            worksheet_write_boolean(ws, row, col, v.get<bool>(), strong ? bold : nullptr);
        } else if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (!s.empty())
                worksheet_write_string(ws, row, col, s.c_str(), strong ? bold : nullptr);
        }
    }
    void line(const json& fields, bool strong = false) {
        if (fields.is_array()) {
            lxw_col_t col = 0;
            for (const auto& v : fields)
                cell(col++, v, strong);
        } else {
            cell(0, fields, strong);
        }
        ++row;
    }
};

void fill(Sheet& s, const json& report) {
    s.line(json::array({report.at("company").value("name", json(""))}), true);
    s.line(json::array({report.value("title", json(""))}), true);
    s.line(json::array({report.value("subtitle", json(""))}));
    for (const auto& sec : report.value("sections", json::array())) {
        ++s.row;
        s.line(json::array({sec.value("heading", json(""))}), true);
        if (sec.value("kind", std::string()) == "kv")
            s.line(json::array({"Item", "Amount", "Note"}), true);
        else
            s.line(sec.value("columns", json::array()), true);
        for (const auto& r : sec.value("rows", json::array()))
            s.line(r);
        if (sec.value("kind", std::string()) != "kv" && sec.contains("totals") &&
            sec["totals"].is_array() && !sec["totals"].empty())
            s.line(sec["totals"], true);
    }
    for (const auto& note : report.value("notes", json::array()))
        s.line(json::array({"Note: " + note.get<std::string>()}));
}

} // namespace

std::string report_workbook(const json& report) {
    const auto path = scratch_path();
    struct Cleanup {
        std::filesystem::path p;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove(p, ec);
        }
    } cleanup{path};

    lxw_workbook* wb = workbook_new(path.c_str());
    if (!wb)
        throw std::runtime_error("The Excel file could not be made.");
    lxw_doc_properties props{};
    props.created = 946684800; // 2000-01-01: the same report always gives the same bytes
    workbook_set_properties(wb, &props);
    Sheet s{workbook_add_worksheet(wb, "Report"), workbook_add_format(wb), workbook_add_format(wb),
            workbook_add_format(wb)};
    format_set_bold(s.bold);
    format_set_num_format(s.money, "#,##0.00");
    format_set_num_format(s.money_bold, "#,##0.00");
    format_set_bold(s.money_bold);
    worksheet_set_column(s.ws, 0, 0, 34, nullptr);
    worksheet_set_column(s.ws, 1, 20, 14, nullptr);
    fill(s, report);
    if (workbook_close(wb) != LXW_NO_ERROR)
        throw std::runtime_error("The Excel file could not be made.");

    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (!in.good() && !in.eof())
        throw std::runtime_error("The Excel file could not be made.");
    return buf.str();
}

} // namespace tw::xlsx
