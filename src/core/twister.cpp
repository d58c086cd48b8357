/*
 * Fills a 624-word state from a key, then hands it out word by word, renewing the whole state when
 * it runs out. Every draw, whether a fraction, some bits or an index, goes through next() and
 * moves the same sequence on, so the order and number of calls decide all later results.
 */
#include "core/twister.hpp"

#include <stdexcept>

namespace tw::twister {

namespace {

constexpr std::size_t N = 624;
constexpr std::size_t M = 397;
constexpr std::uint32_t MATRIX_A = 0x9908b0dfU;
constexpr std::uint32_t UPPER = 0x80000000U;
constexpr std::uint32_t LOWER = 0x7fffffffU;

} // namespace

Generator::Generator(const std::vector<std::uint32_t>& key) {
    // init_genrand(19650218), then the key mixed in, as the reference init_by_array does.
    mt_[0] = 19650218U;
    for (std::size_t j = 1; j < N; ++j)
        mt_[j] = 1812433253U * (mt_[j - 1] ^ (mt_[j - 1] >> 30)) + static_cast<std::uint32_t>(j);
    std::size_t i = 1, j = 0;
    // An empty key counts as one zero word, so it gives the same state as the key {0}.
    const std::size_t len = key.empty() ? 1 : key.size();
    // The longer of the two lengths, so that a short key is repeated over the whole state and a
    // key beyond 624 words is still used to its end.
    for (std::size_t k = N > len ? N : len; k; --k) {
        const std::uint32_t word = key.empty() ? 0U : key[j];
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525U)) + word +
                 static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= N) {
            mt_[0] = mt_[N - 1];
            i = 1;
        }
        if (j >= len)
            j = 0;
    }
    for (std::size_t k = N - 1; k; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941U)) -
                 static_cast<std::uint32_t>(i);
        ++i;
        if (i >= N) {
            mt_[0] = mt_[N - 1];
            i = 1;
        }
    }
    mt_[0] = 0x80000000U; // a non-zero start is assured
    // Marks the state as used up, so the first next() twists before it reads.
    i_ = N;
}

void Generator::twist() {
    // The state is renewed in place, so the order matters: from k = 227 on, (k + M) % N points at
    // words this same loop has already replaced.
    for (std::size_t k = 0; k < N; ++k) {
        const std::uint32_t y = (mt_[k] & UPPER) | (mt_[(k + 1) % N] & LOWER);
        mt_[k] = mt_[(k + M) % N] ^ (y >> 1) ^ ((y & 1U) ? MATRIX_A : 0U);
    }
    i_ = 0;
}

std::uint32_t Generator::next() {
    if (i_ >= N)
        twist();
    std::uint32_t y = mt_[i_++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= (y >> 18);
    return y;
}

double Generator::uniform() {
    // Two statements fix which output is the high part. With 27 bits in a and 26 in b, a * 2^26 +
    // b stays below 2^53, so the result stays below 1.
    const std::uint32_t a = next() >> 5;
    const std::uint32_t b = next() >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

std::uint32_t Generator::bits(int k) {
    // A k of 0 would shift a 32-bit word by 32, which is undefined.
    if (k < 1 || k > 32)
        throw std::invalid_argument("bits takes 1 to 32");
    return next() >> (32 - k);
}

std::size_t Generator::below(std::size_t n) {
    if (n == 0 || n > 0xffffffffU)
        throw std::invalid_argument("below needs 1 to 2^32 entries");
    // k becomes the bit length of n: 5 gives 3 bits, so r is 0 to 7 and 5, 6 and 7 are drawn
    // again. A remainder would favour the low indexes. Even n = 1 uses up outputs, until a 0 bit
    // comes.
    int k = 0;
    for (std::size_t m = n; m; m >>= 1)
        ++k;
    std::uint32_t r = bits(k);
    while (r >= n)
        r = bits(k);
    return r;
}

} // namespace tw::twister
