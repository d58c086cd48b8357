// The 32-bit Mersenne Twister exactly as its authors' reference code seeds and reads it, so that
// numbers drawn here match every other program that follows that code (Python's random module
// among them). std::mt19937 seeds differently (init_genrand) and its distributions are other
// algorithms, so they can't stand in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw::twister {

class Generator {
public:
    // Seeded by a key of 32-bit words (the reference init_by_array).
    explicit Generator(const std::vector<std::uint32_t>& key);

    // The next 32-bit output.
    std::uint32_t next();
    // A uniform number in [0, 1) made of 53 random bits (the reference genrand_res53).
    double uniform();
    // The next output's top `k` bits (1 to 32).
    std::uint32_t bits(int k);
    // An index below n (n from 1), drawn by rejection on bits of n's bit length.
    std::size_t below(std::size_t n);

    // One entry of a list, chosen by below().
    template <class T> const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

private:
    void twist();
    std::array<std::uint32_t, 624> mt_{};
    std::size_t i_ = 624;
};

} // namespace tw::twister
