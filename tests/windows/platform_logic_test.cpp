// The Windows-only decisions that need no desktop: argument code page, corner radius, window
// size for a client size, the screenshot from a staging copy. (Wine shows neither DPI changes
// nor DWM corners, so these are checked here.)
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp.h"
#include "qm_os/code_page.h"
#include "qm_os/program_arguments.h"
#include "win32_logic.h"

namespace {

std::vector<unsigned char> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

uint32_t u32_at(const std::vector<unsigned char>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

}  // namespace

TEST(LauncherArguments, ConvertedToTheAnsiCodePageWithItsReplacementCharacter) {
    if (GetACP() != 1252) GTEST_SKIP() << "expectations are for code page 1252, this is " << GetACP();
    EXPECT_EQ(qm_os::to_ansi_code_page(L"--qmdev-gui-fps=20"), "--qmdev-gui-fps=20");
    EXPECT_EQ(qm_os::to_ansi_code_page(L"Gr\u00fc\u00dfe"),
              "Gr\xFC\xDF"
              "e");
    EXPECT_EQ(qm_os::to_ansi_code_page(L"\u4e2d\u6587.blf"), "??.blf");
    EXPECT_EQ(qm_os::to_ansi_code_page(L""), "");
}

// The test is started with the argument "Grüße-中文" (see CMakeLists.txt): the whole path
// from the UTF-16 command line to the array the host keeps.
TEST(LauncherArguments, CommandLineSplitAndConvertedOnce) {
    if (GetACP() != 1252) GTEST_SKIP() << "expectations are for code page 1252";
    qm_os::program_arguments args(0, nullptr);
    ASSERT_GE(args.count(), 2);
    bool found = false;
    for (int i = 1; i < args.count(); ++i)
        found = found || std::string(args.data()[i]) ==
                             "Gr\xFC\xDF"
                             "e-??";
    EXPECT_TRUE(found);
    EXPECT_NE(std::string(args.data()[0]).find("windows_platform_tests"), std::string::npos);
    EXPECT_NE(qm_os::program_instance(), nullptr);
}

TEST(RoundedCorners, RadiusFollowsTheDpi) {
    EXPECT_EQ(qm_window::win32::corner_radius(96), 10);
    EXPECT_EQ(qm_window::win32::corner_radius(144), 15);
    EXPECT_EQ(qm_window::win32::corner_radius(0), 10);  // unknown DPI counts as 96
    EXPECT_EQ(qm_window::win32::corner_radius(120), 12);
}

TEST(WindowSize, PopupWindowIsItsClientAndAFramedOneIsLarger) {
    const DWORD popup = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    const SIZE s = qm_window::win32::window_size_for_client(1280, 800, popup, 0, 96);
    EXPECT_EQ(s.cx, 1280);
    EXPECT_EQ(s.cy, 800);
    const SIZE framed = qm_window::win32::window_size_for_client(640, 480, WS_OVERLAPPEDWINDOW, 0, 96);
    EXPECT_GT(framed.cx, 640);
    EXPECT_GT(framed.cy, 480);
    const SIZE unknown_dpi = qm_window::win32::window_size_for_client(640, 480, WS_OVERLAPPEDWINDOW, 0, 0);
    EXPECT_EQ(unknown_dpi.cx, framed.cx);
    EXPECT_EQ(unknown_dpi.cy, framed.cy);
}

// A 3 x 2 staging copy with 4 bytes of padding per row, in both channel orders: the BMP holds
// blue, green, red bottom row first, rows padded with zeros to 12 bytes.
TEST(Screenshot, BmpFromAPaddedStagingCopy) {
    const unsigned pitch = 16;
    std::vector<unsigned char> mapped(pitch * 2, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            unsigned char* p = mapped.data() + y * pitch + x * 4;
            p[0] = static_cast<unsigned char>(10 * y + x);  // first channel
            p[1] = 100;
            p[2] = static_cast<unsigned char>(200 + x);  // third channel
            p[3] = 255;
        }
    const struct {
        DXGI_FORMAT format;
        bool blue_first;
    } cases[] = {{DXGI_FORMAT_R8G8B8A8_UNORM, false},
                 {DXGI_FORMAT_B8G8R8A8_UNORM, true},
                 {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, true}};
    for (const auto& c : cases) {
        const qm_window::pixel_image img =
            qm_window::win32::image_from_mapped(mapped.data(), pitch, 3, 2, c.format);
        ASSERT_EQ(img.width, 3);
        ASSERT_EQ(img.pixels.size(), 24u);
        EXPECT_FALSE(img.bottom_up);
        EXPECT_EQ(img.blue_first, c.blue_first);
        const auto path = std::filesystem::current_path() / "staging.bmp";
        ASSERT_TRUE(write_bmp(path.string().c_str(), img.pixels.data(), img.width, img.height,
                              static_cast<int>(img.row_pitch()), img.blue_first));
        const auto bmp = read_file(path);
        ASSERT_EQ(bmp.size(), 54u + 12u * 2);
        EXPECT_EQ(u32_at(bmp, 2), bmp.size());
        EXPECT_EQ(u32_at(bmp, 34), 24u);
        for (int row = 0; row < 2; ++row) {
            const int y = 1 - row;  // bottom row first
            const unsigned char* r = bmp.data() + 54 + 12 * row;
            for (int x = 0; x < 3; ++x) {
                const unsigned char first = static_cast<unsigned char>(10 * y + x);
                const unsigned char third = static_cast<unsigned char>(200 + x);
                EXPECT_EQ(r[3 * x + 0], c.blue_first ? first : third) << "blue, row " << row << " x " << x;
                EXPECT_EQ(r[3 * x + 1], 100);
                EXPECT_EQ(r[3 * x + 2], c.blue_first ? third : first) << "red, row " << row << " x " << x;
            }
            EXPECT_EQ(r[9] | r[10] | r[11], 0) << "row padding";
        }
    }
    EXPECT_TRUE(qm_window::win32::image_from_mapped(mapped.data(), 8, 3, 2, DXGI_FORMAT_R8G8B8A8_UNORM)
                    .pixels.empty())
        << "a pitch shorter than a row is refused";
}
