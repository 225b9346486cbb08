/*
 * Checks the export of Ethernet frames to a pcap file placed next to the job's main output. The
 * caller owns a path and a stream, which write_pcap_frame opens on the first frame and reuses
 * until the job changes; close_pcap then finishes the file and clears the path. Results are read
 * back through libpcap, by raw bytes or by file size. A child process with a file-size limit
 * stands in for a full disk.
 */
#include <gtest/gtest.h>

#include <pcap/pcap.h>

#include "export/pcap_writer.h"
#include "frames.h"
#include "test_support.h"
#include "qm_os/process.h"
#include "qm_os/resources.h"

using namespace qm_logger;
using namespace export_test;

namespace {

// Holds its own copy of the bytes, because libpcap's packet buffer is valid only until the next
// read.
struct packet {
    long sec;
    long usec;
    uint32_t caplen;
    uint32_t len;
    std::vector<uint8_t> data;
};

// If the file cannot be opened, this records a test failure and returns an empty list, leaving
// linktype and snaplen untouched. EXPECT is used because ASSERT cannot leave a function that
// returns a value.
std::vector<packet> read_with_libpcap(const std::filesystem::path& p, int* linktype, int* snaplen) {
    char err[PCAP_ERRBUF_SIZE];
    pcap_t* pc = pcap_open_offline(p.c_str(), err);
    EXPECT_NE(pc, nullptr) << err;
    std::vector<packet> out;
    if (!pc) return out;
    *linktype = pcap_datalink(pc);
    *snaplen = pcap_snapshot(pc);
    pcap_pkthdr* h;
    const u_char* d;
    // Any result other than 1 ends the loop, a read error as well as the end of the file, so
    // callers check the packet count.
    while (pcap_next_ex(pc, &h, &d) == 1)
        out.push_back(
            {h->ts.tv_sec, h->ts.tv_usec, h->caplen, h->len, std::vector<uint8_t>(d, d + h->caplen)});
    pcap_close(pc);
    return out;
}

}  // namespace

// The last extension of the file name is replaced. Dots in directory names do not count, with
// either kind of slash, and a leading dot belongs to the name, so ".hidden" keeps it.
TEST(PcapPath, ExtensionReplaced) {
    EXPECT_EQ(pcap_path_for(L"/x/Logger/name.blf"), L"/x/Logger/name.eth.pcap");
    EXPECT_EQ(pcap_path_for(L"/x/a.b/name"), L"/x/a.b/name.eth.pcap");
    EXPECT_EQ(pcap_path_for(L"/x/.hidden"), L"/x/.hidden.eth.pcap");
    EXPECT_EQ(pcap_path_for(L"/x/.hidden.blf"), L"/x/.hidden.eth.pcap");
    EXPECT_EQ(pcap_path_for(L"/x/name.tar.blf"), L"/x/name.tar.eth.pcap");
    EXPECT_EQ(pcap_path_for(L"C:\\x\\name.blf"), L"C:\\x\\name.eth.pcap");
    EXPECT_EQ(pcap_path_for(L"C:\\a.b\\name"), L"C:\\a.b\\name.eth.pcap");
    EXPECT_EQ(pcap_path_for(L"name.blf"), L"name.eth.pcap");
    EXPECT_EQ(pcap_path_for(L".blf"), L".blf.eth.pcap");
}

TEST(PcapWriter, FramesReadBackByLibpcap) {
    temp_dir dir;
    logger_export_job_t job;
    job.output_path = (dir / "cap.blf").wstring();
    job.base_offset_us = 456;
    const uint64_t first = 7'000'000'000ull;
    std::wstring path;
    std::ofstream stream;

    // Times in the file are the distance from the first frame plus the base offset of 456 µs.
    // 999544 + 456 is exactly one second, which tests the carry, and 2500001 + 456 gives 2 s and
    // 500457 µs.
    const uint64_t offsets[] = {0, 999'544, 2'500'001, 3'600'000'000ull};
    const uint16_t lengths[] = {60, 0, 1612, 1514};
    for (int i = 0; i < 4; ++i) {
        auto rec = eth_record(first + offsets[i], lengths[i], static_cast<uint8_t>(i));
        ASSERT_TRUE(write_pcap_frame(path, stream, job, rec.data(), rec.size(), first));
    }
    // A frame stamped before the first one counts as the first.
    auto early = eth_record(first - 5, 14, 9);
    ASSERT_TRUE(write_pcap_frame(path, stream, job, early.data(), early.size(), first));
    EXPECT_EQ(path, (dir / "cap.eth.pcap").wstring());
    ASSERT_TRUE(close_pcap(path, stream));
    EXPECT_TRUE(path.empty());

    const auto bytes = read_bytes(dir / "cap.eth.pcap");
    // The 24-byte file header in little-endian order: the magic number, version 2.4, two zero
    // fields, the snapshot length 0x064C = 1612 and link type 1 for Ethernet.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 24);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 2,    0,    4, 0, 0, 0, 0, 0,
                                          0,    0,    0,    0,    0x4C, 0x06, 0, 0, 1, 0, 0, 0}));

    int linktype = 0, snaplen = 0;
    const auto packets = read_with_libpcap(dir / "cap.eth.pcap", &linktype, &snaplen);
    EXPECT_EQ(linktype, DLT_EN10MB);
    EXPECT_EQ(snaplen, 1612);
    ASSERT_EQ(packets.size(), 5u);
    const long secs[] = {0, 1, 2, 3600, 0};
    const long usecs[] = {456, 0, 500'457, 456, 456};
    const uint16_t lens[] = {60, 0, 1612, 1514, 14};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(packets[i].sec, secs[i]) << i;
        EXPECT_EQ(packets[i].usec, usecs[i]) << i;
        EXPECT_EQ(packets[i].caplen, lens[i]) << i;
        EXPECT_EQ(packets[i].len, lens[i]) << i;
        // Rebuilds the record with the seed used for writing, 9 for the early frame, and compares
        // the frame bytes from offset 34.
        auto rec = eth_record(0, lens[i], static_cast<uint8_t>(i == 4 ? 9 : i));
        EXPECT_EQ(packets[i].data, std::vector<uint8_t>(rec.begin() + 34, rec.begin() + 34 + lens[i])) << i;
    }
}

TEST(PcapWriter, LengthBeyondSnapshotAndShortRecordsAreCut) {
    temp_dir dir;
    logger_export_job_t job;
    job.output_path = (dir / "cut.blf").wstring();
    std::wstring path;
    std::ofstream stream;
    auto rec = eth_record(0, 1612);
    const uint16_t on_wire = 1700;
    // The length field claims 1700 bytes, more than the record can hold. Both stored lengths
    // become 1612, so the original size is not kept.
    std::memcpy(rec.data() + 32, &on_wire, 2);
    ASSERT_TRUE(write_pcap_frame(path, stream, job, rec.data(), rec.size(), 0));
    // Frame bytes start at offset 34, so a 40-byte record has 6 left, whatever its length field
    // says.
    ASSERT_TRUE(write_pcap_frame(path, stream, job, rec.data(), 40, 0));  // 6 bytes present
    ASSERT_TRUE(close_pcap(path, stream));
    int linktype = 0, snaplen = 0;
    const auto packets = read_with_libpcap(dir / "cut.eth.pcap", &linktype, &snaplen);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].caplen, 1612u);
    EXPECT_EQ(packets[0].len, 1612u);
    EXPECT_EQ(packets[1].caplen, 6u);
}

// One path and stream pair serves several jobs in turn, and the file sizes show which frames
// landed where.
TEST(PcapWriter, EachJobGetsItsOwnFileAndNoFileWithoutFrames) {
    temp_dir dir;
    logger_export_job_t a, b;
    a.output_path = (dir / "a.blf").wstring();
    b.output_path = (dir / "b.blf").wstring();
    std::wstring path;
    std::ofstream stream;
    EXPECT_FALSE(std::filesystem::exists(dir / "a.eth.pcap"));
    auto rec = eth_record(0, 20);
    ASSERT_TRUE(write_pcap_frame(path, stream, a, rec.data(), rec.size(), 0));
    ASSERT_TRUE(write_pcap_frame(path, stream, a, rec.data(), rec.size(), 0));
    // The next job's first frame closes the previous file and starts a new one.
    ASSERT_TRUE(write_pcap_frame(path, stream, b, rec.data(), rec.size(), 0));
    ASSERT_TRUE(close_pcap(path, stream));
    // 24 bytes of file header, then 16 bytes of packet header and 20 of data per frame: 96 bytes
    // for two frames, 60 for one.
    EXPECT_EQ(std::filesystem::file_size(dir / "a.eth.pcap"), 24u + 2 * (16 + 20));
    EXPECT_EQ(std::filesystem::file_size(dir / "b.eth.pcap"), 24u + 16 + 20);

    // A second export to the same name truncates, never appends.
    ASSERT_TRUE(write_pcap_frame(path, stream, a, rec.data(), rec.size(), 0));
    ASSERT_TRUE(close_pcap(path, stream));
    EXPECT_EQ(std::filesystem::file_size(dir / "a.eth.pcap"), 24u + 16 + 20);
}

TEST(PcapWriter, UncreatableFileFails) {
    temp_dir dir;
    logger_export_job_t job;
    std::wstring path;
    std::ofstream stream;
    auto rec = eth_record(0, 20);
    EXPECT_FALSE(write_pcap_frame(path, stream, job, rec.data(), rec.size(), 0));  // no output path
    job.output_path = (dir / "none" / "x.blf").wstring();
    // The directory does not exist. After the failed open the path must be empty and the stream
    // closed, so that the pair does not look like an open file.
    EXPECT_FALSE(write_pcap_frame(path, stream, job, rec.data(), rec.size(), 0));
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(stream.is_open());
}

// A full disk (here a file-size limit) fails a later frame write or the close, never neither.
TEST(PcapWriter, DiskFullIsReported) {
    temp_dir dir;
    const qm_os::exit_status status = qm_os::run_in_child([&] {
        // Each frame takes 16 + 1500 bytes, so the limit is reached after about 33 of the 200
        // frames.
        const qm_os::scoped_file_size_limit limit(50 * 1024);
        logger_export_job_t job;
        job.output_path = (dir / "full.blf").wstring();
        std::wstring path;
        std::ofstream stream;
        auto rec = eth_record(0, 1500);
        bool failed = false;
        for (int i = 0; i < 200 && !failed; ++i)
            failed = !write_pcap_frame(path, stream, job, rec.data(), rec.size(), 0);
        const bool closed = close_pcap(path, stream);
        // Stream buffering can delay an error past the write that caused it. With this many frames
        // left a later write must still see it, so the test demands code 0 and not just a failing
        // close.
        return failed ? 0 : (closed ? 2 : 1);
    });
    ASSERT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "1: only the close saw it, 2: never seen";
}
