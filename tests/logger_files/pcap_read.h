// PCAP files as libpcap, a reader we did not write, reads them.
#pragma once

#include <pcap/pcap.h>

#include <cstddef>
#include <filesystem>

namespace files_test {

// pcap records as libpcap reads them, and whether it read to the end without an error.
inline size_t pcap_records(const std::filesystem::path& p, bool* clean) {
    char err[PCAP_ERRBUF_SIZE];
    pcap_t* pc = pcap_open_offline(p.c_str(), err);
    *clean = pc != nullptr;
    if (!pc) return 0;
    size_t n = 0;
    pcap_pkthdr* h;
    const u_char* d;
    int r;
    while ((r = pcap_next_ex(pc, &h, &d)) == 1) ++n;
    *clean = r == PCAP_ERROR_BREAK;  // the end of the file, not a cut record
    pcap_close(pc);
    return n;
}

}  // namespace files_test
