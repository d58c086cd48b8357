/*
 * Keeps an office's own certificate authority and the server certificate it signs as PEM files in
 * one folder, and makes again whichever can no longer be used. ensure_certificates first finishes
 * an interrupted write, then checks the names and addresses asked for, then the authority, and
 * last the server pair, because a new authority makes the old server certificate useless. Both
 * pairs are written by write_pair, whose temporary certificate finish_pair looks for. The
 * functions near the end that report on certificates only read them. Failed OpenSSL calls become
 * exceptions in need().
 */
#include "office/certificates.hpp"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>

#include "core/atomic_file.hpp"
#include "web/network_state.hpp"

namespace tw::network {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// The free function is a template argument, so the deleter holds no state. It must return void, so
// Bio uses BIO_free_all and not BIO_free, which returns int.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

std::mutex hooks_mutex;
std::function<Clock::time_point()> clock_hook;
std::function<void(int)> write_hook;
thread_local int write_points = 0;

// The computer's own clock, not the program's (tw::clock): browsers and phones judge the
// certificate by theirs, so one dated by a clock a test moved would not be valid for them yet.
Clock::time_point now() {
    // The clock hook runs with the mutex held, so it must not call now(), set_clock or
    // at_write_point, which would lock the same mutex again on this thread.
    std::lock_guard lock(hooks_mutex);
    return clock_hook ? clock_hook() : Clock::now();
}

// An ensure_certificates call that makes both pairs counts 1 to 4 for the authority and 5 to 8 for
// the server pair.
void write_point() {
    std::function<void(int)> hook;
    {
        // The hook is copied here and called after the lock is released, so it may set hooks
        // itself, and a slow one doesn't hold up other threads.
        std::lock_guard lock(hooks_mutex);
        hook = write_hook;
    }
    ++write_points;
    if (hook)
        hook(write_points);
}

// Takes the oldest error in this thread's OpenSSL queue, usually the nearest to the cause, and
// empties the rest so that a later failure isn't reported with this one's reason.
std::string openssl_error(const std::string& what) {
    std::string out = what;
    if (unsigned long e = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        out += " (" + std::string(text) + ")";
    }
    ERR_clear_error();
    return out;
}

void need(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(openssl_error(what));
}

// A file's bytes; nothing when it is missing or can't be read.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

// Gives null for text that holds no certificate. The failed attempt leaves errors in OpenSSL's
// queue, and they are cleared so that a later need() doesn't report them as its own.
Cert parse_cert(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return cert;
}

// Answers a locked key with a password of no length. Without a callback OpenSSL would ask for one
// on the terminal and hold up the program.
int no_password(char*, int, int, void*) {
    return 0;
}

Key parse_key(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, no_password, nullptr) : nullptr);
    ERR_clear_error();
    return key;
}

// The file's certificate, or nothing when it is missing, unreadable or not a PEM certificate.
Cert load_cert(const fs::path& path) {
    auto bytes = read_file(path);
    return bytes ? parse_cert(*bytes) : Cert();
}

// The file's private key, or nothing when it is missing, unreadable, damaged or locked by a
// password (a key this program can't use is made again rather than stopping the listener).
Key load_key(const fs::path& path) {
    auto bytes = read_file(path);
    return bytes ? parse_key(*bytes) : Key();
}

std::string pem_of(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    need(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "can't encode the certificate");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, std::size_t(n));
}

std::string pem_of(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    // PKCS#8, not encrypted: the listener loads it at start, before anyone signs in.
    need(bio &&
             PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
         "can't encode the private key");
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, std::size_t(n));
}

// Writes a key and its certificate: both to temporary files first, then each put in place, so a
// stop at any moment leaves whole files; a stop between the two renames is finished by settle(),
// and a key beside another certificate is noticed and both made again.
void write_pair(const fs::path& key_path, const std::string& key_pem, const fs::path& cert_path,
                const std::string& cert_pem) {
    write_point();
    // Mode 0600 keeps the private key to its owner; the certificate is public and gets 0644. The
    // suffix must stay the one finish_pair looks for.
    atomic_file::Writer key(key_path, 0600, atomic_file::Sync::forced, ".tmp");
    key.write(key_pem);
    write_point();
    atomic_file::Writer cert(cert_path, 0644, atomic_file::Sync::forced, ".tmp");
    cert.write(cert_pem);
    write_point();
    // Both files are complete under their temporary names before the first is put in place. The
    // key goes first: a stop right after it leaves the new key with its certificate still waiting,
    // which finish_pair can complete. In the other order the key would be left waiting, and
    // finish_pair looks only for a certificate.
    key.commit();
    write_point();
    cert.commit();
}

// The new certificate is put in place when it waits under its temporary name beside the key it
// belongs to, and the certificate in place doesn't belong to that key.
void finish_pair(const fs::path& key_path, const fs::path& cert_path) {
    try {
        fs::path waiting = cert_path;
        waiting += ".tmp";
        const auto bytes = read_file(waiting);
        if (!bytes)
            return;
        Cert fresh = parse_cert(*bytes);
        Key key = load_key(key_path);
        // After a stop before the key's rename, the old pair is still in place and the waiting
        // certificate belongs to no key there, so it is left alone.
        if (!fresh || !key || X509_check_private_key(fresh.get(), key.get()) != 1)
            return;
        Cert current = load_cert(cert_path);
        if (current && X509_check_private_key(current.get(), key.get()) == 1)
            return;
        fs::rename(waiting, cert_path);
    } catch (...) {
        // what can't be finished is found mismatched and made again
    }
    ERR_clear_error();
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"));
    need(key != nullptr, "can't make a P-256 key");
    return key;
}

// 20 random bytes shifted right by one bit: positive and at most 159 bits.
void set_serial(X509* cert) {
    unsigned char bytes[20];
    need(RAND_bytes(bytes, sizeof bytes) == 1, "no random bytes for the serial number");
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    // With its top bit clear the number needs no leading zero octet in DER, so it stays within the
    // 20 octets X.509 allows.
    need(bn && BN_rshift1(bn.get(), bn.get()) == 1, "can't make the serial number");
    if (BN_is_zero(bn.get()))
        BN_one(bn.get());
    need(BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr,
         "can't set the serial number");
}

std::time_t seconds(Clock::time_point t) {
    return Clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
}

std::time_t not_after(const X509* cert) {
    std::tm tm{};
    need(ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm) == 1, "unreadable end of validity");
    // ASN1_TIME_to_tm gives UTC, so timegm is needed; mktime would shift the time by the
    // computer's zone.
    return ::timegm(&tm);
}

std::time_t not_before(const X509* cert) {
    std::tm tm{};
    need(ASN1_TIME_to_tm(X509_get0_notBefore(cert), &tm) == 1, "unreadable start of validity");
    return ::timegm(&tm);
}

// Less than RENEW_DAYS of validity left at `at`.
bool ending(const X509* cert, std::time_t at) {
    // A certificate that has already ended gives a negative difference and counts too; one with
    // exactly RENEW_DAYS left is kept.
    return not_after(cert) - at < std::time_t(RENEW_DAYS) * 86400;
}

// Made while the clock was ahead: every client would refuse it as not yet valid.
bool not_yet_valid(const X509* cert, std::time_t at) {
    // make_ca and make_leaf start validity 300 seconds back, so at that moment the difference is
    // -300. Only a clock standing more than CLOCK_SKEW_SECONDS before the start makes this true.
    return not_before(cert) - at > std::time_t(CLOCK_SKEW_SECONDS);
}

// Not to be kept: about to end, or not valid yet.
bool stale(const X509* cert, std::time_t at) {
    return ending(cert, at) || not_yet_valid(cert, at);
}

// `value` is written as in OpenSSL's configuration files. Some values are worked out from the
// certificates: "hash" from the public key of `cert`, "keyid:always" from the issuer's key
// identifier, so those must be set before the call. X509_add_ext stores a copy, and `ext` frees
// the one made here.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>> ext(
        X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    need(ext && X509_add_ext(cert, ext.get(), -1) == 1, "can't add a certificate extension");
}

bool ascii_name(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return c > 32 && c < 127; });
}

GENERAL_NAME* dns_name(const std::string& name) {
    GENERAL_NAME* g = GENERAL_NAME_new();
    ASN1_IA5STRING* s = ASN1_IA5STRING_new();
    need(g && s && ASN1_STRING_set(s, name.data(), static_cast<int>(name.size())) == 1,
         "can't write a name");
    GENERAL_NAME_set0_value(g, GEN_DNS, s);
    return g;
}

GENERAL_NAME* ip_name(const unsigned char* bytes, int size) {
    GENERAL_NAME* g = GENERAL_NAME_new();
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
    need(g && s && ASN1_OCTET_STRING_set(s, bytes, size) == 1, "can't write an address");
    GENERAL_NAME_set0_value(g, GEN_IPADD, s);
    return g;
}

// An address text as 4 or 16 octets; a CertificateError when it is neither IPv4 nor IPv6.
std::string address_bytes(const std::string& text) {
    unsigned char b[16];
    if (inet_pton(AF_INET, text.c_str(), b) == 1)
        return std::string(reinterpret_cast<char*>(b), 4);
    if (inet_pton(AF_INET6, text.c_str(), b) == 1)
        return std::string(reinterpret_cast<char*>(b), 16);
    throw CertificateError("\"" + text + "\" is not an IP address");
}

std::string address_text(const ASN1_OCTET_STRING* s) {
    char text[INET6_ADDRSTRLEN] = {};
    const int n = ASN1_STRING_length(s);
    const unsigned char* d = ASN1_STRING_get0_data(s);
    if (n == 4 && inet_ntop(AF_INET, d, text, sizeof text))
        return text;
    if (n == 16 && inet_ntop(AF_INET6, d, text, sizeof text))
        return text;
    return "";
}

void add_name(X509_NAME* name, int nid, const std::string& value) {
    need(X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0) == 1,
         "can't write the certificate's name");
}

// 64 is the X.509 limit for a common name. make_ca puts 32 bytes of its own around the host, so a
// host of up to 32 bytes fits there, while a server name may use all 64.
void check_common_name(const std::string& cn) {
    if (cn.empty() || cn.size() > 64)
        throw CertificateError("the certificate's name \"" + cn + "\" is longer than 64 bytes");
}

// The ranges a server certificate of this office may name an address in.
struct Range {
    const char* address;
    const char* mask;
};
constexpr Range PERMITTED_RANGES[] = {
    {"10.0.0.0", "255.0.0.0"},      {"172.16.0.0", "255.240.0.0"},
    {"192.168.0.0", "255.255.0.0"}, {"169.254.0.0", "255.255.0.0"},
    {"127.0.0.0", "255.0.0.0"},     {"fc00::", "fe00::"},
    {"fe80::", "ffc0::"},           {"::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
};

// Critical name constraints: only these names (and names under them) and the private ranges.
void add_name_constraints(X509* cert, const std::vector<std::string>& names) {
    std::unique_ptr<NAME_CONSTRAINTS, Deleter<NAME_CONSTRAINTS, NAME_CONSTRAINTS_free>> nc(
        NAME_CONSTRAINTS_new());
    need(nc != nullptr, "can't make the name constraints");
    nc->permittedSubtrees = sk_GENERAL_SUBTREE_new_null();
    auto add = [&](GENERAL_NAME* g) {
        GENERAL_SUBTREE* t = GENERAL_SUBTREE_new();
        need(t != nullptr, "can't make the name constraints");
        // A new subtree comes with a base of its own, which would leak if the pointer were just
        // replaced.
        GENERAL_NAME_free(t->base);
        t->base = g;
        sk_GENERAL_SUBTREE_push(nc->permittedSubtrees, t);
    };
    for (const auto& name : names)
        add(dns_name(name));
    for (const auto& r : PERMITTED_RANGES) {
        // A name constraint holds the address and then the mask, so an IPv4 range is 8 octets long
        // and an IPv6 range 32.
        std::string a = address_bytes(r.address), m = address_bytes(r.mask);
        std::string both = a + m;
        add(ip_name(reinterpret_cast<const unsigned char*>(both.data()),
                    static_cast<int>(both.size())));
    }
    // The 1 marks the extension critical: a client that can't process it must refuse the
    // certificate instead of ignoring the limit.
    need(X509_add1_ext_i2d(cert, NID_name_constraints, nc.get(), 1, X509V3_ADD_DEFAULT) == 1,
         "can't add the name constraints");
}

// Whether the certificate may vouch for web servers and for nothing else.
bool server_auth_only(X509* cert) {
    // This is an equality and not a bit test, so a second usage beside the server one makes it
    // false. The flag is tested as well, because a certificate without the extension isn't limited
    // to any usage.
    return (X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) != 0 &&
           X509_get_extended_key_usage(cert) == XKU_SSL_SERVER;
}

// The DNS names the authority may sign for; nothing when it carries no name constraints.
std::optional<std::set<std::string>> permitted_names(X509* ca) {
    int crit = 0;
    std::unique_ptr<NAME_CONSTRAINTS, Deleter<NAME_CONSTRAINTS, NAME_CONSTRAINTS_free>> nc(
        static_cast<NAME_CONSTRAINTS*>(X509_get_ext_d2i(ca, NID_name_constraints, &crit, nullptr)));
    if (!nc || !nc->permittedSubtrees)
        return std::nullopt;
    // Constraints that list no DNS name give an empty set, which permits no name, and this differs
    // from the nullopt for no constraints.
    std::set<std::string> out;
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(nc->permittedSubtrees); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_SUBTREE_value(nc->permittedSubtrees, i)->base;
        if (g->type == GEN_DNS)
            out.insert(
                std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                            std::size_t(ASN1_STRING_length(g->d.dNSName))));
    }
    return out;
}

// The dot keeps the match at the edge of a label: "office" permits "pc.office" but not
// "backoffice". The comparison minds letter case, so ensure_certificates lower-cases its names
// first.
bool name_permitted(const std::string& name, const std::set<std::string>& permitted) {
    for (const auto& p : permitted)
        if (name == p || (name.size() > p.size() && name.ends_with("." + p)))
            return true;
    return false;
}

// Names come back in lower case, to match those ensure_certificates asks for. A certificate
// without alternative names covers nothing; its common name isn't counted.
Covered covered_by(X509* cert) {
    Covered out;
    std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>> sans(
        static_cast<GENERAL_NAMES*>(
            X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!sans)
        return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(sans.get()); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(sans.get(), i);
        if (g->type == GEN_DNS) {
            std::string name(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                             std::size_t(ASN1_STRING_length(g->d.dNSName)));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            out.names.insert(name);
        } else if (g->type == GEN_IPADD) {
            std::string text = address_text(g->d.iPAddress);
            if (!text.empty())
                out.addresses.insert(text);
        }
    }
    return out;
}

struct Authority {
    Cert cert;
    Key key;
};

Authority make_ca(const fs::path& folder, const std::string& host,
                  const std::vector<std::string>& permitted) {
    const std::string cn = "Tallyworth office certificate (" + host + ")";
    check_common_name(cn);
    for (const auto& name : permitted)
        if (!ascii_name(name))
            throw CertificateError("the computer name \"" + name + "\" is not plain ASCII");
    Key key = new_key();
    const std::time_t made = seconds(now());
    Cert cert(X509_new());
    need(cert && X509_set_version(cert.get(), 2) == 1, "can't make a certificate");
    set_serial(cert.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    add_name(name, NID_organizationName, "Tallyworth office");
    add_name(name, NID_commonName, cn);
    need(X509_set_issuer_name(cert.get(), name) == 1, "can't set the issuer");
    // Validity starts 300 seconds back, so a phone whose clock runs up to five minutes slow
    // accepts the new certificate at once. A year counts as 365 days, with no leap days added.
    need(ASN1_TIME_set(X509_getm_notBefore(cert.get()), made - 300) != nullptr &&
             ASN1_TIME_set(X509_getm_notAfter(cert.get()),
                           made + std::time_t(CA_YEARS) * 365 * 86400) != nullptr,
         "can't set the validity");
    need(X509_set_pubkey(cert.get(), key.get()) == 1, "can't set the public key");
    // pathlen:0 lets the authority sign server certificates but no further authority beneath it.
    add_ext(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    add_ext(cert.get(), cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign,cRLSign");
    // A copied key can vouch for web servers only: no code signing, no e-mail.
    add_ext(cert.get(), cert.get(), NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    add_name_constraints(cert.get(), permitted);
    // The signature covers everything set above, so it comes last; a field changed after it would
    // make the certificate invalid.
    need(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "can't sign the certificate");
    write_pair(folder / CA_KEY, pem_of(key.get()), folder / CA_CERT, pem_of(cert.get()));
    return {std::move(cert), std::move(key)};
}

void make_leaf(const fs::path& folder, const Authority& ca, const std::vector<std::string>& names,
               const std::vector<std::string>& addresses) {
    std::set<std::string> dns(names.begin(), names.end());
    dns.insert("localhost");
    std::set<std::string> ips(addresses.begin(), addresses.end());
    ips.insert("127.0.0.1");
    const std::string cn = names.empty() ? "localhost" : names.front();
    check_common_name(cn);
    for (const auto& n : dns)
        if (!ascii_name(n))
            throw CertificateError("the computer name \"" + n + "\" is not plain ASCII");
    std::vector<std::string> ip_bytes;
    for (const auto& a : ips)
        ip_bytes.push_back(address_bytes(a));

    Key key = new_key();
    const std::time_t made = seconds(now());
    // The server certificate doesn't outlive its authority: if the authority has 40 days left and
    // LEAF_DAYS is more, it ends with the authority after 40 days.
    const std::time_t end =
        std::min(made + std::time_t(LEAF_DAYS) * 86400, not_after(ca.cert.get()));
    if (end < made - 300)
        throw CertificateError("the office certificate authority has ended");
    Cert cert(X509_new());
    need(cert && X509_set_version(cert.get(), 2) == 1, "can't make a certificate");
    set_serial(cert.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    add_name(subject, NID_commonName, cn);
    need(X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.cert.get())) == 1,
         "can't set the issuer");
    need(ASN1_TIME_set(X509_getm_notBefore(cert.get()), made - 300) != nullptr &&
             ASN1_TIME_set(X509_getm_notAfter(cert.get()), end) != nullptr,
         "can't set the validity");
    need(X509_set_pubkey(cert.get(), key.get()) == 1, "can't set the public key");
    add_ext(cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), ca.cert.get(), NID_key_usage, "critical,digitalSignature");
    add_ext(cert.get(), ca.cert.get(), NID_ext_key_usage, "serverAuth");
    {
        std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>> sans(
            sk_GENERAL_NAME_new_null());
        for (const auto& n : dns)
            sk_GENERAL_NAME_push(sans.get(), dns_name(n));
        for (const auto& b : ip_bytes)
            sk_GENERAL_NAME_push(sans.get(),
                                 ip_name(reinterpret_cast<const unsigned char*>(b.data()),
                                         static_cast<int>(b.size())));
        need(X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, sans.get(), 0,
                               X509V3_ADD_DEFAULT) == 1,
             "can't add the names");
    }
    // The key identifier lets a client tell this authority from an earlier one of the same name;
    // "always" makes the call fail when the authority carries none.
    add_ext(cert.get(), ca.cert.get(), NID_authority_key_identifier, "keyid:always");
    need(X509_sign(cert.get(), ca.key.get(), EVP_sha256()) > 0, "can't sign the certificate");
    write_pair(folder / KEY, pem_of(key.get()), folder / CERT, pem_of(cert.get()));
}

// Whether the server pair is still good: whole, matching, issued and signed by this authority,
// covering every name and address asked for, and not about to end.
bool leaf_good(const fs::path& folder, const Authority& ca, const std::vector<std::string>& names,
               const std::vector<std::string>& addresses, std::time_t at) {
    try {
        Cert cert = load_cert(folder / CERT);
        Key key = load_key(folder / KEY);
        if (!cert || !key)
            return false;
        // Names and addresses beyond those asked for don't count against the certificate, so a
        // computer that loses an address keeps it.
        const Covered has = covered_by(cert.get());
        if (X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(ca.cert.get())))
            return false;
        for (const auto& n : names)
            if (!has.names.count(n))
                return false;
        for (const auto& a : addresses)
            if (!has.addresses.count(a))
                return false;
        if (stale(cert.get(), at))
            return false;
        // An authority made again for the same host has the same name as the one before, so the
        // issuer comparison above can't tell them apart; the signature can.
        EVP_PKEY* ca_public = X509_get0_pubkey(ca.cert.get());
        const bool ok = ca_public && X509_verify(cert.get(), ca_public) == 1 &&
                        X509_check_private_key(cert.get(), key.get()) == 1;
        ERR_clear_error();
        return ok;
    } catch (...) {
        // An unreadable date throws inside stale(), and the pair then counts as not good and is
        // made again instead of stopping the caller.
        ERR_clear_error();
        return false;
    }
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

Cert load_cert_or_throw(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes)
        throw fs::filesystem_error("can't read the office certificate", path,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    Cert cert = parse_cert(*bytes);
    if (!cert)
        throw CertificateError("the office certificate " + path.string() + " is damaged");
    return cert;
}

std::string der_of(X509* cert) {
    // Given a null pointer, i2d_X509 allocates the buffer itself, and it must be released with
    // OPENSSL_free.
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert, &out);
    need(n > 0, "can't encode the certificate");
    std::string der(reinterpret_cast<char*>(out), std::size_t(n));
    OPENSSL_free(out);
    return der;
}

} // namespace

// A list not given means this computer's own names or addresses; an empty one is taken as it is,
// and the certificate then covers only what make_leaf adds. The result names the authority's
// certificate, the server certificate and the server's key, but not the authority's key.
CertificatePaths
ensure_certificates(const std::string& folder_text,
                    const std::optional<std::vector<std::string>>& given_names,
                    const std::optional<std::vector<std::string>>& given_addresses) {
    const fs::path folder(folder_text);
    write_points = 0;
    // This must run before anything is loaded, or a pair stopped between its two renames would
    // look mismatched and be made again. For the authority, that would mean a new one the clients
    // don't know yet.
    settle(folder_text);
    std::vector<std::string> names = given_names ? *given_names : web::computer_names();
    for (auto& n : names)
        n = lower(n);
    const std::vector<std::string> addresses =
        given_addresses ? *given_addresses : web::computer_addresses();
    const std::time_t at = seconds(now());
    // What can't be written into a certificate fails before any file changes.
    check_common_name(names.empty() ? std::string("localhost") : names.front());
    for (const auto& n : names)
        if (!ascii_name(n))
            throw CertificateError("the computer name \"" + n + "\" is not plain ASCII");
    for (const auto& a : addresses)
        address_bytes(a);

    // The authority may sign for these names only; a renamed computer needs a new one.
    std::vector<std::string> permitted;
    for (const auto& n : names)
        if (std::find(permitted.begin(), permitted.end(), n) == permitted.end())
            permitted.push_back(n);
    if (std::find(permitted.begin(), permitted.end(), "localhost") == permitted.end())
        permitted.push_back("localhost");

    Authority ca{load_cert(folder / CA_CERT), load_key(folder / CA_KEY)};
    bool remake = !ca.cert || !ca.key;
    if (!remake) {
        remake =
            stale(ca.cert.get(), at) || X509_check_private_key(ca.cert.get(), ca.key.get()) != 1;
        ERR_clear_error();
    }
    if (!remake) {
        auto allowed = permitted_names(ca.cert.get());
        // An authority made before it was held to web servers is made again, as one without
        // name constraints is.
        remake = !allowed || !server_auth_only(ca.cert.get());
        // When there are no constraints `remake` is already true, and the short circuit keeps the
        // empty `allowed` from being read.
        for (const auto& n : names)
            remake = remake || !name_permitted(n, *allowed);
    }
    if (remake) {
        // The host in the authority's title is the computer's own even when other names were
        // passed in; `permitted` decides what it may sign for.
        const auto computer = web::computer_names();
        ca =
            make_ca(folder, computer.empty() ? std::string("office") : computer.front(), permitted);
    }
    // The check uses the authority now in hand, so a remade one needs no flag of its own: the old
    // server pair fails its signature test.
    if (!leaf_good(folder, ca, names, addresses, at))
        make_leaf(folder, ca, names, addresses);
    return {(folder / CA_CERT).string(), (folder / CERT).string(), (folder / KEY).string()};
}

void settle(const std::string& folder_text) {
    const fs::path folder(folder_text);
    finish_pair(folder / CA_KEY, folder / CA_CERT);
    finish_pair(folder / KEY, folder / CERT);
}

// The SHA-256 is taken over the DER form, as browsers do for the fingerprint they show, so the two
// can be compared. Its 32 bytes give 64 digits and 31 colons, 95 characters; a byte 0xA7 is
// written "A7".
std::string fingerprint(const std::string& path) {
    Cert cert = load_cert_or_throw(path);
    const std::string der = der_of(cert.get());
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : digest) {
        if (!out.empty())
            out += ':';
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string ca_der(const std::string& folder) {
    Cert cert = load_cert_or_throw(fs::path(folder) / CA_CERT);
    return der_of(cert.get());
}

Covered covered(const std::string& path) {
    Cert cert = load_cert_or_throw(path);
    return covered_by(cert.get());
}

// An empty result means both certificates could be read and their dates hold now. Otherwise it is
// the sentence for the first problem found, with the server certificate looked at before the
// authority's. The keys aren't looked at here.
std::string unservable(const std::string& folder) {
    const std::time_t at = seconds(now());
    for (const char* name : {CERT, CA_CERT}) {
        Cert cert = load_cert(fs::path(folder) / name);
        if (!cert)
            return "Other computers can't connect: the office certificate is missing or damaged. "
                   "Turn the office network off and on again to make a new one.";
        try {
            if (not_yet_valid(cert.get(), at))
                return "Other computers can't connect: the office certificate is not valid yet "
                       "(this computer's clock was ahead when it was made). Turn the office "
                       "network off and on again to make a new one.";
            // The end itself counts here and not RENEW_DAYS, as a certificate due for renewal
            // still works until it ends.
            if (not_after(cert.get()) < at)
                return "Other computers can't connect: the office certificate has ended. Turn "
                       "the office network off and on again to make a new one.";
        } catch (const std::exception&) {
            ERR_clear_error();
            return "Other computers can't connect: the office certificate is damaged. Turn the "
                   "office network off and on again to make a new one.";
        }
    }
    return "";
}

namespace testing {

void set_clock(std::function<std::chrono::system_clock::time_point()> clock) {
    std::lock_guard lock(hooks_mutex);
    clock_hook = std::move(clock);
}

// An empty function removes the hook. Otherwise it is called on the writing thread with that
// thread's own count.
void at_write_point(std::function<void(int)> hook) {
    std::lock_guard lock(hooks_mutex);
    write_hook = std::move(hook);
}

} // namespace testing

} // namespace tw::network
