/*
 * Turns shader source into a flat list of macro-expanded lines, each tagged with the file and line
 * it came from. SHADERPP_run seeds the macros and starts runFile, which splits the text into
 * logical lines, sends those starting with # to directive and expands and stores the rest; an
 * #include makes directive call runFile again. Macros, limits and the error count are shared by
 * the whole run, while the stack of open conditionals belongs to one file. Most errors are
 * recorded and reading goes on, so one run can report several; reaching an include or output limit
 * stops it.
 */
#include "platform/shader/shader_preprocessor.h"
#include "platform/ascii_case.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <set>

namespace {

// Bounds that keep hostile input from running away (macro bombs, include cycles).
constexpr int kMaxIncludeDepth = 16;
// Depth 0 is the source line itself, so a chain of 64 nested macros still expands and the next
// level fails.
constexpr int kMaxExpansionDepth = 64;
// Tested after each piece is appended, which stops macros that double one another: 17 doublings of
// one character would already give 131072.
constexpr size_t kMaxExpandedLine = 64 * 1024;
constexpr size_t kMaxOutputLines = 200000;
// This is 4 MiB, or 4194304 bytes, summed over the stored lines without line ends.
constexpr size_t kMaxOutputBytes = 4u << 20;
constexpr int kMaxIncludes = 256;  // in one run: a file that includes itself twice grows as 2^depth
// Errors past this count are no longer written out but still make the run fail.
constexpr int kMaxErrors = 50;

// The cast matters because the cctype functions are undefined for negative values other than EOF,
// which a plain char above 127 can be.
bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

struct LogicalLine {
    std::string text;
    // The first physical line of a joined line, so messages point to where it began.
    int line;
};

// Splits a text into logical lines: comments become blanks, a backslash before the end of a
// line joins the next one, and a block comment may span lines.
std::vector<LogicalLine> splitLines(const char* text, size_t length) {
    std::vector<LogicalLine> lines;
    std::string current;
    // line follows the physical position, while startLine stays at the line where the current
    // logical line began.
    int line = 1, startLine = 1;
    bool inBlock = false;
    size_t i = 0;
    auto endLine = [&]() {
        lines.push_back({current, startLine});
        current.clear();
    };
    while (i < length) {
        char c = text[i];
        if (inBlock) {
            if (c == '*' && i + 1 < length && text[i + 1] == '/') {
                inBlock = false;
                i += 2;
                continue;
            }
            // A line break inside a block comment is counted but does not end the logical line, so
            // a directive goes on after the comment.
            if (c == '\n') ++line;
            ++i;
            continue;
        }
        // Dropping carriage returns makes CRLF text split like LF text.
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            ++line;
            ++i;
            endLine();
            startLine = line;
            continue;
        }
        // Blanks between the backslash and the line end are allowed. A backslash not followed by a
        // line end falls through and is copied as an ordinary character.
        if (c == '\\') {
            size_t j = i + 1;
            while (j < length && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r')) ++j;
            if (j < length && text[j] == '\n') {
                ++line;
                i = j + 1;
                current += ' ';
                continue;
            }
        }
        if (c == '"') {
            // A quoted name (#include, #error): copied as is up to the closing quote on this line.
            current += c;
            ++i;
            while (i < length && text[i] != '"' && text[i] != '\n') current += text[i++];
            if (i < length && text[i] == '"') current += text[i++];
            continue;
        }
        // The line end is left for the next pass, which closes the logical line. A backslash
        // inside such a comment is skipped with it and joins nothing.
        if (c == ';' || (c == '/' && i + 1 < length && text[i + 1] == '/')) {
            while (i < length && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < length && text[i + 1] == '*') {
            inBlock = true;
            // The blank keeps the text on both sides of the comment from running together into one
            // name.
            current += ' ';
            i += 2;
            continue;
        }
        current += c;
        ++i;
    }
    // Stores a last line that has no line end, and one empty line for empty text. The length test
    // must come before text[length - 1], which would otherwise read ahead of the buffer.
    if (!current.empty() || length == 0 || text[length - 1] != '\n') endLine();
    return lines;
}

// One open #if. An entry is active only when its parent is too, so looking at the top of the stack
// is enough to decide whether a line is kept.
struct Conditional {
    bool active;  // lines are kept
    bool taken;   // some branch of this #if was taken
    bool sawElse;
    bool parentActive;
    int line;
};

class Preprocessor {
public:
    Preprocessor(SHADERPP_IncludeFn include, void* user, SHADERPP_Output* out, std::string* errors)
        : include_(include), user_(user), out_(out), errors_(errors) {}

    // A second definition silently replaces the first, whether it comes from the caller or from
    // the source.
    void define(const std::string& name, const std::string& value) { macros_[name] = value; }

    void runFile(const char* text, size_t length, int fileIndex, int depth);
    bool failed() const { return errorCount_ > 0; }

private:
    // fileIndex must already be valid in out_->files, so an included file is added there before it
    // is read.
    void error(int fileIndex, int line, const std::string& message) {
        if (errorCount_ < kMaxErrors) SHADERPP_appendError(errors_, out_->files[fileIndex], line, message);
        ++errorCount_;
    }
    bool expand(const std::string& text, int depth, std::set<std::string>& active, std::string* out);
    void directive(const std::string& text, int fileIndex, int line, int depth, std::vector<Conditional>& stack);
    bool evaluate(const std::string& text, long long* value, std::string* message);

    SHADERPP_IncludeFn include_;
    void* user_;
    SHADERPP_Output* out_;
    std::string* errors_;
    std::map<std::string, std::string> macros_;
    int errorCount_ = 0;
    int includes_ = 0;
    size_t outputBytes_ = 0;
    bool stopped_ = false;  // a limit was reached: nothing more is read
};

// Copies text to out with macros replaced, expanding each replacement recursively. active holds
// the macros now being replaced; a name found in it is copied as it stands, which ends cycles.
// With A defined as B and B as A, the text A goes to B, then to A again, and comes out as A. On
// false, out holds a partial result that callers must discard.
bool Preprocessor::expand(const std::string& text, int depth, std::set<std::string>& active, std::string* out) {
    if (depth > kMaxExpansionDepth) return false;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (isIdentStart(c)) {
            size_t b = i;
            while (i < text.size() && isIdentChar(text[i])) ++i;
            std::string name = text.substr(b, i - b);
            auto it = macros_.find(name);
            if (it != macros_.end() && active.count(name) == 0) {
                active.insert(name);
                bool ok = expand(it->second, depth + 1, active, out);
                // Removed again so that a later use of the name beside this one expands too: both
                // names in "A A" are replaced.
                active.erase(name);
                if (!ok) return false;
            } else {
                *out += name;
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // A number, with its exponent and suffix, is never a macro name.
            size_t b = i;
            // A sign belongs to the number only right after e or E, so 1e-3f is copied whole. The
            // first character is a digit or a point, so text[i - 1] stays within the number.
            while (i < text.size() &&
                   (isIdentChar(text[i]) || text[i] == '.' ||
                    ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E'))))
                ++i;
            *out += text.substr(b, i - b);
        } else {
            *out += c;
            ++i;
        }
        if (out->size() > kMaxExpandedLine) return false;
    }
    return true;
}

// ---- #if expressions -------------------------------------------------------------------------------
// Integer arithmetic in 64 bits over numbers, parentheses, unary ! ~ - + and the binary C
// operators from * down to ||; names left after expansion count as 0.
class ExpressionParser {
public:
    explicit ExpressionParser(const std::string& text) : s_(text) {}

    // Value is written only on success and message only on failure.
    bool parse(long long* value, std::string* message) {
        long long v = 0;
        if (!parseBinary(0, &v)) {
            *message = message_.empty() ? "invalid #if expression" : message_;
            return false;
        }
        skipSpace();
        // Parsing stops at the first thing it cannot use, so leftovers must be refused here: 1.5
        // reads as 1 and leaves ".5".
        if (pos_ != s_.size()) {
            *message = "unexpected text in #if expression";
            return false;
        }
        *value = v;
        return true;
    }

private:
    void skipSpace() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    // Skips blanks and consumes op if it comes next. At the end of the text compare sees an empty
    // piece, which does not match.
    bool take(const char* op) {
        skipSpace();
        size_t n = std::char_traits<char>::length(op);
        if (s_.compare(pos_, n, op) != 0) return false;
        pos_ += n;
        return true;
    }

    // Binary operators by precedence level, lowest first.
    static constexpr int kLevels = 10;
    // Tries the operators of one level and gives the column of the match in which, the number
    // parseBinary uses to tell them apart. A doubled plus or minus is let through as an operator
    // and a sign, so 3--1 is 3 - (-1) = 4.
    bool matchOperator(int level, int* which) {
        static const char* const kOps[kLevels][4] = {
            {"||", nullptr},     {"&&", nullptr},          {"|", nullptr},         {"^", nullptr},
            {"&", nullptr},      {"==", "!=", nullptr},    {"<=", ">=", "<", ">"}, {"<<", ">>", nullptr},
            {"+", "-", nullptr}, {"*", "/", "%", nullptr},
        };
        skipSpace();
        for (int k = 0; k < 4 && kOps[level][k] != nullptr; ++k) {
            const char* op = kOps[level][k];
            size_t n = std::char_traits<char>::length(op);
            if (s_.compare(pos_, n, op) != 0) continue;
            // "|" must not match the start of "||", "&" not "&&", "<" not "<<" (two-character
            // forms with '=' are tried before their one-character prefixes).
            if (n == 1 && pos_ + 1 < s_.size() && s_[pos_ + 1] == op[0] && op[0] != '-' && op[0] != '+') continue;
            pos_ += n;
            *which = k;
            return true;
        }
        return false;
    }

    // Reads an operand one level tighter, then folds in operators of its own level from left to
    // right. For 10-4-3 the value goes 10, 6, 3. In 2+3*4 the right side of the plus is read at
    // the level of *, so it arrives as 12 and the sum is 14.
    bool parseBinary(int level, long long* value) {
        // One operand passes through 11 calls, levels 0 to 10, and each enclosing parenthesis adds
        // 11 more. So 17 nested parentheses reach 198 and fit, while 18 reach 209 and fail.
        // Failure paths need not count back down, because an error ends the whole parse.
        if (++nesting_ > 200) return fail("#if expression nested too deeply");
        bool ok = level == kLevels ? parseUnary(value) : parseBinary(level + 1, value);
        int op = 0;
        while (ok && level < kLevels && matchOperator(level, &op)) {
            long long rhs = 0;
            if (!parseBinary(level + 1, &rhs)) {
                ok = false;
                break;
            }
            long long a = *value;
            switch (level) {
                case 0: *value = (a != 0) || (rhs != 0); break;
                case 1: *value = (a != 0) && (rhs != 0); break;
                case 2: *value = a | rhs; break;
                case 3: *value = a ^ rhs; break;
                case 4: *value = a & rhs; break;
                case 5: *value = op == 0 ? a == rhs : a != rhs; break;
                case 6: *value = op == 0 ? a <= rhs : op == 1 ? a >= rhs : op == 2 ? a < rhs : a > rhs; break;
                case 7:
                    // Shifting a 64-bit value by a negative count or by 64 and more is undefined
                    // in C++.
                    if (rhs < 0 || rhs > 63) return fail("shift count out of range in #if expression");
                    *value = op == 0 ? static_cast<long long>(static_cast<unsigned long long>(a) << rhs) : a >> rhs;
                    break;
                // Sums go through unsigned arithmetic, as do products and left shifts, because
                // signed overflow is undefined while unsigned values wrap.
                case 8:
                    *value = static_cast<long long>(
                        op == 0 ? static_cast<unsigned long long>(a) + static_cast<unsigned long long>(rhs)
                                : static_cast<unsigned long long>(a) - static_cast<unsigned long long>(rhs));
                    break;
                default:
                    if (op == 0) {
                        *value = static_cast<long long>(static_cast<unsigned long long>(a) *
                                                        static_cast<unsigned long long>(rhs));
                    } else {
                        if (rhs == 0) return fail("division by zero in #if expression");
                        // The true quotient, 2^63, does not fit in a signed 64-bit value, and the
                        // remainder is undefined for the same pair.
                        if (a == INT64_MIN && rhs == -1) return fail("overflow in #if expression");
                        *value = op == 1 ? a / rhs : a % rhs;
                    }
                    break;
            }
        }
        --nesting_;
        return ok;
    }

    // Signs and negations apply to the operand right after them, before any binary operator: -2*3
    // is (-2)*3. A parenthesis restarts at the lowest level, so it can hold a full expression.
    bool parseUnary(long long* value) {
        if (take("!")) {
            if (!parseUnary(value)) return false;
            *value = *value == 0;
            return true;
        }
        if (take("~")) {
            if (!parseUnary(value)) return false;
            *value = ~*value;
            return true;
        }
        if (take("-")) {
            if (!parseUnary(value)) return false;
            *value = static_cast<long long>(0ull - static_cast<unsigned long long>(*value));
            return true;
        }
        if (take("+")) return parseUnary(value);
        if (take("(")) {
            if (!parseBinary(0, value)) return false;
            return take(")") || fail("missing ')' in #if expression");
        }
        skipSpace();
        if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
            unsigned long long v = 0;
            // Only an 0x prefix changes the base: 0x1F gives 1*16 + 15 = 31, while 010 stays
            // decimal and gives 10.
            int base = 10;
            if (s_[pos_] == '0' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
                base = 16;
                pos_ += 2;
            }
            // Catches a bare 0x, where the prefix is consumed but no digit follows.
            bool any = false;
            while (pos_ < s_.size()) {
                char c = PLATFORM_toLowerAscii(s_[pos_]);
                int d = c >= '0' && c <= '9' ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
                if (d < 0) break;
                v = v * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(d);
                any = true;
                ++pos_;
            }
            while (pos_ < s_.size() && (s_[pos_] == 'u' || s_[pos_] == 'U' || s_[pos_] == 'l' || s_[pos_] == 'L'))
                ++pos_;
            if (!any) return fail("invalid number in #if expression");
            *value = static_cast<long long>(v);
            return true;
        }
        if (pos_ < s_.size() && isIdentStart(s_[pos_])) {
            while (pos_ < s_.size() && isIdentChar(s_[pos_])) ++pos_;
            *value = 0;
            return true;
        }
        return fail("invalid #if expression");
    }

    // Keeps the first message and returns false, so a caller can report and leave in one
    // statement.
    bool fail(const char* message) {
        if (message_.empty()) message_ = message;
        return false;
    }

    // A reference, so the text must outlive the parser; evaluate keeps the expanded string in a
    // local for that.
    const std::string& s_;
    size_t pos_ = 0;
    int nesting_ = 0;
    std::string message_;
};

// Works in three steps: replace defined, expand macros, parse. With FOO defined and BAR as 3,
// "defined(FOO) && BAR > 2" becomes "1 && BAR > 2", then "1 && 3 > 2", which is 1. Expanding first
// would turn the name under test into its value.
bool Preprocessor::evaluate(const std::string& text, long long* value, std::string* message) {
    // defined NAME and defined(NAME) are answered before any expansion.
    std::string replaced;
    size_t i = 0;
    while (i < text.size()) {
        if (isIdentStart(text[i])) {
            size_t b = i;
            while (i < text.size() && isIdentChar(text[i])) ++i;
            std::string word = text.substr(b, i - b);
            if (word != "defined") {
                replaced += word;
                continue;
            }
            size_t j = i;
            while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
            bool paren = j < text.size() && text[j] == '(';
            if (paren) ++j;
            while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
            size_t nb = j;
            while (j < text.size() && isIdentChar(text[j])) ++j;
            if (nb == j || !isIdentStart(text[nb])) {
                *message = "'defined' needs a name";
                return false;
            }
            std::string name = text.substr(nb, j - nb);
            while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
            if (paren) {
                if (j >= text.size() || text[j] != ')') {
                    *message = "missing ')' after 'defined'";
                    return false;
                }
                ++j;
            }
            // The blanks keep the digit from merging with text next to it.
            replaced += macros_.count(name) != 0 ? " 1 " : " 0 ";
            i = j;
        } else {
            replaced += text[i++];
        }
    }
    std::string expanded;
    std::set<std::string> active;
    if (!expand(replaced, 0, active, &expanded)) {
        *message = "macro expansion too deep or too long";
        return false;
    }
    return ExpressionParser(expanded).parse(value, message);
}

// Conditionals are handled first, even in skipped text, since nesting has to be followed there;
// the other directives take effect only in kept text. The text must be trimmed and start with #.
void Preprocessor::directive(const std::string& text, int fileIndex, int line, int depth,
                             std::vector<Conditional>& stack) {
    size_t i = 1;  // past '#'
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t b = i;
    while (i < text.size() && isIdentChar(text[i])) ++i;
    std::string name = text.substr(b, i - b);
    std::string rest = trim(text.substr(i));
    bool active = stack.empty() || stack.back().active;

    if (name == "if" || name == "ifdef" || name == "ifndef") {
        // Inside skipped text the condition is not evaluated, so its errors stay unreported, but
        // an entry is still pushed to pair with its #endif.
        Conditional c{false, false, false, active, line};
        if (active) {
            long long value = 0;
            if (name == "if") {
                std::string message;
                if (!evaluate(rest, &value, &message)) {
                    error(fileIndex, line, message);
                    // A condition that fails to evaluate counts as false, so a later #else branch
                    // is still read and checked.
                    value = 0;
                }
            } else {
                std::string macro = trim(rest);
                if (macro.empty() || !isIdentStart(macro[0])) error(fileIndex, line, "#" + name + " needs a name");
                value = macros_.count(macro) != 0;
                if (name == "ifndef") value = !value;
            }
            c.active = value != 0;
            c.taken = c.active;
        }
        stack.push_back(c);
        return;
    }
    if (name == "elif" || name == "else" || name == "endif") {
        if (stack.empty()) {
            error(fileIndex, line, "#" + name + " without #if");
            return;
        }
        Conditional& c = stack.back();
        if (name == "endif") {
            stack.pop_back();
            return;
        }
        if (c.sawElse) {
            error(fileIndex, line, "#" + name + " after #else");
            return;
        }
        if (name == "else") {
            c.sawElse = true;
            // Given #if 0, #elif 1, #else, the #elif sets taken, so the #else stays off. Under a
            // skipped parent it stays off as well.
            c.active = c.parentActive && !c.taken;
            c.taken = c.taken || c.active;
            return;
        }
        // Once a branch was taken, later #elif conditions are not evaluated at all.
        if (!c.parentActive || c.taken) {
            c.active = false;
            return;
        }
        long long value = 0;
        std::string message;
        if (!evaluate(rest, &value, &message)) {
            error(fileIndex, line, message);
            value = 0;
        }
        c.active = value != 0;
        c.taken = c.active;
        return;
    }
    if (!active) return;

    if (name == "define") {
        size_t n = 0;
        while (n < rest.size() && isIdentChar(rest[n])) ++n;
        if (n == 0 || !isIdentStart(rest[0])) {
            error(fileIndex, line, "#define needs a name");
            return;
        }
        // The parenthesis must touch the name to count as a parameter list; "#define A (1)" has a
        // blank and defines A as (1).
        if (n < rest.size() && rest[n] == '(') {
            error(fileIndex, line, "function-like macros are not supported");
            return;
        }
        // The value is stored unexpanded, so it follows macros defined later: with A as B and then
        // B as 2, A gives 2.
        define(rest.substr(0, n), trim(rest.substr(n)));
    } else if (name == "undef") {
        macros_.erase(trim(rest));
    } else if (name == "include") {
        std::string target;
        // The size test keeps a lone quote, which is both front and back, from passing as a quoted
        // name.
        if (rest.size() >= 2 &&
            ((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>')))
            target = rest.substr(1, rest.size() - 2);
        if (target.empty()) {
            error(fileIndex, line, "#include needs a file name in quotes");
            return;
        }
        // The main file has depth 0, so at most 16 files are open at once, and a file that
        // includes itself ends here.
        if (depth + 1 >= kMaxIncludeDepth) {
            error(fileIndex, line, "#include nested too deeply");
            stopped_ = true;
            return;
        }
        // Counted before the file is opened, so includes that fail to open use up the allowance
        // too.
        if (++includes_ > kMaxIncludes) {
            error(fileIndex, line, "too many #include lines");
            stopped_ = true;
            return;
        }
        std::string included;
        if (include_ == nullptr || !include_(user_, target.c_str(), &included)) {
            error(fileIndex, line, "cannot open include file '" + target + "'");
            return;
        }
        out_->files.push_back(target);
        // The nested run shares the macros, so definitions made in the included file hold for the
        // lines after the #include.
        runFile(included.data(), included.size(), static_cast<int>(out_->files.size() - 1), depth + 1);
    } else if (name == "error") {
        error(fileIndex, line, "#error " + rest);
    } else if (name == "pragma" || name == "line" || name.empty()) {
        // Accepted and ignored, as a C preprocessor does with ones it does not know.
    } else {
        error(fileIndex, line, "unknown directive '#" + name + "'");
    }
}

// Reads one file at the given include depth, appending to the shared output. stopped_ is tested
// before each line, so a limit reached in an included file also ends the files that include it.
void Preprocessor::runFile(const char* text, size_t length, int fileIndex, int depth) {
    std::vector<Conditional> stack;
    for (const LogicalLine& logical : splitLines(text, length)) {
        if (stopped_) return;
        std::string line = trim(logical.text);
        if (line.empty()) continue;
        if (line[0] == '#') {
            directive(line, fileIndex, logical.line, depth, stack);
            continue;
        }
        if (!stack.empty() && !stack.back().active) continue;
        std::string expanded;
        std::set<std::string> active;
        if (!expand(line, 0, active, &expanded)) {
            error(fileIndex, logical.line, "macro expansion too deep or too long");
            // The line is dropped, but the rest of the file is still read for further errors.
            continue;
        }
        expanded = trim(expanded);
        if (expanded.empty()) continue;
        // Added before the test so that this line counts against the limit; exactly 4 MiB still
        // passes.
        outputBytes_ += expanded.size();
        if (out_->lines.size() >= kMaxOutputLines || outputBytes_ > kMaxOutputBytes) {
            error(fileIndex, logical.line, "the shader text is too long");
            stopped_ = true;
            return;
        }
        out_->lines.push_back({expanded, logical.line, fileIndex});
    }
    // An #if must be closed in the file that opened it, since the stack ends with this call.
    for (const Conditional& c : stack) error(fileIndex, c.line, "#if without #endif");
}

}  // namespace

void SHADERPP_appendError(std::string* errors, const std::string& file, int line, const std::string& message) {
    if (errors == nullptr) return;
    *errors += file;
    *errors += "(line " + std::to_string(line) + "): error: " + message + "\n";
}

// Clears the output first, so out can be reused, but appends to errors. On false, out still holds
// the lines gathered so far.
bool SHADERPP_run(const char* source, size_t length, const SHADERPP_Define* defines, size_t defineCount,
                  SHADERPP_IncludeFn include, void* includeUser, SHADERPP_Output* out, std::string* errors) {
    out->lines.clear();
    // Entry 0 is the main source; included files follow in the order they are opened, and a file
    // included twice has two entries.
    out->files.assign(1, std::string());
    Preprocessor pp(include, includeUser, out, errors);
    for (size_t i = 0; i < defineCount; ++i) {
        if (defines[i].name == nullptr) continue;
        // A null value defines the macro as empty text, which satisfies #ifdef and expands to
        // nothing.
        pp.define(defines[i].name, defines[i].value != nullptr ? defines[i].value : "");
    }
    // A null source is read as empty text whatever length says.
    pp.runFile(source != nullptr ? source : "", source != nullptr ? length : 0, 0, 0);
    return !pp.failed();
}
