#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace palimo::test {

/// Whether the test command runs a secret store for the tests
/// (PALIMO_TEST_KEYRING): a test that finds none fails instead of skipping.
bool testKeyringExpected();

/// Whether the test command runs avahi-daemon on loopback for the tests
/// (PALIMO_TEST_AVAHI). The tests announce services only there, never on a
/// daemon that answers on the network.
bool testAvahiRuns();

/// Runs secret-tool with `arguments` on the session bus, feeding `input`;
/// what it wrote to its standard output.
QByteArray runSecretTool(const QStringList &arguments, const QByteArray &input = {}, int *exitCode = nullptr);

/// The secret the receiver keeps under `account` in the session's keyring,
/// as secret-tool finds it; empty when there is none.
QByteArray storedSecret(const QString &account);

/// Whether secret-tool can store an item: a Secret Service answers on the session bus.
bool secretServiceAvailable();

} // namespace palimo::test

/// Skips the test when the secret store does not answer (`available` false),
/// or fails it where the test command runs one; `detail` says what was tried.
#define PALIMO_NEED_KEYRING(available, detail)                                                                         \
    do {                                                                                                               \
        if (!(available)) {                                                                                            \
            if (::palimo::test::testKeyringExpected())                                                                 \
                FAIL() << "the secret store does not answer: " << (detail);                                            \
            GTEST_SKIP() << "needs the secret store (the test command runs one): " << (detail);                        \
        }                                                                                                              \
    } while (false)

/// Skips the test unless the test command runs avahi-daemon on loopback.
#define PALIMO_NEED_AVAHI()                                                                                            \
    do {                                                                                                               \
        if (!::palimo::test::testAvahiRuns())                                                                          \
            GTEST_SKIP() << "needs avahi-daemon on loopback (the test command runs one)";                              \
    } while (false)
