// A thread of a test: what its work throws is a failure of the test that started it, said with
// the exception's words, never an end of the whole test program that would hide the other
// tests' results. A busy database past its wait on a loaded machine then reads as one failed
// test.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>
#include <utility>

namespace tw::testing {

class TestThread {
public:
    // No thread yet: one is moved in later, as into a fixture's member or an array's slot.
    TestThread() = default;
    template <class Work, class... Args>
    explicit TestThread(Work&& work, Args&&... args)
        : thread_(
              [w = std::forward<Work>(work)](auto&&... a) mutable {
                  try {
                      w(std::forward<decltype(a)>(a)...);
                  } catch (const std::exception& e) {
                      ADD_FAILURE() << "a test thread threw: " << e.what();
                  } catch (...) {
                      ADD_FAILURE() << "a test thread threw something that is no exception";
                  }
              },
              std::forward<Args>(args)...) {}
    TestThread(TestThread&&) noexcept = default;
    TestThread& operator=(TestThread&&) noexcept = default;
    ~TestThread() {
        if (thread_.joinable())
            thread_.join();
    }
    void join() { thread_.join(); }
    bool joinable() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

} // namespace tw::testing
