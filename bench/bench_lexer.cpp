// The tokenizer: Scanner::GetToken over a C-like source text, each token new'd by qel and
// deleted as it comes (what a client does), against stb_c_lexer over the same bytes.
// The text is made here, at 2 and 20 MB (10^6 bytes), from the characters both lexers take
// as tokens or white space; it has no comments or preprocessor lines (which stb_c_lexer
// would skip and qel would tokenize), so both do the same walk over every byte.
#include <qel/qel.h>

#include <benchmark/benchmark.h>
#include <stb_c_lexer.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common.h"

namespace {

using qelbench::Noise;

// Only entries 0 and 1, int and float, serve as return types in source_text(). Its
// declaration-like statement draws from all 15, so a change in length must be matched there.
const char* const kWords[] = {"int",   "float",    "return", "if",   "else", "while", "for",   "static",
                              "const", "unsigned", "struct", "void", "char", "break", "sizeof"};
// Order matters: expression() draws from the first 17 entries, and the last kind of statement in
// source_text() from the nine at 18 to 26, += to the dot.
const char* const kOps[] = {"+", "-", "*",  "/",  "%",  "==", "!=", "<=", ">=", "<",  ">", "&&", "||", "&",
                            "|", "^", "<<", ">>", "+=", "-=", "*=", "/=", "|=", "&=", "=", "->", "."};

// Gives 2 to 12 characters. The first is always a letter or underscore, so the result can't be
// read as a number.
std::string identifier(Noise& noise)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    std::string s(1, letters[noise.below(sizeof letters - 1)]);
    const std::uint32_t length = 1 + noise.below(11);
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t r = noise.below(64);
        // The 53 letters take r from 0 to 52; 53 to 63 become digits, so r = 57 gives '7'.
        s += r < 53 ? letters[r] : static_cast<char>('0' + r % 10);
    }
    return s;
}

std::string number(Noise& noise)
{
    std::string s = std::to_string(noise.below(100000));
    if (noise.below(3) == 0)
        s += "." + std::to_string(noise.below(1000));
    // The fraction is not zero-padded: 512 and 7 give 512.7.
    return s;
}

std::string operand(Noise& noise)
{
    switch (noise.below(6)) {
    case 0: return number(noise);
    case 1: return identifier(noise) + "[" + identifier(noise) + "]";
    case 2: return identifier(noise) + "(" + identifier(noise) + ", " + number(noise) + ")";
    // Three of the six draws land here, so half of all operands are plain names.
    default: return identifier(noise);
    }
}

// Joins one to four operands with spaced binary operators. There is no nesting, so a line stays
// short.
std::string expression(Noise& noise)
{
    std::string e = operand(noise);
    const std::uint32_t terms = noise.below(4);
    for (std::uint32_t i = 0; i < terms; ++i)
        e += std::string(" ") + kOps[noise.below(17)] + " " + operand(noise);
    return e;
}

// One statement per line, indented, in blocks of functions.
std::string source_text(std::size_t bytes)
{
    // The seed is constant, so the generator starts from the same state for every size.
    Noise noise{12345};
    std::string text;
    text.reserve(bytes + 256);
    while (text.size() < bytes) {
        text += std::string(kWords[noise.below(4) == 0 ? 1 : 0]) + " " + identifier(noise) + "(int " +
                identifier(noise) + ", const char* " + identifier(noise) + ")\n{\n";
        const std::uint32_t statements = 3 + noise.below(12);
        for (std::uint32_t i = 0; i < statements; ++i) {
            text += noise.below(5) == 0 ? "\t" : "    ";
            switch (noise.below(8)) {
            case 0: text += "if (" + expression(noise) + ") { " + identifier(noise) + "++; }\n"; break;
            // The doubled escapes put a backslash and an n into the text, not a real line break,
            // so the literal stays on one line.
            case 1: text += "printf(\"" + identifier(noise) + " %d\\n\", " + expression(noise) + ");\n"; break;
            case 2: text += "c = '" + std::string(1, static_cast<char>('a' + noise.below(26))) + "';\n"; break;
            case 3:
                // Any keyword may come first, as in "return x = 1;". The text has to split into
                // tokens, not compile.
                text +=
                    std::string(kWords[noise.below(15)]) + " " + identifier(noise) + " = " + expression(noise) + ";\n";
                break;
            default:
                text += identifier(noise) + " " + kOps[18 + noise.below(9)] + " " + expression(noise) + ";\n";
                break;
            }
        }
        text += "    return " + expression(noise) + ";\n}\n\n";
    }
    // The loop stops only after a whole function, so the text may overshoot; this cuts it, perhaps
    // inside a literal.
    text.resize(bytes);
    // End on a complete line, padded with spaces to the exact size.
    const std::size_t last = text.rfind('\n');
    // Blanking the cut line keeps half a token or an open quote from reaching the lexers. With
    // 2000000 bytes and the last newline at 1999970, the final 29 characters become spaces. With
    // no newline, npos + 1 wraps to 0 and the whole text is blanked.
    for (std::size_t i = last + 1; i < text.size(); ++i)
        text[i] = ' ';
    return text;
}

// Builds each size once and shares it between both benchmarks. Map references survive later
// insertions, so callers may hold on to theirs.
const std::string& text(std::size_t megabytes)
{
    static std::map<std::size_t, std::string> made;
    std::string& t = made[megabytes];
    if (t.empty())
        t = source_text(megabytes * 1000000);
    return t;
}

void BM_tokenize_qel(benchmark::State& state)
{
    const std::string& source = text(static_cast<std::size_t>(state.range(0)));
    lexer::Scanner scanner(source);
    std::int64_t tokens = 0;
    for (auto _ : state) {
        // The scanner outlives the pass, so it is rewound by hand; otherwise later passes would
        // start at the end and find nothing.
        scanner.position = 0;
        scanner.line = 1;
        scanner.column = 1;
        lexer::token_type kind;
        // Reset per pass, so the counter reports one walk and not the sum.
        tokens = 0;
        while (lexer::Token* token = scanner.GetToken(kind)) {
            ++tokens;
            delete token;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_tokenize_stb(benchmark::State& state)
{
    const std::string& source = text(static_cast<std::size_t>(state.range(0)));
    // Working space that stb_c_lexer needs for the text of names and strings; allocated once,
    // outside the timing.
    std::vector<char> store(1 << 16);
    std::int64_t tokens = 0;
    for (auto _ : state) {
        stb_lexer lex;
        stb_c_lexer_init(&lex, source.data(), source.data() + source.size(), store.data(),
                         static_cast<int>(store.size()));
        tokens = 0;
        while (stb_c_lexer_get_token(&lex)) {
            if (lex.token == CLEX_parse_error) {
                state.SkipWithError("stb_c_lexer: parse error");
                // SkipWithError does not leave the loop by itself, hence the return.
                return;
            }
            ++tokens;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}

// The argument is the text size in megabytes, read back through state.range(0).
BENCHMARK(BM_tokenize_qel)->Arg(20)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tokenize_stb)->Arg(20)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
