// tokenizer.cpp - lexer::Scanner::GetToken, the token classes and the operator table.
//
// Library calls: std::string, std::atof, std::localeconv (number values), std::cout (the
// tokenizer's diagnostic line).
//
// Every character is classified by one load from lexer::token_map. The tokenizer reads
// the text only at positions it has checked against the end, so neither a client's
// position nor a client's change to the class table can make it read outside the text or
// stop making progress. Each token class has a reader of its own below; GetToken skips
// white space, picks the reader by the class of the first character and places the token.
#include "qel_scanner.h"
#include "qel_token.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "lexer/lexer.h"

namespace lexer {

// constexpr, so that the operator index below is built from it at compile time.
constexpr const char* op_z[26] = {"!", "!=", "+", "+=", "++", "-",  "-=", "--", "*", "*=", "**", "/",  "/=",
                                  "^", "^=", "&", "&=", "|",  "|=", "=",  "==", "<", "<=", ">",  ">=", nullptr};

namespace {

using detail::class_of;

// Operator characters that never pair with the character after them.
bool stands_alone(char c)
{
    switch (c) {
    case '(':
    case ')':
    case ',':
    case ':':
    case ';':
    case '[':
    case ']':
    case '`':
    case '{':
    case '}':
    case '~': return true;
    default: return false;
    }
}

// The tokenizer's copy of a scanner's position, line and column. Kept in locals so that
// they stay in registers: the scanner's own fields could alias the text's characters as
// far as the compiler knows, which would reload everything after every character.
struct Cursor {
    std::int32_t position;
    std::int32_t line;
    std::int32_t column;

    explicit Cursor(const Scanner& s) : position(s.position), line(s.line), column(s.column) {}

    void store(Scanner& s) const
    {
        s.position = position;
        s.line = line;
        s.column = column;
    }

    // Consumes `c`, the character at `position`.
    void advance(char c)
    {
        detail::count_character(c, line, column);
        ++position;
    }

    // Consumes the characters of `data` from `position` up to `stop`. Unless they may hold
    // a line feed, that is one addition to the column.
    void advance_to(const char* data, std::int32_t stop, bool may_hold_line_feeds)
    {
        if (may_hold_line_feeds) {
            while (position < stop)
                advance(data[position]);
            return;
        }
        column = detail::count_up(column, stop - position);
        position = stop;
    }
};

// op_z never changes, so the index of an operator can be found from its characters: one
// entry per first character for each of the forms "c", "c=" and "cc", built from op_z at
// compile time. The first equal entry of op_z wins, as in a scan of the table in order.
// Every entry has one of those forms; the static_assert below keeps it so.
struct OpIndex {
    std::int8_t single[256] = {};
    std::int8_t with_equals[256] = {};
    std::int8_t doubled[256] = {};
    bool complete = true;

    constexpr OpIndex()
    {
        for (int c = 0; c < 256; ++c)
            single[c] = with_equals[c] = doubled[c] = 3;
        int count = 0;
        while (op_z[count] != nullptr)
            ++count;
        for (int i = count - 1; i >= 0; --i) { // backwards, so that lower indices overwrite
            const char* op = op_z[i];
            const auto first = static_cast<unsigned char>(op[0]);
            const auto index = static_cast<std::int8_t>(i);
            if (op[0] != '\0' && op[1] == '\0') {
                single[first] = index;
            } else if (op[0] != '\0' && op[2] == '\0' && (op[1] == '=' || op[1] == op[0])) {
                if (op[1] == '=')
                    with_equals[first] = index;
                if (op[1] == op[0])
                    doubled[first] = index;
            } else {
                complete = false;
            }
        }
    }
};

constexpr OpIndex kOpIndex;
static_assert(kOpIndex.complete, "op_z holds an entry other than c, c= or cc: op_index cannot find it");

// SymbolToken::lookupOp on `length` characters at `text`.
int op_index(const char* text, std::size_t length)
{
    if (length == 1)
        return kOpIndex.single[static_cast<unsigned char>(text[0])];
    if (length == 2) {
        if (text[1] == '=')
            return kOpIndex.with_equals[static_cast<unsigned char>(text[0])];
        if (text[1] == text[0])
            return kOpIndex.doubled[static_cast<unsigned char>(text[0])];
    }
    return 3;
}

// atof(text), the value of a number token. Most numbers are short runs of digits with at
// most one full stop: for those whose digits fit in 2^53 with at most 22 after the full stop,
// the quotient of two exactly representable doubles is correctly rounded, which is what
// atof returns. Everything else (longer numbers, other characters, a locale whose decimal
// point is not the full stop) goes to atof itself.
double number_value(const std::string& text)
{
    constexpr std::uint64_t kExact = std::uint64_t(1) << 53;
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text.c_str();
    if (*p < '0' || *p > '9')
        return std::atof(p);
    std::uint64_t digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = digits * 10 + static_cast<unsigned>(*p - '0');
        if (digits > kExact)
            return std::atof(text.c_str());
    }
    int decimals = 0;
    if (*p == '.') {
        const std::lconv* locale = std::localeconv();
        if (locale->decimal_point[0] != '.' || locale->decimal_point[1] != '\0')
            return std::atof(text.c_str());
        for (++p; *p >= '0' && *p <= '9'; ++p, ++decimals) {
            digits = digits * 10 + static_cast<unsigned>(*p - '0');
            if (digits > kExact || decimals == 22)
                return std::atof(text.c_str());
        }
    }
    // atof stops at a second full stop; anything else might continue a number for atof.
    if (*p != '\0' && *p != '.')
        return std::atof(text.c_str());
    return static_cast<double>(digits) / kPowers[decimals];
}

// Gives a token made with an empty text its text. One or two characters (most operators)
// are pushed in place, which is inline code; longer texts take the library's append.
void set_text(std::string& to, const char* from, std::size_t length)
{
    if (length > 2) {
        to.append(from, length);
        return;
    }
    for (std::size_t i = 0; i < length; ++i)
        to.push_back(from[i]);
}

// The text being tokenized: its characters and the end a scanner can reach.
struct Source {
    const char* data;
    std::int32_t end;
};

// Spaces, tabs and line feeds before the next token.
void skip_blanks(const Source& in, Cursor& at)
{
    while (at.position < in.end) {
        const char c = in.data[at.position];
        if (c != ' ' && c != '\t' && c != '\n')
            return;
        at.advance(c);
    }
}

// Numbers and identifiers are found first and consumed in one step; a line feed can only
// be part of them if a client put it into their classes.

// Digits and full stops.
Token* read_number(const Source& in, Cursor& at)
{
    const std::int32_t first = at.position;
    std::int32_t stop = first + 1;
    while (stop < in.end && (class_of(in.data[stop]) == TOKEN_DIGIT || in.data[stop] == '.'))
        ++stop;
    at.advance_to(in.data, stop, class_of('\n') == TOKEN_DIGIT);
    return new DigitToken(TOKEN_DIGIT, std::string(in.data + first, static_cast<std::size_t>(stop - first)));
}

// An identifier character, then identifier characters and digits.
Token* read_identifier(const Source& in, Cursor& at)
{
    const std::int32_t first = at.position;
    std::int32_t stop = first + 1;
    for (; stop < in.end; ++stop) {
        const unsigned char k = class_of(in.data[stop]);
        if (k != TOKEN_DIGIT && k != TOKEN_ID)
            break;
    }
    const unsigned char line_feed = class_of('\n');
    at.advance_to(in.data, stop, line_feed == TOKEN_DIGIT || line_feed == TOKEN_ID);
    Token* token = new IdToken(TOKEN_ID, std::string());
    set_text(token->text, in.data + first, static_cast<std::size_t>(stop - first));
    return token;
}

// A quote, then the literal's characters up to either quote, a zero byte or the end, with
// the escapes \n \t \" \\ (any other escape drops both its characters).
Token* read_string(const Source& in, Cursor& at)
{
    std::string content;
    at.advance(in.data[at.position]); // the opening quote
    while (at.position < in.end) {
        // A run of plain characters is appended in one go.
        const std::int32_t run = at.position;
        char ch = in.data[at.position];
        while (ch != '\0' && ch != '\\' && class_of(ch) != TOKEN_STRING) {
            at.advance(ch);
            if (at.position >= in.end)
                break;
            ch = in.data[at.position];
        }
        content.append(in.data + run, static_cast<std::size_t>(at.position - run));
        if (at.position >= in.end || ch == '\0')
            break; // a zero byte ends the literal like the end of the text
        at.advance(ch);
        if (class_of(ch) == TOKEN_STRING)
            break; // either quote closes, whichever opened
        // a backslash
        if (at.position >= in.end)
            break;
        const char e = in.data[at.position];
        switch (e) {
        case 'n': content += '\n'; break;
        case 't': content += '\t'; break;
        case '"': content += '"'; break;
        case '\\': content += '\\'; break;
        default: break;
        }
        at.advance(e);
    }
    Token* token = new StringToken(TOKEN_STRING, std::string());
    token->text = std::move(content);
    return token;
}

// One operator character, or two when the second repeats the first or is '=' and the first
// is not one that stands alone.
Token* read_symbol(const Source& in, Cursor& at)
{
    const char* first = in.data + at.position;
    const char c = *first;
    std::size_t length = 1;
    at.advance(c);
    if (at.position < in.end && !stands_alone(c)) {
        const char d = in.data[at.position];
        if (d == c || d == '=') {
            at.advance(d);
            length = 2;
        }
    }
    auto* symbol = new SymbolToken(TOKEN_SYMBOL, std::string());
    set_text(symbol->text, first, length);
    symbol->op = op_index(first, length);
    return symbol;
}

void report_unrecognized(char c)
{
    std::cout << "unrecongized character: " << static_cast<unsigned>(static_cast<unsigned char>(c)) << "/" << c
              << std::endl;
}

} // namespace

Token* Scanner::GetToken(token_type& kind)
{
    kind = TOKEN_NONE;
    if (position < 0)
        return nullptr;
    const Source in{text.data(), detail::reach(text)};
    Cursor at(*this);
    for (;;) {
        skip_blanks(in, at);
        if (at.position >= in.end) {
            at.store(*this);
            return nullptr;
        }
        const Cursor start = at;
        const char c = in.data[at.position];
        const unsigned char k = class_of(c);
        Token* token = nullptr;
        switch (k) {
        case TOKEN_DIGIT: token = read_number(in, at); break;
        case TOKEN_ID: token = read_identifier(in, at); break;
        case TOKEN_STRING: token = read_string(in, at); break;
        case TOKEN_SYMBOL: token = read_symbol(in, at); break;
        default:
            at.store(*this);
            report_unrecognized(c);
            at.advance(c);
            continue;
        }
        at.store(*this);
        token->position = start.position;
        token->line = start.line;
        token->column = start.column;
        kind = static_cast<token_type>(k);
        return token;
    }
}

// ---- Tokens -------------------------------------------------------------------------

Token::Token(token_type type, std::string text) : type(type), position(0), line(0), column(0)
{
    // The tokenizer makes most of its tokens with an empty text and fills it in afterwards;
    // moving an empty string in would cost a library call for nothing.
    if (!text.empty())
        this->text = std::move(text);
}

Token::~Token() = default;

token_type Token::GetToken(Scanner*)
{
    return TOKEN_NONE;
}

DigitToken::DigitToken(token_type type, std::string text)
    : Token(type, std::move(text)), value(static_cast<float>(number_value(this->text)))
{}

token_type DigitToken::GetToken(Scanner* scanner)
{
    type = TOKEN_DIGIT;
    text.clear();
    if (scanner == nullptr)
        return TOKEN_DIGIT;
    for (char ch = scanner->GetChar(); ch != '\0' && (detail::class_of(ch) == TOKEN_DIGIT || ch == '.');
         ch = scanner->GetChar())
        text += ch;
    position = scanner->position;
    line = scanner->line;
    column = scanner->column;
    return TOKEN_DIGIT;
}

IdToken::IdToken(token_type type, std::string text) : Token(type, std::move(text))
{}

StringToken::StringToken(token_type type, std::string text) : Token(type, std::move(text))
{}

SymbolToken::SymbolToken(token_type type, std::string text)
    : Token(type, std::move(text)), op(op_index(this->text.data(), this->text.size()))
{}

int SymbolToken::lookupOp(std::string text)
{
    return op_index(text.data(), text.size());
}

} // namespace lexer
