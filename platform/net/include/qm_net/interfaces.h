#pragma once
// The machine's network interfaces as a user would list them.
#include <string>
#include <vector>

namespace qm_net {

struct interface_info {
    std::string name;
    std::string ip;  // first IPv4 address; empty when none
    std::string mask;
    std::string gateway;  // default route through this interface; empty when none
    std::string mac;      // "AA:BB:..."; empty when the interface has none
    bool connected = false;
};

std::vector<interface_info> list_interfaces();

}  // namespace qm_net
