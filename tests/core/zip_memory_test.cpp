#include "core/zip_memory.hpp"

#include <gtest/gtest.h>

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
    zip_memory::Reader zip(bytes);
    // The declared size is checked before anything is read.
    EXPECT_THROW(zip.read("m", 999), zip_memory::ZipError);
    // A changed byte of stored data fails its CRC.
    auto at = bytes.find(std::string(1000, 'x'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 500] = 'y';
    zip_memory::Reader damaged(bytes);
    EXPECT_THROW(damaged.read("m", 1000), zip_memory::ZipError);
}

} // namespace
} // namespace tw
