/*
 * Builds archives in memory with the writer and hands their bytes to the reader. The cases run
 * from a full round trip, through refusals of broken or oversized input, to a bound on the memory
 * a read may take. Where the packing matters, the same checks run for stored and deflated members,
 * since each method reads its data differently.
 */
#include "core/zip_memory.hpp"

#include <gtest/gtest.h>

#include "support/hostile_backups.hpp"
#include "support/peak_memory.hpp"

namespace tw {
namespace {

TEST(ZipMemory, WritesAndReadsMembersInOrder) {
    const std::string big(200000, 'a');
    for (auto method : {zip_memory::Method::stored, zip_memory::Method::deflated}) {
        std::string bytes =
            zip_memory::write({{"b.txt", "second"}, {"a.bin", big}, {"empty", ""}}, method);
        zip_memory::Reader zip(bytes);
        EXPECT_EQ(zip.names(), (std::vector<std::string>{"b.txt", "a.bin", "empty"}));
        EXPECT_EQ(zip.read("a.bin", big.size()), big);
        EXPECT_EQ(zip.read("empty", 0), "");
        EXPECT_EQ(zip.size("b.txt"), 6u);
        EXPECT_FALSE(zip.read("B.TXT", 100)); // names match exactly
        EXPECT_FALSE(zip.has("missing"));
        // Only deflate can shrink the data: 200,000 equal letters must pack into less than 20,000
        // bytes, names and headers included.
        if (method == zip_memory::Method::deflated) {
            EXPECT_LT(bytes.size(), big.size() / 10);
        }
    }
}

TEST(ZipMemory, RefusesWhatItMustNotRead) {
    EXPECT_THROW(zip_memory::Reader("not a zip at all"), zip_memory::ZipError);
    EXPECT_THROW(zip_memory::Reader(""), zip_memory::ZipError);
    std::string bytes =
        zip_memory::write({{"m", std::string(1000, 'x')}}, zip_memory::Method::stored);
    // The limit given to read is one byte under the member's 1000, the closest value that must be
    // refused.
    zip_memory::Reader zip(bytes);
    // The declared size is checked before anything is read.
    EXPECT_THROW(zip.read("m", 999), zip_memory::ZipError);
    // A changed byte of stored data fails its CRC.
    auto at = bytes.find(std::string(1000, 'x'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 500] = 'y';
    // Opening the damaged archive still succeeds, because the checksum is compared only when the
    // member is read.
    zip_memory::Reader damaged(bytes);
    EXPECT_THROW(damaged.read("m", 1000), zip_memory::ZipError);
}

TEST(ZipMemory, AMemberTakesMemoryForItsRealBytesNeverItsClaim) {
    using testing::claiming;
    const std::string data(1000, 'x');
    for (auto method : {zip_memory::Method::stored, zip_memory::Method::deflated}) {
        const std::string made = zip_memory::write({{"m", data}}, method);
        // The true packed size, so that the first and third cases below falsify the unpacked size
        // alone.
        const std::uint32_t packed =
            std::uint32_t(zip_memory::Reader(made).packed_size("m").value());
        struct Case {
            const char* what;
            std::string bytes;
        };
        // The claims miss the real 1000 bytes on both sides: 0x7fffffff is one byte under 2 GiB,
        // and 600 is too few.
        for (const auto& c : std::vector<Case>{
                 {"claims two gigabytes", claiming(made, "m", packed, 0x7fffffff)},
                 {"claims a gigabyte packed too", claiming(made, "m", 1u << 30, 0x7fffffff)},
                 {"holds more than it claims", claiming(made, "m", packed, 600)},
             }) {
            const zip_memory::Reader zip(c.bytes);
            // A limit of 4 GiB lies above every claim, so the refusal has to come from the data
            // and not from the size check.
            EXPECT_THROW(zip.read("m", std::uint64_t(4) << 30), zip_memory::ZipError) << c.what;
            const auto growth = testing::peak_growth([&] {
                try {
                    zip.read("m", std::uint64_t(4) << 30);
                } catch (const zip_memory::ZipError&) {
                    // refused, as above
                }
            });
            // A missing measurement fails the test here; without this the bound of 16 MiB below
            // would have no value to compare.
            ASSERT_TRUE(growth) << c.what;
            EXPECT_LT(*growth, std::uint64_t(16) << 20)
                << c.what << ": " << (*growth >> 20) << " MB";
        }
    }
}

} // namespace
} // namespace tw
