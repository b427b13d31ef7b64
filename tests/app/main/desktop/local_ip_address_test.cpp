#include "app/main/desktop/local_ip_address.h"

#include <gtest/gtest.h>

using palimo::app::chooseLocalIpAddress;
using palimo::app::Ipv4Interface;

namespace {

Ipv4Interface interface(const char *name, std::initializer_list<const char *> addresses)
{
    Ipv4Interface result{QString::fromLatin1(name), {}};
    for (const char *address : addresses)
        result.addresses.append(QHostAddress(QString::fromLatin1(address)));
    return result;
}

struct Case {
    const char *what;
    std::vector<Ipv4Interface> interfaces;
    std::optional<QString> expected;
};

} // namespace

TEST(LocalIpAddress, TakesTheFirstRealInterfaceAndSkipsVirtualOnes)
{
    const std::vector<Case> cases = {
        {"first interface, first address",
         {interface("eth0", {"192.168.1.20", "192.168.1.21"}), interface("wlan0", {"10.0.0.5"})},
         QStringLiteral("192.168.1.20")},
        {"vmnet and docker anywhere in the name",
         {interface("vmnet8", {"172.16.1.1"}), interface("mydocker0", {"172.17.0.1"}),
          interface("wlan0", {"10.0.0.5"})},
         QStringLiteral("10.0.0.5")},
        {"Linux bridges and links by prefix",
         {interface("virbr0", {"192.168.122.1"}), interface("vboxnet0", {"192.168.56.1"}),
          interface("veth12ab", {"10.1.0.1"}), interface("br-9f2e", {"172.18.0.1"}), interface("lxcbr0", {"10.0.3.1"}),
          interface("podman0", {"10.88.0.1"}), interface("cni0", {"10.22.0.1"}), interface("enp3s0", {"192.168.0.7"})},
         QStringLiteral("192.168.0.7")},
        {"a prefix in the middle of a name does not count",
         {interface("wlveth0", {"10.9.9.9"})},
         QStringLiteral("10.9.9.9")},
        {"the name test is case-sensitive", {interface("Docker0", {"10.2.2.2"})}, QStringLiteral("10.2.2.2")},
        {"loopback addresses are passed over",
         {interface("odd0", {"127.0.0.2"}), interface("eth1", {"127.0.0.3", "192.168.4.4"})},
         QStringLiteral("192.168.4.4")},
        {"only virtual interfaces", {interface("docker0", {"172.17.0.1"}), interface("vmnet1", {"172.16.0.1"})}, {}},
        {"no interfaces", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chooseLocalIpAddress(c.interfaces), c.expected) << c.what;
}

TEST(LocalIpAddress, ListsOnlyIpv4AddressesThatAreNeitherLoopbackNorLinkLocal)
{
    for (const Ipv4Interface &entry : palimo::app::listIpv4Interfaces()) {
        ASSERT_FALSE(entry.addresses.isEmpty()) << entry.name.toStdString();
        for (const QHostAddress &address : entry.addresses) {
            EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol);
            EXPECT_FALSE(address.isLoopback());
            EXPECT_FALSE(address.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16));
        }
    }
}
