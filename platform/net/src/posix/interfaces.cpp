// Interfaces from getifaddrs; default gateways from the kernel's routing table.
#include "qm_net/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstdio>

#include "qm_net/socket.h"

namespace qm_net {

namespace {

// Reads the table anew for each interface and takes the first matching row; an unreadable table or
// no match gives an empty string.
std::string default_gateway(const std::string& ifname) {
    FILE* f = std::fopen("/proc/net/route", "r");
    if (!f) return "";
    char line[512];
    std::string gw;
    if (std::fgets(line, sizeof line, f)) {  // header
        while (std::fgets(line, sizeof line, f)) {
            char name[64];
            unsigned dest = 0, gate = 0, flags = 0;
            // %63s leaves room for the terminator in name; a row without all four fields is
            // skipped.
            if (std::sscanf(line, "%63s %x %x %x", name, &dest, &gate, &flags) != 4) continue;
            if (ifname == name && dest == 0 && (flags & 0x2)) {  // RTF_GATEWAY
                gw = format_ipv4(ntohl(gate));                   // the table holds addresses in network order
                break;
            }
        }
    }
    std::fclose(f);
    return gw;
}

std::string ipv4_text(const sockaddr* a) {
    return format_ipv4(ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr));
}

// Eight bytes at most: they take 23 characters and a terminator, which fits buf. A length of zero
// gives an empty string.
std::string mac_text(const sockaddr_ll* ll) {
    char buf[3 * 8 + 1] = {0};
    size_t n = std::min<size_t>(ll->sll_halen, 8);
    size_t off = 0;
    for (size_t i = 0; i < n; ++i)
        off += std::snprintf(buf + off, sizeof buf - off, i ? ":%02X" : "%02X", ll->sll_addr[i]);
    return buf;
}

}  // namespace

// getifaddrs gives one entry per address, so an interface can appear several times; entries are
// merged by name into one record.
std::vector<interface_info> list_interfaces() {
    std::vector<interface_info> list;
    ifaddrs* ifa = nullptr;
    if (getifaddrs(&ifa) != 0) return list;
    for (ifaddrs* p = ifa; p; p = p->ifa_next) {
        if (!p->ifa_name) continue;
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const interface_info& e) { return e.name == p->ifa_name; });
        if (it == list.end()) {
            list.push_back({});
            it = list.end() - 1;
            it->name = p->ifa_name;
        }
        if ((p->ifa_flags & IFF_UP) && (p->ifa_flags & IFF_RUNNING)) it->connected = true;
        // An entry may have no address; its flags have already been counted above.
        if (!p->ifa_addr) continue;
        // Only the first IPv4 address is kept, and the mask comes from the same entry so that the
        // two belong together.
        if (p->ifa_addr->sa_family == AF_INET && it->ip.empty()) {
            it->ip = ipv4_text(p->ifa_addr);
            if (p->ifa_netmask) it->mask = ipv4_text(p->ifa_netmask);
        } else if (p->ifa_addr->sa_family == AF_PACKET) {
            it->mac = mac_text(reinterpret_cast<const sockaddr_ll*>(p->ifa_addr));
        }
    }
    freeifaddrs(ifa);
    for (auto& e : list) e.gateway = default_gateway(e.name);
    return list;
}

}  // namespace qm_net
