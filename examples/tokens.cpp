// tokens - the lexer on a file: every token, one a line, as
//   line:column class text
// with class one of number, identifier, string, operator. String tokens are shown in
// double quotes, and control characters, quotes and backslashes in any text as escapes,
// so that each token stays on one line. Characters that start no token are reported by
// the lexer itself, on the same stream, where they occur.
//
//   tokens FILE
#include <qel/qel_scanner.h>
#include <qel/qel_token.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

const char* class_name(lexer::token_type type)
{
    switch (type) {
    case lexer::TOKEN_DIGIT: return "number";
    case lexer::TOKEN_ID: return "identifier";
    case lexer::TOKEN_STRING: return "string";
    case lexer::TOKEN_SYMBOL: return "operator";
    default: return "none";
    }
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 32 || c == 127) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

bool read_file(const char* path, std::string& text)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) != 0)
        text.append(chunk, got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FILE\n";
        return 2;
    }
    std::string text;
    if (!read_file(argv[1], text)) {
        std::cerr << argv[0] << ": cannot read " << argv[1] << "\n";
        return 1;
    }

    lexer::Scanner scanner(text);
    lexer::token_type kind;
    while (std::unique_ptr<lexer::Token> token{scanner.GetToken(kind)}) {
        std::cout << token->line << ':' << token->column << ' ' << class_name(token->type) << ' ';
        if (token->type == lexer::TOKEN_STRING)
            std::cout << '"' << escaped(token->text) << "\"\n";
        else
            std::cout << escaped(token->text) << '\n';
    }
    return 0;
}
