#include "local_ip_address.h"

#include <QNetworkInterface>

#include <array>

namespace palimo::app {

namespace {

// Virtual machines and containers: their addresses are not reachable by a phone.
constexpr std::array kVirtualNameParts = {"vmnet", "docker"};
constexpr std::array kVirtualNamePrefixes = {"virbr", "vboxnet", "veth", "br-", "lxcbr", "podman", "cni"};

bool isVirtual(const QString &name)
{
    for (const char *part : kVirtualNameParts) {
        if (name.contains(QLatin1String(part), Qt::CaseSensitive))
            return true;
    }
    for (const char *prefix : kVirtualNamePrefixes) {
        if (name.startsWith(QLatin1String(prefix), Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool isLinkLocalIpv4(const QHostAddress &address)
{
    return (address.toIPv4Address() & 0xFFFF0000u) == 0xA9FE0000u; // 169.254.0.0/16
}

} // namespace

std::vector<Ipv4Interface> listIpv4Interfaces()
{
    std::vector<Ipv4Interface> result;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        Ipv4Interface entry{interface.name(), {}};
        for (const QNetworkAddressEntry &address : interface.addressEntries()) {
            const QHostAddress ip = address.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || isLinkLocalIpv4(ip))
                continue;
            entry.addresses.append(ip);
        }
        if (!entry.addresses.isEmpty())
            result.push_back(std::move(entry));
    }
    return result;
}

std::optional<QString> chooseLocalIpAddress(const std::vector<Ipv4Interface> &interfaces)
{
    for (const Ipv4Interface &interface : interfaces) {
        if (isVirtual(interface.name))
            continue;
        for (const QHostAddress &address : interface.addresses) {
            if (!address.isLoopback())
                return address.toString();
        }
    }
    return std::nullopt;
}

} // namespace palimo::app
