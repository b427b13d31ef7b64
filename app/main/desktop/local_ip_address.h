#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace palimo::app {

/// One network interface with its IPv4 addresses (loopback and link-local
/// addresses already left out), in the order the system lists them.
struct Ipv4Interface {
    QString name;
    QList<QHostAddress> addresses;
};

/// The system's interfaces that have at least one IPv4 address that is
/// neither loopback nor link-local (QNetworkInterface).
std::vector<Ipv4Interface> listIpv4Interfaces();

/// The address to show and to put into the pairing link: the first
/// non-loopback address of the first interface that is not a virtual one
/// ("vmnet" or "docker" anywhere in the name, or a Linux virtual link or
/// bridge by prefix). None when no interface qualifies.
std::optional<QString> chooseLocalIpAddress(const std::vector<Ipv4Interface> &interfaces);

} // namespace palimo::app
