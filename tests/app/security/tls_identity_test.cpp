#include "identity_fixture.h"

#include "app/main/channels/secret_client.h"
#include "app/security/certificate_factory.h"
#include "app/security/identity_error.h"
#include "app/security/secure_pairing_manager.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/security_await.h"
#include "tests/support/security_fake_secret_store.h"
#include "tests/support/security_qt_printers.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace palimo;
using palimo::test::awaitTask;
using palimo::test::FakeSecretStore;
using palimo::test::firstStart;
using palimo::test::runOpenssl;
using palimo::test::storedCertificate;
using palimo::test::storedPrivateKey;

namespace {

const QString kAlphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");

QString tempFileWith(QTemporaryFile &file, const QString &text)
{
    EXPECT_TRUE(file.open());
    file.write(text.toUtf8());
    file.flush();
    return file.fileName();
}

QString certificateText()
{
    QTemporaryFile file;
    const QString path = tempFileWith(file, storedCertificate());
    return QString::fromUtf8(runOpenssl({"x509", "-in", path, "-noout", "-text"}));
}

/// A manager over a store preloaded with `secrets`.
struct StartWith {
    explicit StartWith(std::map<std::string, std::string> secrets) { store.secrets = std::move(secrets); }
    engine::Engine engine;
    FakeSecretStore store{engine.hostMessenger()};
    app::SecurePairingManager manager{engine.appMessenger()};
};

} // namespace

TEST(TlsIdentity, FirstStartMakesTheIdentityAndStoresItInOrder)
{
    const auto &start = firstStart();
    EXPECT_EQ(start.writes, (std::vector<std::string>{"receiver_id", "tls_certificate", "tls_private_key"}));
    EXPECT_EQ(start.reads,
              (std::vector<std::string>{"receiver_id", "tls_certificate", "tls_private_key", "paired_devices"}));
    EXPECT_EQ(start.secrets.at("receiver_id"), start.receiverId.toStdString());
    ASSERT_EQ(start.receiverId.size(), 24);
    for (QChar c : start.receiverId)
        EXPECT_TRUE(kAlphabet.contains(c)) << c.toLatin1();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(start.fingerprint).hasMatch());
    // Key generation ran off the UI thread: the event loop kept turning.
    EXPECT_GE(start.timerTicksDuringInitialize, 3);
}

TEST(TlsIdentity, LaterStartLoadsTheStoredIdentity)
{
    StartWith later(firstStart().secrets);
    awaitTask(later.manager.initialize());
    ASSERT_TRUE(later.manager.identity());
    EXPECT_EQ(later.manager.identity()->receiverId(), firstStart().receiverId);
    EXPECT_EQ(later.manager.identity()->fingerprint(), firstStart().fingerprint);
    // The id is written back; certificate and key stay as they were.
    EXPECT_EQ(later.store.writes, std::vector<std::string>{"receiver_id"});
    EXPECT_EQ(later.store.secrets, firstStart().secrets);
}

TEST(TlsIdentity, OpensslShowsTheSelfSignedV3Certificate)
{
    const QString text = certificateText();
    const QString cn = QStringLiteral("CN = Palimo-") + firstStart().receiverId;
    EXPECT_TRUE(text.contains(QStringLiteral("Version: 3 (0x2)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Issuer: ") + cn + '\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Subject: ") + cn + '\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Public-Key: (3072 bit)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exponent: 65537 (0x10001)")));
    EXPECT_EQ(text.count(QStringLiteral("Signature Algorithm: sha256WithRSAEncryption")), 2);

    // Exactly two extensions, in this order, neither critical.
    QStringList extensions;
    for (const auto &match :
         QRegularExpression(QStringLiteral("\n +X509v3 ([A-Z][^:\n]*:)( critical)? *\n")).globalMatch(text))
        extensions << match.captured(1) + match.captured(2);
    EXPECT_EQ(extensions, (QStringList{"Extended Key Usage:", "Subject Alternative Name:"}));
    EXPECT_TRUE(
        text.contains(QRegularExpression(QStringLiteral("Extended Key Usage: *\n *TLS Web Server Authentication\n"))));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Alternative Name: *\n *DNS:Palimo.local\n"))));
}

TEST(TlsIdentity, CertificateIsValidForExactly3650DaysWithASmallSerial)
{
    QTemporaryFile file;
    const QString path = tempFileWith(file, storedCertificate());
    const QString dates = QString::fromUtf8(
        runOpenssl({"x509", "-in", path, "-noout", "-startdate", "-enddate", "-dateopt", "iso_8601"}));
    const auto start = QRegularExpression(QStringLiteral("notBefore=(\\S+ \\S+)")).match(dates);
    const auto end = QRegularExpression(QStringLiteral("notAfter=(\\S+ \\S+)")).match(dates);
    ASSERT_TRUE(start.hasMatch() && end.hasMatch()) << dates.toStdString();
    const QDateTime from = QDateTime::fromString(start.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ssZ"));
    const QDateTime to = QDateTime::fromString(end.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ssZ"));
    ASSERT_TRUE(from.isValid() && to.isValid()) << dates.toStdString();
    EXPECT_EQ(from.secsTo(to), 3650LL * 24 * 3600);
    EXPECT_LE(std::abs(from.secsTo(QDateTime::currentDateTimeUtc())), 3600);

    const QString serial = QString::fromUtf8(runOpenssl({"x509", "-in", path, "-noout", "-serial"})).trimmed();
    bool ok = false;
    const qulonglong value = serial.section('=', 1).toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << serial.toStdString();
    EXPECT_LT(value, 2147483647ULL);
}

TEST(TlsIdentity, FingerprintIsTheSha256OfTheCertificateDer)
{
    QTemporaryFile file;
    const QString path = tempFileWith(file, storedCertificate());
    const QByteArray digest = runOpenssl({"x509", "-in", path, "-outform", "der"});
    QProcess sha;
    sha.start(QStringLiteral("sha256sum"));
    ASSERT_TRUE(sha.waitForStarted());
    sha.write(digest);
    sha.closeWriteChannel();
    ASSERT_TRUE(sha.waitForFinished());
    EXPECT_EQ(QString::fromLatin1(sha.readAllStandardOutput()).section(' ', 0, 0), firstStart().fingerprint);
}

TEST(TlsIdentity, PemTextsHaveTheExactLineLayouts)
{
    struct Case {
        QString pem;
        QString label;
        QString separator;
    };
    const Case cases[] = {
        {storedCertificate(), "CERTIFICATE", "\r\n"},
        {storedPrivateKey(), "PRIVATE KEY", "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        const QString begin = "-----BEGIN " + c.label + "-----\n";
        const QString end = "\n-----END " + c.label + "-----";
        ASSERT_TRUE(c.pem.startsWith(begin));
        ASSERT_TRUE(c.pem.endsWith(end));
        const QString body = c.pem.mid(begin.size(), c.pem.size() - begin.size() - end.size());
        const QStringList lines = body.split(c.separator);
        ASSERT_GE(lines.size(), 2);
        for (int i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/=]+$")).match(lines[i]).hasMatch()) << i;
            if (i + 1 < lines.size())
                EXPECT_EQ(lines[i].size(), 64) << i;
            else
                EXPECT_LE(lines[i].size(), 64);
        }
        if (c.separator == "\n") {
            EXPECT_FALSE(c.pem.contains('\r'));
        }
    }
}

TEST(TlsIdentity, PrivateKeyIsPkcs8RsaAndBelongsToTheCertificate)
{
    QTemporaryFile keyFile;
    const QString keyPath = tempFileWith(keyFile, storedPrivateKey());
    const QString parsed = QString::fromUtf8(runOpenssl({"asn1parse", "-in", keyPath}));
    // PrivateKeyInfo: version 0, rsaEncryption with NULL parameters, the RSAPrivateKey in an OCTET STRING.
    EXPECT_TRUE(parsed.contains(QRegularExpression(QStringLiteral(
        "INTEGER +:00 *\n[^\n]*SEQUENCE[^\n]*\n[^\n]*OBJECT +:rsaEncryption *\n[^\n]*NULL *\n[^\n]*OCTET STRING"))))
        << parsed.toStdString();

    QTemporaryFile certFile;
    const QString certPath = tempFileWith(certFile, storedCertificate());
    EXPECT_EQ(runOpenssl({"pkey", "-in", keyPath, "-pubout"}),
              runOpenssl({"x509", "-in", certPath, "-noout", "-pubkey"}));
}

TEST(TlsIdentity, FingerprintDoesNotDependOnLineEndingsOrBlanks)
{
    const QString pem = storedCertificate();
    QString lf = pem;
    lf.replace("\r\n", "\n");
    QString blanks = lf;
    blanks.replace("\n", "  \t\n");
    QString crlfEverywhere = lf;
    crlfEverywhere.replace("\n", "\r\n");
    for (const QString &variant : {pem, lf, blanks, crlfEverywhere + "\r\n"})
        EXPECT_EQ(app::sha256Hex(app::derFromPem(variant)), firstStart().fingerprint) << variant.toStdString();
}

TEST(TlsIdentity, SecurityContextServesTlsWithPlm3OnLoopback)
{
    const auto identity = app::TlsIdentity::fromPem(firstStart().receiverId, storedCertificate(), storedPrivateKey());
    const QSslConfiguration &context = identity.securityContext();
    EXPECT_EQ(context.protocol(), QSsl::TlsV1_2OrLater);
    EXPECT_EQ(context.peerVerifyMode(), QSslSocket::VerifyNone);
    EXPECT_TRUE(context.caCertificates().isEmpty());
    EXPECT_EQ(context.allowedNextProtocols(), QList<QByteArray>{"plm/3"});

    QSslServer server;
    server.setSslConfiguration(context);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QSslSocket client;
    QSslConfiguration clientConfig = client.sslConfiguration();
    clientConfig.setAllowedNextProtocols({"plm/3"});
    clientConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.setSslConfiguration(clientConfig);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
    ASSERT_TRUE(test::waitUntil([&] { return client.isEncrypted(); }, std::chrono::seconds(10)))
        << client.errorString().toStdString();
    EXPECT_EQ(client.sslConfiguration().nextNegotiatedProtocol(), QByteArray("plm/3"));
    EXPECT_GE(client.sessionProtocol(), QSsl::TlsV1_2);
    EXPECT_EQ(QString::fromLatin1(client.peerCertificate().digest(QCryptographicHash::Sha256).toHex()),
              firstStart().fingerprint);
}

TEST(TlsIdentity, StoredIdWithoutCertificateKeepsTheIdAndMakesANewPair)
{
    StartWith start(std::map<std::string, std::string>{{"receiver_id", "ABCDEFGHJKLMNPQRSTUVWXYZ"}});
    awaitTask(start.manager.initialize());
    EXPECT_EQ(start.store.writes, (std::vector<std::string>{"receiver_id", "tls_certificate", "tls_private_key"}));
    EXPECT_EQ(start.store.secrets.at("receiver_id"), "ABCDEFGHJKLMNPQRSTUVWXYZ");
    const auto certificate = QSslCertificate(QByteArray::fromStdString(start.store.secrets.at("tls_certificate")));
    EXPECT_EQ(certificate.subjectInfo(QSslCertificate::CommonName), QStringList{"Palimo-ABCDEFGHJKLMNPQRSTUVWXYZ"});
    EXPECT_EQ(start.manager.identity()->receiverId(), "ABCDEFGHJKLMNPQRSTUVWXYZ");
}

TEST(TlsIdentity, StoredCertificateWithoutKeyIsReplacedWithANewPair)
{
    auto secrets = firstStart().secrets;
    secrets.erase("tls_private_key");
    StartWith start(secrets);
    awaitTask(start.manager.initialize());
    EXPECT_EQ(start.store.writes, (std::vector<std::string>{"receiver_id", "tls_certificate", "tls_private_key"}));
    EXPECT_NE(start.store.secrets.at("tls_certificate"), firstStart().secrets.at("tls_certificate"));
    EXPECT_NE(start.manager.identity()->fingerprint(), firstStart().fingerprint);
    EXPECT_EQ(start.manager.identity()->receiverId(), firstStart().receiverId);
}

TEST(TlsIdentity, UnusableStoredIdentityEndsInitializeAndIsNotReplaced)
{
    const std::string otherKey =
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}).toStdString();
    const std::string goodCert = firstStart().secrets.at("tls_certificate");
    std::string notBase64 = goodCert;
    notBase64.replace(40, 3, "*!*");
    struct Case {
        const char *name;
        std::string certificate;
        std::string key;
    };
    const Case cases[] = {
        {"body not base64", notBase64, firstStart().secrets.at("tls_private_key")},
        {"empty certificate", "", firstStart().secrets.at("tls_private_key")},
        {"markers only", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----",
         firstStart().secrets.at("tls_private_key")},
        {"base64 but no certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----",
         firstStart().secrets.at("tls_private_key")},
        {"garbage key", goodCert, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----"},
        {"key of another certificate", goodCert, otherKey},
        {"non-ASCII text", goodCert + "\xc3\xa9", firstStart().secrets.at("tls_private_key")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> secrets = {{"receiver_id", "ABCDEFGHJKLMNPQRSTUVWXYZ"},
                                                      {"tls_certificate", c.certificate},
                                                      {"tls_private_key", c.key}};
        StartWith start(secrets);
        EXPECT_THROW(awaitTask(start.manager.initialize()), app::IdentityError);
        EXPECT_FALSE(start.manager.identity());
        EXPECT_FALSE(start.manager.pairingToken());
        EXPECT_EQ(start.store.secrets, secrets);
    }
}

TEST(TlsIdentity, OddSecretStoreRepliesEndInitializeWithoutWriting)
{
    struct Case {
        const char *name;
        std::string key;
        engine::Value reply;
    };
    const Case cases[] = {
        {"certificate as a number", "tls_certificate", engine::Value(std::int64_t{7})},
        {"key as a map", "tls_private_key", engine::Value(engine::ValueMap{{"a", engine::Value("b")}})},
        {"certificate not UTF-8", "tls_certificate", engine::Value(std::string("\xff\xfe-----BEGIN"))},
        {"id as bytes", "receiver_id", engine::Value(engine::Bytes(std::vector<std::uint8_t>{1, 2}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StartWith start(firstStart().secrets);
        start.store.replyOverrides[c.key] = c.reply;
        EXPECT_THROW(awaitTask(start.manager.initialize()), app::SecretStoreError);
        EXPECT_FALSE(start.manager.identity());
        EXPECT_EQ(start.store.secrets, firstStart().secrets);
    }
}

TEST(TlsIdentity, SecretStoreErrorEndsInitialize)
{
    StartWith start(std::map<std::string, std::string>{});
    start.store.failingWrites = {"receiver_id"};
    try {
        awaitTask(start.manager.initialize());
        FAIL() << "initialize completed";
    } catch (const app::SecretStoreError &error) {
        EXPECT_EQ(error.code(), "KEYCHAIN");
    }
    EXPECT_FALSE(start.manager.identity());
    EXPECT_EQ(start.store.writes, std::vector<std::string>{"receiver_id"});
}

TEST(TlsIdentity, NoSecretStoreOnTheChannelEndsInitialize)
{
    engine::Engine engine;
    app::SecurePairingManager manager(engine.appMessenger());
    EXPECT_THROW(awaitTask(manager.initialize()), app::SecretStoreError);
    EXPECT_FALSE(manager.identity());
}

TEST(TlsIdentity, LoadsAStoredIdentityWithPlainLineFeeds)
{
    // The openssl tool writes LF-only PEM with a final line feed.
    StartWith start(std::map<std::string, std::string>{});
    start.store.preloadIdentity("TestReceiverABCDEFGH2345");
    start.store.secrets["tls_certificate"] += "\n";
    awaitTask(start.manager.initialize());
    EXPECT_EQ(start.store.writes, std::vector<std::string>{"receiver_id"});
    ASSERT_TRUE(start.manager.identity());
    EXPECT_EQ(start.manager.identity()->receiverId(), "TestReceiverABCDEFGH2345");
    const QByteArray der =
        runOpenssl({"x509", "-outform", "der"}, QByteArray::fromStdString(start.store.secrets.at("tls_certificate")));
    EXPECT_EQ(start.manager.identity()->fingerprint(), app::sha256Hex(der));
}
