#pragma once

#include "platform/NetworkPathMonitor.h"

#include <QByteArray>

#include <memory>

class NetworkPathSource;

// The desktop's view of the network: NetworkManager's state over the system bus when it runs,
// else Qt's network information (reachability), else the kernel's routing tables, read again
// every second. Its work runs on the application's main thread; reports come from there.
class LinuxNetworkPathMonitor final : public NetworkPathMonitor
{
public:
    LinuxNetworkPathMonitor();
    ~LinuxNetworkPathMonitor() override;

    void start(PathUpdateHandler handler) override;
    void cancel() override;

    // Whether the routing tables (the text of /proc/net/route and /proc/net/ipv6_route) hold a
    // default route that is up, is no reject route and does not use the loopback interface.
    static bool hasUsableDefaultRoute(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes);

    struct Reporter;

private:
    std::shared_ptr<Reporter> m_reporter;
    NetworkPathSource* m_source = nullptr;  // lives on the main thread, deleted there
};
