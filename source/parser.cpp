// parser.cpp - the lexer: scanner, character classes, tokens and the tokenizer.
//
// Library calls: std::string, std::atof, std::localeconv (number values), std::cout (the
// tokenizer's diagnostic line).
//
// Every character is classified by one load from lexer::token_map. The tokenizer reads
// the text only at positions it has checked against the end, so neither a client's
// position nor a client's change to the class table can make it read outside the text or
// stop making progress.
#include "qel_scanner.h"
#include "qel_token.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

namespace lexer {

unsigned char token_map[256] = {};

// constexpr, so that the operator index below is built from it at compile time.
constexpr const char* op_z[26] = {"!",  "!=", "+",  "+=", "++", "-", "-=", "--", "*",
                                  "*=", "**", "/",  "/=", "^",  "^=", "&", "&=", "|",
                                  "|=", "=",  "==", "<",  "<=", ">",  ">=", nullptr};

namespace {

struct ClassTable {
    unsigned char entry[256] = {};

    constexpr ClassTable()
    {
        for (int c = '0'; c <= '9'; ++c)
            entry[c] = TOKEN_DIGIT;
        for (int c = 'A'; c <= 'Z'; ++c)
            entry[c] = TOKEN_ID;
        for (int c = 'a'; c <= 'z'; ++c)
            entry[c] = TOKEN_ID;
        entry['_'] = TOKEN_ID;
        entry['"'] = TOKEN_STRING;
        entry['\''] = TOKEN_STRING;
        const char symbols[] = "!#$%&()*+,-./:;<=>@[\\]^`{|}~";
        for (int i = 0; symbols[i] != '\0'; ++i)
            entry[static_cast<unsigned char>(symbols[i])] = TOKEN_SYMBOL;
    }
};

constexpr ClassTable kStandardClasses;

unsigned char class_of(char c)
{
    return token_map[static_cast<unsigned char>(c)];
}

// Operator characters that never pair with the character after them.
bool stands_alone(char c)
{
    switch (c) {
    case '(': case ')': case ',': case ':': case ';': case '[': case ']': case '`':
    case '{': case '}': case '~':
        return true;
    default:
        return false;
    }
}

// The end of what a scanner can reach: position is 32-bit.
std::int32_t reach(const std::string& text)
{
    return text.size() < static_cast<std::size_t>(INT32_MAX) ? static_cast<std::int32_t>(text.size())
                                                             : INT32_MAX;
}

// Consumes the character at `position`, which the caller has checked is inside the text.
void step(Scanner& s)
{
    if (s.text[static_cast<std::size_t>(s.position)] == '\n') {
        ++s.line;
        s.column = 1;
    } else {
        ++s.column;
    }
    ++s.position;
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

    // Consumes `c`, the character at `position`, as step() does.
    void advance(char c)
    {
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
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
        column += stop - position;
        position = stop;
    }
};

// op_z never changes, so the index of an operator can be found from its characters: one
// entry per first character for each of the forms "c", "c=" and "cc", built from op_z at
// compile time. The first equal entry of op_z wins, as in a scan of the table in order.
// Should an entry of another form ever be added, `complete` is false and lookups scan op_z.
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

// SymbolToken::lookupOp on `length` characters at `text`.
int op_index(const char* text, std::size_t length)
{
    if (!kOpIndex.complete) {
        for (int i = 0; op_z[i] != nullptr; ++i)
            if (std::strlen(op_z[i]) == length && std::memcmp(op_z[i], text, length) == 0)
                return i;
        return 3;
    }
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
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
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

} // namespace

// ---- Scanner ------------------------------------------------------------------------

Scanner::Scanner(std::string text) : text(std::move(text)), position(0), line(1), column(1)
{
    initScanner();
}

void Scanner::initScanner()
{
    std::memcpy(token_map, kStandardClasses.entry, sizeof token_map);
}

char Scanner::GetChar()
{
    if (position < 0 || position >= reach(text))
        return 0;
    const char c = text[static_cast<std::size_t>(position)];
    step(*this);
    return c;
}

char Scanner::PeekChar()
{
    if (position < 0 || position >= reach(text))
        return 0;
    return text[static_cast<std::size_t>(position)];
}

void Scanner::PutBack()
{
    if (position > 0)
        --position;
    --column;
}

void Scanner::operator++()
{
    if (position >= 0 && position < reach(text))
        step(*this);
}

Token* Scanner::GetToken(token_type& kind)
{
    const std::int32_t end = reach(text);
    if (position < 0) {
        kind = TOKEN_NONE;
        return nullptr;
    }
    const char* const data = text.data();
    Cursor at(*this);
    for (;;) {
        while (at.position < end) {
            const char c = data[at.position];
            if (c != ' ' && c != '\t' && c != '\n')
                break;
            at.advance(c);
        }
        if (at.position >= end) {
            at.store(*this);
            kind = TOKEN_NONE;
            return nullptr;
        }

        const Cursor start = at;
        const char c = data[at.position];
        const unsigned char k = class_of(c);
        Token* token = nullptr;

        // Numbers and identifiers are found first and consumed in one step; a line feed can
        // only be part of them if a client put it into their classes.
        if (k == TOKEN_DIGIT) {
            std::int32_t stop = at.position + 1;
            while (stop < end && (class_of(data[stop]) == TOKEN_DIGIT || data[stop] == '.'))
                ++stop;
            at.advance_to(data, stop, class_of('\n') == TOKEN_DIGIT);
            at.store(*this);
            token = new DigitToken(TOKEN_DIGIT, std::string(data + start.position,
                                                            static_cast<std::size_t>(at.position - start.position)));
        } else if (k == TOKEN_ID) {
            std::int32_t stop = at.position + 1;
            for (; stop < end; ++stop) {
                const unsigned char kd = class_of(data[stop]);
                if (kd != TOKEN_DIGIT && kd != TOKEN_ID)
                    break;
            }
            const unsigned char line_feed = class_of('\n');
            at.advance_to(data, stop, line_feed == TOKEN_DIGIT || line_feed == TOKEN_ID);
            at.store(*this);
            token = new IdToken(TOKEN_ID, std::string());
            set_text(token->text, data + start.position, static_cast<std::size_t>(at.position - start.position));
        } else if (k == TOKEN_STRING) {
            std::string content;
            at.advance(c); // the opening quote
            while (at.position < end) {
                // A run of plain characters is appended in one go.
                const std::int32_t run = at.position;
                char ch = data[at.position];
                while (ch != '\0' && ch != '\\' && class_of(ch) != TOKEN_STRING) {
                    at.advance(ch);
                    if (at.position >= end)
                        break;
                    ch = data[at.position];
                }
                content.append(data + run, static_cast<std::size_t>(at.position - run));
                if (at.position >= end || ch == '\0')
                    break; // a zero byte ends the literal like the end of the text
                at.advance(ch);
                if (class_of(ch) == TOKEN_STRING)
                    break; // either quote closes, whichever opened
                // a backslash
                if (at.position >= end)
                    break;
                const char e = data[at.position];
                switch (e) {
                case 'n': content += '\n'; break;
                case 't': content += '\t'; break;
                case '"': content += '"'; break;
                case '\\': content += '\\'; break;
                default: break; // an unknown escape drops both characters
                }
                at.advance(e);
            }
            at.store(*this);
            token = new StringToken(TOKEN_STRING, std::string());
            token->text = std::move(content);
        } else if (k == TOKEN_SYMBOL) {
            std::size_t length = 1;
            at.advance(c);
            if (at.position < end && !stands_alone(c)) {
                const char d = data[at.position];
                if (d == c || d == '=') {
                    at.advance(d);
                    length = 2;
                }
            }
            at.store(*this);
            auto* symbol = new SymbolToken(TOKEN_SYMBOL, std::string());
            set_text(symbol->text, data + start.position, length);
            symbol->op = op_index(data + start.position, length);
            token = symbol;
        } else {
            at.store(*this);
            std::cout << "unrecongized character: " << static_cast<unsigned>(static_cast<unsigned char>(c))
                      << "/" << c << std::endl;
            at.advance(c);
            continue;
        }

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
{
}

token_type DigitToken::GetToken(Scanner* scanner)
{
    type = TOKEN_DIGIT;
    text.clear();
    if (scanner == nullptr)
        return TOKEN_DIGIT;
    for (char ch = scanner->GetChar(); ch != '\0' && (class_of(ch) == TOKEN_DIGIT || ch == '.');
         ch = scanner->GetChar())
        text += ch;
    position = scanner->position;
    line = scanner->line;
    column = scanner->column;
    return TOKEN_DIGIT;
}

IdToken::IdToken(token_type type, std::string text) : Token(type, std::move(text)) {}

StringToken::StringToken(token_type type, std::string text) : Token(type, std::move(text)) {}

SymbolToken::SymbolToken(token_type type, std::string text)
    : Token(type, std::move(text)), op(op_index(this->text.data(), this->text.size()))
{
}

int SymbolToken::lookupOp(std::string text)
{
    return op_index(text.data(), text.size());
}

} // namespace lexer
