#include "TestEnvironment.h"

#include "platform/linux/LinuxNetworkPathMonitor.h"

namespace {

const QByteArray ipv4Heading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const QByteArray ipv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const QByteArray ipv4Local = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const QByteArray ipv6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                               "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
// The kernel's own "unreachable" default on the loopback interface, present on most machines.
const QByteArray ipv6LoopbackReject = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
const QByteArray ipv6Link = "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                            "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n";

}  // namespace

// A usable default route is what the route-table fallback of the network path monitor reports.
class NetworkRoutesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void usableDefaultRoute_data()
    {
        QTest::addColumn<QByteArray>("ipv4");
        QTest::addColumn<QByteArray>("ipv6");
        QTest::addColumn<bool>("usable");

        QTest::newRow("IPv4 default through a gateway") << ipv4Heading + ipv4Local + ipv4Default
                                                         << ipv6Link + ipv6LoopbackReject << true;
        QTest::newRow("only a local network") << ipv4Heading + ipv4Local << ipv6Link + ipv6LoopbackReject << false;
        QTest::newRow("IPv6 default alone") << ipv4Heading << ipv6Link + ipv6Default << true;
        QTest::newRow("IPv4 default that is down")
            << ipv4Heading + QByteArray(ipv4Default).replace("\t0003\t", "\t0002\t") << QByteArray() << false;
        QTest::newRow("IPv4 reject default")
            << ipv4Heading + QByteArray(ipv4Default).replace("\t0003\t", "\t0201\t") << QByteArray() << false;
        QTest::newRow("IPv4 default on the loopback interface")
            << ipv4Heading + QByteArray(ipv4Default).replace("eth0", "lo") << QByteArray() << false;
        QTest::newRow("no tables (no /proc)") << QByteArray() << QByteArray() << false;
    }

    void usableDefaultRoute()
    {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        QFETCH(bool, usable);
        QCOMPARE(LinuxNetworkPathMonitor::hasUsableDefaultRoute(ipv4, ipv6), usable);
    }
};

MURMORA_TEST_MAIN(NetworkRoutesTest)
#include "NetworkRoutesTest.moc"
