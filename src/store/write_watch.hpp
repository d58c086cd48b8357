// What a test watches of the statements that would write: a test finds from the code which pages
// write, whether the write is let through or refused.
#pragma once

#include <string>
#include <vector>

namespace tw::db::testing {

// While one lives, every statement of this thread that would write (whether it is let write or
// refused) is added to `into` as its text.
class WritesTried {
public:
    explicit WritesTried(std::vector<std::string>& into);
    ~WritesTried();
    WritesTried(const WritesTried&) = delete;
    WritesTried& operator=(const WritesTried&) = delete;

private:
    std::vector<std::string>* before_;
};

} // namespace tw::db::testing
