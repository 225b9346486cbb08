// Session object and record helpers that need no device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/logger_session.h"
#include "export/frame_queue.h"

using namespace qm_logger;

namespace {

// Zeroes the whole entry before filling it, so fields the caller doesn't set hold zero. Exactly 8
// identity bytes are copied, so id must hold at least that many. The name is kept as a pointer, so
// the caller's text must outlive the entry.
device_entry make_entry(const char* name, std::vector<uint8_t> id, uint16_t can, uint16_t lin) {
    device_entry e;
    std::memset(&e, 0, sizeof e);
    e.ability.name = name;
    std::memcpy(e.info.identity, id.data(), 8);
    e.ability.can_channel_count = can;
    e.ability.lin_channel_count = lin;
    return e;
}

}  // namespace

TEST(DeviceListLabel, NamesAndIdentities) {
    // The small bytes 0x00, 0x03 and 0x09 check that each byte prints as two uppercase digits,
    // giving 16 digits for 8 bytes.
    const std::vector<uint8_t> id{0x00, 0x1A, 0xB2, 0x03, 0xFF, 0x10, 0x09, 0xC0};
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Logger A", "Logger A (001AB203FF1009C0)"},
        {nullptr, "UNKNOWN (001AB203FF1009C0)"},
        {"", "UNKNOWN (001AB203FF1009C0)"},
    };
    for (const Case& c : cases) {
        // A null name is swapped for text in the failure message, because streaming a null char
        // pointer is undefined.
        EXPECT_EQ(device_list_label(make_entry(c.name, id, 4, 2)), c.expected)
            << (c.name ? c.name : "(null)");
    }
}

TEST(DeviceListLabel, UnterminatedNameIsCutNotOverRead) {
    // The name buffer ends exactly at the read limit with no terminator; a guard page would
    // catch an over-read under the address sanitizer.
    std::vector<char> raw(max_device_name_bytes, 'x');
    const device_entry e = make_entry(raw.data(), std::vector<uint8_t>(8, 0xAB), 1, 1);
    EXPECT_EQ(device_display_name(e), std::string(max_device_name_bytes, 'x'));
}

TEST(CreateConfig, LayoutAndNameTruncation) {
    // 400 characters overflow the name field. A string length of one less than the field then
    // shows that the last byte still holds the terminator.
    std::string long_name(400, 'n');
    const create_config cfg = make_create_config(long_name.c_str());
    EXPECT_EQ(cfg.version, 0x00010000u);
    EXPECT_EQ(std::strlen(cfg.netif_name), sizeof cfg.netif_name - 1);
    EXPECT_NE(cfg.callback, nullptr);
    const create_config short_cfg = make_create_config("lo");
    EXPECT_STREQ(short_cfg.netif_name, "lo");
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&short_cfg);
    // Bytes 4 to 15 and 264 to 1055 must be zero even though nothing in them was asked for. The
    // longer loop asserts, so it stops at the first bad byte instead of reporting up to 792.
    for (size_t i = 4; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
    for (size_t i = 264; i < 1056; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(EthFrameRecord, CopiesDescriptorAndCutsLongFrames) {
    // One length well below the 1612-byte limit, one on it, one just past it and one far past it:
    // the kept lengths are 60, 1612, 1612 and 1612.
    for (uint16_t len : {uint16_t(60), uint16_t(1612), uint16_t(1613), uint16_t(9000)}) {
        std::vector<uint8_t> frame(len);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
        eth_frame_event ev{};
        ev.channel = 3;
        ev.length = len;
        ev.flags = 1;
        ev.timestamp = 0x1122334455667788ull;
        ev.data = frame.data();
        ev.sequence = 99;
        auto rec = std::make_unique<eth_frame_record>();
        // Filling the record with 0xEE first exposes bytes the builder leaves unwritten, since the
        // checks below expect zero there.
        std::memset(rec.get(), 0xEE, sizeof *rec);
        build_eth_frame_record(ev, rec.get());
        const size_t kept = std::min<size_t>(len, 1612);
        EXPECT_EQ(rec->length, kept);
        EXPECT_EQ(std::memcmp(rec->head, &ev, 16), 0);
        EXPECT_EQ(rec->zero_pointer, 0u);
        uint64_t seq;
        std::memcpy(&seq, rec->tail, 8);
        EXPECT_EQ(seq, 99u);
        EXPECT_EQ(std::memcmp(rec->data, frame.data(), kept), 0);
        for (size_t i = kept; i < eth_frame_max_bytes; ++i) ASSERT_EQ(rec->data[i], 0) << i;
        EXPECT_EQ(rec->zero_end, 0);
    }
}

TEST(SessionObject, SelectionSetsCountsAndRebuildsRecords) {
    logger_session api(nullptr);
    EXPECT_EQ(api.can_channel_count, 12);
    EXPECT_EQ(api.lin_channel_count, 12);
    EXPECT_EQ(api.handle, 0u);
    api.devices.push_back(make_entry("a", std::vector<uint8_t>(8, 1), 4, 2));
    api.devices.push_back(make_entry("b", std::vector<uint8_t>(8, 2), 0, 0));

    api.select_device(0);
    EXPECT_EQ(api.selected, 0);
    EXPECT_EQ(api.can_channels.size(), 4u);
    EXPECT_EQ(api.lin_channels.size(), 2u);
    EXPECT_EQ(api.can_channels[3].channel, 3);
    EXPECT_EQ(api.lin_channels[1].channel, 1);
    EXPECT_EQ(std::memcmp(&api.selected_info, &api.devices[0].info, 16), 0);

    // A device reporting no channels gets twelve of each.
    api.select_device(1);
    EXPECT_EQ(api.can_channel_count, 12);
    EXPECT_EQ(api.lin_channel_count, 12);
    EXPECT_EQ(api.can_channels.size(), 12u);

    // Out of range: nothing changes.
    api.select_device(2);
    // Two devices make 0 and 1 the valid indexes, so 2 is the first one past the end.
    api.select_device(-1);
    EXPECT_EQ(api.selected, 1);

    // Without a handle a scan finds nothing and falls back to twelve default records.
    api.scan();
    EXPECT_TRUE(api.devices.empty());
    // The index returns to 0 although the list is now empty, so a selected value of 0 doesn't
    // prove that a device exists.
    EXPECT_EQ(api.selected, 0);
    EXPECT_EQ(api.can_channels.size(), 12u);
    EXPECT_EQ(api.lin_channels.size(), 12u);
    const device_info zero{};
    // The second device's identity, all 2s, must not survive the scan.
    EXPECT_EQ(std::memcmp(&api.selected_info, &zero, sizeof zero), 0);
}
