#include "output/stubs/stub_tables.hpp"

#include "core/money.hpp"
#include "core/numbers.hpp"

namespace tw::stubs {

namespace {

constexpr float ROW = 9.5f;
constexpr float SIZE = 7.5f;
constexpr pdf::Rgb BAND = {232.0f / 255.0f, 238.0f / 255.0f, 244.0f / 255.0f}; // #e8eef4

std::string cell_text(const Cell& c) {
    return c.amount ? money::grouped(*c.amount) : c.text;
}

} // namespace

float table(pdf::PageWriter& w, float x0, float y0, float col_w,
            const std::vector<std::string>& cols, const std::vector<TableRow>& rows,
            const std::vector<float>& widths) {
    w.fill_rect(x0, y0 - 11.0f, col_w, 11.0f, BAND);
    // the right end of column i: 2 points inside the sum of the widths up to it
    const auto right_of = [&](std::size_t i) {
        float sum = 0.0f;
        for (std::size_t k = 0; k <= i && k < widths.size(); ++k)
            sum += widths[k];
        return x0 + sum - 2.0f;
    };
    w.at(y0 - 8.0f);
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (i == 0)
            w.text(x0 + 2.0f, cols[i], SIZE, true);
        else
            w.text_right(right_of(i), cols[i], SIZE, true);
    }
    float y = y0 - 21.0f;
    for (const auto& row : rows) {
        w.at(y);
        // the label reaches as far as the first figure of its row leaves room, then shrinks and
        // is cut, so a long name never prints over an amount
        float room = col_w - 4.0f;
        for (std::size_t i = 1; i < row.size(); ++i)
            if (const std::string t = cell_text(row[i]); !t.empty()) {
                room = right_of(i) - w.text_width(t, SIZE) - 4.0f - (x0 + 2.0f);
                break;
            }
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i == 0)
                w.text_in(x0 + 2.0f, room, cell_text(row[i]), SIZE);
            else if (const std::string t = cell_text(row[i]); !t.empty())
                w.text_right(right_of(i), t, SIZE);
        }
        y -= ROW;
    }
    return y;
}

Carried carry(std::string_view kind, const std::string& label, double line_carried,
              double ytd_carried, const json& detail) {
    Carried out{line_carried, ytd_carried, {}};
    const json* entries = nullptr;
    if (detail.is_object())
        if (const auto it = detail.find("tip_tax_carry"); it != detail.end() && it->is_array())
            entries = &*it;
    if (entries)
        for (const auto& e : *entries) {
            const auto k = e.find("kind");
            const std::string of = k == e.end() || k->is_null() ? "fit"
                                   : k->is_string()             ? k->get<std::string>()
                                                                : "";
            if (of != kind)
                continue;
            const std::string date =
                e.at("pay_date").is_string() ? e.at("pay_date").get<std::string>() : "";
            const auto part = [&](std::size_t at) {
                return date.size() > at ? date.substr(at, 2) : std::string();
            };
            const double amount = numbers::read_number(e.at("amount")).value_or(0.0);
            out.rows.push_back({Cell::of(label + " from " + part(5) + "/" + part(8) + " check"),
                                Cell::money(amount), Cell::of("")});
        }
    // shown amounts are cents, half up (money::r2), as every figure the stub prints
    if (!out.rows.empty())
        out.rows.back().back() = Cell::money(money::r2(ytd_carried));
    else if (ytd_carried != 0.0)
        out.rows.push_back({Cell::of(label + " from earlier checks"), Cell::money(0.0),
                            Cell::money(money::r2(ytd_carried))});
    return out;
}

} // namespace tw::stubs
