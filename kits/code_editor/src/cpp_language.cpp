// C++ language definition, line colouring and the default palette.
#include "qm_code_editor/code_editor.h"

namespace qm_code_editor {

namespace {

// Colours C++ source one line at a time with a small hand-written scanner. colour_line walks the
// line from left to right, lets the helpers find where a literal or number ends, and stores one
// colour index per byte in the caller's vector. The returned line_state is all that passes from
// one line to the next; it tells whether a block comment is still open, so lines have to be
// coloured from the top down. The word sets and the default colours are built once, on first use,
// and handed out by reference.
bool ident_start(unsigned char c) {
    // Bytes from 0x80 up belong to UTF-8 sequences, so a name with accented letters stays one
    // identifier without being decoded.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool ident_char(unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A quoted literal from `i` (at the opening quote): escapes skip the next byte; an unclosed
// literal runs to the end of the line.
size_t quoted_end(std::string_view s, size_t i) {
    const char q = s[i];
    for (size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] == '\\') {
            // Steps over the escaped byte, so \" does not close the literal. A backslash at the
            // end of the line pushes j past the size, the loop stops and the line's length is
            // returned.
            ++j;
        } else if (s[j] == q) {
            return j + 1;
        }
    }
    return s.size();
}

// Raw string R"delim( ... )delim" starting at the R; npos when it is not one.
size_t raw_string_end(std::string_view s, size_t i) {
    // The length test has to come first: it keeps s[i + 1] in range.
    if (i + 2 >= s.size() || s[i] != 'R' || s[i + 1] != '"') return std::string_view::npos;
    const size_t open = s.find('(', i + 2);
    if (open == std::string_view::npos) return std::string_view::npos;
    // The closing mark repeats the delimiter. For R"x(a)x" at i = 0, open is 3, the delimiter is
    // "x" and the mark is )x" found at 5, so the end is 5 + 3 = 8. A plain )" inside the text does
    // not end it.
    const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
    const size_t end = s.find(close, open + 1);
    return end == std::string_view::npos ? s.size() : end + close.size();
}

// Takes a loose superset of C++ numbers: digits, letters, dots and digit separators all continue
// the token, which covers suffixes and hex digits without checking that the number is valid.
// Expects a digit, or a dot before a digit, at `i`.
size_t number_end(std::string_view s, size_t i) {
    // Decides which letter may be followed by a sign. 1e+5 is one number, but in 0x1e+5 the e is a
    // digit, so the number ends before the plus; hex exponents use p, as in 0x1p-3.
    const bool hex = s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X');
    size_t j = i + 1;
    while (j < s.size()) {
        const unsigned char c = s[j];
        const char p = s[j - 1];
        if (ident_char(c) || c == '.' || c == '\'') {
            ++j;
        } else if ((c == '+' || c == '-') &&
                   ((!hex && (p == 'e' || p == 'E')) || (hex && (p == 'p' || p == 'P')))) {
            ++j;
        } else {
            break;
        }
    }
    return j;
}

// Paints the half-open range [from, to) without a bounds check, so `to` must not exceed
// out.size().
void fill(std::vector<colour_index>& out, size_t from, size_t to, colour_index c) {
    for (size_t k = from; k < to; ++k) out[k] = c;
}

}  // namespace

// Colours one line and returns the state the next line starts in. `out` is resized to exactly one
// entry per byte, which draw_line relies on when it indexes colours by byte offset.
line_state colour_line(const language& lang, std::string_view s, line_state start,
                       std::vector<colour_index>& out) {
    out.assign(s.size(), colour_index::text);
    size_t i = 0;
    if (start == line_state::in_block_comment) {
        const size_t end = s.find("*/");
        if (end == std::string_view::npos) {
            fill(out, 0, s.size(), colour_index::block_comment);
            return line_state::in_block_comment;
        }
        fill(out, 0, end + 2, colour_index::block_comment);
        i = end + 2;
    }
    const size_t first = s.find_first_not_of(" \t");
    // Only a # that is the first non-blank byte starts a directive. On a line that begins inside a
    // block comment, `first` lies at or before the closing mark, hence below i, so a # after it is
    // not taken as one.
    const bool preprocessor = first != std::string_view::npos && first >= i && s[first] == '#';
    while (i < s.size()) {
        const unsigned char c = s[i];
        // Strings are consumed whole further down, so outside directives a // inside a literal
        // never reaches this test.
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            fill(out, i, s.size(), colour_index::comment);
            return line_state::normal;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) {
                fill(out, i, s.size(), colour_index::block_comment);
                return line_state::in_block_comment;
            }
            fill(out, i, end + 2, colour_index::block_comment);
            i = end + 2;
            continue;
        }
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        // One byte of punctuation is the fallback. Every branch below leaves end above i, which
        // guarantees that the loop advances.
        size_t end = i + 1;
        colour_index kind = colour_index::punctuation;
        if (preprocessor) {
            // Directive and its arguments in one colour; comments were handled above.
            end = i + 1;
            // Stops in front of a comment, which the next turn of the loop colours. The flag stays
            // set, so text after a closed block comment goes back to the directive's colour.
            while (end < s.size() &&
                   !(s[end] == '/' && end + 1 < s.size() && (s[end + 1] == '/' || s[end + 1] == '*')))
                ++end;
            kind = colour_index::preprocessor;
        } else if (c == '"') {
            end = quoted_end(s, i);
            kind = colour_index::string;
        } else if (c == '\'') {
            end = quoted_end(s, i);
            // Has to be tried before identifiers, otherwise the R would be read as a one-letter
            // name and the delimiter as ordinary string text.
            kind = colour_index::char_literal;
        } else if (const size_t raw = raw_string_end(s, i); raw != std::string_view::npos) {
            end = raw;
            kind = colour_index::string;
        } else if (digit(c) ||
                   (c == '.' && i + 1 < s.size() && digit(static_cast<unsigned char>(s[i + 1])))) {
            end = number_end(s, i);
            kind = colour_index::number;
        } else if (ident_start(c)) {
            while (end < s.size() && ident_char(static_cast<unsigned char>(s[end]))) ++end;
            const std::string word(s.substr(i, end - i));
            // u8"..", L'x' and friends: the prefix belongs to the literal.
            if (end < s.size() && (s[end] == '"' || s[end] == '\'') &&
                (word == "u8" || word == "u" || word == "U" || word == "L")) {
                // quoted_end starts at the quote, not at the prefix, because it takes the byte it
                // is given as the closing one.
                const size_t lit = quoted_end(s, end);
                fill(out, i, lit, s[end] == '"' ? colour_index::string : colour_index::char_literal);
                i = lit;
                continue;
            }
            // Keywords are looked up before types, so a word present in both sets gets the keyword
            // colour.
            kind = lang.keywords.count(word) ? colour_index::keyword
                   : lang.types.count(word)  ? colour_index::type
                                             : colour_index::identifier;
        }
        fill(out, i, end, kind);
        i = end;
    }
    return line_state::normal;
}

const language& language::cpp() {
    // Lives until the program ends, which lets an editor keep a plain pointer to it.
    static const language lang{
        "C++",
        {"alignas",
         "alignof",
         "and",
         "and_eq",
         "asm",
         "auto",
         "bitand",
         "bitor",
         "break",
         "case",
         "catch",
         "class",
         "compl",
         "concept",
         "const",
         "consteval",
         "constexpr",
         "constinit",
         "const_cast",
         "continue",
         "co_await",
         "co_return",
         "co_yield",
         "decltype",
         "default",
         "delete",
         "do",
         "dynamic_cast",
         "else",
         "enum",
         "explicit",
         "export",
         "extern",
         "false",
         "final",
         "for",
         "friend",
         "goto",
         "if",
         "import",
         "inline",
         "module",
         "mutable",
         "namespace",
         "new",
         "noexcept",
         "not",
         "not_eq",
         "nullptr",
         "operator",
         "or",
         "or_eq",
         "override",
         "private",
         "protected",
         "public",
         "register",
         "reinterpret_cast",
         "requires",
         "return",
         "sizeof",
         "static",
         "static_assert",
         "static_cast",
         "struct",
         "switch",
         "template",
         "this",
         "thread_local",
         "throw",
         "true",
         "try",
         "typedef",
         "typeid",
         "typename",
         "union",
         "using",
         "virtual",
         "volatile",
         "while",
         "xor",
         "xor_eq"},
        {"bool",    "char",      "char8_t",  "char16_t",  "char32_t", "wchar_t",  "double",
         "float",   "int",       "long",     "short",     "signed",   "unsigned", "void",
         "size_t",  "ptrdiff_t", "intptr_t", "uintptr_t", "int8_t",   "int16_t",  "int32_t",
         "int64_t", "uint8_t",   "uint16_t", "uint32_t",  "uint64_t", "nullptr_t"},
    };
    return lang;
}

const palette& default_palette() {
    static const palette p = [] {
        palette q{};
        // Colours are stored by enum value, so the order of the calls below does not matter, and a
        // new colour_index needs its own call here.
        auto set = [&](colour_index i, ImU32 c) { q[static_cast<size_t>(i)] = c; };
        set(colour_index::text, IM_COL32(220, 220, 220, 255));
        set(colour_index::keyword, IM_COL32(86, 156, 214, 255));
        set(colour_index::type, IM_COL32(78, 201, 176, 255));
        set(colour_index::number, IM_COL32(181, 206, 168, 255));
        set(colour_index::string, IM_COL32(214, 157, 133, 255));
        set(colour_index::char_literal, IM_COL32(230, 180, 120, 255));
        set(colour_index::punctuation, IM_COL32(200, 200, 200, 255));
        set(colour_index::preprocessor, IM_COL32(190, 140, 220, 255));
        set(colour_index::identifier, IM_COL32(220, 220, 220, 255));
        set(colour_index::comment, IM_COL32(106, 153, 85, 255));
        set(colour_index::block_comment, IM_COL32(106, 153, 85, 255));
        set(colour_index::background, IM_COL32(30, 30, 34, 255));
        set(colour_index::cursor, IM_COL32(240, 240, 240, 255));
        set(colour_index::selection, IM_COL32(38, 79, 120, 255));
        set(colour_index::line_number, IM_COL32(120, 130, 140, 255));
        set(colour_index::current_line, IM_COL32(255, 255, 255, 18));
        return q;
    }();
    return p;
}

}  // namespace qm_code_editor
