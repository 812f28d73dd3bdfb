// The lexer: the class table, the scanner's cursor, the tokenizer and the token classes.
#include <qel/qel_scanner.h>
#include <qel/qel_token.h>

#include "util/capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using lexer::TOKEN_DIGIT;
using lexer::TOKEN_ID;
using lexer::TOKEN_NONE;
using lexer::TOKEN_STRING;
using lexer::TOKEN_SYMBOL;

// ---- Character classes ------------------------------------------------------------------

// The standard table, written out from the character lists rather than ranges.
std::vector<int> standard_classes()
{
    // Codes that none of the four lists below name keep TOKEN_NONE. That covers '?', the control
    // characters, the blanks and all codes from 128 up.
    std::vector<int> table(256, TOKEN_NONE);
    // The s suffix matters: looping over a plain literal would also visit its terminating 0 and
    // mark code 0 as a digit. Reading each character as unsigned char keeps the index from being
    // negative.
    for (unsigned char c : "0123456789"s)
        table[c] = TOKEN_DIGIT;
    for (unsigned char c : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_"s)
        table[c] = TOKEN_ID;
    for (unsigned char c : "\"'"s)
        table[c] = TOKEN_STRING;
    // '?' is left out of this list on purpose of the table: it has no class, and the tests below
    // rely on it starting no token.
    for (unsigned char c : "!#$%&()*+,-./:;<=>@[\\]^`{|}~"s)
        table[c] = TOKEN_SYMBOL;
    return table;
}

// Compares the scanner's shared table with the independent one, code by code. EXPECT rather than
// ASSERT lets one run report all the codes that differ.
void expect_standard_table()
{
    const std::vector<int> want = standard_classes();
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(lexer::token_map[code], want[code]) << "code " << code;
}

// The table is global, not a member of a scanner, and constructing a Scanner fills it. The empty
// text shows that filling it needs no reading.
TEST(ClassTable, HoldsTheStandardClassesAfterAScanner)
{
    lexer::Scanner scanner("");
    expect_standard_table();
    EXPECT_EQ(lexer::token_map['?'], TOKEN_NONE);
    EXPECT_EQ(lexer::token_map['['], TOKEN_SYMBOL);
    EXPECT_EQ(lexer::token_map[']'], TOKEN_SYMBOL);
    EXPECT_EQ(lexer::token_map[127], TOKEN_NONE);
}

// Both ways of resetting the table are tried: a constructor after the first batch of changes,
// initScanner after the second. The changes add a class, remove one, and touch both ends of the
// table, codes 0 and 255.
TEST(ClassTable, ClientChangesAreUndoneByInitScannerAndByEveryConstructor)
{
    lexer::Scanner::initScanner();
    expect_standard_table();
    lexer::token_map['?'] = TOKEN_SYMBOL;
    lexer::token_map[255] = 9;
    lexer::token_map['a'] = TOKEN_NONE;
    lexer::Scanner first("x");
    expect_standard_table();

    lexer::token_map['?'] = TOKEN_SYMBOL;
    lexer::token_map[0] = TOKEN_DIGIT;
    // Called through an object but also callable without one, as at the start of this test, so it
    // can reset the shared table only and has no cursor to move.
    first.initScanner();
    expect_standard_table();
    EXPECT_EQ(first.position, 0); // touches no scanner
}

// ---- The scanner's cursor ---------------------------------------------------------------

struct Step {
    char op;     // G GetChar, P PeekChar, B PutBack, + operator++
    // For B and + nothing is compared with this field, so the tables put 0 there. For G and P a 0
    // stands for the end of the text, or for a real zero byte.
    char result; // the character G or P returns
    // The cursor expected after the step, not before it: position counts from 0, line and column
    // from 1.
    int position, line, column;
};

// One scripted run over a text. The steps share one scanner, so each expectation builds on the
// steps before it.
struct Walk {
    const char* name;
    std::string text;
    int start; // position set before the first step
    std::vector<Step> steps;
};

std::vector<Walk> walks()
{
    return {
        {"empty text", "", 0, {{'P', 0, 0, 1, 1}, {'G', 0, 0, 1, 1}, {'+', 0, 0, 1, 1}, {'G', 0, 0, 1, 1}}},
        {"line feed ends a line",
         "a\nb",
         0,
         {{'G', 'a', 1, 1, 2}, {'G', '\n', 2, 2, 1}, {'G', 'b', 3, 2, 2}, {'G', 0, 3, 2, 2}, {'P', 0, 3, 2, 2}}},
        {"tab and carriage return are one column each",
         "\t\rx",
         0,
         {{'G', '\t', 1, 1, 2}, {'G', '\r', 2, 1, 3}, {'P', 'x', 2, 1, 3}, {'P', 'x', 2, 1, 3}}},
        {"put back a line feed",
         "a\nb",
         0,
         {{'G', 'a', 1, 1, 2}, {'G', '\n', 2, 2, 1}, {'B', 0, 1, 2, 0}, {'P', '\n', 1, 2, 0}}},
        {"put back on a fresh scanner", "ab", 0, {{'B', 0, 0, 1, 0}, {'B', 0, 0, 1, -1}, {'G', 'a', 1, 1, 0}}},
        {"operator++ steps like GetChar and stops at the end",
         "\nx",
         0,
         {{'+', 0, 1, 2, 1}, {'+', 0, 2, 2, 2}, {'+', 0, 2, 2, 2}, {'G', 0, 2, 2, 2}}},
        {"position before the text", "abc", -1, {{'G', 0, -1, 1, 1}, {'P', 0, -1, 1, 1}, {'+', 0, -1, 1, 1}}},
        {"position past the text",
         "abc",
         9,
         {{'G', 0, 9, 1, 1}, {'P', 0, 9, 1, 1}, {'+', 0, 9, 1, 1}, {'B', 0, 8, 1, 0}}},
        {"a zero byte inside is a character", "\0z"s, 0, {{'G', 0, 1, 1, 2}, {'G', 'z', 2, 1, 3}}},
    };
}

TEST(Scanner, StartsAtTheFirstCharacter)
{
    lexer::Scanner scanner("hello");
    EXPECT_EQ(scanner.text, "hello");
    EXPECT_EQ(scanner.position, 0);
    EXPECT_EQ(scanner.line, 1);
    EXPECT_EQ(scanner.column, 1);
}

TEST(Scanner, CursorWalks)
{
    for (const Walk& walk : walks()) {
        SCOPED_TRACE(walk.name);
        lexer::Scanner scanner(walk.text);
        // Set after construction, so line and column still start at 1 even when the position is -1
        // or 9.
        scanner.position = walk.start;
        for (std::size_t i = 0; i < walk.steps.size(); ++i) {
            const Step& step = walk.steps[i];
            // Names the step in a failure message, since all walks run inside one test and share
            // the same three checks.
            SCOPED_TRACE(::testing::Message() << "step " << i << " '" << step.op << "'");
            switch (step.op) {
            case 'G': EXPECT_EQ(scanner.GetChar(), step.result); break;
            case 'P': EXPECT_EQ(scanner.PeekChar(), step.result); break;
            case 'B': scanner.PutBack(); break;
            case '+': ++scanner; break;
            }
            EXPECT_EQ(scanner.position, step.position);
            EXPECT_EQ(scanner.line, step.line);
            EXPECT_EQ(scanner.column, step.column);
        }
    }
}

// ---- The tokenizer ----------------------------------------------------------------------

struct Tok {
    lexer::token_type type;
    std::string text;
    // Small operator numbers are exact in a double, so one field can serve both classes without
    // loss.
    double number; // DigitToken value or SymbolToken op; unused for the other classes
    int line, column, position;
};

// One input with all that tokenizing it must produce. The defaults let a row stop after its
// tokens; such a row still demands that nothing was printed, because out is then the empty string.
struct Case {
    const char* name;
    std::string input;
    std::vector<Tok> tokens;
    std::string out = ""; // what the tokenizer writes to stdout
    int end_line = 0;     // the scanner's line at the end, when not 0
};

// These four helpers keep the rows short. Each takes the place of the token's first character:
// line and column from 1, position from 0, so on the first line the column is the position plus 1.
Tok id(std::string text, int line, int column, int position)
{
    return {TOKEN_ID, std::move(text), 0, line, column, position};
}
Tok num(std::string text, double value, int line, int column, int position)
{
    return {TOKEN_DIGIT, std::move(text), value, line, column, position};
}
Tok str(std::string text, int line, int column, int position)
{
    return {TOKEN_STRING, std::move(text), 0, line, column, position};
}
// op is the expected index into lexer::op_z, or 3 when the text is not in that table. 3 is also
// the index of "+=", so the text has to be checked as well.
Tok sym(std::string text, int op, int line, int column, int position)
{
    return {TOKEN_SYMBOL, std::move(text), static_cast<double>(op), line, column, position};
}

// Builds the line expected on stdout, compared byte for byte, so its spelling has to follow what
// the tokenizer prints. The code is passed as unsigned char so that 0x80 reads 128 and not a
// negative number; for code 0 the string holds a real zero byte after the slash.
std::string unrecognized(unsigned char c)
{
    return "unrecongized character: " + std::to_string(c) + "/" + std::string(1, static_cast<char>(c)) + "\n";
}

// Tokenizes `c.input` to the end, checking every token and what went to stdout.
void expect_tokens(const Case& c)
{
    SCOPED_TRACE(c.name);
    lexer::Scanner scanner(c.input);
    std::vector<std::unique_ptr<lexer::Token>> got;
    const std::string out = qeltest::capture_stdout([&] {
        // Asks for one token more than expected. The extra call should give null; if it gives a
        // token instead, the size check below fails. The bound also ends the loop when a tokenizer
        // keeps producing tokens.
        for (std::size_t i = 0; i <= c.tokens.size(); ++i) {
            // Starts as a class that is wrong for the end of the text, so the check for TOKEN_NONE
            // proves that GetToken wrote it.
            lexer::token_type kind = TOKEN_SYMBOL;
            lexer::Token* token = scanner.GetToken(kind);
            if (token == nullptr) {
                EXPECT_EQ(kind, TOKEN_NONE);
                return;
            }
            EXPECT_EQ(kind, token->type);
            // GetToken hands over a token that the caller must delete, and the unique_ptr takes
            // that over.
            got.emplace_back(token);
        }
    });
    EXPECT_EQ(out, c.out);
    // ASSERT, because the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.tokens.size()) << "more tokens than expected, or fewer";
    for (std::size_t i = 0; i < got.size(); ++i) {
        const lexer::Token& t = *got[i];
        const Tok& want = c.tokens[i];
        SCOPED_TRACE(::testing::Message() << "token " << i << " '" << want.text << "'");
        EXPECT_EQ(t.type, want.type);
        EXPECT_EQ(t.text, want.text);
        EXPECT_EQ(t.line, want.line);
        EXPECT_EQ(t.column, want.column);
        EXPECT_EQ(t.position, want.position);
        // The type field alone does not show which class was built, so each branch also checks the
        // object's dynamic type before looking at the value only that class has.
        switch (want.type) {
        case TOKEN_DIGIT: {
            auto* digit = dynamic_cast<const lexer::DigitToken*>(&t);
            ASSERT_NE(digit, nullptr);
            // The token stores a float. The expected double is narrowed in the same way first,
            // since 3.14 as a double differs from 3.14 as a float.
            EXPECT_EQ(digit->value, static_cast<float>(want.number));
            break;
        }
        case TOKEN_SYMBOL: {
            auto* symbol = dynamic_cast<const lexer::SymbolToken*>(&t);
            ASSERT_NE(symbol, nullptr);
            EXPECT_EQ(symbol->op, static_cast<int>(want.number));
            break;
        }
        case TOKEN_ID: EXPECT_NE(dynamic_cast<const lexer::IdToken*>(&t), nullptr); break;
        case TOKEN_STRING: EXPECT_NE(dynamic_cast<const lexer::StringToken*>(&t), nullptr); break;
        default: ADD_FAILURE() << "bad expected class"; break;
        }
    }
    // The end stays the end.
    EXPECT_EQ(scanner.position, static_cast<int>(c.input.size()));
    // Lines count from 1, so 0 is free to mean that the row does not check the final line.
    if (c.end_line != 0) {
        EXPECT_EQ(scanner.line, c.end_line);
    }
    // Asks once more after the end, again from a wrong class: the answer must be null and
    // TOKEN_NONE a second time, not just once.
    lexer::token_type kind = TOKEN_ID;
    EXPECT_EQ(scanner.GetToken(kind), nullptr);
    EXPECT_EQ(kind, TOKEN_NONE);
}

// gtest names and prints each case by its description.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Test names may not hold spaces or punctuation, so those are dropped and the next letter is made
// upper case: "empty literal, then what follows" becomes EmptyLiteralThenWhatFollows. Two
// descriptions in one suite must not reduce to the same name, or gtest refuses the suite.
std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        // The cast is needed because isalnum and toupper are undefined for negative values other
        // than EOF, which a plain char can hold.
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

// Needs no state of its own: each table below is a separate suite over this one fixture and its
// single test.
class Tokenizer : public ::testing::TestWithParam<Case> {};

TEST_P(Tokenizer, Tokens)
{
    expect_tokens(GetParam());
}

const Case kBasics[] = {
    {"empty", "", {}},
    {"white space only", " \t\n \t", {}, "", 2},
    {"assignment",
     "x1_y = 3.14;",
     {id("x1_y", 1, 1, 0), sym("=", 19, 1, 6, 5), num("3.14", 3.14, 1, 8, 7), sym(";", 3, 1, 12, 11)}},
    {"line and column after a line feed", "\n  b", {id("b", 2, 3, 3)}},
    {"tab is one column", "\tx", {id("x", 1, 2, 1)}},
    {"identifier after digits", "12abc", {num("12", 12, 1, 1, 0), id("abc", 1, 3, 2)}},
    {"identifier keeps digits and underscores", "_a9_ b", {id("_a9_", 1, 1, 0), id("b", 1, 6, 5)}},
};
INSTANTIATE_TEST_SUITE_P(Basics, Tokenizer, ::testing::ValuesIn(kBasics), case_name);

// A number starts with a digit and then takes digits and full stops, however many. "1.2.3" is thus
// one token whose text is kept whole while its value is 1.2. Signs and exponents are not part of
// it: "2e5" gives the number 2 and the identifier e5.
const Case kNumbers[] = {
    {"several full stops", "1.2.3", {num("1.2.3", 1.2, 1, 1, 0)}},
    {"a full stop cannot start a number", ".5", {sym(".", 3, 1, 1, 0), num("5", 5, 1, 2, 1)}},
    {"minus is an operator", "-3", {sym("-", 5, 1, 1, 0), num("3", 3, 1, 2, 1)}},
    {"leading zeros", "007", {num("007", 7, 1, 1, 0)}},
    {"trailing full stop", "4.", {num("4.", 4, 1, 1, 0)}},
    {"number ends at a letter", "2e5", {num("2", 2, 1, 1, 0), id("e5", 1, 2, 1)}},
};
INSTANTIATE_TEST_SUITE_P(Numbers, Tokenizer, ::testing::ValuesIn(kNumbers), case_name);

// A character that can pair joins a following copy of itself or a following '='. "===" therefore
// gives "==" (20) and then "=" (19), while "-+" gives two tokens, 5 and 2. Pairs that op_z does
// not hold, such as "<<", still form one token, with op 3. The stand-alone characters join
// nothing, not even '='.
const Case kOperators[] = {
    {"plus equals", "a+=b", {id("a", 1, 1, 0), sym("+=", 3, 1, 2, 1), id("b", 1, 4, 3)}},
    {"increment", "i++", {id("i", 1, 1, 0), sym("++", 4, 1, 2, 1)}},
    {"pairs outside the table",
     "a<<b&&c",
     {id("a", 1, 1, 0), sym("<<", 3, 1, 2, 1), id("b", 1, 4, 3), sym("&&", 3, 1, 5, 4), id("c", 1, 7, 6)}},
    {"two exclamation marks", "!!", {sym("!!", 3, 1, 1, 0)}},
    {"not equal", "!=", {sym("!=", 1, 1, 1, 0)}},
    {"three equals signs", "===", {sym("==", 20, 1, 1, 0), sym("=", 19, 1, 3, 2)}},
    {"stand-alone characters never pair",
     "((::(=~=",
     {sym("(", 3, 1, 1, 0), sym("(", 3, 1, 2, 1), sym(":", 3, 1, 3, 2), sym(":", 3, 1, 4, 3), sym("(", 3, 1, 5, 4),
      sym("=", 19, 1, 6, 5), sym("~", 3, 1, 7, 6), sym("=", 19, 1, 8, 7)}},
    {"every stand-alone character",
     "()[]{},;:`~",
     {sym("(", 3, 1, 1, 0), sym(")", 3, 1, 2, 1), sym("[", 3, 1, 3, 2), sym("]", 3, 1, 4, 3), sym("{", 3, 1, 5, 4),
      sym("}", 3, 1, 6, 5), sym(",", 3, 1, 7, 6), sym(";", 3, 1, 8, 7), sym(":", 3, 1, 9, 8), sym("`", 3, 1, 10, 9),
      sym("~", 3, 1, 11, 10)}},
    {"pairing character last in the text", "a+", {id("a", 1, 1, 0), sym("+", 2, 1, 2, 1)}},
    {"table operators",
     "-= -- * *= ** / /= ^ ^= & &= | |= < <= > >=",
     {sym("-=", 6, 1, 1, 0), sym("--", 7, 1, 4, 3), sym("*", 8, 1, 7, 6), sym("*=", 9, 1, 9, 8),
      sym("**", 10, 1, 12, 11), sym("/", 11, 1, 15, 14), sym("/=", 12, 1, 17, 16), sym("^", 13, 1, 20, 19),
      sym("^=", 14, 1, 22, 21), sym("&", 15, 1, 25, 24), sym("&=", 16, 1, 27, 26), sym("|", 17, 1, 30, 29),
      sym("|=", 18, 1, 32, 31), sym("<", 21, 1, 35, 34), sym("<=", 22, 1, 37, 36), sym(">", 23, 1, 40, 39),
      sym(">=", 24, 1, 42, 41)}},
    {"other pairing characters",
     "## $= %% .. // @@ \\\\ || >> -+",
     {sym("##", 3, 1, 1, 0), sym("$=", 3, 1, 4, 3), sym("%%", 3, 1, 7, 6), sym("..", 3, 1, 10, 9),
      sym("//", 3, 1, 13, 12), sym("@@", 3, 1, 16, 15), sym("\\\\", 3, 1, 19, 18), sym("||", 3, 1, 22, 21),
      sym(">>", 3, 1, 25, 24), sym("-", 5, 1, 28, 27), sym("+", 2, 1, 29, 28)}},
};
INSTANTIATE_TEST_SUITE_P(Operators, Tokenizer, ::testing::ValuesIn(kOperators), case_name);

// The text excludes the quotes, and the token is placed at its opening quote. Either quote closes
// a literal: in "it's" the apostrophe ends the first one, s becomes an identifier, and the last
// quote opens an empty literal that runs to the end. An escape that is not known, such as \q or
// \', leaves nothing in the text. A zero byte ends a literal but is not consumed with it, so the
// next call reports it.
const Case kStrings[] = {
    {"empty literal, then what follows", "\"\"x", {str("", 1, 1, 0), id("x", 1, 3, 2)}},
    {"quote last in the text", "\"", {str("", 1, 1, 0)}},
    {"either quote closes", "\"it's\"", {str("it", 1, 1, 0), id("s", 1, 5, 4), str("", 1, 6, 5)}},
    {"apostrophes open too", "'ab' c", {str("ab", 1, 1, 0), id("c", 1, 6, 5)}},
    {"escapes", R"("a\nb\tc\"d\\e\qf")", {str("a\nb\tc\"d\\ef", 1, 1, 0)}},
    {"escaped apostrophe vanishes", R"('x\'y')", {str("xy", 1, 1, 0)}},
    {"backslash last in the text", "\"ab\\", {str("ab", 1, 1, 0)}},
    {"unclosed literal runs to the end", "\"ab c", {str("ab c", 1, 1, 0)}},
    {"line feed inside a literal moves the line", "\"a\nbc\" d", {str("a\nbc", 1, 1, 0), id("d", 2, 5, 7)}},
    {"a zero byte ends a literal",
     "\"a\0b\""s,
     {str("a", 1, 1, 0), id("b", 1, 4, 3), str("", 1, 5, 4)},
     unrecognized(0)},
};
INSTANTIATE_TEST_SUITE_P(Strings, Tokenizer, ::testing::ValuesIn(kStrings), case_name);

const Case kUnrecognized[] = {
    {"question mark alone", "?", {}, unrecognized('?')},
    {"carriage return", "a\r\nb", {id("a", 1, 1, 0), id("b", 2, 1, 3)}, unrecognized('\r')},
    {"a run is skipped one by one",
     "x??\fy",
     {id("x", 1, 1, 0), id("y", 1, 5, 4)},
     unrecognized('?') + unrecognized('?') + unrecognized('\f')},
    {"zero byte inside the text", "a\0b"s, {id("a", 1, 1, 0), id("b", 1, 3, 2)}, unrecognized(0)},
    {"high bytes",
     "1\x80\xff"
     "2",
     {num("1", 1, 1, 1, 0), num("2", 2, 1, 4, 3)},
     unrecognized(0x80) + unrecognized(0xff)},
};
INSTANTIATE_TEST_SUITE_P(Unrecognized, Tokenizer, ::testing::ValuesIn(kUnrecognized), case_name);

// Puts all such codes into one text, in order, and expects one message for each and no token. A
// single GetToken call thus has to skip the whole text. Code 0 is left out here and has rows of
// its own above.
TEST(TokenizerDiagnostics, EveryCodeThatStartsNoTokenIsReportedWithItsNumber)
{
    std::string text;
    std::string out;
    for (int code = 1; code < 256; ++code) {
        // Blanks have class TOKEN_NONE in the table too, yet the tokenizer passes over them in
        // silence, so they must be told apart here.
        const bool skipped = code == ' ' || code == '\t' || code == '\n';
        if (standard_classes()[code] == TOKEN_NONE && !skipped) {
            text += static_cast<char>(code);
            out += unrecognized(static_cast<unsigned char>(code));
        }
    }
    expect_tokens({"all unrecognized codes", text, {}, out});
}

// Cursor calls and GetToken share one position. Reading 'a' by hand leaves "b" as the first token,
// in column 2. That token ends right behind its last character, so one PutBack makes the same
// token come again, and the blank after it is still unread.
TEST(TokenizerMixing, StartsFromTheScannersPosition)
{
    lexer::Scanner scanner("ab cd");
    EXPECT_EQ(scanner.GetChar(), 'a');
    lexer::token_type kind = TOKEN_NONE;
    std::unique_ptr<lexer::Token> token(scanner.GetToken(kind));
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->text, "b");
    EXPECT_EQ(token->column, 2);
    scanner.PutBack();
    token.reset(scanner.GetToken(kind));
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->text, "b");
    EXPECT_EQ(scanner.PeekChar(), ' ');
}

// A position a client set outside the text reads as the end.
TEST(TokenizerMixing, PositionOutsideTheTextIsTheEnd)
{
    // 3 is exactly the length of "a b", the first position past its last character. The others lie
    // further out on either side.
    for (const int position : {-1, -1000, 3, 4, 1 << 30}) {
        SCOPED_TRACE(position);
        lexer::Scanner scanner("a b");
        scanner.position = position;
        lexer::token_type kind = TOKEN_ID;
        EXPECT_EQ(scanner.GetToken(kind), nullptr);
        EXPECT_EQ(kind, TOKEN_NONE);
        // The position is left as the client set it, not pulled back into the text.
        EXPECT_EQ(scanner.position, position);
    }
}

// Clients may write the class table. Whatever they write, the tokenizer reaches the end of
// the text and stays inside it: here the terminating 0 (and a zero byte in the text) is
// given each token class in turn.
TEST(TokenizerMixing, EndsWhateverClassTheZeroCharacterHas)
{
    // Runs past the token classes up to 9, so values that name no class are tried as well.
    for (int cls = TOKEN_NONE; cls <= 9; ++cls) {
        SCOPED_TRACE(cls);
        lexer::Scanner scanner("x\0 7 \"a"s);
        // Must come after the scanner is built, because the constructor resets the table and would
        // undo it. The same order holds in the tests below.
        lexer::token_map[0] = static_cast<unsigned char>(cls);
        int tokens = 0;
        qeltest::capture_stdout([&] {
            lexer::token_type kind;
            // The text has 7 characters and so at most 7 tokens if each call moves on. Reaching 20
            // means the tokenizer got stuck, and the bound turns that into a failure instead of an
            // endless loop.
            while (tokens < 20) {
                std::unique_ptr<lexer::Token> token(scanner.GetToken(kind));
                if (token == nullptr)
                    break;
                ++tokens;
            }
        });
        EXPECT_LT(tokens, 20);
        // 7 is the length of the text: the tokenizer went past the zero byte inside it and stopped
        // at the end, not beyond.
        EXPECT_EQ(scanner.position, 7);
    }
    // The table outlives this test, so it is put back for the tests that run after it.
    lexer::Scanner::initScanner();
}

// With class 7 the '+' is treated like a character without a class: it is reported and skipped,
// and reading goes on to y.
TEST(TokenizerMixing, ClassesAboveFourStartNoToken)
{
    lexer::Scanner scanner("x+y");
    lexer::token_map['+'] = 7;
    lexer::token_type kind;
    std::vector<std::string> texts;
    const std::string out = qeltest::capture_stdout([&] {
        while (lexer::Token* token = scanner.GetToken(kind)) {
            texts.push_back(token->text);
            delete token;
        }
    });
    EXPECT_EQ(out, unrecognized('+'));
    EXPECT_EQ(texts, (std::vector<std::string>{"x", "y"}));
    lexer::Scanner::initScanner();
}

// A client may put the line feed into the identifier or number class: the line and column
// still follow every line feed inside a token that such a line feed continues, whichever of
// the two classes it was put into.
TEST(TokenizerMixing, LineFeedsInsideTokensAdvanceTheLine)
{
    struct Case {
        lexer::token_type line_feed_class;
        std::string word;
        lexer::token_type word_class;
    };
    const Case cases[] = {
        {TOKEN_ID, "ab\ncd", TOKEN_ID},
        {TOKEN_DIGIT, "12\n34", TOKEN_DIGIT},
        {TOKEN_DIGIT, "ab\n12", TOKEN_ID}, // a digit-class line feed continues an identifier too
        {TOKEN_ID, "12\n34", TOKEN_DIGIT}, // but not a number: the line feed ends it here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "line feed in class " << c.line_feed_class << ", " << c.word);
        lexer::Scanner scanner(c.word + " x");
        lexer::token_map['\n'] = static_cast<unsigned char>(c.line_feed_class);
        lexer::token_type kind;
        std::unique_ptr<lexer::Token> first(scanner.GetToken(kind));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(kind, c.word_class);
        // False just for the last row, where a letter-class line feed meets a number. There the
        // first token is the first two characters, "12".
        const bool whole = c.line_feed_class == TOKEN_DIGIT || c.word_class == TOKEN_ID;
        EXPECT_EQ(first->text, whole ? c.word : c.word.substr(0, 2));
        std::unique_ptr<lexer::Token> next;
        // In the last row "\n34" is still to come as an identifier, since the line feed now counts
        // as a letter, so it is passed over before x. In the other rows x comes at once. The null
        // check ends the loop if x is missing.
        do
            next.reset(scanner.GetToken(kind));
        while (next != nullptr && next->text != "x");
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->line, 2);
        // After the line feed come two characters and a blank, in columns 1 to 3, which puts x in
        // column 4 in all four rows.
        EXPECT_EQ(next->column, 4);
    }
    lexer::Scanner::initScanner();
}

// Characters that stand alone make a token of one character even before themselves or '='.
TEST(TokenizerMixing, StandAloneCharactersNeverPair)
{
    // For '(' the text is "((=", which must give "(", "(" and "=" in columns 1, 2 and 3.
    for (const char c : "()[]{},;:`~"s) {
        const std::string text{c, c, '='};
        lexer::Scanner scanner(text);
        lexer::token_type kind;
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<lexer::Token> token(scanner.GetToken(kind));
            ASSERT_NE(token, nullptr) << text;
            EXPECT_EQ(token->text, std::string(1, text[i])) << text;
            EXPECT_EQ(token->column, i + 1) << text;
        }
    }
}

// Line and column stop at INT_MAX instead of overflowing. Reaching that by counting would
// take a text of 2^31 bytes; a client may set the counters, so the scanner starts near the
// limit instead, on every path that counts.
TEST(Counters, StopAtTheLargestInt)
{
    constexpr int kMax = INT_MAX;
    struct Case {
        const char* name;
        std::string text;
        int line, column;           // set before reading
        int last_line, last_column; // of the last token
        std::string last_text;
        bool line_feed_is_letter;
    };
    // Each text would push its counter past the limit if it kept counting. In the first row a is
    // on line kMax - 1 and b on kMax, and c and d stay on kMax. In the long identifier, eight
    // letters from column kMax - 4 would end at kMax + 4, so x is expected at kMax. A line feed
    // still sets the column back to 1 when the line can grow no more.
    const Case cases[] = {
        {"line feeds between tokens", "a\nb\nc\nd", kMax - 1, 1, kMax, 1, "d", false},
        {"line feeds inside a literal", "'\n\n\n' e", kMax - 1, 1, kMax, 3, "e", false},
        {"line feeds inside an identifier", "a\n\n\nb c", kMax - 2, 1, kMax, 3, "c", true},
        {"a long identifier", "abcdefgh x", 1, kMax - 4, 1, kMax, "x", false},
        {"a long number", "12345678 x", 1, kMax - 4, 1, kMax, "x", false},
        {"a long literal", "'abcdef' x", 1, kMax - 4, 1, kMax, "x", false},
        {"operators and blanks", "+= ++  \t--", 1, kMax - 3, 1, kMax, "--", false},
        {"an unknown character", "??x", 1, kMax - 1, 1, kMax, "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lexer::Scanner scanner(c.text);
        if (c.line_feed_is_letter)
            lexer::token_map['\n'] = TOKEN_ID;
        // The constructor starts both counters at 1, so they are set after it.
        scanner.line = c.line;
        scanner.column = c.column;
        std::unique_ptr<lexer::Token> last;
        lexer::token_type kind;
        qeltest::capture_stdout([&] {
            // Each reset frees the token before it, so only the last one is left when GetToken
            // returns null.
            while (lexer::Token* token = scanner.GetToken(kind))
                last.reset(token);
        });
        // Done before the assertions: a failing ASSERT leaves the test at once, and the line feed
        // would stay a letter for later tests.
        lexer::Scanner::initScanner();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->text, c.last_text);
        EXPECT_EQ(last->line, c.last_line);
        EXPECT_EQ(last->column, c.last_column);
        EXPECT_LE(scanner.line, kMax);
        // An overflow would typically wrap to a negative number, which this lower bound would
        // catch.
        EXPECT_GE(scanner.line, c.line);
        EXPECT_GE(scanner.column, 1);
    }

    // The cursor's own steps, and a number read by DigitToken::GetToken.
    lexer::Scanner scanner("\nab\n12.5 ");
    scanner.line = kMax;
    EXPECT_EQ(scanner.GetChar(), '\n');
    EXPECT_EQ(scanner.line, kMax);
    EXPECT_EQ(scanner.column, 1);
    // One step reaches the limit and the second has to stay there: operator++ passes a, GetChar
    // passes b.
    scanner.column = kMax - 1;
    ++scanner;
    scanner.GetChar();
    EXPECT_EQ(scanner.column, kMax);
    ++scanner; // the line feed
    EXPECT_EQ(scanner.line, kMax);
    scanner.column = kMax - 2;
    lexer::DigitToken number(TOKEN_DIGIT, "");
    // Reads "12.5" and the blank after it, five steps from column kMax - 2, so the column must
    // stop at kMax. The token takes over the scanner's place after the read.
    number.GetToken(&scanner);
    EXPECT_EQ(number.text, "12.5");
    EXPECT_EQ(number.column, kMax);
    EXPECT_EQ(number.line, kMax);
    // The lower limit holds as well: PutBack does not take one from INT_MIN, which would overflow.
    scanner.column = INT_MIN;
    scanner.PutBack();
    EXPECT_EQ(scanner.column, INT_MIN);
}

// ---- Token classes ----------------------------------------------------------------------

TEST(OperatorTable, LookupFindsEveryEntryAndAnswersThreeOtherwise)
{
    // The table has no stored length; a null pointer ends it.
    int entries = 0;
    while (lexer::op_z[entries] != nullptr)
        ++entries;
    EXPECT_EQ(entries, 25);
    // The order is part of the contract, because an operator's number is its index here. Inserting
    // an entry would shift the numbers behind it and those in the tokenizer cases above.
    const char* const expected[] = {"!", "!=", "+", "+=", "++", "-",  "-=", "--", "*", "*=", "**", "/", "/=",
                                    "^", "^=", "&", "&=", "|",  "|=", "=",  "==", "<", "<=", ">",  ">="};
    for (int i = 0; i < 25; ++i) {
        EXPECT_STREQ(lexer::op_z[i], expected[i]);
        EXPECT_EQ(lexer::SymbolToken::lookupOp(expected[i]), i) << expected[i];
    }
    // The comparison covers the whole string: "+" followed by a zero byte is two characters long
    // and must not be found as "+". The answer 3 by itself does not tell a miss from "+=".
    for (const std::string& other : {"("s, "<<"s, ""s, "+ "s, "=!"s, "+\0"s, "==="s})
        EXPECT_EQ(lexer::SymbolToken::lookupOp(other), 3) << other;
}

// The types are mismatched with the classes on purpose, to show that each constructor keeps the
// type it is given. Position, line and column stay 0 until something reads the token from a text.
TEST(TokenClasses, ConstructorsStoreWithoutCheckingAndPlaceNothing)
{
    std::vector<std::unique_ptr<lexer::Token>> tokens;
    tokens.emplace_back(new lexer::Token(TOKEN_STRING, "t"));
    tokens.emplace_back(new lexer::IdToken(TOKEN_DIGIT, "id"));
    tokens.emplace_back(new lexer::StringToken(TOKEN_ID, "s"));
    tokens.emplace_back(new lexer::DigitToken(TOKEN_SYMBOL, "2.5e1x"));
    tokens.emplace_back(new lexer::SymbolToken(TOKEN_ID, "<="));
    const lexer::token_type types[] = {TOKEN_STRING, TOKEN_DIGIT, TOKEN_ID, TOKEN_SYMBOL, TOKEN_ID};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i]->type, types[i]);
        EXPECT_EQ(tokens[i]->position, 0);
        EXPECT_EQ(tokens[i]->line, 0);
        EXPECT_EQ(tokens[i]->column, 0);
    }
    EXPECT_EQ(tokens[3]->text, "2.5e1x");
    // The constructor converts as atof does, so here the exponent counts and the x ends the
    // number: 2.5e1 is 25. The tokenizer would not pass on such a text, as it ends a number at a
    // letter.
    EXPECT_EQ(static_cast<lexer::DigitToken&>(*tokens[3]).value, 25.0f);
    EXPECT_EQ(static_cast<lexer::SymbolToken&>(*tokens[4]).op, 22);
}

// A number's value is what atof reads, narrowed to float, also where the digits or the
// places after the full stop are too many for an exact quotient of two doubles.
TEST(TokenClasses, DigitTokenValueIsWhatAtofReads)
{
    // Among these, 9007199254740993 is 2^53 + 1, which a double cannot hold, and 16777217 is 2^24
    // + 1, which a float cannot. The last ones, from the empty text on, are forms the tokenizer
    // does not produce but a client can pass to the constructor.
    const char* const texts[] = {"0",
                                 "42",
                                 "007",
                                 "4.",
                                 "0.1",
                                 "0.3",
                                 "3.14159",
                                 "1.2.3",
                                 "1..2",
                                 "123456789.123456789",
                                 "9007199254740992",
                                 "9007199254740993",
                                 "18446744073709551617",
                                 "0.1000000000000000055511151231257827",
                                 "1.0000000000000000000001",
                                 "1.00000000000000000000001",
                                 "16777217",
                                 "0.000000059604644775390625",
                                 "",
                                 ".5",
                                 "2.5e1x",
                                 "0x1A",
                                 " 12",
                                 "-3"};
    for (const char* text : texts) {
        const lexer::DigitToken token(TOKEN_DIGIT, text);
        // Exact equality is meant: both sides narrow a double to float, so a value that was
        // rounded differently on the way would show.
        EXPECT_EQ(token.value, static_cast<float>(std::atof(text))) << '"' << text << '"';
    }
}

// For these four classes GetToken answers TOKEN_NONE and changes neither the token nor the
// scanner. DigitToken is left out because it does read, as the next tests show.
TEST(TokenClasses, BaseOperationDoesNothing)
{
    lexer::Scanner scanner("42 x");
    std::vector<std::unique_ptr<lexer::Token>> tokens;
    tokens.emplace_back(new lexer::Token(TOKEN_DIGIT, "1"));
    tokens.emplace_back(new lexer::IdToken(TOKEN_ID, "a"));
    tokens.emplace_back(new lexer::StringToken(TOKEN_STRING, "b"));
    tokens.emplace_back(new lexer::SymbolToken(TOKEN_SYMBOL, "+"));
    for (auto& token : tokens) {
        EXPECT_EQ(token->GetToken(&scanner), TOKEN_NONE);
        EXPECT_EQ(token->text.size(), 1u);
        EXPECT_EQ(scanner.position, 0);
        EXPECT_EQ(scanner.line, 1);
        EXPECT_EQ(scanner.column, 1);
    }
}

struct DigitRead {
    std::string text;
    int start;
    std::string number;
    // Expected of the scanner and of the token alike, since the token is given the place where
    // reading stopped. Tokens from Scanner::GetToken are placed at their start instead.
    int position, line, column;
};

// Reading takes digits and full stops and then one character more. "42+1" gives "42" with the '+'
// consumed, so position 3 and column 4. With no number in front, as in "+1", the text is empty but
// the '+' is still consumed. At the end of the text there is nothing more to take, so "9" stops at
// position 1.
TEST(TokenClasses, DigitTokenReadsANumberAndTheCharacterAfterIt)
{
    const DigitRead reads[] = {
        {"42+1", 0, "42", 3, 1, 4},
        {"", 0, "", 0, 1, 1},
        {"+1", 0, "", 1, 1, 2},
        {"1.5\nx", 0, "1.5", 4, 2, 1},
        {"x.7", 1, ".7", 3, 1, 4},
        {"9", 0, "9", 1, 1, 2},
        {"12\0"
         "3"s,
         0, "12", 3, 1, 4},
    };
    for (const DigitRead& read : reads) {
        SCOPED_TRACE(read.text);
        lexer::Scanner scanner(read.text);
        scanner.position = read.start;
        // Keeps the column in step with the start, as if the characters before it had been read:
        // start 1 is column 2.
        scanner.column = read.start + 1;
        // Type and text are wrong on purpose, to show that the read replaces both. The value 5 is
        // there to show that it stays.
        lexer::DigitToken token(TOKEN_ID, "5");
        lexer::Token& base = token; // the operation is virtual
        EXPECT_EQ(base.GetToken(&scanner), TOKEN_DIGIT);
        EXPECT_EQ(token.type, TOKEN_DIGIT);
        EXPECT_EQ(token.text, read.number);
        EXPECT_EQ(token.value, 5.0f); // computed by the constructor only
        EXPECT_EQ(scanner.position, read.position);
        EXPECT_EQ(token.position, read.position);
        EXPECT_EQ(token.line, read.line);
        EXPECT_EQ(token.column, read.column);
    }
}

// A null scanner is allowed: the old text "8" is cleared as for an empty read, and the token's
// position stays 0.
TEST(TokenClasses, DigitTokenWithoutAScannerReadsNothing)
{
    lexer::DigitToken token(TOKEN_DIGIT, "8");
    EXPECT_EQ(token.GetToken(nullptr), TOKEN_DIGIT);
    EXPECT_EQ(token.text, "");
    EXPECT_EQ(token.position, 0);
}

} // namespace
