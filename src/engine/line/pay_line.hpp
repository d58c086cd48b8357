// A figured paycheck: the 88 figures of a pay line as one record made from the one list of
// their names, with the row of pay_lines it is stored as. The engine, the pages, the reports and
// the file writers all read a line through it.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.hpp"
#include "store/schema.hpp"

namespace tw::engine {

// The 88 figures (dollars, hours, balances and 0/1 flags), each 0.0 unless figured.
struct PayLine {
#define TW_PAY_LINE_MEMBER(name) double name = 0.0;
    TW_PAY_LINE_FIGURES(TW_PAY_LINE_MEMBER)
#undef TW_PAY_LINE_MEMBER
    bool operator==(const PayLine&) const = default;
};

// The record's members in column order, beside db::PAY_LINE_NUM_FIELDS.
inline constexpr std::array<double PayLine::*, db::PAY_LINE_NUM_FIELDS.size()> PAY_LINE_MEMBERS{
#define TW_PAY_LINE_POINTER(name) &PayLine::name,
    TW_PAY_LINE_FIGURES(TW_PAY_LINE_POINTER)
#undef TW_PAY_LINE_POINTER
};

// The figure of that name, or nullptr for a name that is not one of the 88.
double* figure(PayLine& line, std::string_view name);
const double* figure(const PayLine& line, std::string_view name);

// The figures as a map from name to number, in column order.
nlohmann::ordered_json to_json(const PayLine& line);

// One row of pay_lines: the line's heading columns and its figures.
struct PayLineRow {
    std::int64_t id = 0, run_id = 0, employee_id = 0;
    std::string city_name;
    std::optional<std::int64_t> tax_table_id;
    std::optional<std::string> tax_table_version;
    std::string detail = "{}"; // the line's detail as stored JSON text
    PayLine figures;
    std::string paid_with; // the pay terms it was figured with, as stored (engine/corrections)
    std::string printed;   // what its stub and the register print, as stored (engine/base/printed)
};

// The figures of a row holding pay_lines columns; a figure the row lacks or holds as NULL is 0.0.
PayLine read_figures(const db::Row& row);

// A whole pay_lines row (SELECT * or the same columns).
PayLineRow read_pay_line(const db::Row& row);

// The column list "rate, reg_hours, ..." for a SELECT or INSERT of the figures.
const std::string& figure_columns();

// Stores a new pay_lines row (its id is given by the database) and answers the id; no commit.
std::int64_t insert_pay_line(db::Connection& conn, const PayLineRow& line);

} // namespace tw::engine
