// What a test counts of the statements a piece of work runs: a test finds from the code whether a
// page reads what it shows in a few passes or once per row it draws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tw::db::testing {

// While one lives, every statement any connection of this thread runs is kept in order as it is
// written (its values not filled in): queries and writes, a script as one, a transaction's begin,
// savepoints and end. A trigger's own statements are the table's, not the caller's, and are left
// out. Counters nest: each one living sees the statements. With none living the store only looks
// at a thread-local pointer.
class StatementsCounted {
public:
    StatementsCounted();
    ~StatementsCounted();
    StatementsCounted(const StatementsCounted&) = delete;
    StatementsCounted& operator=(const StatementsCounted&) = delete;

    std::size_t count() const { return run_.size(); }
    const std::vector<std::string>& statements() const { return run_; }

private:
    friend void note_statement(std::string_view sql);
    std::vector<std::string> run_;
    StatementsCounted* outer_;
};

// Called by the store's own runners of statements with each statement they run.
void note_statement(std::string_view sql);

} // namespace tw::db::testing
