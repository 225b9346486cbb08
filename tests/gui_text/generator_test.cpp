// The text generator refuses data that would show wrong or missing text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const kFields[] = {"en_lower", "en", "vi_lower", "vi",    "de_lower", "de", "ru",
                               "fr_lower", "fr", "zh_cn",    "zh_tw", "ko",       "ja"};

// Quotes a string for the shell that std::system starts. Inside single quotes only the single
// quote itself is special, so each one closes the quoting, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Each test writes sample.json into its own temporary directory, runs the generator on it as a
// child process and checks the exit status and error text. Call write_data before run, and read
// err_ before the next run replaces it.
class GeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs a writable string, and dir_
        // takes the name only afterwards.
        std::string tmpl = (fs::temp_directory_path() / "gen_texts_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        // The two directories are siblings because the committed header is looked for under
        // include beside data, not under --out-dir.
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "include");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A well-formed entry; tests change single fields (an empty value removes the field).
    static std::map<std::string, std::string> good_entry() {
        // Both placeholders stand in every text, and the German, French and Vietnamese texts avoid
        // title case, so a test that breaks one field has one cause for the refusal.
        return {{"id", "received"},
                {"en_lower", "received %1 of %2"},
                {"en", "Received %1 Of %2"},
                {"vi_lower", "đã nhận %1/%2"},
                {"vi", "Đã nhận %1/%2"},
                {"de_lower", "%1 von %2 empfangen"},
                {"de", "%1 von %2 empfangen"},
                {"ru", "получено %1 из %2"},
                {"fr_lower", "%1 sur %2 reçues"},
                {"fr", "%1 sur %2 reçues"},
                {"zh_cn", "已收到 %1/%2"},
                {"zh_tw", "已收到 %1/%2"},
                {"ko", "%1/%2 수신"},
                {"ja", "受信 %1/%2"}};
    }

    void write_data(const std::map<std::string, std::string>& e,
                    const std::map<std::string, std::string>& second = {}) {
        auto obj = [](const std::map<std::string, std::string>& m) {
            std::string s = "{";
            bool first = true;
            for (const auto& [k, v] : m) {
                // Only this marker drops a field. An empty value is still written, as "de": "", so
                // the empty and the missing field stay separate cases.
                if (v == "\x01") continue;  // field left out
                // Values go in without JSON escaping: a backslash followed by t reaches the parser
                // as the escape for a tab, and a double quote inside a value would end the string
                // early.
                s += (first ? "" : ", ") + std::string("\"") + k + "\": \"" + v + "\"";
                first = false;
            }
            return s + "}";
        };
        // The stream closes when this function returns, so the file is fully written before run
        // starts the generator.
        std::ofstream f(dir_ / "data" / "sample.json");
        f << "{\"tables\": [{\"array\": \"sample_texts\", \"count\": \"sample_texts_count\", "
             "\"ids\": \"sample_text_id\", \"names\": \"sample_txt\", \"entries\": ["
          << obj(e) << (second.empty() ? "" : ", " + obj(second)) << "]}]}";
    }

    // Runs the generator; returns its exit status and keeps its error output in err_.
    int run(const std::string& args) {
        const fs::path err = dir_ / "stderr.txt";
        const std::string cmd = quote(QMDEV_PYTHON) + " " + quote(QMDEV_TEXT_GENERATOR) + " " + args +
                                " --data " + quote((dir_ / "data" / "sample.json").string()) + " --glyphs " +
                                quote(QMDEV_TEXT_GLYPHS) + " 2> " + quote(err.string()) + " > /dev/null";
        const int status = std::system(cmd.c_str());
        std::ifstream f(err);
        std::stringstream ss;
        ss << f.rdbuf();
        err_ = ss.str();
        // -1 stands for a command that did not exit normally; it matches neither the 0 nor the 1
        // that the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string cpp_args(bool update = false) {
        // Without the flag a missing or different header is an error; with it the header is
        // written instead.
        return "cpp --out-dir " + quote((dir_ / "out").string()) + (update ? " --update-headers" : "");
    }

    fs::path dir_;
    std::string err_;
};

TEST_F(GeneratorTest, GoodDataBuildsTablesAndChecksTheCommittedHeader) {
    write_data(good_entry());
    ASSERT_EQ(run(cpp_args()), 1) << "a missing header must be refused";
    EXPECT_NE(err_.find("does not match"), std::string::npos) << err_;
    ASSERT_EQ(run(cpp_args(true)), 0) << err_;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "texts.cpp"));
    ASSERT_TRUE(fs::exists(dir_ / "include" / "qm_gui" / "text_sample.h"));
    // The plain run that failed above now passes, since the header was written from the same data.
    EXPECT_EQ(run(cpp_args()), 0) << err_;

    // Renaming an entry leaves the committed header behind: refused until it is rewritten.
    auto renamed = good_entry();
    renamed["id"] = "frames_received";
    write_data(renamed);
    EXPECT_EQ(run(cpp_args()), 1);
    EXPECT_NE(err_.find("does not match"), std::string::npos) << err_;
}

TEST_F(GeneratorTest, RefusesUnusableEntries) {
    struct row {
        const char* name;
        const char* field;
        const char* value;  // "\x01" leaves the field out
        const char* message;
    } rows[] = {
        {"empty field", "de", "", "field 'de' is empty"},
        {"missing field", "ko", "\x01", "field 'ko' is missing"},
        {"lost %1", "fr_lower", "sur %2 reçues",
         "placeholder %1 of the English text is missing in 'fr_lower'"},
        {"lost %2", "ru", "получено %1", "placeholder %2 of the English text is missing in 'ru'"},
        {"doubled %2", "ja", "受信 %1/%2/%2", "placeholder %2 more than once"},
        {"placeholder the English lacks", "en", "Received %1", "does not have"},
        {"outside 16 bits", "ko", "%1/%2 \xF0\x9F\x98\x80", "outside the 16-bit"},
        {"control character", "vi", "%1\\t%2", "control character"},
        {"keyword as name", "id", "default", "not a usable C++ name"},
        // English title case is no German, French or Vietnamese.
        {"German title case", "de", "%1 Von %2 Empfangen", "'de' must be the in-sentence form"},
        {"French title case", "fr", "%1 Sur %2 Reçues", "'fr' must be the in-sentence form"},
        {"Vietnamese title case", "vi", "Đã Nhận %1/%2", "'vi' must be the in-sentence form"},
    };
    for (const auto& r : rows) {
        // A fresh copy for each row keeps one row's damage out of the next.
        auto e = good_entry();
        e[r.field] = r.value;
        write_data(e);
        // Headers are updated here so that the absent header cannot be what causes the exit status
        // of 1; the message check then ties the refusal to the row's own field.
        EXPECT_EQ(run(cpp_args(true)), 1) << r.name;
        EXPECT_NE(err_.find(r.message), std::string::npos) << r.name << ": " << err_;
        // The message names the entry.
        if (std::string(r.field) != "en") {
            // The entry is recognised by its unchanged English text, which the row that alters
            // 'en' no longer has.
            EXPECT_NE(err_.find("Received %1 Of %2"), std::string::npos) << r.name << ": " << err_;
        }
    }
}

TEST_F(GeneratorTest, RefusesTwoEntriesWithOneName) {
    // Both entries carry the id "received", so their generated names collide.
    write_data(good_entry(), good_entry());
    EXPECT_EQ(run(cpp_args(true)), 1);
    EXPECT_NE(err_.find("used twice"), std::string::npos) << err_;
}

TEST_F(GeneratorTest, RangeTablesHoldEveryCharacterOfTheirTexts) {
    auto e = good_entry();
    e["ko"] = "%1/%2 측정";  // Hangul outside the fixed sets
    write_data(e);
    const fs::path out = dir_ / "ranges.cpp";
    ASSERT_EQ(run("ranges --out " + quote(out.string())), 0) << err_;
    std::ifstream f(out);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    const size_t ko = text.find("qm_gui_glyph_ranges_ko[]");
    const size_t ja = text.find("qm_gui_glyph_ranges_ja[]");
    ASSERT_NE(ko, std::string::npos);
    ASSERT_NE(ja, std::string::npos);
    // U+CE21 and U+C815 appear in the Korean table only.
    const std::string korean = text.substr(ko, ja - ko);
    EXPECT_NE(korean.find("0xCE21"), std::string::npos);
    EXPECT_NE(korean.find("0xC815"), std::string::npos);
    // Covers the tables written before the Korean one: a character from a Korean text must not
    // spread into them.
    EXPECT_EQ(text.substr(0, ko).find("0xCE21"), std::string::npos);
}

TEST_F(GeneratorTest, RefusesACharacterTheEmbeddedFontLacks) {
    const fs::path font = fs::path(QMDEV_FONT_DIR) / "jp.otf";
    // A missing font file could also make the generator fail, which would look like the refusal
    // tested below.
    ASSERT_TRUE(fs::exists(font)) << font;
    write_data(good_entry());
    // The unchanged entry passes first, so the later failure comes from the added character.
    EXPECT_EQ(run("check-font --face jp --font " + quote(font.string())), 0) << err_;

    auto e = good_entry();
    e["ja"] = "受信 %1/%2 \xE0\xB8\x81";  // Thai: not in any of the faces
    write_data(e);
    EXPECT_EQ(run("check-font --face jp --font " + quote(font.string())), 1);
    EXPECT_NE(err_.find("U+0E01"), std::string::npos) << err_;
    EXPECT_NE(err_.find("no glyph in the embedded font jp.otf"), std::string::npos) << err_;

    // A Korean text is checked against the Korean face, not the Japanese one.
    e = good_entry();
    e["ko"] = "%1/%2 \xE0\xB8\x81";
    write_data(e);
    // The Japanese text is intact again, so this face passes although the Korean text holds the
    // same Thai character; the next run refuses that data for the Korean face.
    EXPECT_EQ(run("check-font --face jp --font " + quote(font.string())), 0) << err_;
    EXPECT_EQ(run("check-font --face kr --font " + quote((fs::path(QMDEV_FONT_DIR) / "kr.otf").string())), 1);
}

}  // namespace
