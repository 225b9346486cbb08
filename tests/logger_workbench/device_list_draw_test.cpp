// The Devices panel drawn in a private UI context: the chosen device must be visible. The
// theme paints selected headers white, the list box's own background.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "panels.h"
#include "qm_test/draw_marks.h"
#include "ui_fixture.h"

using namespace qm_logger;

TEST(DeviceListDraw, ChosenDeviceIsHighlighted) {
    ui_fixture fx;
    auto api = std::make_shared<logger_session>(nullptr);
    api->devices.resize(2);
    api->devices[0].info.identity[7] = 0x01;
    api->devices[1].info.identity[7] = 0x02;
    api->selected = 1;
    ui_netif_list list(api);
    auto body = [&] { list.draw(); };
    fx.frame(body, ImVec2(1200, 800), 0);
    fx.frame(body, ImVec2(1200, 800), 0);

    const struct {
        const char* label;
        bool chosen;
    } rows[] = {{"UNKNOWN (0000000000000001)", false}, {"UNKNOWN (0000000000000002)", true}};
    for (const auto& row : rows) {
        ImRect r;
        ASSERT_TRUE(fx.rect_of(row.label, &r)) << row.label;
        EXPECT_EQ(qm_test::highlighted(r), row.chosen) << row.label;
    }
}
