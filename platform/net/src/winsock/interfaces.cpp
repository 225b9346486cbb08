// Interfaces, their first IPv4 address, mask, default gateway and hardware address from
// GetAdaptersAddresses.
#include "qm_net/interfaces.h"

#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <vector>

#include "qm_net/socket.h"

namespace qm_net {

namespace {

std::string utf8(const wchar_t* text) {
    if (!text || !*text) return {};
    // A length of -1 makes the size include the terminator. "Wi-Fi" gives 6, the second call fills
    // 6 bytes, and pop_back drops the zero to leave 5. A failed conversion gives an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    if (!out.empty()) out.pop_back();
    return out;
}

std::string ipv4_text(const SOCKADDR* a) {
    return format_ipv4(ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr));
}

std::string mac_text(const IP_ADAPTER_ADDRESSES& a) {
    std::string out;
    // Room for a colon, two hex digits and the terminator.
    char buf[4];
    for (ULONG i = 0; i < a.PhysicalAddressLength && i < 8; ++i) {
        std::snprintf(buf, sizeof buf, i ? ":%02X" : "%02X", a.PhysicalAddress[i]);
        out += buf;
    }
    return out;
}

}  // namespace

std::vector<interface_info> list_interfaces() {
    std::vector<interface_info> list;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Starting with the overflow code lets the loop run its first turn.
    ULONG r = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && r == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        // When the buffer is too small the call stores the needed size in size, and the next turn
        // grows the buffer to it. Adapters can be added in between, so the larger size may fall
        // short too; four attempts bound the loop.
        r = GetAdaptersAddresses(AF_INET, GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (r != NO_ERROR) return list;
    // The list and the strings and addresses it points to lie inside buffer, which must stay
    // unchanged until the loop ends.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        interface_info e;
        e.name = utf8(a->FriendlyName);
        if (e.name.empty()) e.name = a->AdapterName ? a->AdapterName : "";
        e.connected = a->OperStatus == IfOperStatusUp;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (u->Address.lpSockaddr && u->Address.lpSockaddr->sa_family == AF_INET) {
                e.ip = ipv4_text(u->Address.lpSockaddr);
                ULONG mask = 0;
                // A prefix length of 24 gives 255.255.255.0. The mask comes in network order,
                // hence ntohl before formatting.
                if (ConvertLengthToIpv4Mask(u->OnLinkPrefixLength, &mask) == NO_ERROR)
                    e.mask = format_ipv4(ntohl(mask));
                // Stops at the first IPv4 address, so ip and mask describe the same one.
                break;
            }
        }
        for (auto* g = a->FirstGatewayAddress; g; g = g->Next) {
            if (g->Address.lpSockaddr && g->Address.lpSockaddr->sa_family == AF_INET) {
                e.gateway = ipv4_text(g->Address.lpSockaddr);
                break;
            }
        }
        e.mac = mac_text(*a);
        list.push_back(std::move(e));
    }
    return list;
}

}  // namespace qm_net
