// The settings page drawn in a private UI context: the chosen storage medium and GPS sample rate
// must be visible in their lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qm_gui/text_logger.h"
#include "qm_test/draw_marks.h"
#include "ui_fixture.h"
#include "ui_logger.h"

using namespace qm_logger;

TEST(SettingsPageDraw, ChosenStorageMediumAndGpsRateAreHighlighted) {
    ui_fixture fx;
    ui_logger logger(std::make_shared<logger_session>(nullptr));
    const std::string sd = qm_gui_tr(qm_gui_txt::sd_card, logger.language());
    fx.move(ImVec2(-100, -100));  // no row hovered
    for (const int chosen : {0, 1}) {
        logger.disk_index = chosen;
        logger.gps_rate_index = chosen;
        auto body = [&] { logger.draw_config_transmit_section(); };
        fx.frame(body, ImVec2(1400, 800), 0);
        fx.frame(body, ImVec2(1400, 800), 0);
        const struct {
            std::string label;
            int index;
        } rows[] = {{"eMMC", 0}, {sd, 1}, {"1 Hz", 0}, {"2 Hz", 1}};
        for (const auto& row : rows) {
            ImRect r;
            ASSERT_TRUE(fx.rect_of(row.label, &r)) << row.label;
            EXPECT_EQ(qm_test::highlighted(r), row.index == chosen)
                << row.label << " with " << chosen << " chosen";
        }
    }
}

// A stored data type outside the list is shown as such, and every listed type, the last one
// too, can then be picked for it.
TEST(SettingsPageDraw, DataTypeOutsideTheListCanBeReplacedByAnyListedType) {
    ui_fixture fx;
    ui_logger logger(std::make_shared<logger_session>(nullptr));
    {
        std::lock_guard<std::mutex> lk(logger.logger_lock);
        logger.disk_info.partition_count = 2;
        logger.disk_info.total_capacity = 64ull << 30;
        logger.disk_info.partitions[0].data_type = 7;
        logger.disk_info.partitions[1].data_type = 1;
        logger.disk_info_valid = true;
    }
    logger.set_edit_enabled(true);
    auto frame = [&] { fx.frame([&] { logger.draw_storage_section(); }, ImVec2(1400, 800), 0); };
    auto click = [&](const std::string& label) {
        ImRect r;
        if (!fx.rect_of(label, &r)) return false;
        fx.move(r.GetCenter());
        frame();
        fx.press();
        frame();
        fx.release();
        frame();
        frame();
        return true;
    };
    frame();
    ASSERT_TRUE(click("##LoggerDataType"));
    ASSERT_TRUE(click("GPS"));
    std::lock_guard<std::mutex> lk(logger.logger_lock);
    EXPECT_EQ(logger.edit_disk.partitions[0].data_type, 5);
    EXPECT_EQ(logger.edit_disk.partitions[1].data_type, 1);
}
