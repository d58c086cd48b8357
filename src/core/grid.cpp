/*
 * Keeps a table's cells as one run of text plus the end positions of cells and rows, so a cell is
 * found by subtracting neighbouring ends. Grids may share this storage, and a grid can start at a
 * later row of it through first_. Changes go through own(), which gives the grid storage of its
 * own first. Rows are built by add() and closed by end_row(); a set width changes what readers
 * see, not what is stored.
 */
#include "core/grid.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tw {

Grid::Grid(const std::vector<Row>& rows) {
    for (const auto& r : rows)
        push_back(r);
}

Grid::Grid(std::initializer_list<Row> rows) {
    for (const auto& r : rows)
        push_back(r);
}

Grid::Grid(std::size_t n, const Row& row) {
    for (std::size_t i = 0; i < n; ++i)
        push_back(row);
}

std::size_t Grid::size() const {
    return d_ ? d_->row_ends.size() - first_ : 0;
}

// A row begins where the one before it in storage ends: with row_ends 2, 5 the second row's cells
// are 2, 3 and 4.
std::uint32_t Grid::first_cell(std::size_t r) const {
    const std::size_t at = first_ + r;
    return at == 0 ? 0 : d_->row_ends[at - 1];
}

std::size_t Grid::own_width(std::size_t r) const {
    return d_->row_ends[first_ + r] - first_cell(r);
}

// SIZE_MAX stands for no set width; each row then has the width it was built with.
std::size_t Grid::width(std::size_t r) const {
    return d_->width != SIZE_MAX ? d_->width : own_width(r);
}

// A column past the row's own cells, or past the set width, reads as empty text. The view points
// into the grid's storage, so it must not be used after that text changes or goes away.
std::string_view Grid::cell(std::size_t r, std::size_t c) const {
    if (c >= own_width(r) || c >= d_->width)
        return {};
    const std::size_t k = first_cell(r) + c;
    const std::uint32_t b = k == 0 ? 0 : d_->ends[k - 1];
    return std::string_view(d_->text).substr(b, d_->ends[k] - b);
}

Grid::Row Grid::row(std::size_t r) const {
    Row out;
    const std::size_t w = width(r);
    out.reserve(w);
    for (std::size_t c = 0; c < w; ++c)
        out.emplace_back(cell(r, c));
    return out;
}

std::vector<Grid::Row> Grid::rows() const {
    std::vector<Row> out;
    out.reserve(size());
    for (std::size_t r = 0; r < size(); ++r)
        out.push_back(row(r));
    return out;
}

// Copies no cells: the result shares the storage and only starts later. A count past the end is
// cut to the size, giving a grid of no rows.
Grid Grid::from(std::size_t first) const {
    Grid g = *this;
    g.first_ += std::min(first, size());
    return g;
}

// When the row skipped just before this grid's first equals `head`, stepping back one row is
// enough and the storage stays shared. Otherwise a new grid is built, its rows taken at the width
// readers see.
Grid Grid::after(const Row& head) const {
    if (first_ > 0) {
        Grid g = *this;
        --g.first_;
        if (g.row(0) == head)
            return g;
    }
    Grid g;
    g.push_back(head);
    for (std::size_t r = 0; r < size(); ++r) {
        for (std::size_t c = 0, w = width(r); c < w; ++c)
            g.add(cell(r, c));
        g.end_row();
    }
    if (d_ && d_->width != SIZE_MAX)
        g.set_width(d_->width);
    return g;
}

Grid::Cells& Grid::own() {
    if (!d_) {
        // Storage used by another grid must not change under it, and skipped rows would put row
        // numbers out of step with row_ends. The copy takes only the rows from first_ on, so
        // first_ returns to 0.
        d_ = std::make_shared<Cells>();
    } else if (d_.use_count() > 1 || first_ != 0) {
        auto copy = std::make_shared<Cells>();
        const std::size_t n = size();
        for (std::size_t r = 0; r < n; ++r) {
            // The stored width is copied, not the set one, so cells hidden by a narrower width are
            // kept.
            for (std::size_t c = 0, w = own_width(r); c < w; ++c) {
                copy->text += cell(r, c);
                copy->ends.push_back(std::uint32_t(copy->text.size()));
            }
            copy->row_ends.push_back(std::uint32_t(copy->ends.size()));
        }
        // The row being built, past the last row closed.
        const std::size_t done = d_->row_ends.empty() ? 0 : d_->row_ends.back();
        for (std::size_t k = done; k < d_->ends.size(); ++k) {
            const std::uint32_t b = k == 0 ? 0 : d_->ends[k - 1];
            copy->text.append(d_->text, b, d_->ends[k] - b);
            copy->ends.push_back(std::uint32_t(copy->text.size()));
        }
        copy->open = d_->open;
        copy->width = d_->width;
        d_ = std::move(copy);
        first_ = 0;
    }
    return *d_;
}

void Grid::add(std::string_view text) {
    Cells& d = own();
    // Ends are held in 32 bits, so growth past that range is refused before anything is appended.
    if (d.text.size() + text.size() > std::numeric_limits<std::uint32_t>::max() ||
        d.ends.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("grid too large");
    d.text += text;
    d.ends.push_back(std::uint32_t(d.text.size()));
    ++d.open;
}

void Grid::end_row() {
    Cells& d = own();
    d.row_ends.push_back(std::uint32_t(d.ends.size()));
    d.open = 0;
}

void Grid::push_back(const Row& row) {
    for (const auto& c : row)
        add(c);
    end_row();
}

void Grid::pop_back() {
    Cells& d = own();
    // Cells of an unclosed row lie past the last row end, and the cuts below would drop them too.
    if (d.open != 0)
        throw std::logic_error("a row is still being built");
    d.row_ends.pop_back();
    const std::uint32_t cells = d.row_ends.empty() ? 0 : d.row_ends.back();
    d.ends.resize(cells);
    d.text.resize(cells == 0 ? 0 : d.ends.back());
}

void Grid::reserve(std::size_t rows, std::size_t cells, std::size_t text_bytes) {
    Cells& d = own();
    d.row_ends.reserve(rows);
    d.ends.reserve(cells);
    d.text.reserve(text_bytes);
}

// `keep` is asked once for each row, in order, with the row's number before anything was removed.
// Keeping rows 0 and 2 of three moves row 2's text and ends down over row 1's.
void Grid::keep_rows(const std::function<bool(std::size_t)>& keep) {
    Cells& d = own();
    if (d.open != 0)
        throw std::logic_error("a row is still being built");
    // Everything moves left, so each old place is read before anything is written over it.
    std::size_t out_row = 0, out_cell = 0, out_text = 0;
    std::uint32_t row_begin = 0, prev_end = 0;
    for (std::size_t r = 0; r < d.row_ends.size(); ++r) {
        const std::uint32_t row_end = d.row_ends[r];
        const bool kept = keep(r);
        for (std::uint32_t k = row_begin; k < row_end; ++k) {
            const std::uint32_t b = prev_end, e = d.ends[k];
            // The old end is carried along because its place in `ends` may already hold a moved
            // cell's new end.
            prev_end = e;
            if (!kept)
                continue;
            // Old and new places can overlap, which memmove allows; until a row is dropped,
            // nothing needs moving.
            if (out_text != b)
                std::memmove(d.text.data() + out_text, d.text.data() + b, e - b);
            out_text += e - b;
            d.ends[out_cell++] = std::uint32_t(out_text);
        }
        if (kept)
            d.row_ends[out_row++] = std::uint32_t(out_cell);
        row_begin = row_end;
    }
    d.text.resize(out_text);
    d.ends.resize(out_cell);
    d.row_ends.resize(out_row);
}

void Grid::set_width(std::size_t w) {
    own().width = w;
}

// Counts the whole storage, including rows skipped by first_ and cells of a row still being built.
std::uint64_t Grid::cells() const {
    return d_ ? d_->ends.size() : 0;
}

std::uint64_t Grid::bytes() const {
    if (!d_)
        return 0;
    // Counts reserved room rather than used, with four bytes for each 32-bit end.
    return d_->text.capacity() + 4 * (d_->ends.capacity() + d_->row_ends.capacity());
}

// Compares what readers see, so grids with different storage, skipped rows or hidden cells can
// still be equal.
bool operator==(const Grid& a, const Grid& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t r = 0; r < a.size(); ++r) {
        if (a.width(r) != b.width(r))
            return false;
        for (std::size_t c = 0; c < a.width(r); ++c)
            if (a.cell(r, c) != b.cell(r, c))
                return false;
    }
    return true;
}

bool operator==(const Grid& a, const std::vector<Grid::Row>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t r = 0; r < a.size(); ++r) {
        if (a.width(r) != b[r].size())
            return false;
        for (std::size_t c = 0; c < b[r].size(); ++c)
            if (a.cell(r, c) != b[r][c])
                return false;
    }
    return true;
}

} // namespace tw
