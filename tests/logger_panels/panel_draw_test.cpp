// The CAN, LIN and GPS pages drawn in a private UI context, clicked with a scripted mouse: what
// the pages change in the records and what they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "channel_panels.h"
#include "ui_fixture.h"

using namespace qm_logger;

namespace {

// Draws the channel and GPS pages frame by frame without a real window, clicks items by label, and
// then looks at the records in the logger_session that page and test share. A test first sets body
// to the draw call of its page; frames, click and logged_text all run that callback. Items are
// found through the item information ImGui reports, while plain text is read from ImGui's log
// buffer. The session is never opened, so the tests see edits to the records but no sending.
constexpr qm_gui_language en = qm_gui_lang_en;
const ImVec2 k_page(1400, 900);

// The fixture, also counting how often each label was seen in the latest frame.
struct counting_fixture : ui_fixture {
    std::vector<std::string> seen;
    uint64_t frame_no = 0;
    void on_item_info(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags f) override {
        // The first item reported in a new frame empties the list, so the counts never mix two
        // frames.
        if (ctx->FrameCount != static_cast<int>(frame_no)) {
            seen.clear();
            frame_no = static_cast<uint64_t>(ctx->FrameCount);
        }
        // An item reported without a label is stored as an empty string, since a std::string must
        // not be built from null.
        seen.push_back(label ? label : "");
        // The override has to pass the item on, or the base fixture would no longer see it.
        ui_fixture::on_item_info(ctx, id, label, f);
    }
    int count(const std::string& label) const {
        return static_cast<int>(std::count(seen.begin(), seen.end(), label));
    }
};

struct Pages : ::testing::Test {
    counting_fixture fx;
    std::shared_ptr<logger_session> api = std::make_shared<logger_session>(nullptr);
    // The tests store lambdas here that refer to their local page objects, so the callback must
    // not run once those are gone.
    std::function<void()> body;

    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) fx.frame(body, k_page, 0);
    }
    // Clicks the item with this label as found in the latest frame, then lets popups settle.
    bool click(const std::string& label) {
        // The frames before the lookup draw changes the test has just made to the records, so the
        // label is searched on an up-to-date page.
        frames(2);
        ImRect r;
        // False means the label was not drawn. True says that the click was made, not that the
        // item reacted to it.
        if (!fx.rect_of(label, &r)) return false;
        // ImGui handles mouse input once per frame, so hover, press and release are spread over
        // separate frames.
        fx.move(r.GetCenter());
        frames();
        fx.press();
        frames();
        fx.release();
        frames(3);
        return true;
    }
    std::string logged_text() {
        std::string out;
        fx.frame(
            [&] {
                ImGui::LogToBuffer();
                body();
                // The text is copied out before LogFinish, which empties the buffer.
                out = GImGui->LogBuffer.c_str();
                ImGui::LogFinish();
            },
            k_page, 0);
        return out;
    }
};

}  // namespace

TEST_F(Pages, CanChannelCountPickRebuildsEvenAtTheSameCount) {
    ui_can_config can(api);
    body = [&] { can.draw_config_view(en); };
    rebuild_can_channels(api->can_channels, 2);
    api->can_channels[1].controller_mode = 4;
    api->can_channels[0].filter_enable = 1;
    // Picking the count that is already set must still rebuild: the edits to both channels are
    // gone afterwards. The byte comparison covers reserved fields too.
    ASSERT_TRUE(click("##CanChannelCount"));
    ASSERT_TRUE(fx.has_label("2"));
    ASSERT_TRUE(click("2"));
    ASSERT_EQ(api->can_channels.size(), 2u);
    for (uint8_t i = 0; i < 2; ++i) {
        const can_channel_config d = default_can_channel_config(i);
        EXPECT_EQ(std::memcmp(&api->can_channels[i], &d, sizeof d), 0) << int(i);
    }
    // Entries run up to the maximum channel count.
    api->can_channel_count = 3;
    ASSERT_TRUE(click("##CanChannelCount"));
    EXPECT_TRUE(fx.has_label("0"));
    EXPECT_TRUE(fx.has_label("3"));
    EXPECT_FALSE(fx.has_label("4"));
    ASSERT_TRUE(click("0"));
    EXPECT_TRUE(api->can_channels.empty());
    frames();
    EXPECT_FALSE(fx.has_label("Channel1##0"));
}

TEST_F(Pages, CanHeadersExpandAndCollapseAllAndApplyNeedsASession) {
    ui_can_config can(api);
    body = [&] { can.draw_config_view(en); };
    rebuild_can_channels(api->can_channels, 3);
    frames();
    // The number in front of ## counts from 1 and the one behind it from 0, so this is the channel
    // at index 2.
    EXPECT_TRUE(fx.has_label("Channel3##2"));
    EXPECT_FALSE(fx.has_label("##FControllerType")) << "headers start closed";
    ASSERT_TRUE(click("Expand All"));
    ASSERT_TRUE(fx.has_label("Apply"));
    EXPECT_TRUE(fx.disabled("Apply")) << "no session: nothing can be sent";
    EXPECT_FALSE(fx.disabled("Default"));
    EXPECT_TRUE(fx.has_label("##DataFieldBaudRate"));
    EXPECT_TRUE(fx.has_label("Arbitration Field: 80.0%  Data Field: 80.0%##SamplingPointButton"));
    EXPECT_TRUE(fx.has_label("Disable##CanRecordFilterButton"));
    // Default puts back the record of its own channel.
    api->can_channels[0].controller_mode = 3;
    api->can_channels[0].filter_enable = 1;
    // A reserved field is changed as well, so the check below passes only if Default replaces the
    // whole record.
    api->can_channels[0].reserved32 = 0xDEADBEEF;
    ASSERT_TRUE(click("Default"));
    const can_channel_config d = default_can_channel_config(0);
    EXPECT_EQ(std::memcmp(&api->can_channels[0], &d, sizeof d), 0);
    ASSERT_TRUE(click("Collapse All"));
    EXPECT_FALSE(fx.has_label("##FControllerType"));
    EXPECT_FALSE(fx.has_label("Apply"));
}

TEST_F(Pages, CanClassicHidesTheDataRateButTheDialogStillEditsIt) {
    ui_can_config can(api);
    body = [&] { can.draw_config_view(en); };
    rebuild_can_channels(api->can_channels, 1);
    api->can_channels[0].controller_type = 0;
    ASSERT_TRUE(click("Channel1##0"));
    EXPECT_TRUE(fx.has_label("##ArbitrationFieldBaudRate"));
    EXPECT_FALSE(fx.has_label("##DataFieldBaudRate"));
    // With controller type 0 the button text has no data field part, so the label differs from the
    // one for CAN FD.
    ASSERT_TRUE(click("Arbitration Field: 80.0%##SamplingPointButton"));
    // Both timing editors, arbitration and data.
    for (const char* field : {"Prescaler##", "SEG1##", "SEG2##", "SJW##", "Sample Point (%)##"}) {
        EXPECT_EQ(fx.count(field), 2) << field;
    }

    // A rate outside the list shows the first entry; picking that entry still stores it.
    api->can_channels[0].arbitration_bitrate = 33333;
    ASSERT_TRUE(click("OK"));
    ASSERT_TRUE(click("##ArbitrationFieldBaudRate"));
    ASSERT_TRUE(click("125 kbps"));
    // At 40 MHz and prescaler 1, 125 kbps gives 320 quanta per bit: 1 + 255 + 64. The sample point
    // is 256 / 320, or 80 %.
    EXPECT_EQ(api->can_channels[0].arbitration_bitrate, 125000u);
    EXPECT_EQ(api->can_channels[0].arbitration.seg1, 255);
    EXPECT_EQ(api->can_channels[0].arbitration.seg2, 64);
}

TEST_F(Pages, LinProtocolAndBitsKeepTheRestOfTheRecord) {
    ui_lin_config lin(api);
    body = [&] { lin.draw_config_view(en); };
    rebuild_lin_channels(api->lin_channels, 1);
    // This reference points into the vector, so it holds only as long as the test does not rebuild
    // the channel list.
    lin_channel_config& c = api->lin_channels[0];
    c.options = 0x67;  // an uploaded record: protocol 7, bits 5 and 6 set
    // The bytes differ from their neighbours, so a cleared or shifted reserved area would show up
    // in the comparison below.
    for (size_t i = 0; i < sizeof c.reserved13; ++i) c.reserved13[i] = static_cast<uint8_t>(i * 7 + 1);
    const lin_channel_config before = c;
    ASSERT_TRUE(click("Expand All"));
    ASSERT_TRUE(click("##LinProtocol"));
    ASSERT_TRUE(fx.has_label("LIN_PROTOCOL_J2602"));
    ASSERT_TRUE(click("LIN_PROTOCOL_13"));
    // The protocol fills the low four bits: 0x67 becomes 0x60. The two boxes then switch single
    // bits, 0x80 for the low level and 0x10 for the listen option, giving 0xE0, 0xF0 and, after
    // the second click on the low level, 0x70.
    EXPECT_EQ(c.options, 0x60);
    ASSERT_TRUE(click("##LinLowLevel"));
    EXPECT_EQ(c.options, 0xE0);
    ASSERT_TRUE(click("##LinListenIds"));
    EXPECT_EQ(c.options, 0xF0);
    ASSERT_TRUE(click("##LinLowLevel"));
    EXPECT_EQ(c.options, 0x70);
    // Unknown rate: shown as "4.8" and kept until a pick.
    c.bitrate = 12345;
    ASSERT_TRUE(click("##LinBaudRate"));
    EXPECT_EQ(c.bitrate, 12345u);
    ASSERT_TRUE(click("10.417"));
    EXPECT_EQ(c.bitrate, 10417u);
    EXPECT_EQ(std::memcmp(c.reserved13, before.reserved13, sizeof c.reserved13), 0);
    EXPECT_EQ(c.kind, before.kind);
    EXPECT_EQ(c.channel, before.channel);
    EXPECT_TRUE(fx.disabled("Apply"));
    ASSERT_TRUE(click("Default"));
    const lin_channel_config d = default_lin_channel_config(0);
    EXPECT_EQ(std::memcmp(&c, &d, sizeof d), 0);
}

TEST_F(Pages, GpsViewStates) {
    ui_gps_trace gps(api);
    body = [&] { gps.draw_trace(en); };
    std::string text = logged_text();
    EXPECT_NE(text.find("GPS - Latest Frame"), std::string::npos) << text;
    EXPECT_NE(text.find("No GPS data received"), std::string::npos) << text;

    gps_record g{};
    g.utc_time = 93005;
    g.utc_date = 71224;
    g.latitude = 4807.038f;
    g.ns = 'N';
    g.speed_knots = 10.0f;
    g.channel_validity = 0x21;
    {
        // The GPS fields are written under gps_lock, and the block releases it before the page is
        // drawn.
        std::lock_guard<std::mutex> lk(api->gps_lock);
        api->gps_latest = g;
        api->gps_valid = true;
    }
    text = logged_text();
    // The time is padded to six digits, and 10 knots times 1.852 is 18.52 km/h. The east/west
    // letter was left at 0, which is where "- (0x00)" comes from.
    for (const char* part :
         {"Fix: Valid", "093005 (09:30:05 UTC)", "071224 (2024-12-07)", "4807.03809 (48\xC2\xB0 7' 2.29\" N)",
          "10 (18.52 km/h)", "- (0x00)", "Channel (zero-based)"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(text.find("No GPS data received"), std::string::npos);

    {
        std::lock_guard<std::mutex> lk(api->gps_lock);
        api->gps_paused = true;
    }
    // gps_valid is still true here, so the paused message has to win over a valid record.
    text = logged_text();
    EXPECT_NE(text.find("Live GPS display paused during log export"), std::string::npos) << text;
    EXPECT_EQ(text.find("Fix:"), std::string::npos) << "only the paused message while an export runs";

    // Without a session object everything counts as empty.
    ui_gps_trace none(nullptr);
    body = [&] { none.draw_trace(en); };
    text = logged_text();
    EXPECT_NE(text.find("No GPS data received"), std::string::npos) << text;
}
