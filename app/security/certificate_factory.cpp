#include "certificate_factory.h"

#include "identity_error.h"
#include "secure_random.h"

#include <QRegularExpression>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <functional>
#include <memory>

namespace palimo::app {

namespace {

constexpr int kModulusBits = 3072;
constexpr unsigned long kPublicExponent = 65537;
constexpr long kValidityDays = 3650;
constexpr std::uint32_t kSerialBound = 2147483647; // serials 0 .. 2,147,483,646
constexpr const char *kSubjectAltName = "Palimo.local";

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using PkeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using BignumPtr = Owned<BIGNUM, BN_free>;
using ReqPtr = Owned<X509_REQ, X509_REQ_free>;
using CertPtr = Owned<X509, X509_free>;
using ExtPtr = Owned<X509_EXTENSION, X509_EXTENSION_free>;
using GeneralNamesPtr = Owned<GENERAL_NAMES, GENERAL_NAMES_free>;
using EkuPtr = Owned<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using Pkcs8Ptr = Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

void freeExtensionStack(STACK_OF(X509_EXTENSION) * stack)
{
    sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free);
}
using ExtStackPtr = Owned<STACK_OF(X509_EXTENSION), freeExtensionStack>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw IdentityError(std::string("Unable to make the TLS identity: ") + what);
}

// OpenSSL calls this while it searches for the primes; 0 ends the search.
int keepSearching(EVP_PKEY_CTX *ctx)
{
    const auto *cancelled = static_cast<const std::function<bool()> *>(EVP_PKEY_CTX_get_app_data(ctx));
    return (*cancelled)() ? 0 : 1;
}

PkeyPtr generateKeyPair(const std::function<bool()> &cancelled)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    check(ctx != nullptr, "no RSA key context");
    check(EVP_PKEY_keygen_init(ctx.get()) == 1, "key generation setup failed");
    check(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kModulusBits) == 1, "modulus size refused");
    BignumPtr exponent(BN_new());
    check(exponent && BN_set_word(exponent.get(), kPublicExponent) == 1, "exponent");
    check(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) == 1, "exponent refused");
    check(EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) == 1, "prime count refused");
    if (cancelled) {
        EVP_PKEY_CTX_set_app_data(ctx.get(), const_cast<std::function<bool()> *>(&cancelled));
        EVP_PKEY_CTX_set_cb(ctx.get(), keepSearching);
    }
    EVP_PKEY *raw = nullptr;
    const bool made = EVP_PKEY_generate(ctx.get(), &raw) == 1;
    check(made || !cancelled || !cancelled(), "key generation was cancelled");
    check(made, "key generation failed");
    return PkeyPtr(raw);
}

ExtPtr subjectAltNameExtension()
{
    GeneralNamesPtr names(GENERAL_NAMES_new());
    check(names != nullptr, "subjectAltName");
    GENERAL_NAME *name = GENERAL_NAME_new();
    ASN1_IA5STRING *dns = ASN1_IA5STRING_new();
    if (!name || !dns || ASN1_STRING_set(dns, kSubjectAltName, -1) != 1) {
        GENERAL_NAME_free(name);
        ASN1_IA5STRING_free(dns);
        check(false, "subjectAltName");
    }
    GENERAL_NAME_set0_value(name, GEN_DNS, dns);
    if (sk_GENERAL_NAME_push(names.get(), name) <= 0) {
        GENERAL_NAME_free(name);
        check(false, "subjectAltName");
    }
    ExtPtr extension(X509V3_EXT_i2d(NID_subject_alt_name, 0, names.get()));
    check(extension != nullptr, "subjectAltName encoding");
    return extension;
}

ExtPtr serverAuthExtension()
{
    EkuPtr usage(sk_ASN1_OBJECT_new_null());
    check(usage != nullptr, "extendedKeyUsage");
    check(sk_ASN1_OBJECT_push(usage.get(), OBJ_nid2obj(NID_server_auth)) > 0, "extendedKeyUsage");
    ExtPtr extension(X509V3_EXT_i2d(NID_ext_key_usage, 0, usage.get()));
    check(extension != nullptr, "extendedKeyUsage encoding");
    return extension;
}

ReqPtr makeRequest(EVP_PKEY *key, const QString &receiverId)
{
    ReqPtr request(X509_REQ_new());
    check(request != nullptr, "request");
    check(X509_REQ_set_version(request.get(), 0) == 1, "request version");
    const QByteArray commonName = QStringLiteral("Palimo-%1").arg(receiverId).toUtf8();
    check(X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(request.get()), "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char *>(commonName.constData()),
                                     static_cast<int>(commonName.size()), -1, 0) == 1,
          "request subject");
    check(X509_REQ_set_pubkey(request.get(), key) == 1, "request key");
    ExtStackPtr extensions(sk_X509_EXTENSION_new_null());
    check(extensions != nullptr, "request extensions");
    ExtPtr altName = subjectAltNameExtension();
    check(sk_X509_EXTENSION_push(extensions.get(), altName.get()) > 0, "request extensions");
    altName.release();
    check(X509_REQ_add_extensions(request.get(), extensions.get()) == 1, "request extensions");
    check(X509_REQ_sign(request.get(), key, EVP_sha256()) > 0, "request signature");
    return request;
}

CertPtr makeCertificate(X509_REQ *request, EVP_PKEY *key, std::uint32_t serial)
{
    CertPtr certificate(X509_new());
    check(certificate != nullptr, "certificate");
    check(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "certificate version");
    check(ASN1_INTEGER_set_int64(X509_get_serialNumber(certificate.get()), serial) == 1, "serial");
    X509_NAME *subject = X509_REQ_get_subject_name(request);
    check(X509_set_issuer_name(certificate.get(), subject) == 1, "issuer");
    check(X509_set_subject_name(certificate.get(), subject) == 1, "subject");
    std::time_t now = std::time(nullptr);
    check(X509_time_adj_ex(X509_getm_notBefore(certificate.get()), 0, 0, &now) != nullptr, "validity");
    check(X509_time_adj_ex(X509_getm_notAfter(certificate.get()), kValidityDays, 0, &now) != nullptr, "validity");
    check(X509_set_pubkey(certificate.get(), X509_REQ_get0_pubkey(request)) == 1, "certificate key");

    ExtPtr usage = serverAuthExtension();
    check(X509_add_ext(certificate.get(), usage.get(), -1) == 1, "extendedKeyUsage");
    // The subjectAltName comes from the request, the certificate's template.
    ExtStackPtr requested(X509_REQ_get_extensions(request));
    check(requested != nullptr, "request extensions");
    bool haveAltName = false;
    for (int i = 0; i < sk_X509_EXTENSION_num(requested.get()); ++i) {
        X509_EXTENSION *extension = sk_X509_EXTENSION_value(requested.get(), i);
        if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != NID_subject_alt_name)
            continue;
        check(X509_add_ext(certificate.get(), extension, -1) == 1, "subjectAltName");
        haveAltName = true;
    }
    check(haveAltName, "subjectAltName missing from the request");
    check(X509_sign(certificate.get(), key, EVP_sha256()) > 0, "certificate signature");
    return certificate;
}

QByteArray certificateDer(X509 *certificate)
{
    unsigned char *buffer = nullptr;
    const int length = i2d_X509(certificate, &buffer);
    check(length > 0, "certificate encoding");
    QByteArray der(reinterpret_cast<const char *>(buffer), length);
    OPENSSL_free(buffer);
    return der;
}

QByteArray privateKeyInfoDer(EVP_PKEY *key)
{
    Pkcs8Ptr info(EVP_PKEY2PKCS8(key));
    check(info != nullptr, "PKCS#8 conversion");
    unsigned char *buffer = nullptr;
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &buffer);
    check(length > 0, "PKCS#8 encoding");
    QByteArray der(reinterpret_cast<const char *>(buffer), length);
    OPENSSL_cleanse(buffer, static_cast<std::size_t>(length));
    OPENSSL_free(buffer);
    return der;
}

} // namespace

IdentityPem generateIdentityPem(const QString &receiverId, const std::function<bool()> &cancelled)
{
    PkeyPtr key = generateKeyPair(cancelled);
    ReqPtr request = makeRequest(key.get(), receiverId);
    const std::uint32_t serial = secureRandomBelow(kSerialBound);
    CertPtr certificate = makeCertificate(request.get(), key.get(), serial);

    IdentityPem pem;
    pem.certificate = pemText(certificateDer(certificate.get()), "CERTIFICATE", "\r\n");
    QByteArray keyDer = privateKeyInfoDer(key.get());
    pem.privateKey = pemText(keyDer, "PRIVATE KEY", "\n");
    keyDer.fill('\0');
    return pem;
}

QString pemText(const QByteArray &der, const char *label, const char *lineSeparator)
{
    const QByteArray base64 = der.toBase64();
    QByteArray text = QByteArray("-----BEGIN ") + label + "-----\n";
    for (qsizetype at = 0; at < base64.size(); at += 64) {
        if (at > 0)
            text += lineSeparator;
        text += base64.mid(at, 64);
    }
    text += QByteArray("\n-----END ") + label + "-----";
    return QString::fromLatin1(text);
}

QByteArray derFromPem(const QString &pem)
{
    static const QRegularExpression marker(QStringLiteral("-----[^-]+-----"));
    QString body = pem;
    body.remove(marker);
    body.removeIf([](QChar c) { return c.isSpace(); });
    if (body.isEmpty())
        throw IdentityError("The stored certificate holds no data");
    auto decoded = QByteArray::fromBase64Encoding(body.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw IdentityError("The stored certificate is not valid base64");
    return decoded.decoded;
}

QString sha256Hex(const QByteArray &der)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(EVP_Digest(der.constData(), static_cast<std::size_t>(der.size()), digest, &length, EVP_sha256(), nullptr) ==
              1,
          "SHA-256");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex());
}

} // namespace palimo::app
