#include "identity_fixture.h"

#include "app/main/channels/secret_client.h"
#include "app/security/constant_time.h"
#include "app/security/safety_words.h"
#include "app/security/secure_pairing_manager.h"
#include "app/security/secure_random.h"
#include "app/security/stored_devices_error.h"
#include "engine/engine.h"
#include "tests/support/event_loop.h"
#include "tests/support/security_fake_secret_store.h"
#include "tests/support/security_qt_printers.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace palimo;
using namespace std::chrono_literals;
using palimo::test::awaitTask;
using palimo::test::FakeSecretStore;
using palimo::test::firstStart;

namespace {

const QRegularExpression kTokenForm(QStringLiteral("^[A-Za-z0-9_-]{43}$"));

/// A manager over a store that already holds the shared identity, with a
/// clock the test moves and a short approval time-out.
struct Pairing : ::testing::Test {
    using Clock = std::chrono::system_clock;

    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));
    engine::Engine engine;
    FakeSecretStore store{engine.hostMessenger()};
    std::unique_ptr<app::SecurePairingManager> manager;

    void SetUp() override { store.secrets = firstStart().secrets; }

    app::SecurePairingManager &start(std::chrono::milliseconds approvalTimeout = 50ms)
    {
        app::PairingTiming timing;
        timing.now = [this] { return now; };
        timing.approvalTimeout = approvalTimeout;
        manager = std::make_unique<app::SecurePairingManager>(engine.appMessenger(), timing);
        awaitTask(manager->initialize());
        return *manager;
    }

    nlohmann::ordered_json storedDevices() const
    {
        return nlohmann::ordered_json::parse(store.secrets.at("paired_devices"));
    }
};

} // namespace

TEST_F(Pairing, TokensAndCredentialsAre43UrlSafeCharactersOf32RandomBytes)
{
    auto &pairing = start();
    ASSERT_TRUE(pairing.pairingToken());
    EXPECT_TRUE(kTokenForm.match(*pairing.pairingToken()).hasMatch()) << pairing.pairingToken()->toStdString();
    const QString credential = awaitTask(pairing.pair("phone"));
    EXPECT_TRUE(kTokenForm.match(credential).hasMatch());
    EXPECT_EQ(QByteArray::fromBase64(credential.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
    EXPECT_EQ(app::secureRandomBytes(32).size(), 32);

    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString token = app::secureRandomToken();
        EXPECT_TRUE(kTokenForm.match(token).hasMatch());
        seen.insert(token);
        const QString id = app::secureRandomReceiverId();
        EXPECT_EQ(id.size(), 24);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-HJ-NP-Za-km-z2-9]{24}$")).match(id).hasMatch())
            << id.toStdString();
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST_F(Pairing, TokenIsValidUpToAndIncludingItsExpiry)
{
    auto &pairing = start();
    const QString token = *pairing.pairingToken();
    ASSERT_TRUE(pairing.expiresAt());
    EXPECT_EQ(*pairing.expiresAt(), now + 300s);

    EXPECT_TRUE(pairing.validatePairingToken(token));
    EXPECT_FALSE(pairing.validatePairingToken(token + "x"));
    EXPECT_FALSE(pairing.validatePairingToken(QString()));
    now += 300s;
    EXPECT_TRUE(pairing.validatePairingToken(token));
    now += 1us;
    EXPECT_FALSE(pairing.validatePairingToken(token));

    pairing.rotatePairingQr();
    EXPECT_NE(*pairing.pairingToken(), token);
    EXPECT_FALSE(pairing.validatePairingToken(token));
    EXPECT_TRUE(pairing.validatePairingToken(*pairing.pairingToken()));
    EXPECT_EQ(*pairing.expiresAt(), now + 300s);
}

TEST_F(Pairing, PairingRotatesTheTokenButARefusalDoesNot)
{
    auto &pairing = start();
    const QString token = *pairing.pairingToken();
    auto subscription = pairing.approvalRequests().listen([](auto request) { request->reject(); });
    EXPECT_FALSE(awaitTask(pairing.requestApproval("Pixel")));
    subscription.cancel();
    EXPECT_FALSE(awaitTask(pairing.requestApproval("Pixel"))); // times out
    EXPECT_TRUE(pairing.validatePairingToken(token));

    now += 100s;
    awaitTask(pairing.pair("phone"));
    EXPECT_FALSE(pairing.validatePairingToken(token));
    EXPECT_EQ(*pairing.expiresAt(), now + 300s);
}

TEST_F(Pairing, ApprovalRequestCarriesNameAndSafetyWordsAndFirstAnswerWins)
{
    auto &pairing = start();
    std::vector<std::shared_ptr<app::PairingApprovalRequest>> seen;
    auto subscription = pairing.approvalRequests().listen([&](auto request) {
        seen.push_back(request);
        request->approve();
        request->reject();
    });
    auto result = pairing.requestApproval("Pixel 8");
    EXPECT_TRUE(seen.empty()); // delivered on a later turn of the loop
    EXPECT_TRUE(awaitTask(std::move(result)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->deviceName(), "Pixel 8");
    EXPECT_EQ(seen[0]->safetyWords(), app::SecurePairingManager::safetyWords(firstStart().fingerprint));
    EXPECT_EQ(seen[0]->answer(), std::optional<bool>(true));
}

TEST_F(Pairing, UnansweredRequestIsRejectedAfterTheTimeOutAndStaysRejected)
{
    auto &pairing = start(30ms);
    std::shared_ptr<app::PairingApprovalRequest> pending;
    auto subscription = pairing.approvalRequests().listen([&](auto request) { pending = request; });
    EXPECT_FALSE(awaitTask(pairing.requestApproval("Pixel")));
    ASSERT_TRUE(pending);
    // The dialog asking the user learns that nobody answered in time.
    EXPECT_EQ(pending->ending(), app::PairingApprovalRequest::Ending::timedOut);
    pending->approve();
    EXPECT_EQ(pending->answer(), std::optional<bool>(false));
    EXPECT_EQ(pending->ending(), app::PairingApprovalRequest::Ending::timedOut);

    // With nobody listening the request is lost and times out the same way.
    subscription.cancel();
    EXPECT_FALSE(awaitTask(pairing.requestApproval("Pixel")));
}

TEST_F(Pairing, TheAskerCanWithdrawItsRequestBeforeTheTimeOut)
{
    auto &pairing = start(std::chrono::milliseconds(60000));
    std::shared_ptr<app::PairingApprovalRequest> pending;
    auto subscription = pairing.approvalRequests().listen([&](auto request) { pending = request; });
    std::shared_ptr<app::PairingApprovalRequest> asked;
    auto result = pairing.requestApproval("Pixel", [&](const auto &request) { asked = request; });
    ASSERT_TRUE(asked);
    ASSERT_TRUE(test::waitUntil([&] { return pending != nullptr; }));
    EXPECT_EQ(pending, asked);
    asked->withdraw();
    EXPECT_FALSE(awaitTask(std::move(result), std::chrono::seconds(5)));
    EXPECT_EQ(pending->ending(), app::PairingApprovalRequest::Ending::withdrawn);
}

TEST_F(Pairing, PairAndForgetPersistTheDevicesInPairingOrder)
{
    auto &pairing = start();
    EXPECT_FALSE(pairing.hasPairedDevice());
    const QString first = awaitTask(pairing.pair("phone-a"));
    const QString second = awaitTask(pairing.pair("phone-b"));
    const QString renewed = awaitTask(pairing.pair("phone-a"));
    EXPECT_NE(first, renewed);
    EXPECT_EQ(pairing.credentialFor("phone-a"), std::optional<QString>(renewed));
    EXPECT_EQ(store.secrets.at("paired_devices"),
              R"({"phone-a":")" + renewed.toStdString() + R"(","phone-b":")" + second.toStdString() + R"("})");

    const app::PairedDeviceMap before = pairing.pairedDevices();
    awaitTask(pairing.forget("phone-a"));
    EXPECT_EQ(before.size(), 2u);
    EXPECT_FALSE(pairing.credentialFor("phone-a"));
    EXPECT_EQ(storedDevices(), nlohmann::ordered_json({{"phone-b", second.toStdString()}}));

    const auto writes = store.writes.size();
    awaitTask(pairing.forget("absent"));
    EXPECT_EQ(store.writes.size(), writes + 1);
    EXPECT_TRUE(pairing.hasPairedDevice());

    // A later start finds the same devices.
    app::SecurePairingManager later(engine.appMessenger());
    awaitTask(later.initialize());
    ASSERT_EQ(later.pairedDevices().size(), 1u);
    EXPECT_EQ(later.credentialFor("phone-b"), std::optional<QString>(second));
}

TEST_F(Pairing, StoredDevicesLoadOnlyTextEntriesInTheirOrder)
{
    struct Case {
        const char *stored;
        std::vector<std::pair<QString, QString>> loaded;
    };
    const Case cases[] = {
        {R"(["a","b"])", {}},
        {R"({"a": 1, "b": "x"})", {{"b", "x"}}},
        {R"({"z": "1", "a": "2", "m": "3"})", {{"z", "1"}, {"a", "2"}, {"m", "3"}}},
        {R"({"n": null, "o": {"x": "y"}, "l": ["q"], "t": true, "ok": "c"})", {{"ok", "c"}}},
        {R"("just text")", {}},
        {"42", {}},
        {R"({"caf\u00e9": "cr\u00e8me"})", {{QStringLiteral("café"), QStringLiteral("crème")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        store.secrets["paired_devices"] = c.stored;
        auto &pairing = start();
        EXPECT_EQ(pairing.pairedDevices().entries(), c.loaded);
        EXPECT_TRUE(pairing.identity());
    }

    // Deep nesting neither overflows the stack nor loads anything from it.
    store.secrets["paired_devices"] =
        R"({"deep": )" + std::string(100000, '[') + std::string(100000, ']') + R"(, "ok": "c"})";
    EXPECT_EQ(start().pairedDevices().entries(), (std::vector<std::pair<QString, QString>>{{"ok", "c"}}));
}

TEST_F(Pairing, UnreadableStoredDevicesEndInitializeWithoutQuotingThem)
{
    const std::string cases[] = {"{", "", "{\"a\": \"b\"} trailing", "{\"a\": \"\xff\"}", std::string("{\"a\":\0}", 7),
                                 "{\"phone\": \"SecretCredentialText", "{\"phone\": SecretCredentialText}",
                                 // A number beyond a double is refused with a message that quotes it.
                                 "{\"phone\": 19e91191, \"SecretCredential\": \"x\"}"};
    for (const std::string &stored : cases) {
        SCOPED_TRACE(stored);
        store.secrets["paired_devices"] = stored;
        try {
            start();
            ADD_FAILURE() << "initialize completed";
        } catch (const std::exception &error) {
            // Not valid JSON (or not UTF-8); never the stored text itself.
            EXPECT_TRUE(dynamic_cast<const app::StoredDevicesError *>(&error) ||
                        dynamic_cast<const app::SecretStoreError *>(&error))
                << error.what();
            EXPECT_EQ(std::string(error.what()).find("SecretCredential"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(manager->identity());
        EXPECT_FALSE(manager->pairingToken());
        EXPECT_EQ(store.secrets.at("paired_devices"), stored);
    }
}

TEST_F(Pairing, APairingTheStoreRefusesLeavesTheDevicesAndTheTokenAsTheyWere)
{
    auto &pairing = start();
    const QString kept = awaitTask(pairing.pair("paired-phone"));
    const auto before = pairing.pairedDevices().entries();
    const QString token = *pairing.pairingToken();
    store.failingWrites = {"paired_devices"};
    // Neither a new device nor one paired before holds a credential the store did not take.
    for (const char *deviceId : {"new-phone", "paired-phone"}) {
        SCOPED_TRACE(deviceId);
        EXPECT_THROW(awaitTask(pairing.pair(deviceId)), app::SecretStoreError);
        EXPECT_EQ(pairing.pairedDevices().entries(), before);
        EXPECT_EQ(*pairing.pairingToken(), token);
    }
    EXPECT_EQ(pairing.credentialFor("paired-phone"), std::optional<QString>(kept));

    // Once the store takes it, the same token pairs, and only then is it used up.
    store.failingWrites.clear();
    ASSERT_TRUE(pairing.validatePairingToken(token));
    const QString issued = awaitTask(pairing.pair("new-phone"));
    EXPECT_EQ(storedDevices(),
              nlohmann::ordered_json({{"paired-phone", kept.toStdString()}, {"new-phone", issued.toStdString()}}));
    EXPECT_FALSE(pairing.validatePairingToken(token));

    // A forget the store refuses has dropped the device all the same.
    store.failingWrites = {"paired_devices"};
    EXPECT_THROW(awaitTask(pairing.forget("new-phone")), app::SecretStoreError);
    EXPECT_FALSE(pairing.credentialFor("new-phone"));
}

TEST_F(Pairing, ManagerGoneWhileTheStoreAnswersEndsTheCallWithoutHarm)
{
    start();
    auto pending = manager->pair("phone");
    manager.reset();
    EXPECT_THROW(awaitTask(std::move(pending)), std::runtime_error);
}

TEST_F(Pairing, QrPayloadIsThePairingLink)
{
    auto &pairing = start();
    const QString id = pairing.identity()->receiverId();
    const QString fp = pairing.identity()->fingerprint();
    const QString token = *pairing.pairingToken();
    EXPECT_EQ(pairing.qrPayload("192.168.1.20", 50123),
              "plm://pair?v=3&id=" + id + "&host=192.168.1.20&port=50123&fp=" + fp + "&token=" + token);
    EXPECT_EQ(pairing.qrPayload(QStringLiteral("my host/é~._-"), 1),
              "plm://pair?v=3&id=" + id + "&host=my+host%2F%C3%A9~._-&port=1&fp=" + fp + "&token=" + token);
}

TEST_F(Pairing, OperationsThatNeedTheIdentityRefuseBeforeInitialize)
{
    app::SecurePairingManager pairing(engine.appMessenger());
    EXPECT_FALSE(pairing.identity());
    EXPECT_FALSE(pairing.pairingToken());
    EXPECT_FALSE(pairing.validatePairingToken(""));
    EXPECT_THROW(pairing.qrPayload("127.0.0.1", 1), std::logic_error);
    EXPECT_THROW(awaitTask(pairing.requestApproval("Pixel")), std::logic_error);
}

TEST(SafetyWords, FourWordsFromTheFirstFourFingerprintBytes)
{
    const auto &syllables = app::safetyWordSyllables();
    const auto &nouns = app::safetyWordNouns();
    const QString expected = QString("%1%2 %3%4 %5%6 %7%8")
                                 .arg(syllables[0x0], nouns[0xf], syllables[0x1], nouns[0xe])
                                 .arg(syllables[0xa], nouns[0x5], syllables[0xf], nouns[0x0]);
    for (const char *fingerprint : {"0f1ea5f0ffffffff", "0F1EA5F0", "0f:1e:a5:f0:00", " 0f-1E-a5 F0 zz"})
        EXPECT_EQ(app::SecurePairingManager::safetyWords(fingerprint), expected) << fingerprint;
    for (const char *tooShort : {"", "0f1ea5f", "0f:1e:a5:f", "zzzzzzzzzz"})
        EXPECT_EQ(app::SecurePairingManager::safetyWords(tooShort), "identity unavailable") << tooShort;
}

TEST(SafetyWords, TablesHoldDistinctEasyWords)
{
    QSet<QString> all;
    for (const char *syllable : app::safetyWordSyllables()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[bcdfghjklmnpqrstvwxyz][aeiou]$")).match(syllable).hasMatch())
            << syllable;
        all.insert(syllable);
    }
    for (const char *noun : app::safetyWordNouns()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]{4,5}$")).match(noun).hasMatch()) << noun;
        all.insert(noun);
    }
    EXPECT_EQ(all.size(), 32);
}

TEST(ConstantTimeEquals, ComparesTheUtf8BytesAsComputed)
{
    struct Case {
        QString a;
        QString b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"credential", "credential", true},
        {"credential", "credentiaL", false},
        {"abc", "abcabc", false},
        {"abcabc", "abc", false},
        {"ab", "abab", false},
        {QStringLiteral("é"), QStringLiteral("é"), true},
        {QStringLiteral("é"), QStringLiteral("e\u0301"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(app::constantTimeEquals(c.a, c.b), c.equal) << c.a.toStdString() << " / " << c.b.toStdString();
}
