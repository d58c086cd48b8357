// The session cookie: the Cookie header reader, the signature check, and the signed record's
// Base64 and JSON readers (the input is also signed here so the fuzzer reaches past the check).
#include "store/crypto.hpp"
#include "web/application.hpp"
#include "web/request.hpp"
#include "web/session.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const std::string kKey(32, 'k');

tw::web::Application& app() {
    static tw::web::Application the_app;
    return the_app;
}

// "payload.signature" with a signature the reader accepts.
std::string signed_cookie(const std::string& payload) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), kKey.data(), int(kKey.size()),
         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), mac, &len);
    return payload + "." +
           tw::crypto::urlsafe_b64encode_unpadded(std::string(reinterpret_cast<char*>(mac), len));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace cookie = tw::web::session_cookie;
    const std::string text(reinterpret_cast<const char*>(data), size);

    httplib::Request raw;
    raw.method = "GET";
    raw.path = "/";
    raw.headers.emplace("Cookie", text);
    tw::web::Request rq(app(), raw);
    (void)cookie::decode(rq.cookie("session"), kKey);
    (void)cookie::decode(text, kKey);
    (void)tw::crypto::urlsafe_b64decode_unpadded(text);

    if (auto record =
            cookie::decode(signed_cookie(tw::crypto::urlsafe_b64encode_unpadded(text)), kKey)) {
        if (!record->is_object())
            __builtin_trap();
        tw::web::Session session;
        session.load(*record);
        (void)session.truthy("user_id");
        (void)session.text("_fid");
        (void)session.sign_in(); // every sign-in value, whatever its type
        // What was read must be written back and read again unchanged.
        if (cookie::decode(cookie::encode(session.data(), kKey), kKey) != *record)
            __builtin_trap();
    }
    return 0;
}
