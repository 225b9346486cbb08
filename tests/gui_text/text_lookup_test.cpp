// Lookups, placeholders and the contents of the shared translation table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "qm_gui/text.h"
#include "qm_gui/text_demo.h"
#include "qm_gui/text_logger.h"

namespace {

// Tests how a GUI text is picked by language, how %1 and %2 are filled with numbers, and what the
// table of texts holds. Small helpers fold ASCII letters, view an entry as a row of 13 strings,
// and gather the table plus two titles stored outside it. The general table checks walk that list,
// so entries added to the table are checked too. Later tests pin table positions and entry
// addresses, because callers identify entries by them. The tests change no shared state and can
// run in any order.
std::string ascii_lower(std::string s) {
    // Works byte by byte and without the locale. The bytes of multi-byte UTF-8 characters lie
    // outside A to Z, so they pass through unchanged.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Lets callers loop over an entry by index, 0 to 12, which relies on the 13 string pointers
// standing next to each other from en_lower on. Their order is sentence form then display form for
// English, Vietnamese and German, one Russian text, two French, then one each for Simplified
// Chinese, Traditional Chinese, Korean and Japanese. Inserting or moving a member shifts these
// indexes.
const char* const* fields(const qm_gui_text& e) { return &e.en_lower; }

// The two application titles are objects of their own, not elements of qm_gui_texts, so the loop
// misses them and they are appended by hand.
std::vector<const qm_gui_text*> all_entries() {
    std::vector<const qm_gui_text*> v;
    for (unsigned i = 0; i < qm_gui_texts_count; ++i) v.push_back(&qm_gui_texts[i]);
    v.push_back(&qm_gui_text_demo_app_title);
    v.push_back(&qm_gui_text_gallery_app_title);
    return v;
}

TEST(TextLookup, EachLanguageReadsItsOwnField) {
    const qm_gui_text& e = qm_gui_txt::expand_all;
    struct row {
        // A plain int, so that rows can hold values that belong to no language, such as -1; the
        // loop casts it to the enum.
        int language;
        const char* display;
        const char* lower;
    } rows[] = {
        {0, "Expand All", "expand all"},
        {1, "Mở rộng tất cả", "mở rộng tất cả"},
        {2, "Alle erweitern", "alle erweitern"},
        {3, "развернуть все", "развернуть все"},
        {4, "Déplier tout", "déplier tout"},
        {5, "展开", "展开"},
        {6, "展開", "展開"},
        {7, "전체 확장", "전체 확장"},
        {8, "すべて展開", "すべて展開"},
        // Values outside 0-8 show the English display form from both lookups.
        {9, "Expand All", "Expand All"},
        {-1, "Expand All", "Expand All"},
        {INT_MAX, "Expand All", "Expand All"},
    };
    for (const auto& r : rows) {
        const auto lang = static_cast<qm_gui_language>(r.language);
        EXPECT_STREQ(qm_gui_tr(e, lang), r.display) << r.language;
        EXPECT_STREQ(qm_gui_tr_lower(e, lang), r.lower) << r.language;
        EXPECT_STREQ(qm_gui_tr(&e, lang), r.display) << r.language;
        EXPECT_STREQ(qm_gui_tr_lower(&e, lang), r.lower) << r.language;
    }
}

// These languages store one string, so both lookups must return the same pointer. EXPECT_EQ on two
// const char* compares addresses, which is stricter than comparing the text.
TEST(TextLookup, SingleFormLanguagesGiveTheSameStringFromBothLookups) {
    for (const qm_gui_text* e : all_entries())
        for (auto lang :
             {qm_gui_lang_ru, qm_gui_lang_zh_cn, qm_gui_lang_zh_tw, qm_gui_lang_ko, qm_gui_lang_ja})
            EXPECT_EQ(qm_gui_tr(e, lang), qm_gui_tr_lower(e, lang)) << e->en << " " << lang;
}

TEST(TextLookup, NullEntryGivesEmptyString) {
    const qm_gui_text* none = nullptr;
    EXPECT_STREQ(qm_gui_tr(none, qm_gui_lang_en), "");
    EXPECT_STREQ(qm_gui_tr_lower(none, qm_gui_lang_ja), "");
}

TEST(TextPlaceholders, ExportIncompleteInEveryLanguage) {
    const qm_gui_text& e = qm_gui_txt::export_incomplete_frames;
    EXPECT_EQ(qm_gui_tr_fill(qm_gui_tr(e, qm_gui_lang_en), 10, 12),
              "Export Incomplete: Received 10 Frames, Device Reported 12 Frames");
    // "%2" ends the Russian text.
    EXPECT_EQ(qm_gui_tr_fill(qm_gui_tr(e, qm_gui_lang_ru), 10, 12),
              "экспорт не завершён: получено 10 кадров, устройство сообщило о 12");
    for (int l = 0; l < qm_gui_language_count; ++l) {
        const auto lang = static_cast<qm_gui_language>(l);
        for (const char* text : {qm_gui_tr(e, lang), qm_gui_tr_lower(e, lang)}) {
            std::string expect = text;
            // If a translation has lost its placeholder, find() returns npos and replace() throws
            // std::out_of_range, so the test fails instead of accepting an unfilled text. The
            // inserted "10" holds no percent sign and cannot disturb the search for %2.
            expect.replace(expect.find("%1"), 2, "10");
            expect.replace(expect.find("%2"), 2, "12");
            EXPECT_EQ(qm_gui_tr_fill(text, 10, 12), expect) << l;
        }
    }
}

// Each value replaces the first occurrence of its own placeholder, and the rest of the text is
// kept as it stands. A doubled percent sign is no escape: in "%%12" the first "%1" starts at the
// second character, so the 3 goes in there, between "%" and "2". When the second value is left
// out, %2 stays in the text.
TEST(TextPlaceholders, ReplacementRules) {
    struct row {
        const char* text;
        long long v1, v2;
        const char* expect;
    } rows[] = {
        {"no placeholder", 1, 2, "no placeholder"},
        {"", 1, 2, ""},
        {"%1 and %1", 7, 0, "7 and %1"},       // only the first occurrence
        {"%2 before %1", 1, 2, "2 before 1"},  // order in the text does not matter
        {"only %2", 1, 2, "only 2"},
        {"%1", -42, 0, "-42"},
        {"%1|%2", LLONG_MIN, LLONG_MAX, "-9223372036854775808|9223372036854775807"},
        {"100%1%", 5, 0, "1005%"},
        {"%%12", 3, 0, "%32"},
    };
    for (const auto& r : rows) EXPECT_EQ(qm_gui_tr_fill(r.text, r.v1, r.v2), r.expect) << r.text;
    EXPECT_EQ(qm_gui_tr_fill("%1 of %2", 3), "3 of %2");
}

TEST(TextTable, EveryFieldIsSetAndKeepsThePlaceholdersOfTheEnglishText) {
    EXPECT_GE(qm_gui_texts_count, 173u);  // the described table, then the entries added since
    for (const qm_gui_text* e : all_entries()) {
        const char* const* f = fields(*e);
        for (int i = 0; i < 13; ++i) {
            // ASSERT leaves the test at a null field, because the strlen and strstr calls below
            // would read through it.
            ASSERT_NE(f[i], nullptr) << e->en << " field " << i;
            EXPECT_GT(std::strlen(f[i]), 0u) << e->en << " field " << i;
            // Compares presence in both directions: a translation fails if it drops a placeholder,
            // and also if it has one that the English display text lacks. How often a placeholder
            // occurs is not compared.
            for (const char* p : {"%1", "%2"})
                EXPECT_EQ(std::strstr(f[i], p) != nullptr, std::strstr(e->en, p) != nullptr)
                    << e->en << " field " << i << " " << p;
        }
    }
}

// Spells out whole entries in the order that fields() walks, so a changed letter or two swapped
// languages show up. The general checks on length and placeholders would accept both.
TEST(TextTable, EntriesWrittenOutAreVerbatim) {
    struct row {
        const qm_gui_text* e;
        const char* f[13];
    } rows[] = {
        {&qm_gui_txt::language,
         {"language", "Language", "ngôn ngữ", "Ngôn ngữ", "Sprache", "Sprache", "Язык", "langue", "Langue",
          "语言", "語言", "언어", "言語"}},
        {&qm_gui_txt::completed,
         {"completed", "Completed", "đã hoàn tất", "Đã hoàn tất", "abgeschlossen", "Abgeschlossen",
          "завершено", "terminé", "Terminé", "完成", "完成", "완료", "完了"}},
        {&qm_gui_txt::used_pct,
         {"used pct", "Used (%)", "đã dùng (%)", "Đã dùng (%)", "belegt (%)", "Belegt (%)",
          "Использовано (%)", "utilisé (%)", "Utilisé (%)", "已用 (%)", "已用 (%)", "사용됨 (%)",
          "使用済み (%)"}},
        {&qm_gui_txt::expand_all,
         {"expand all", "Expand All", "mở rộng tất cả", "Mở rộng tất cả", "alle erweitern", "Alle erweitern",
          "развернуть все", "déplier tout", "Déplier tout", "展开", "展開", "전체 확장", "すべて展開"}},
        {&qm_gui_txt::export_incomplete_frames,
         {"export incomplete: received %1 frames, device reported %2 frames",
          "Export Incomplete: Received %1 Frames, Device Reported %2 Frames",
          "xuất chưa hoàn tất: đã nhận %1 khung, thiết bị báo %2 khung",
          "Xuất chưa hoàn tất: đã nhận %1 khung, thiết bị báo %2 khung",
          "Export unvollständig: %1 Frames empfangen, Gerät meldet %2 Frames",
          "Export unvollständig: %1 Frames empfangen, Gerät meldet %2 Frames",
          "экспорт не завершён: получено %1 кадров, устройство сообщило о %2",
          "export incomplet : %1 trames reçues, l'appareil a signalé %2 trames",
          "Export incomplet : %1 trames reçues, l'appareil a signalé %2 trames",
          "导出未完成：收到 %1 帧，设备报告 %2 帧", "匯出未完成：收到 %1 訊框，裝置回報 %2 訊框",
          "내보내기 미완료: %1 프레임 수신, 장치 보고 %2 프레임",
          "エクスポート未完了：受信 %1 フレーム、デバイス報告 %2 フレーム"}},
        {&qm_gui_text_demo_app_title,
         {"Demo application", "Demo Application", "Ứng dụng minh họa", "Ứng dụng minh họa", "Demo-Anwendung",
          "Demo-Anwendung", "Демонстрационное приложение", "Application de démonstration",
          "Application de démonstration", "演示应用程序", "示範應用程式", "데모 애플리케이션",
          "デモアプリケーション"}},
        {&qm_gui_text_gallery_app_title,
         {"ImGui extension gallery", "ImGui Extension Gallery", "Bộ sưu tập mở rộng ImGui",
          "Bộ sưu tập mở rộng ImGui", "ImGui-Erweiterungsgalerie", "ImGui-Erweiterungsgalerie",
          "Галерея расширений ImGui", "Galerie d'extensions ImGui", "Galerie d'extensions ImGui",
          "ImGui 扩展库演示", "ImGui 擴展庫演示", "ImGui 확장 갤러리", "ImGui 拡張ギャラリー"}},
    };
    for (const auto& r : rows)
        for (int i = 0; i < 13; ++i) EXPECT_STREQ(fields(*r.e)[i], r.f[i]) << r.f[1] << " " << i;
}

// The usual rule is that en_lower equals en with A to Z folded, as in "Completed" and "completed".
// The listed entries differ: some keep capitals, some are reworded, and some hold a key such as
// "open_fail".
TEST(TextTable, EnglishInSentenceFormIsLowerCaseExceptTheListedKeys) {
    const std::vector<std::pair<const char*, const char*>> exceptions = {
        {"N_S", "N_S"},
        {"Used (%)", "used pct"},
        {"Filter ID (Hex)", "filter ID (hex)"},
        {"Save the recording filter with Download Config.",
         "save the recording filter with Download Config."},
        {"Please search for files in idle state", "search_file_in_idle_prompt"},
        {"Device Busy. Stop Recording/Export First", "device busy stop recording or export first"},
        {"UTCTime (hhmmss)", "UTCTime (hhmmss)"},
        {"Open device fail. Error code: ", "open_fail"},
        {"Capacity (GB)", "capacity gb"},
        {"UTCDate (ddmmyy)", "UTCDate (ddmmyy)"},
        {"Listen Only to IDs Assigned to This Node", "listen only to IDs assigned to this node"},
        {"GPS - Latest Frame", "GPS - Latest Frame"},
        {"Open device succeed.", "open_succeed"},
        {"Longitude (dddmm.mmmm)", "Longitude (dddmm.mmmm)"},
        {"File Cut (MB)", "file cut mb"},
        {"Device Busy. Stop Recording First", "device busy stop recording first"},
        {"E_W", "E_W"},
        {"Available (GB)", "available gb"},
        {"FChnAndValid", "FChnAndValid"},
        {"The CAN recording filter ID or mask exceeds the selected frame type.",
         "the CAN recording filter ID or mask exceeds the selected frame type."},
        {"Latitude (ddmm.mmmm)", "Latitude (ddmm.mmmm)"},
        {"FTimestamp (us)", "FTimestamp (us)"},
        {"Size (KB)", "size kb"},
        {"Baud Rate", "baud_rate"},
        {"Please scan the device first.", "scan_first"},
    };
    size_t matched = 0;
    // Walks the table and not all_entries(), because the two application titles keep capitals in
    // their sentence form, as in "Demo application", and would fail the folding rule.
    for (unsigned i = 0; i < qm_gui_texts_count; ++i) {
        const qm_gui_text& e = qm_gui_texts[i];
        const char* expect = nullptr;
        for (const auto& [en, lower] : exceptions)
            if (std::strcmp(e.en, en) == 0) expect = lower;
        if (expect != nullptr) {
            ++matched;
            EXPECT_STREQ(e.en_lower, expect);
        } else {
            EXPECT_EQ(e.en_lower, ascii_lower(e.en)) << e.en;
        }
    }
    // Guards the list itself. Display texts are unique in the table, which
    // EntriesAreComparedByAddress checks, so a listed text that was renamed or removed in the
    // table leaves this count short.
    EXPECT_EQ(matched, exceptions.size());
    // Field names read the same everywhere.
    for (const qm_gui_text* e :
         {&qm_gui_txt::n_s, &qm_gui_txt::e_w, &qm_gui_txt::fchnandvalid, &qm_gui_txt::ftimestamp_us})
        for (int i = 0; i < 13; ++i) EXPECT_STREQ(fields(*e)[i], e->en);
}

TEST(TextTable, TableOrderAnchors) {
    // Screens and the logger use positions through the names; a reorder must not slip by.
    EXPECT_STREQ(qm_gui_texts[0].en, "Export Incomplete: Device Ended The Data Stream Unexpectedly");
    EXPECT_STREQ(qm_gui_texts[33].en, "Language");
    EXPECT_STREQ(qm_gui_texts[56].en, "Export Incomplete: Received %1 Frames, Device Reported %2 Frames");
    EXPECT_STREQ(qm_gui_texts[86].en, "Completed");
    EXPECT_STREQ(qm_gui_texts[171].en, "Idle");
}

TEST(TextIdentity, EntriesAreComparedByAddress) {
    // Checked while compiling: the name refers to the table element itself and not to a copy. If
    // the entry moves to another position, the build stops here.
    static_assert(&qm_gui_txt::language == &qm_gui_texts[33]);
    static_assert(&qm_gui_entry(qm_gui_text_id::idle) == &qm_gui_texts[171]);
    // Screens keep lists of entry pointers and find theirs by address.
    const qm_gui_text* tabs[] = {&qm_gui_txt::config, &qm_gui_txt::export_, &qm_gui_txt::options};
    const qm_gui_text* wanted = &qm_gui_entry(qm_gui_text_id::export_);
    int found = -1;
    for (int i = 0; i < 3; ++i)
        if (tabs[i] == wanted) found = i;
    EXPECT_EQ(found, 1);
    // Entries with the same text in some language stay distinct entries.
    EXPECT_STREQ(qm_gui_txt::disable.ja, qm_gui_txt::invalid.ja);
    // Equal Japanese text does not make two entries one, so a search has to compare addresses and
    // not translated strings.
    EXPECT_NE(&qm_gui_txt::disable, &qm_gui_txt::invalid);
    // Visits each pair once, as j starts after i; 173 entries would give 173 * 172 / 2 = 14878
    // comparisons.
    for (unsigned i = 0; i < qm_gui_texts_count; ++i)
        for (unsigned j = i + 1; j < qm_gui_texts_count; ++j)
            EXPECT_NE(std::strcmp(qm_gui_texts[i].en, qm_gui_texts[j].en), 0) << i << " " << j;
}

TEST(TextLanguages, PopupNamesInTheirOwnLanguage) {
    const char* names[] = {"English",  "Tiếng Việt", "Deutsch", "Русский", "Français",
                           "简体中文", "繁体中文",   "한국어",  "日本語"};
    // names covers the values 0 to 8. A language added to the enum needs its name in that array
    // too, or this loop would read past its end.
    for (int l = 0; l < qm_gui_language_count; ++l)
        EXPECT_STREQ(qm_gui_language_name(static_cast<qm_gui_language>(l)), names[l]);
    EXPECT_STREQ(qm_gui_language_name(static_cast<qm_gui_language>(9)), "");
    EXPECT_STREQ(qm_gui_language_name(static_cast<qm_gui_language>(-1)), "");
    EXPECT_EQ(sizeof(qm_gui_language), 4u);
}

}  // namespace
