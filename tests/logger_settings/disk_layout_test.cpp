// Rules of the partition editor.
#include <gtest/gtest.h>

#include "disk_layout.h"

using namespace qm_logger;

namespace {

// The count is stored as given and is not tied to the number of parts, so a test can fill an entry
// beyond the counted ones. Entries not listed stay zero.
disk_info layout(uint64_t total_gb, uint8_t count, uint8_t limit,
                 std::initializer_list<std::pair<uint64_t, uint8_t>> parts) {
    disk_info d{};
    d.total_capacity = total_gb * gib;
    d.partition_count = count;
    d.partition_limit = limit;
    int i = 0;
    for (const auto& [gb, type] : parts) {
        d.partitions[i].capacity = gb * gib;
        d.partitions[i].data_type = type;
        ++i;
    }
    return d;
}

}  // namespace

TEST(DiskLayout, FileCutClamp) {
    // Entries are in MB: anything below 10 becomes 10 and anything above 5120 becomes 5120, up to
    // the largest 64-bit value.
    const std::pair<uint64_t, uint64_t> rows[] = {{0, 10},      {5, 10},      {10, 10},          {512, 512},
                                                  {5120, 5120}, {9000, 5120}, {UINT64_MAX, 5120}};
    for (const auto& [entered, mb] : rows) EXPECT_EQ(file_cut_bytes(entered), mb * mib) << entered;
}

TEST(DiskLayout, PartitionCountLimits) {
    struct row {
        uint8_t count, limit;
        int max;
        uint32_t clamped;
    };
    // A limit of 0 or above 8 gives a maximum of 8. The count is then held between 1 and that
    // maximum: 6 of 4 gives 4, 0 of 4 gives 1, and 9 with limit 0 gives 8.
    const row rows[] = {{2, 4, 4, 2},  {6, 4, 4, 4},   {0, 4, 4, 1}, {9, 0, 8, 8},
                        {3, 12, 8, 3}, {12, 12, 8, 8}, {1, 1, 1, 1}};
    for (const row& r : rows) {
        const disk_info d = layout(32, r.count, r.limit, {});
        EXPECT_EQ(partition_max(d), r.max) << int(r.count) << "/" << int(r.limit);
        EXPECT_EQ(clamped_partition_count(d), r.clamped) << int(r.count) << "/" << int(r.limit);
    }
}

TEST(DiskLayout, OneTypedPartitionEach) {
    const disk_info d = layout(32, 3, 4, {{8, 1}, {8, 0}, {8, 2}});
    EXPECT_FALSE(data_type_allowed(d, 1, 1));  // CAN already on partition 1
    EXPECT_FALSE(data_type_allowed(d, 1, 2));
    EXPECT_TRUE(data_type_allowed(d, 0, 1));  // its own type again
    EXPECT_TRUE(data_type_allowed(d, 1, 4));
    EXPECT_TRUE(data_type_allowed(d, 1, 0));  // "No Limit" is always allowed
    disk_info two = d;
    two.partition_count = 2;  // partition 3 is no longer counted
    EXPECT_TRUE(data_type_allowed(two, 1, 2));
}

TEST(DiskLayout, CapacityAndFreeSpace) {
    const disk_info d = layout(32, 2, 4, {{16, 1}, {8, 0}, {100, 0}});
    // The new size is added to the other counted partitions: 16 + 16 fills the 32 GB exactly, 16 +
    // 17 does not fit, and 24 + 8 fits again.
    EXPECT_TRUE(capacity_allowed(d, 1, 16));
    EXPECT_FALSE(capacity_allowed(d, 1, 17));
    EXPECT_TRUE(capacity_allowed(d, 0, 24));
    EXPECT_FALSE(capacity_allowed(d, 0, UINT64_MAX / 1024));  // would wrap round the sum
    EXPECT_EQ(free_space_gb(d), 8u);                          // partition 3 not counted
    disk_info full = d;
    full.partition_count = 3;
    // Now 16 + 8 + 100 = 124 GB is in use on a 32 GB disk; the unsigned difference must stop at 0
    // and not wrap.
    EXPECT_EQ(free_space_gb(full), 0u);
}

TEST(DiskLayout, OptionByteSentBack) {
    const disk_info edit = layout(32, 2, 4, {{16, 1}, {8, 0}});
    // The byte sent depends on the device's option and never on the 5 in the edited copy: 2 is
    // kept, while 1, 0 and 7 are sent as 0.
    for (const auto& [device_option, sent] : {std::pair<int, int>{2, 2}, {1, 0}, {0, 0}, {7, 0}}) {
        disk_info device = edit;
        device.disk_option = static_cast<uint8_t>(device_option);
        disk_info e = edit;
        e.disk_option = 5;
        const disk_info out = layout_to_send(e, device);
        EXPECT_EQ(out.disk_option, sent) << device_option;
        EXPECT_EQ(out.partitions[0].capacity, e.partitions[0].capacity);
    }
}
