#pragma once

#include <functional>
#include <memory>

// Whether the machine has a usable network path, as the desktop reports it.
enum class NetworkPathStatus {
    satisfied,    // a connection that can reach beyond the local link
    unsatisfied,  // no such connection, or only a local one
};

// Reports the network path: the current one once started, then each change, until cancelled.
//
// The system monitor asks NetworkManager over the system bus when it runs, else Qt's network
// information, else looks for a usable default route in the kernel's routing tables. Reports
// arrive on a thread of the monitor's choosing.
class NetworkPathMonitor
{
public:
    using PathUpdateHandler = std::function<void(NetworkPathStatus)>;

    virtual ~NetworkPathMonitor() = default;

    // Starts reporting to the handler; called once.
    virtual void start(PathUpdateHandler handler) = 0;
    // Stops reporting: no report is made once it has returned. Safe from any thread, also from
    // inside the handler, and more than once.
    virtual void cancel() = 0;

    static std::unique_ptr<NetworkPathMonitor> createSystem();
};
