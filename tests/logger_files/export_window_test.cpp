// The user's main job through the real window: the UI test driver opens a session, searches
// the first partition on the Logger panel's file page, ticks three files, picks ASC, starts
// the export and sees "Export Completed"; screenshots of the steps are saved.
#include "emulator_session.h"
#include "qm_gui/text_logger.h"
#include "qm_test/logger_window.h"
#include "qm_os/environment.h"

using namespace std::chrono_literals;
using namespace files_test;
using namespace qm_logger;
using qm_ui_driver::ui_driver;

namespace {

const qm_gui_language start_language = qm_gui_lang_zh_cn;
std::string tr(const qm_gui_text& t) { return qm_gui_tr(t, start_language); }

using qm_test::find_containing;
using qm_test::running_logger;

std::vector<qm_ui_driver::item_info> items_labelled(ui_driver& d, const std::string& label) {
    std::vector<qm_ui_driver::item_info> out;
    for (const auto& it : d.items())
        if (it.label == label && it.visible()) out.push_back(it);
    return out;
}

}  // namespace

TEST(ExportWindow, search_select_three_export_asc_completes) {
    if (!qm_test::headless_layer() && !std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (scripts/with-display)";
    emu_content content;
    emulator emu(content.args());
    ASSERT_GT(emu.port(), 0);
    qm_os::set_environment("QMDEV_BASE_DEVICES", emu.endpoint());
    temp_dir out;
    qm_test::step_shots shot("export_shots");

    ui_driver driver;
    ASSERT_TRUE(qm_test::start_logger_gui());
    ASSERT_TRUE(driver.find(tr(qm_gui_txt::devices), 15000ms));
    auto logger = running_logger();
    ASSERT_TRUE(logger && logger->workbench);

    // Session: interface, device, Start.
    ASSERT_TRUE(driver.click(tr(qm_gui_txt::devices)));
    ASSERT_TRUE(driver.click(tr(qm_gui_txt::scan) + "##ScanNetIf"));
    auto lo = find_containing(driver, ". lo (127.0.0.1)");
    ASSERT_TRUE(lo);
    ASSERT_TRUE(driver.click(lo->label));
    ASSERT_TRUE(driver.click(tr(qm_gui_txt::scan) + "##ScanDevices"));
    auto dev = find_containing(driver, "QM Logger Emulator");
    ASSERT_TRUE(dev);
    ASSERT_TRUE(driver.click(dev->label));
    ASSERT_TRUE(driver.click(tr(qm_gui_txt::start)));
    const std::string popup_close = tr(qm_gui_txt::cue) + "##/" + tr(qm_gui_txt::close);
    ASSERT_TRUE(driver.find(popup_close, 10000ms));
    ASSERT_TRUE(driver.click(popup_close));

    // Logger panel, file page, Search Files.
    ASSERT_TRUE(driver.click(tr(qm_gui_txt::logger)));
    ASSERT_TRUE(driver.click(tr(qm_gui_txt::export_)));
    ASSERT_TRUE(driver.click(tr(qm_gui_txt::search_files)));
    std::vector<qm_ui_driver::item_info> rows;
    for (int i = 0; i < 100 && rows.size() < 3; ++i) {
        driver.wait_frames(1, 1000ms);
        rows = items_labelled(driver, "##select");
    }
    ASSERT_EQ(rows.size(), 3u) << "the search listed no files";
    shot("files_listed");

    // Three files ticked, ASC chosen, into a directory of the test's own.
    for (const auto& r : rows) ASSERT_TRUE(driver.click_at(r.center()));
    driver.wait_frames(3);
    std::vector<file_entry> listed;
    {
        ui_logger& lg = *logger->workbench->logger;
        std::lock_guard<std::mutex> lk(lg.logger_lock);
        listed = lg.file_list;
        lg.export_dir = out.path().wstring();
    }
    ASSERT_EQ(listed.size(), 3u);
    for (const auto& e : listed) EXPECT_EQ(e.selected, 1);
    EXPECT_EQ(driver.is_checked("##LoggerSelectAll"), std::optional<bool>(true));
    // Unticking one clears "Select All"; ticking "Select All" selects every file again.
    ASSERT_TRUE(driver.click_at(rows[1].center()));
    driver.wait_frames(3);
    EXPECT_EQ(driver.is_checked("##LoggerSelectAll"), std::optional<bool>(false));
    ASSERT_TRUE(driver.click("##LoggerSelectAll"));
    driver.wait_frames(3);
    EXPECT_EQ(driver.is_checked("##LoggerSelectAll"), std::optional<bool>(true));
    {
        ui_logger& lg = *logger->workbench->logger;
        std::lock_guard<std::mutex> lk(lg.logger_lock);
        for (const auto& e : lg.file_list) EXPECT_EQ(e.selected, 1);
    }
    ASSERT_TRUE(driver.click("ASC"));
    shot("three_selected_asc");

    ASSERT_TRUE(driver.click(tr(qm_gui_txt::export_start)));
    // From here no one asks the window for frames (the driver's waits would): the workbench
    // carries the export to its end and shows the outcome on its own, then idles.
    const export_worker& worker = logger->workbench->logger->worker;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (worker.status().state != export_completed && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(worker.status().state, export_completed);
    bool shown = false;
    for (int i = 0; i < 300 && !shown; ++i) {
        shown = driver.try_find(popup_close).has_value();
        if (!shown) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(shown) << "the outcome was not shown without frames asked for";
    driver.wait_frames(6);
    EXPECT_EQ(logger->workbench->logger->message.text,
              tr(qm_gui_txt::export_completed) + "\n" + tr(qm_gui_txt::export_folder) + out.path().string());
    shot("export_completed");
    ASSERT_TRUE(driver.click(popup_close));

    for (const auto& e : listed) {
        const auto name = format_utc_micros_for_file(e.info.create_time_us) + "_CAN (FD).asc";
        EXPECT_EQ(read_lines(out / name).size(), e.info.message_count + 2u) << name;
    }

    logger.reset();
    driver.release_input();
    qmdev_gui_request_terminate();
    EXPECT_TRUE(qm_test::wait_gui_closed());
    qmdev_gui_terminate();
}
