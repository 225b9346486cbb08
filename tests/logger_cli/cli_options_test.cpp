// The command line of qmdev-export: what it accepts, and the one line it gives for what not.
#include <gtest/gtest.h>

#include "export_options.h"

using namespace qm_logger::cli;

namespace {

TEST(CliOptions, accepted_command_lines_set_their_fields) {
    // Both ways of giving a value are covered, as the next argument and after "=". A repeated
    // --device adds to the list in the order given, so neither address replaces the other.
    auto p = parse_export_options({"--device", "127.0.0.1:47801", "--device=10.0.0.2:9", "--partition", "2",
                                   "--files", "0,2,5-7", "--format", "asc", "--out", "dir", "--quiet"});
    ASSERT_EQ(p.error, "");
    const export_options& o = p.options;
    EXPECT_EQ(o.mode, command_mode::export_files);
    EXPECT_EQ(o.devices, (std::vector<std::string>{"127.0.0.1:47801", "10.0.0.2:9"}));
    EXPECT_EQ(o.partition, 2);
    // A range includes both of its ends, so "5-7" gives 5, 6 and 7, which join the single indices
    // 0 and 2 in one set.
    EXPECT_EQ(*o.files, (std::set<uint32_t>{0, 2, 5, 6, 7}));
    EXPECT_TRUE(o.asc);
    EXPECT_EQ(o.out_dir, "dir");
    EXPECT_TRUE(o.quiet);

    // An empty command line is valid and gives the defaults: partition 1, no file set, and not
    // ASC.
    const export_options d = parse_export_options({}).options;
    EXPECT_EQ(d.partition, 1);
    EXPECT_FALSE(d.files.has_value());
    EXPECT_FALSE(d.asc);
    EXPECT_EQ(parse_export_options({"--list"}).options.mode, command_mode::list_files);
    EXPECT_EQ(parse_export_options({"--devices"}).options.mode, command_mode::list_devices);
    // --help sets the mode even when it follows other options.
    EXPECT_EQ(parse_export_options({"--out", "x", "--help"}).options.mode, command_mode::help);
    // "all" is held as no set at all, the same state as leaving --files out, so the later --files
    // must clear the {1} left by the earlier one.
    EXPECT_FALSE(parse_export_options({"--files", "1", "--files", "all"}).options.files.has_value());
}

TEST(CliOptions, each_usage_error_names_its_cause) {
    // Each row pairs the arguments with the complete error text, so any change of wording in the
    // parser has to be made here too. The partition rows sit just outside the range 1 to 8.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--partition"}, "--partition needs a value"},
        {{"--partition", "0"}, "bad partition '0' (expected 1 to 8)"},
        {{"--partition", "9"}, "bad partition '9' (expected 1 to 8)"},
        {{"--files", "5-"}, "bad file list '5-' (expected all, or indices and ranges such as 0,2,5-9)"},
        {{"--files", "3-1"}, "bad file list '3-1' (expected all, or indices and ranges such as 0,2,5-9)"},
        {{"--files", "1,,2"}, "bad file list '1,,2' (expected all, or indices and ranges such as 0,2,5-9)"},
        {{"--format", "xml"}, "bad format 'xml' (expected blf or asc)"},
        {{"--device", "localhost:1"},
         "bad device 'localhost:1' (expected ADDR:PORT, such as 127.0.0.1:47800)"},
        {{"--device", "127.0.0.1:0"},
         "bad device '127.0.0.1:0' (expected ADDR:PORT, such as 127.0.0.1:47800)"},
        {{"--device", "127.0.0.256:5"},
         "bad device '127.0.0.256:5' (expected ADDR:PORT, such as 127.0.0.1:47800)"},
        {{"--quiet=1"}, "--quiet takes no value"},
        {{"--list", "--devices"}, "--list and --devices cannot be combined"},
    };
    for (const auto& [args, error] : rows) EXPECT_EQ(parse_export_options(args).error, error);
}

}  // namespace
