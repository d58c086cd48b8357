// The sealed punch line: the X25519 vectors of RFC 7748, the line's size and text form, the
// round trip, and every way a line fails to open.
#include <gtest/gtest.h>

#include "store/crypto.hpp"
#include "timekeeping/punchclock/seal.hpp"

namespace pc = tw::punchclock;
using tw::punchclock::json;

namespace {

std::string unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

const json RECORD = {{"e", 12},
                     {"c", 1},
                     {"k", "in"},
                     {"at", "2026-11-24T08:05:13-05:00"},
                     {"dev", "Front desk"},
                     {"ip", "192.168.1.20"}};

const std::string DK(32, '\x11');
const std::string OTHER_DK(32, '\x22');

TEST(PunchSeal, ReproducesTheRfc7748Vectors) {
    const std::string alice =
        unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    EXPECT_EQ(tw::crypto::hex(pc::raw_public(alice)),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const std::string bob_pub =
        unhex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    EXPECT_EQ(tw::crypto::hex(pc::x25519(alice, bob_pub)),
              "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

TEST(PunchSeal, PublicKeyIs43CharactersWithoutFill) {
    const std::string pub = pc::public_b64(DK);
    EXPECT_EQ(pub.size(), 43u);
    EXPECT_EQ(pub.find('='), std::string::npos);
    EXPECT_EQ(pc::unb64(pub)->size(), 32u);
    // The pair is a function of the data key alone.
    EXPECT_EQ(pc::public_b64(DK), pub);
    EXPECT_NE(pc::public_b64(OTHER_DK), pub);
}

TEST(PunchSeal, RecordIsCompactAsciiJson) {
    EXPECT_EQ(pc::record_text(RECORD),
              R"({"e":12,"c":1,"k":"in","at":"2026-11-24T08:05:13-05:00","dev":"Front desk",)"
              R"("ip":"192.168.1.20"})");
    EXPECT_EQ(pc::record_text(RECORD).size(), 95u);
    json cafe = RECORD;
    cafe["dev"] = "Caf\xc3\xa9";
    EXPECT_NE(pc::record_text(cafe).find(R"("dev":"Caf\u00e9")"), std::string::npos);
}

TEST(PunchSeal, LineOfA95ByteRecordIs207Characters) {
    const std::string line = pc::seal(pc::public_b64(DK), RECORD);
    EXPECT_EQ(line.size(), 207u); // 32 + 12 + 95 + 16 = 155 bytes
    EXPECT_EQ(line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789-_"),
              std::string::npos);
}

TEST(PunchSeal, OpensWithAndWithoutItsLineEnd) {
    const std::string priv = pc::private_key(DK);
    const std::string line = pc::seal(pc::public_b64(DK), RECORD);
    for (const std::string& text : {line, line + "\n", line + "\r\n", "  " + line + " \t"})
        EXPECT_EQ(pc::unseal(priv, text), RECORD);
}

TEST(PunchSeal, SealingTwiceGivesTwoLinesThatBothOpen) {
    const std::string pub = pc::public_b64(DK);
    const std::string a = pc::seal(pub, RECORD), b = pc::seal(pub, RECORD);
    EXPECT_NE(a, b);
    EXPECT_EQ(pc::unseal(pc::private_key(DK), a), pc::unseal(pc::private_key(DK), b));
}

TEST(PunchSeal, NonAsciiDeviceNameComesBackUnchanged) {
    json r = RECORD;
    r["dev"] = "B\xc3\xa4"
               "ckerei \xe2\x80\x93 Kasse";
    EXPECT_EQ(pc::unseal(pc::private_key(DK), pc::seal(pc::public_b64(DK), r))["dev"], r["dev"]);
}

TEST(PunchSeal, LineSealedToAnotherDataKeyDoesNotOpen) {
    const std::string line = pc::seal(pc::public_b64(OTHER_DK), RECORD);
    EXPECT_THROW(pc::unseal(pc::private_key(DK), line), pc::SealError);
}

TEST(PunchSeal, ChangingAnyByteMakesTheLineFail) {
    const std::string priv = pc::private_key(DK);
    const std::string bytes = *pc::unb64(pc::seal(pc::public_b64(DK), RECORD));
    // The ephemeral key, the nonce, the ciphertext and the tag.
    for (std::size_t at : {std::size_t(0), std::size_t(31), std::size_t(32), std::size_t(43),
                           std::size_t(44), std::size_t(100), bytes.size() - 1}) {
        std::string damaged = bytes;
        damaged[at] = char(damaged[at] ^ 0x01);
        EXPECT_THROW(pc::unseal(priv, pc::b64(damaged)), pc::SealError) << "byte " << at;
    }
}

TEST(PunchSeal, EmptyShortAndBadTextFail) {
    const std::string priv = pc::private_key(DK);
    const std::string sixty = pc::b64(std::string(59, 'x'));
    for (const std::string& line : {std::string(), std::string("   "), sixty,
                                    std::string("not base64!"), std::string("abcde")})
        EXPECT_THROW(pc::unseal(priv, line), pc::SealError) << line;
}

TEST(PunchSeal, UnusablePublicKeyIsRefused) {
    EXPECT_THROW(pc::seal("short", RECORD), pc::SealError);
    EXPECT_THROW(pc::seal(pc::b64(std::string(31, 'a')), RECORD), pc::SealError);
}

} // namespace
