// The file page drawn in a private UI context: the chosen partition and export format must be
// visible. The theme paints selected headers white, the list boxes' own background.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qm_gui/text_logger.h"
#include "qm_test/draw_marks.h"
#include "ui_fixture.h"
#include "ui_logger.h"

using namespace qm_logger;

using qm_test::highlighted;

TEST(FilePageDraw, ChosenPartitionAndExportFormatAreHighlighted) {
    ui_fixture fx;
    ui_logger logger(std::make_shared<logger_session>(nullptr));
    logger.disk_info.partition_count = 2;
    logger.partition_index = 1;
    logger.export_format = 1;
    auto body = [&] { logger.draw_file_page(); };
    fx.frame(body, ImVec2(1400, 800), 0);
    fx.frame(body, ImVec2(1400, 800), 0);

    const std::string part = qm_gui_tr(qm_gui_txt::partition, logger.language());
    const struct {
        std::string label;
        bool chosen;
    } rows[] = {{part + " 1##part0", false}, {part + " 2##part1", true}, {"BLF", false}, {"ASC", true}};
    for (const auto& row : rows) {
        ImRect r;
        ASSERT_TRUE(fx.rect_of(row.label, &r)) << row.label;
        EXPECT_EQ(highlighted(r), row.chosen) << row.label;
        // A hovered row that is not chosen must not look chosen.
        fx.move(r.GetCenter());
        fx.frame(body, ImVec2(1400, 800), 0);
        fx.frame(body, ImVec2(1400, 800), 0);
        EXPECT_EQ(highlighted(r), row.chosen) << row.label << " hovered";
        fx.move(ImVec2(-100, -100));
    }
}

// A ticked file row carries the selection colour across the row, an unticked one does not.
TEST(FilePageDraw, SelectedFileRowsAreHighlighted) {
    ui_fixture fx;
    ui_logger logger(std::make_shared<logger_session>(nullptr));
    logger.file_list.resize(2);
    auto body = [&] { logger.draw_file_page(); };
    for (const uint8_t first : {1, 0}) {
        logger.file_list[0].selected = first;
        logger.file_list[1].selected = first ? 0 : 1;
        fx.frame(body, ImVec2(1400, 800), 0);
        fx.frame(body, ImVec2(1400, 800), 0);
        ImRect tick;
        ASSERT_TRUE(fx.rect_of("##select", &tick));  // the first row's
        // The row's fill starts at the table's left edge, a little above the tick box.
        EXPECT_EQ(highlighted(ImRect(0, tick.Min.y - 6, 1400, tick.Max.y)), first == 1);
    }
}

TEST(FilePageDraw, TypedDeleteCountIsCappedAtThePartitionsFileCount) {
    ui_fixture fx;
    ui_logger logger(std::make_shared<logger_session>(nullptr));
    logger.disk_info.partition_count = 2;
    logger.disk_info.partitions[0].file_count = 6;
    auto body = [&] { logger.draw_file_page(); };
    const ImVec2 size(1400, 800);
    fx.frame(body, size, 0);
    ImRect field;
    ASSERT_TRUE(fx.rect_of("##LoggerDeleteCount", &field));
    fx.move(field.GetCenter());
    fx.frame(body, size, 0);
    fx.press();
    fx.frame(body, size, 0);
    fx.release();
    fx.frame(body, size, 0);
    ImGui::GetIO().AddInputCharacter('9');
    fx.frame(body, size, 0);
    fx.frame(body, size, 0);
    EXPECT_EQ(logger.delete_count, 6);
    // Enter ends the edit; the field must not hand back the typed 9.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeysDown[13] = true;
    fx.frame(body, size, 0);
    io.KeysDown[13] = false;
    fx.frame(body, size, 0);
    fx.frame(body, size, 0);
    EXPECT_EQ(logger.delete_count, 6);
}
