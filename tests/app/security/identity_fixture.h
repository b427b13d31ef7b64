#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace palimo::test {

/// The outcome of one first start with an empty secret store, made once per
/// test program (RSA 3072 generation takes a moment) and shared by the tests.
struct FirstStart {
    std::map<std::string, std::string> secrets;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
    QString receiverId;
    QString fingerprint;
    /// Ticks of a 5 ms main-loop timer while `initialize` ran.
    int timerTicksDuringInitialize = 0;
};

const FirstStart &firstStart();

QString storedCertificate();
QString storedPrivateKey();

/// Runs the openssl tool with `arguments` (and `input` on stdin); returns stdout.
QByteArray runOpenssl(const QStringList &arguments, const QByteArray &input = {});

} // namespace palimo::test
