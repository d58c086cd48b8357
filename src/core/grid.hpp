// Rows of text cells held compactly: every cell's text in one buffer and where each cell ends,
// so a table of millions of one-letter cells costs a few bytes a cell, never a string each.
// Copies share the cells (they are not changed once shared: a change copies them first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class Grid {
public:
    using Row = std::vector<std::string>;

    Grid() = default;
    // A small table written out (tests, a handful of rows).
    Grid(const std::vector<Row>& rows); // NOLINT: a table of rows is a grid
    Grid(std::initializer_list<Row> rows);
    Grid(std::size_t n, const Row& row);

    // Rows held.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // Cells in row `r`: its own, or the width set for every row.
    std::size_t width(std::size_t r) const;
    // The text of a cell; empty past the row's own cells.
    std::string_view cell(std::size_t r, std::size_t c) const;
    // A row as strings (a copy).
    Row row(std::size_t r) const;
    Row operator[](std::size_t r) const { return row(r); }
    Row front() const { return row(0); }
    Row back() const { return row(size() - 1); }
    // Every row as strings (a copy: for small tables).
    std::vector<Row> rows() const;
    // The rows from `first` on, sharing these cells.
    Grid from(std::size_t first) const;
    // `head` followed by these rows: the cells shared when the row before them in the cells
    // they share is `head` (a grid taken from(1)), else a copy.
    Grid after(const Row& head) const;

    // Building, a cell at a time: add() puts a cell in the row being built, end_row() closes it.
    void add(std::string_view text);
    void end_row();
    void push_back(const Row& row);
    void pop_back();
    void reserve(std::size_t rows, std::size_t cells, std::size_t text_bytes);
    // Keeps the rows `keep` says yes to, in place.
    void keep_rows(const std::function<bool(std::size_t)>& keep);
    // Every row read `w` cells wide from now on: cells past a row's own empty, past `w` gone.
    void set_width(std::size_t w);
    // Every cell held, and the bytes the cells and their places take.
    std::uint64_t cells() const;
    std::uint64_t bytes() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Row;
        const_iterator() = default;
        const_iterator(const Grid* g, std::size_t r) : g_(g), r_(r) {}
        Row operator*() const { return g_->row(r_); }
        const_iterator& operator++() {
            ++r_;
            return *this;
        }
        const_iterator operator++(int) {
            auto was = *this;
            ++r_;
            return was;
        }
        bool operator==(const const_iterator& o) const { return r_ == o.r_; }

    private:
        const Grid* g_ = nullptr;
        std::size_t r_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const Grid& a, const Grid& b);
    friend bool operator==(const Grid& a, const std::vector<Row>& b);

private:
    struct Cells {
        std::string text;
        std::vector<std::uint32_t> ends;     // where each cell's text ends
        std::vector<std::uint32_t> row_ends; // where each row's cells end
        std::size_t open = 0;                // cells of the row being built
        std::size_t width = SIZE_MAX;        // every row's width, once set
    };
    Cells& own();
    std::size_t own_width(std::size_t r) const;
    std::uint32_t first_cell(std::size_t r) const;

    std::shared_ptr<Cells> d_;
    std::size_t first_ = 0; // rows before this one are another grid's
};

} // namespace tw
