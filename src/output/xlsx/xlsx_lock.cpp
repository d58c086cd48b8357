// Workbooks locked with Excel's own open password (ECMA-376 agile encryption, as MS-OFFCRYPTO
// describes it), and workbooks made of CSV files so those can be locked the same way.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <pugixml.hpp>

#include "core/text.hpp"
#include "output/xlsx/xlsx_export.hpp"

namespace tw::xlsx_export {

namespace {

using Bytes = std::string;

// This count is also written into the descriptor, and decrypt takes the count from there, so
// changing it affects newly locked workbooks only.
constexpr int SPIN_COUNT = 100000;
// SEGMENT must stay a multiple of the 16-byte cipher block: a full segment is then encrypted
// without padding, and the segment boundaries found by encrypt and decrypt fall at the same
// places. The first three sizes must agree with CIPHER_ATTRS, where the key is given in bits (32 *
// 8 = 256).
constexpr std::size_t KEY_BYTES = 32, SALT_BYTES = 16, HASH_BYTES = 64, SEGMENT = 4096;

// The block keys MS-OFFCRYPTO gives each use of the password's hash and of the key data salt.
constexpr unsigned char BLOCK_VERIFIER_INPUT[] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr unsigned char BLOCK_VERIFIER_VALUE[] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr unsigned char BLOCK_KEY_VALUE[] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
// The two HMAC constants are hashed with the key data salt to give IVs, while the three above are
// hashed onto the password's hash to give keys.
constexpr unsigned char BLOCK_HMAC_KEY[] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
constexpr unsigned char BLOCK_HMAC_VALUE[] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

// Takes the array by reference so that only an eight-byte constant compiles, and copies by length
// because a block key may contain any byte value.
Bytes block(const unsigned char (&b)[8]) {
    return Bytes(reinterpret_cast<const char*>(b), 8);
}

Bytes sha512(std::string_view data) {
    unsigned char out[HASH_BYTES];
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out, &n, EVP_sha512(), nullptr) != 1)
        throw std::runtime_error("SHA-512 failed");
    return Bytes(reinterpret_cast<char*>(out), n);
}

// Least significant byte first, whatever the machine's own order: 3000 (0x0bb8) gives b8 0b 00 00.
Bytes le32(std::uint32_t v) {
    Bytes out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

// Salts, the verifier and the keys all come from here, so a failing generator throws instead of
// leaving the zero-filled buffer to be used as a key.
Bytes random_bytes(std::size_t n) {
    Bytes out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes");
    return out;
}

// AES-256-CBC without padding over whole blocks; the input is padded with zeros to a block.
Bytes aes(bool encrypting, std::string_view key, std::string_view iv, Bytes data) {
    // Rounds up to whole blocks: 904 bytes become 912, 4096 stay 4096 and none stay none. The true
    // length is lost here, so callers must cut the result themselves.
    data.resize((data.size() + 15) / 16 * 16, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // One block more than the input, the room OpenSSL may ask for; the surplus is cut off below.
    Bytes out(data.size() + 16, '\0');
    int n = 0, m = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
    // The key must hold 32 bytes and the IV 16, as OpenSSL gets bare pointers with no lengths.
    // Padding has to be turned off before the final call, which would otherwise add a block when
    // encrypting and check the last block's padding when decrypting. With it off, a wrong key
    // gives meaningless bytes instead of an error, so decrypt needs its own checks.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypting) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &m) != 1)
        throw std::runtime_error("AES failed");
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

Bytes hmac_sha512(std::string_view key, std::string_view data) {
    unsigned char out[HASH_BYTES];
    std::size_t n = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA512", nullptr, key.data(), key.size(),
                   reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
                   sizeof out, &n))
        throw std::runtime_error("HMAC failed");
    return Bytes(reinterpret_cast<char*>(out), n);
}

std::string base64(std::string_view data) {
    // Four characters for every three bytes begun, plus one for the terminating NUL that
    // EVP_EncodeBlock writes: 16 bytes need 24 characters and a 25-byte buffer. The resize to n
    // drops the NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Reverses base64 for the descriptor's attributes. A missing attribute arrives as empty text and
// gives empty bytes, so callers that need a fixed length have to check it.
Bytes unbase64(std::string_view text) {
    if (text.size() % 4 != 0)
        throw DecryptError("The locked workbook's key information is damaged.");
    Bytes out(text.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        throw DecryptError("The locked workbook's key information is damaged.");
    // A 16-byte salt is 24 characters ending in two equals signs: the decoder reports 18 bytes,
    // and taking one off for each sign gives 16.
    std::size_t len = static_cast<std::size_t>(n);
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --len; // EVP_DecodeBlock counts the padding as bytes
    out.resize(len);
    return out;
}

// The password as UTF-16LE, as MS-OFFCRYPTO hashes it (a character beyond U+FFFF as a pair).
Bytes utf16le(std::string_view utf8) {
    Bytes out;
    auto unit = [&](std::uint32_t u) {
        out += static_cast<char>(u & 0xff);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone decides the sequence length, and continuation bytes are not
        // verified. A sequence cut short by the end of the text is shortened to the bytes present,
        // so nothing is read past the end.
        std::size_t n = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
        if (i + n > utf8.size())
            n = utf8.size() - i;
        std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        i += n;
        if (cp > 0xffff) {
            // U+1F600 leaves 0xf600 here: its upper bits 0x3d give the unit 0xd83d and its lower
            // ten bits 0x200 give 0xde00.
            cp -= 0x10000;
            unit(0xd800 + (cp >> 10));
            unit(0xdc00 + (cp & 0x3ff));
        } else {
            unit(cp);
        }
    }
    return out;
}

// The password's key for one block key: H0 = SHA-512(salt, password), then SPIN_COUNT rounds of
// SHA-512(round, H), then SHA-512(H, block key) cut to the key's length.
Bytes password_hash(std::string_view password, std::string_view salt, int spin) {
    Bytes h = sha512(std::string(salt) + utf16le(password));
    // The round number goes in front of the previous hash, as four bytes counted from zero.
    // Another order or start would give keys that no longer open existing workbooks.
    for (int i = 0; i < spin; ++i)
        h = sha512(le32(static_cast<std::uint32_t>(i)) + h);
    return h;
}
Bytes block_key(const Bytes& h, const Bytes& blk) {
    return sha512(h + blk).substr(0, KEY_BYTES);
}

// The IV of a data block: SHA-512(key data salt, block key or segment number) cut to 16 bytes.
Bytes iv_for(const Bytes& salt, const Bytes& blk) {
    return sha512(salt + blk).substr(0, 16);
}

// Shared by the keyData and encryptedKey elements, so both always state the same algorithms. The
// blank that ends the first literal separates its last attribute from the next one.
constexpr std::string_view CIPHER_ATTRS =
    R"(saltSize="16" blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES" )"
    R"(cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512")";

// A length-prefixed UTF-16LE text padded to four bytes, as the data-spaces streams hold them.
Bytes lp_unicode(std::string_view ascii) {
    // The prefix counts the bytes of the text, without itself or the padding.
    // "StrongEncryptionDataSpace" has 25 characters, so the prefix is 50, and the 54 bytes so far
    // are padded to 56.
    Bytes out = le32(static_cast<std::uint32_t>(ascii.size() * 2));
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    while (out.size() % 4)
        out += '\0';
    return out;
}

Bytes versions() {
    Bytes v;
    // The length is passed because the literal holds zero bytes, at the first of which a plain
    // conversion to a string would stop.
    for (int i = 0; i < 3; ++i)
        v += Bytes("\x01\x00\x00\x00", 4); // reader, updater, writer 1.0
    return v;
}

// Taking void* lets this one deleter serve the input, output, infile and outfile pointers, which
// are all GObjects.
struct GObjectUnref {
    void operator()(void* p) const {
        if (p)
            g_object_unref(p);
    }
};

// Creates one stream (FALSE means not a directory) and closes it explicitly, so that a failure on
// closing is reported and not lost in the deleter.
void write_stream(GsfOutfile* parent, const char* name, const Bytes& data) {
    std::unique_ptr<GsfOutput, GObjectUnref> s(gsf_outfile_new_child(parent, name, FALSE));
    if (!s ||
        !gsf_output_write(s.get(), data.size(), reinterpret_cast<const guint8*>(data.data())) ||
        !gsf_output_close(s.get()))
        throw std::runtime_error("The locked workbook could not be written.");
}

// Builds the compound file in memory. Each directory is closed after its children and before its
// parent, and the root last, since closing the root completes the file in the memory output.
Bytes ole_file(const Bytes& info, const Bytes& package) {
    std::unique_ptr<GsfOutput, GObjectUnref> mem(gsf_output_memory_new());
    std::unique_ptr<GsfOutfile, GObjectUnref> ole(gsf_outfile_msole_new(mem.get()));
    if (!mem || !ole)
        throw std::runtime_error("The locked workbook could not be written.");
    {
        // The data spaces Office writes beside the encrypted package: which transform (the
        // strong encryption) applies to which stream.
        std::unique_ptr<GsfOutput, GObjectUnref> ds(gsf_outfile_new_child(ole.get(),
                                                                          "\x06"
                                                                          "DataSpaces",
                                                                          TRUE));
        auto* dso = GSF_OUTFILE(ds.get());
        write_stream(dso, "Version", lp_unicode("Microsoft.Container.DataSpaces") + versions());
        // The parts take 4 + 4 + 36 + 56 = 100 bytes. The length written in front of the entry
        // counts its own four bytes as well, hence 104.
        Bytes entry = le32(1) + le32(0) + lp_unicode("EncryptedPackage") +
                      lp_unicode("StrongEncryptionDataSpace");
        write_stream(dso, "DataSpaceMap",
                     le32(8) + le32(1) + le32(static_cast<std::uint32_t>(entry.size() + 4)) +
                         entry);
        {
            std::unique_ptr<GsfOutput, GObjectUnref> info_dir(
                gsf_outfile_new_child(dso, "DataSpaceInfo", TRUE));
            write_stream(GSF_OUTFILE(info_dir.get()), "StrongEncryptionDataSpace",
                         le32(8) + le32(1) + lp_unicode("StrongEncryptionTransform"));
            gsf_output_close(info_dir.get());
        }
        {
            std::unique_ptr<GsfOutput, GObjectUnref> tdir(
                gsf_outfile_new_child(dso, "TransformInfo", TRUE));
            std::unique_ptr<GsfOutput, GObjectUnref> sdir(
                gsf_outfile_new_child(GSF_OUTFILE(tdir.get()), "StrongEncryptionTransform", TRUE));
            const Bytes id = lp_unicode("{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}");
            // The length covers itself, the number after it and the identifier, but not the
            // transform name that follows: 8 + 80 = 88.
            Bytes primary = le32(static_cast<std::uint32_t>(8 + id.size())) + le32(1) + id +
                            lp_unicode("Microsoft.Container.EncryptionTransform") + versions();
            // EncryptionTransformInfo: no name, block size 0, cipher mode 0, reserved 4
            primary += le32(0) + le32(0) + le32(0) + le32(4);
            // The escape can stand directly before this name because P is no hexadecimal digit. In
            // "DataSpaces" the D and the a would be read as part of it, which is why that literal
            // is split in two.
            write_stream(GSF_OUTFILE(sdir.get()), "\x06Primary", primary);
            gsf_output_close(sdir.get());
            gsf_output_close(tdir.get());
        }
        gsf_output_close(ds.get());
    }
    write_stream(ole.get(), "EncryptionInfo", info);
    write_stream(ole.get(), "EncryptedPackage", package);
    if (!gsf_output_close(GSF_OUTPUT(ole.get())))
        throw std::runtime_error("The locked workbook could not be written.");
    // The buffer belongs to the memory output, so it is copied before mem is released, and by size
    // because the file is full of zero bytes.
    const auto* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem.get()));
    const auto size = gsf_output_size(mem.get());
    return Bytes(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// The compound file over the bytes (which must outlive it), or nothing when they are not one.
std::unique_ptr<GsfInfile, GObjectUnref> open_ole(std::string_view bytes) {
    // FALSE leaves the bytes with the caller: libgsf reads them in place and does not free them.
    std::unique_ptr<GsfInput, GObjectUnref> mem(gsf_input_memory_new(
        reinterpret_cast<const guint8*>(bytes.data()), gsf_off_t(bytes.size()), FALSE));
    GError* err = nullptr;
    std::unique_ptr<GsfInfile, GObjectUnref> ole(mem ? gsf_infile_msole_new(mem.get(), &err)
                                                     : nullptr);
    // The reason for a failure is dropped; callers learn only from the null result that the bytes
    // are no compound file.
    if (err)
        g_error_free(err);
    return ole;
}

// The two streams an open password leaves in the compound file.
constexpr const char* INFO_STREAM = "EncryptionInfo";
constexpr const char* PACKAGE_STREAM = "EncryptedPackage";

bool has_child(GsfInfile* ole, const char* name) {
    std::unique_ptr<GsfInput, GObjectUnref> in(gsf_infile_child_by_name(ole, name));
    return in != nullptr;
}

// Reads a whole stream into memory. An empty stream skips the read and comes back as empty bytes,
// which decrypt's own checks then refuse.
Bytes read_child(GsfInfile* ole, const char* name) {
    std::unique_ptr<GsfInput, GObjectUnref> in(gsf_infile_child_by_name(ole, name));
    if (!in)
        throw DecryptError("This is not a locked workbook.");
    const gsf_off_t size = gsf_input_size(in.get());
    Bytes out(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !gsf_input_read(in.get(), static_cast<std::size_t>(size),
                                    reinterpret_cast<guint8*>(out.data())))
        throw DecryptError("The locked workbook is damaged.");
    return out;
}

// Python's str.strip() then the amount's shape: -?digits.digit{1,2}
std::string_view trimmed_ascii(std::string_view s) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

// The package is encrypted with a random key, and the password only encrypts that key. Two salts
// keep the uses apart: data_salt makes the IVs for everything under the random key, while key_salt
// is hashed with the password and is itself the IV of the three values under password keys.
std::string encrypt(std::string_view xlsx, std::string_view password) {
    if (password.empty())
        throw std::invalid_argument("A workbook needs a password to be locked.");
    // The stream records the package's own size; the blanks after it fill one whole segment.
    Bytes package(xlsx);
    // Taken before the padding, because this is the length decrypt cuts its result back to.
    const std::size_t size = package.size();
    if (size < MIN_ENCRYPTED_DATA)
        package.resize(MIN_ENCRYPTED_DATA, '\0');
    const Bytes secret = random_bytes(KEY_BYTES), data_salt = random_bytes(SALT_BYTES),
                key_salt = random_bytes(SALT_BYTES);

    // The size as eight bytes, low half first, stays unencrypted ahead of the segments. A package
    // of 3000 bytes gives 8 + 4096 = 4104 bytes of stream; one of 5000 gives 8 + 4096 + 912 =
    // 5016.
    Bytes stream = le32(static_cast<std::uint32_t>(size)) +
                   le32(static_cast<std::uint32_t>(std::uint64_t(size) >> 32));
    // Each segment is encrypted on its own with an IV made from its number, so equal segments do
    // not give equal ciphertext.
    for (std::size_t at = 0, seg = 0; at < package.size(); at += SEGMENT, ++seg)
        stream += aes(true, secret, iv_for(data_salt, le32(static_cast<std::uint32_t>(seg))),
                      package.substr(at, SEGMENT));

    // The code is computed over the finished stream, size prefix included, so it has to come after
    // the last segment. Its random key and its value are then stored encrypted under the package
    // key.
    const Bytes hmac_key = random_bytes(HASH_BYTES);
    const Bytes hmac = hmac_sha512(hmac_key, stream);
    const Bytes enc_hmac_key =
        aes(true, secret, iv_for(data_salt, block(BLOCK_HMAC_KEY)), hmac_key);
    const Bytes enc_hmac = aes(true, secret, iv_for(data_salt, block(BLOCK_HMAC_VALUE)), hmac);

    const Bytes h = password_hash(password, key_salt, SPIN_COUNT);
    // Storing a random value and its hash, each under a different password key, lets decrypt
    // recognise a wrong password without touching the package.
    const Bytes verifier = random_bytes(SALT_BYTES);
    const Bytes enc_input =
        aes(true, block_key(h, block(BLOCK_VERIFIER_INPUT)), key_salt, verifier);
    const Bytes enc_value =
        aes(true, block_key(h, block(BLOCK_VERIFIER_VALUE)), key_salt, sha512(verifier));
    const Bytes enc_key = aes(true, block_key(h, block(BLOCK_KEY_VALUE)), key_salt, secret);

    // The values are put in without escaping, as base64 text, numbers and the fixed attributes
    // hold no character that XML reserves.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
        "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
        "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">";
    xml += "<keyData " + std::string(CIPHER_ATTRS) + " saltValue=\"" + base64(data_salt) + "\"/>";
    xml += "<dataIntegrity encryptedHmacKey=\"" + base64(enc_hmac_key) +
           "\" encryptedHmacValue=\"" + base64(enc_hmac) + "\"/>";
    xml += "<keyEncryptors><keyEncryptor "
           "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
           "<p:encryptedKey spinCount=\"" +
           std::to_string(SPIN_COUNT) + "\" " + std::string(CIPHER_ATTRS) + " saltValue=\"" +
           base64(key_salt) + "\" encryptedVerifierHashInput=\"" + base64(enc_input) +
           "\" encryptedVerifierHashValue=\"" + base64(enc_value) + "\" encryptedKeyValue=\"" +
           base64(enc_key) + "\"/></keyEncryptor></keyEncryptors></encryption>";
    // version 4.4 (agile), reserved 0x40, then the descriptor
    const Bytes info = Bytes("\x04\x00\x04\x00", 4) + le32(0x40) + xml;
    return ole_file(info, stream);
}

// Works from the outside in: the descriptor, the password check, the package key, the integrity
// code, and only then the segments. Every failure found on the way is a DecryptError, and nothing
// of the package is returned unless the integrity code matched.
std::string decrypt(std::string_view locked, std::string_view password) {
    const auto ole = open_ole(locked);
    if (!ole)
        throw DecryptError("This is not a locked workbook.");
    const Bytes info = read_child(ole.get(), INFO_STREAM);
    const Bytes stream = read_child(ole.get(), PACKAGE_STREAM);
    // The comparison is given its length because the version bytes include zeros. The eight bytes
    // checked for here are the version and the reserved number, which the XML parser must skip.
    if (info.size() < 8 || info.compare(0, 4, "\x04\x00\x04\x00", 4) != 0)
        throw DecryptError("The workbook is not locked with agile encryption.");
    pugi::xml_document doc;
    if (!doc.load_buffer(info.data() + 8, info.size() - 8))
        throw DecryptError("The locked workbook's key information is damaged.");
    const auto root = doc.child("encryption");
    const auto kd = root.child("keyData");
    const auto di = root.child("dataIntegrity");
    // pugixml does not resolve namespaces, so the element is found by its literal prefix "p:".
    // Missing elements give null nodes that can be chained, and one test below covers them all.
    const auto ek = root.child("keyEncryptors").child("keyEncryptor").child("p:encryptedKey");
    if (!kd || !di || !ek || std::string_view(kd.attribute("hashAlgorithm").value()) != "SHA512" ||
        kd.attribute("keyBits").as_int() != 256 ||
        std::string_view(ek.attribute("hashAlgorithm").value()) != "SHA512" ||
        ek.attribute("keyBits").as_int() != 256)
        throw DecryptError("The workbook is not locked with AES-256 and SHA-512.");
    // A missing count becomes -1 and is refused. The upper limit, a hundred times what encrypt
    // uses, bounds the hashing that a file can demand before its password is even tested.
    const int spin = ek.attribute("spinCount").as_int(-1);
    if (spin < 0 || spin > 10'000'000)
        throw DecryptError("The locked workbook's key information is damaged.");
    const Bytes data_salt = unbase64(kd.attribute("saltValue").value());
    const Bytes key_salt = unbase64(ek.attribute("saltValue").value());
    if (data_salt.size() != SALT_BYTES || key_salt.size() != SALT_BYTES)
        throw DecryptError("The locked workbook's key information is damaged.");

    const Bytes h = password_hash(password, key_salt, spin);
    const Bytes input = aes(false, block_key(h, block(BLOCK_VERIFIER_INPUT)), key_salt,
                            unbase64(ek.attribute("encryptedVerifierHashInput").value()))
                            .substr(0, SALT_BYTES);
    // The 64-byte hash fills exactly four cipher blocks, so it was stored without padding.
    const Bytes value = aes(false, block_key(h, block(BLOCK_VERIFIER_VALUE)), key_salt,
                            unbase64(ek.attribute("encryptedVerifierHashValue").value()));
    // A wrong password shows up here, as the two values then decrypt to bytes that do not match.
    if (value.size() < HASH_BYTES || value.substr(0, HASH_BYTES) != sha512(input))
        throw DecryptError("The password is wrong.");
    const Bytes secret = aes(false, block_key(h, block(BLOCK_KEY_VALUE)), key_salt,
                             unbase64(ek.attribute("encryptedKeyValue").value()))
                             .substr(0, KEY_BYTES);

    const Bytes hmac_key = aes(false, secret, iv_for(data_salt, block(BLOCK_HMAC_KEY)),
                               unbase64(di.attribute("encryptedHmacKey").value()))
                               .substr(0, HASH_BYTES);
    const Bytes hmac = aes(false, secret, iv_for(data_salt, block(BLOCK_HMAC_VALUE)),
                           unbase64(di.attribute("encryptedHmacValue").value()))
                           .substr(0, HASH_BYTES);
    // Checked before the size prefix is used and before any segment is decrypted, so a changed
    // byte in either is reported as damage.
    if (hmac_sha512(hmac_key, stream) != hmac)
        throw DecryptError("The locked workbook is damaged.");

    if (stream.size() < 8)
        throw DecryptError("The locked workbook is damaged.");
    std::uint64_t size = 0;
    // Starts at the last byte, the most significant: with b8 0b at the front and zeros after, size
    // ends as 0x0bb8, which is 3000.
    for (int i = 7; i >= 0; --i)
        size = (size << 8) | static_cast<unsigned char>(stream[static_cast<std::size_t>(i)]);
    // Without this limit the resize at the end could lengthen the output with zeros instead of
    // cutting it.
    if (size > stream.size() - 8)
        throw DecryptError("The locked workbook is damaged.");
    Bytes out;
    out.reserve(stream.size());
    // The position starts behind the size prefix while the segment number starts at zero, matching
    // the IVs encrypt made.
    for (std::size_t at = 8, seg = 0; at < stream.size(); at += SEGMENT, ++seg)
        out += aes(false, secret, iv_for(data_salt, le32(static_cast<std::uint32_t>(seg))),
                   stream.substr(at, SEGMENT));
    // Removes both the zeros that filled the last cipher block and the blanks encrypt added to a
    // small package.
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Looks only for the presence of the two streams; a true answer does not promise that decrypt will
// accept their contents.
bool holds_locked_package(std::string_view data) noexcept {
    if (data.empty())
        return false;
    const auto ole = open_ole(data);
    return ole && has_child(ole.get(), INFO_STREAM) && has_child(ole.get(), PACKAGE_STREAM);
}

bool is_amount(std::string_view field) {
    const std::string_view s = trimmed_ascii(field);
    // Skips one leading minus; a plus sign is not accepted.
    std::size_t i = s.empty() || s[0] != '-' ? 0 : 1;
    const std::size_t whole = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    // At least one digit must come before the point, so ".50" fails, and so does a plain "1234":
    // whole numbers such as codes and years stay text. "1,234.50" stops at the comma and fails
    // too.
    if (i == whole || i >= s.size() || s[i] != '.')
        return false;
    const std::size_t frac = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    // "-12.50" passes with two digits after the point and nothing left over; "12." has none and
    // "12.505" has three, so both stay text.
    return i == s.size() && (i - frac == 1 || i - frac == 2);
}

std::string from_csv(std::string_view data, bool bytes, std::string_view title) {
    std::string text(data);
    if (bytes) {
        // The prefix text:: still means the namespace although a local variable has that name,
        // because lookup before :: ignores variables.
        if (!text::valid_utf8(text))
            throw std::runtime_error("The CSV file is not UTF-8 text.");
        if (text.rfind("\xef\xbb\xbf", 0) == 0)
            text.erase(0, 3);
    }
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    nlohmann::ordered_json row = nlohmann::ordered_json::array();
    std::string field;
    // in_record turns true with the first character, comma or quote of a line. It tells an empty
    // line from a record whose last field is empty, as in "a,", which must still give two fields.
    bool in_record = false, quoted = false;
    // Whether the field was quoted is no longer known here, so a quoted "12.50" becomes a number
    // as well.
    auto end_field = [&] {
        if (is_amount(field)) {
            // from_chars does not skip leading white space, so the number is read from the trimmed
            // text; it also ignores the locale, so the point is always the decimal sign. A field
            // that is no amount is stored with its blanks.
            const std::string_view s = trimmed_ascii(field);
            double v = 0;
            std::from_chars(s.data(), s.data() + s.size(), v);
            row.push_back(v);
        } else {
            row.push_back(field);
        }
        field.clear();
    };
    auto end_record = [&] {
        // An empty line adds no field but still adds its empty row, which keeps the rows below it
        // in their places.
        if (in_record)
            end_field();
        rows.push_back(std::move(row));
        row = nlohmann::ordered_json::array();
        in_record = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes, commas and line breaks belong to the field. A doubled quote gives one
        // quote character and a single one ends the quoting: "a ""b""" is read as a "b".
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += '"', ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
            continue;
        }
        // A quote opens a quoted field only while the field is still empty; later in a field it is
        // kept as an ordinary character.
        if (c == '"' && field.empty()) {
            quoted = in_record = true;
        } else if (c == ',') {
            in_record = true;
            end_field();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // Steps over the line feed of a CR LF pair so that it does not end a second, empty
            // record. A carriage return on its own is ordinary text.
            if (c == '\r')
                ++i;
            end_record();
        } else {
            field += c;
            in_record = true;
        }
    }
    // Adds a last record that has no line break, or whose quote was never closed. A file that ends
    // in a line break gets no extra row.
    if (in_record || quoted)
        end_record();

    std::string name = title.empty() ? "Sheet" : std::string(title);
    // The ending is compared in lower case, so "Pay.CSV" names the sheet "Pay".
    if (name.size() >= 4 && text::lower(name.substr(name.size() - 4)) == ".csv")
        name.resize(name.size() - 4);
    return build_workbook({{name, {{"title", name}, {"raw_rows", std::move(rows)}}}});
}

} // namespace tw::xlsx_export
