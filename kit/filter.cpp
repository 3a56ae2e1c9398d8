/*
 * Compiles filter text such as "[Name] like 'A%' and Amount > 10" in two stages. tokenize() and
 * the recursive-descent Parser build a tree of Node and Operand, with precedence OR below AND
 * below NOT, and collect the columns it names. Filter::bind() resolves that tree against a row
 * layout into BoundNode and BoundOperand, converting constants once and compiling LIKE patterns,
 * so BoundFilter::matches() tests rows in memory. Filter::toSql() walks the same parsed tree to
 * write a WHERE clause with positional bindings, keeping the in-memory rule that a comparison with
 * null is false. Every syntax problem is thrown as Error kind Syntax, with a 1-based position.
 */
#include "filter.h"

#include "error.h"

#include <QDateTime>
#include <cmath>
#include <vector>

namespace kit {
namespace detail {

namespace {

// Depth limit counted by Nesting. Only NOT, parentheses and function calls nest; chains of AND and
// OR are flat and do not count.
constexpr int MaxDepth = 200;
constexpr qint64 MsPerDay = 86400000;

enum class CmpOp { Eq, Ne, Lt, Gt, Le, Ge };

// Used when the operands of a comparison are swapped so that the column comes first: "5 < col"
// becomes "col > 5". Eq and Ne stay as they are.
CmpOp flipped(CmpOp op)
{
    switch (op) {
    case CmpOp::Lt:
        return CmpOp::Gt;
    case CmpOp::Gt:
        return CmpOp::Lt;
    case CmpOp::Le:
        return CmpOp::Ge;
    case CmpOp::Ge:
        return CmpOp::Le;
    default:
        return op;
    }
}

// Ne is always written as "<>", whichever of "<>" and "!=" the source used.
QString sqlOperator(CmpOp op)
{
    switch (op) {
    case CmpOp::Eq:
        return QStringLiteral("=");
    case CmpOp::Ne:
        return QStringLiteral("<>");
    case CmpOp::Lt:
        return QStringLiteral("<");
    case CmpOp::Gt:
        return QStringLiteral(">");
    case CmpOp::Le:
        return QStringLiteral("<=");
    case CmpOp::Ge:
        return QStringLiteral(">=");
    }
    return QStringLiteral("=");
}

// Keeps user text in messages readable and short.
QString quoted(const QString &text)
{
    // A 50-character text is shown as its first 40 characters followed by "...".
    constexpr int Max = 40;
    return QLatin1Char('\'') + (text.size() > Max ? text.left(Max) + QStringLiteral("...") : text) +
           QLatin1Char('\'');
}

// pos is 0-based in the code and is shown 1-based.
[[noreturn]] void syntaxError(const QString &reason, int pos)
{
    // Multi-argument arg() so that a '%' in the reason is never read as a place marker.
    throw Error(QStringLiteral("Filter: %1 at position %2").arg(reason, QString::number(pos + 1)),
                Error::Kind::Syntax);
}

// NotDate means the text lacks the date shape and is treated as plain text. Invalid means it has
// the shape but names an impossible value, such as day 31 of month 2, and becomes a syntax error
// where a date is expected.
enum class DateShape { NotDate, Invalid, Valid };

// Reads 'd-m-yyyy' with an optional ' h:mm[:ss[.zzz]]'.
DateShape readDate(QStringView text, QDate *date = nullptr, QTime *time = nullptr, bool *hasTime = nullptr)
{
    // Surrounding spaces are allowed.
    text = text.trimmed();
    qsizetype i = 0;
    // Reads ASCII digits up to maxDigits, then fails when fewer than minDigits were read or
    // another digit follows. A three-digit day like "123" therefore gives NotDate instead of being
    // read as 12 and 3.
    auto number = [&](int minDigits, int maxDigits, int *value) {
        int n = 0;
        *value = 0;
        while (i < text.size() && n < maxDigits && text[i].isDigit() && text[i].unicode() < 128) {
            *value = *value * 10 + (text[i].unicode() - '0');
            ++i;
            ++n;
        }
        return n >= minDigits && !(i < text.size() && text[i].isDigit());
    };
    auto literal = [&](char c) {
        if (i < text.size() && text[i] == QLatin1Char(c)) {
            ++i;
            return true;
        }
        return false;
    };
    int d, m, y, h = 0, mi = 0, s = 0, ms = 0;
    // Day and month take one or two digits, the year exactly four.
    if (!number(1, 2, &d) || !literal('-') || !number(1, 2, &m) || !literal('-') || !number(4, 4, &y))
        return DateShape::NotDate;
    bool withTime = false;
    // Anything after the year must be whitespace followed by a time, otherwise the text is not a
    // date.
    if (i < text.size()) {
        if (!text[i].isSpace())
            return DateShape::NotDate;
        while (i < text.size() && text[i].isSpace())
            ++i;
        // The hour takes one or two digits, the minutes exactly two.
        if (!number(1, 2, &h) || !literal(':') || !number(2, 2, &mi))
            return DateShape::NotDate;
        if (literal(':')) {
            if (!number(2, 2, &s))
                return DateShape::NotDate;
            if (literal('.')) {
                const qsizetype start = i;
                if (!number(1, 3, &ms))
                    return DateShape::NotDate;
                // The fraction is scaled to milliseconds: ".5" gives 500 and ".05" gives 50.
                for (qsizetype k = i - start; k < 3; ++k)
                    ms *= 10;
            }
        }
        if (i != text.size())
            return DateShape::NotDate;
        withTime = true;
    }
    // Range checking is left to QDate and QTime, which are invalid for an impossible day or an
    // hour of 25.
    const QDate dv(y, m, d);
    const QTime tv(h, mi, s, ms);
    if (!dv.isValid() || !tv.isValid())
        return DateShape::Invalid;
    // The outputs are written only for a valid date.
    if (date)
        *date = dv;
    if (time)
        *time = tv;
    if (hasTime)
        *hasTime = withTime;
    return DateShape::Valid;
}

} // namespace

// Parsed tree

struct Operand {
    // Text, Integer, Float, Boolean and Date are literals; Column, Upper and Lower depend on the
    // row.
    enum class Kind { Column, Text, Integer, Float, Boolean, Date, Upper, Lower };
    Kind kind = Kind::Column;
    int pos = 0;
    QString text;       // column name, or the text of a Text literal
    qint64 integer = 0; // Integer, Boolean (0/1), Date (Julian day)
    double real = 0;
    std::unique_ptr<Operand> arg; // Upper, Lower

    bool isLiteral() const { return kind != Kind::Column && kind != Kind::Upper && kind != Kind::Lower; }
};

// Or, And and Not use children. Compare uses left, op and right; Like and NotLike use left with
// right as a Text pattern; IsNull and IsNotNull use left only.
struct Node {
    enum class Kind { Or, And, Not, Compare, Like, NotLike, IsNull, IsNotNull };
    Kind kind = Kind::Compare;
    std::vector<std::unique_ptr<Node>> children; // Or, And, Not
    CmpOp op = CmpOp::Eq;
    std::unique_ptr<Operand> left;
    std::unique_ptr<Operand> right; // second operand, or the pattern of Like/NotLike
};

// text keeps the source as given, even when blank. columns lists each column name once,
// case-insensitively, in the spelling first written.
struct ParsedFilter {
    QString text;
    std::unique_ptr<Node> root; // null: matches every row
    QStringList columns;
};

namespace {

struct Token {
    enum class Kind { End, Name, Bracketed, Text, Integer, Float, Date, Op, Open, Close, Comma, Minus };
    Kind kind = Kind::End;
    int pos = 0;
    QString text; // name, text literal, operator, or the source of a number or date
    qint64 integer = 0;
    double real = 0;
};

// Names may start with any Unicode letter, not only ASCII.
bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}
// Only ASCII digits, unlike QChar::isDigit(), so other scripts' digits never start a number.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

std::vector<Token> tokenize(const QString &src)
{
    // The result always ends with an End token, placed after any trailing spaces, so the parser
    // can peek without a bounds check.
    std::vector<Token> tokens;
    const qsizetype n = src.size();
    qsizetype i = 0;
    auto digitsFrom = [&](qsizetype at) {
        qsizetype k = at;
        while (k < n && isAsciiDigit(src[k]))
            ++k;
        return k - at;
    };
    while (true) {
        while (i < n && src[i].isSpace())
            ++i;
        Token t;
        t.pos = int(i);
        if (i >= n) {
            tokens.push_back(t);
            return tokens;
        }
        const QChar c = src[i];
        // Inside quotes a doubled quote stands for one: 'it''s' gives the text it's. A missing
        // closing quote is an error at the opening one.
        if (c == QLatin1Char('\'')) {
            QString text;
            qsizetype k = i + 1;
            while (true) {
                if (k >= n)
                    syntaxError(QStringLiteral("unterminated string"), t.pos);
                if (src[k] == QLatin1Char('\'')) {
                    if (k + 1 < n && src[k + 1] == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        k += 2;
                        continue;
                    }
                    break;
                }
                text += src[k++];
            }
            t.kind = Token::Kind::Text;
            t.text = text;
            i = k + 1;
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = src.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0)
                syntaxError(QStringLiteral("missing ']' after column name"), t.pos);
            t.kind = Token::Kind::Bracketed;
            t.text = src.mid(i + 1, close - i - 1);
            if (t.text.trimmed().isEmpty())
                syntaxError(QStringLiteral("empty column name"), t.pos);
            i = close + 1;
        } else if (isNameStart(c)) {
            qsizetype k = i + 1;
            while (k < n && isNameChar(src[k]))
                ++k;
            t.kind = Token::Kind::Name;
            t.text = src.mid(i, k - i);
            i = k;
        } else if (isAsciiDigit(c) || (c == QLatin1Char('.') && i + 1 < n && isAsciiDigit(src[i + 1]))) {
            // A bare date d-m-yyyy, else a number.
            const qsizetype d1 = digitsFrom(i);
            // A token is a date only when it has 1–2 digits, '-', 1–2 digits, '-' and exactly 4
            // digits. Otherwise the leading digits become a number, and a following '-' turns into
            // a Minus token of its own.
            qsizetype k = i + d1;
            bool isDate = false;
            if (d1 >= 1 && d1 <= 2 && k < n && src[k] == QLatin1Char('-')) {
                const qsizetype d2 = digitsFrom(k + 1);
                const qsizetype afterMonth = k + 1 + d2;
                if (d2 >= 1 && d2 <= 2 && afterMonth < n && src[afterMonth] == QLatin1Char('-') &&
                    digitsFrom(afterMonth + 1) == 4) {
                    // Skips the second '-' and the four year digits.
                    k = afterMonth + 5;
                    isDate = true;
                }
            }
            if (isDate) {
                t.kind = Token::Kind::Date;
                t.text = src.mid(i, k - i);
                QDate date;
                if (readDate(t.text, &date) != DateShape::Valid)
                    syntaxError(QStringLiteral("invalid date %1").arg(t.text), t.pos);
                // The date is kept as a Julian day number in integer.
                t.integer = date.toJulianDay();
            } else {
                // The number form is digits with an optional '.' followed by at least one digit,
                // so "3." is rejected and ".5" is accepted.
                k = i + d1;
                bool fraction = false;
                if (k < n && src[k] == QLatin1Char('.')) {
                    const qsizetype d2 = digitsFrom(k + 1);
                    if (d2 == 0)
                        syntaxError(QStringLiteral("invalid number %1").arg(quoted(src.mid(i, k + 1 - i))),
                                    t.pos);
                    k += 1 + d2;
                    fraction = true;
                }
                t.text = src.mid(i, k - i);
                bool ok = false;
                // Whole numbers become Integer unless toLongLong() overflows. A 20-digit number
                // falls through to Float instead.
                if (!fraction) {
                    t.integer = t.text.toLongLong(&ok);
                    t.kind = Token::Kind::Integer;
                }
                if (!ok) {
                    t.real = t.text.toDouble(&ok);
                    t.kind = Token::Kind::Float;
                    // A digit string too long even for a double reads as infinite and is rejected.
                    if (!ok || !std::isfinite(t.real))
                        syntaxError(QStringLiteral("invalid number %1").arg(quoted(t.text)), t.pos);
                }
            }
            // A number or date glued to letters, digits or another '.' is rejected whole: "12abc"
            // and "1.2.3" are errors, not two tokens.
            if (k < n && (isNameChar(src[k]) || src[k] == QLatin1Char('.'))) {
                qsizetype e = k;
                while (e < n && (isNameChar(src[e]) || src[e] == QLatin1Char('.')))
                    ++e;
                syntaxError(QStringLiteral("invalid %1 %2")
                                .arg(isDate ? QStringLiteral("date") : QStringLiteral("number"),
                                     quoted(src.mid(i, e - i))),
                            t.pos);
            }
            i = k;
        } else {
            t.kind = Token::Kind::Op;
            const QChar next = i + 1 < n ? src[i + 1] : QChar();
            if (c == QLatin1Char('(')) {
                t.kind = Token::Kind::Open;
            } else if (c == QLatin1Char(')')) {
                t.kind = Token::Kind::Close;
            } else if (c == QLatin1Char(',')) {
                t.kind = Token::Kind::Comma;
            } else if (c == QLatin1Char('-')) {
                t.kind = Token::Kind::Minus;
            } else if (c == QLatin1Char('=')) {
                t.text = QStringLiteral("=");
            } else if (c == QLatin1Char('<') && (next == QLatin1Char('>') || next == QLatin1Char('='))) {
                // Builds "<>" or "<=" from the two characters.
                t.text = QString(c) + next;
            } else if (c == QLatin1Char('>') && next == QLatin1Char('=')) {
                t.text = QStringLiteral(">=");
            } else if (c == QLatin1Char('!') && next == QLatin1Char('=')) {
                t.text = QStringLiteral("!=");
            } else if (c == QLatin1Char('<') || c == QLatin1Char('>')) {
                t.text = QString(c);
            } else {
                // A surrogate pair is quoted whole, so the message never shows half a character.
                const bool pair = c.isHighSurrogate() && i + 1 < n && src[i + 1].isLowSurrogate();
                syntaxError(QStringLiteral("unexpected character %1").arg(quoted(src.mid(i, pair ? 2 : 1))),
                            t.pos);
            }
            // Two-character operators advance by two. Open, Close, Comma and Minus then get their
            // character as text, which describe() uses in messages.
            i += t.text.size() > 1 ? 2 : 1;
            if (t.kind != Token::Kind::Op)
                t.text = QString(c);
        }
        tokens.push_back(std::move(t));
    }
}

CmpOp toCmpOp(const QString &op)
{
    // Receives only the operator texts tokenize() produces, so the last remaining one, ">=", falls
    // through to Ge.
    if (op == QLatin1String("="))
        return CmpOp::Eq;
    if (op == QLatin1String("<>") || op == QLatin1String("!="))
        return CmpOp::Ne;
    if (op == QLatin1String("<"))
        return CmpOp::Lt;
    if (op == QLatin1String(">"))
        return CmpOp::Gt;
    if (op == QLatin1String("<="))
        return CmpOp::Le;
    return CmpOp::Ge;
}

class Parser {
public:
    // Lexical errors are thrown here, before any parsing.
    explicit Parser(const QString &text) : m_tokens(tokenize(text)) {}

    std::unique_ptr<Node> parse()
    {
        auto root = parseOr();
        // Input left over after a complete expression is an error at its first token: for example
        // "a = 1 b" fails at b.
        if (peek().kind != Token::Kind::End)
            syntaxError(QStringLiteral("unexpected %1").arg(describe(peek())), peek().pos);
        return root;
    }

    // Filled by addColumn() as column operands are parsed, including those inside upper() and
    // lower().
    QStringList columns;

private:
    // Bounds the recursion so that deep input cannot exhaust the stack.
    class Nesting {
    public:
        // Counts one level for the lifetime of the object and throws once MaxDepth is exceeded;
        // the destructor gives the level back even when parsing below throws.
        Nesting(Parser &p, int pos) : m_p(p)
        {
            if (++m_p.m_depth > MaxDepth)
                syntaxError(
                    QStringLiteral("expression nested too deeply (more than %1 levels)").arg(MaxDepth), pos);
        }
        ~Nesting() { --m_p.m_depth; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        Parser &m_p;
    };

    // The End sentinel guarantees m_at is always in range, since take() never moves past it.
    const Token &peek() const { return m_tokens[m_at]; }
    const Token &take()
    {
        const Token &t = m_tokens[m_at];
        if (t.kind != Token::Kind::End)
            ++m_at;
        return t;
    }
    // Keywords are case-insensitive and only bare names count, so a bracketed [and] is an ordinary
    // column.
    bool isKeyword(const Token &t, const char *word) const
    {
        return t.kind == Token::Kind::Name && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool acceptKeyword(const char *word)
    {
        if (!isKeyword(peek(), word))
            return false;
        take();
        return true;
    }
    bool isReserved(const Token &t) const
    {
        for (const char *w : {"and", "or", "not", "like", "is", "null", "true", "false"})
            if (isKeyword(t, w))
                return true;
        return false;
    }
    static QString describe(const Token &t)
    {
        switch (t.kind) {
        case Token::Kind::End:
            return QStringLiteral("end of filter");
        case Token::Kind::Text:
            return QStringLiteral("string ") + quoted(t.text);
        case Token::Kind::Bracketed:
            return quoted(QLatin1Char('[') + t.text + QLatin1Char(']'));
        default:
            return quoted(t.text);
        }
    }

    std::unique_ptr<Node> parseOr()
    {
        // A single operand is returned as it is. Two or more become one flat Or node, so "a=1 or
        // b=2 or c=3" has three children and no nesting.
        auto first = parseAnd();
        if (!isKeyword(peek(), "or"))
            return first;
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Or;
        node->children.push_back(std::move(first));
        while (acceptKeyword("or"))
            node->children.push_back(parseAnd());
        return node;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto first = parseUnary();
        // Same flat shape as OR, one level tighter.
        if (!isKeyword(peek(), "and"))
            return first;
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::And;
        node->children.push_back(std::move(first));
        while (acceptKeyword("and"))
            node->children.push_back(parseUnary());
        return node;
    }

    std::unique_ptr<Node> parseUnary()
    {
        const Token &t = peek();
        // NOT applies to the next unary term, so "not a = 1 and b = 2" negates only the first
        // comparison.
        if (isKeyword(t, "not")) {
            Nesting nesting(*this, t.pos);
            take();
            auto node = std::make_unique<Node>();
            node->kind = Node::Kind::Not;
            node->children.push_back(parseUnary());
            return node;
        }
        if (t.kind == Token::Kind::Open) {
            Nesting nesting(*this, t.pos);
            const int open = take().pos;
            // Parentheses restart at the OR level, and the ')' must follow the inner expression.
            auto inner = parseOr();
            if (peek().kind != Token::Kind::Close)
                syntaxError(QStringLiteral("missing ')' for the '(' at position %1, found %2")
                                .arg(QString::number(open + 1), describe(peek())),
                            peek().pos);
            take();
            return inner;
        }
        return parseComparison();
    }

    std::unique_ptr<Node> parseComparison()
    {
        auto node = std::make_unique<Node>();
        // Every comparison starts with an operand, so a bare column such as "active" without an
        // operator is an error.
        node->left = parseOperand();
        // This reference stays valid because m_tokens is never modified after construction.
        const Token &t = peek();
        if (t.kind == Token::Kind::Op) {
            take();
            node->kind = Node::Kind::Compare;
            node->op = toCmpOp(t.text);
            node->right = parseOperand();
            checkCompare(*node->left, *node->right);
            return node;
        }
        if (isKeyword(t, "not") || isKeyword(t, "like")) {
            const bool negated = isKeyword(t, "not");
            take();
            if (negated && !acceptKeyword("like"))
                syntaxError(QStringLiteral("expected LIKE after NOT, found %1").arg(describe(peek())),
                            peek().pos);
            node->kind = negated ? Node::Kind::NotLike : Node::Kind::Like;
            // LIKE accepts columns, functions, numbers and text on the left, but not a date
            // literal.
            if (node->left->kind == Operand::Kind::Date)
                syntaxError(QStringLiteral("LIKE does not apply to a date"), node->left->pos);
            const int at = peek().pos;
            node->right = parseOperand();
            // The pattern must be a quoted string. upper('a%') also passes, because
            // parseFunction() folds it into Text.
            if (node->right->kind != Operand::Kind::Text)
                syntaxError(QStringLiteral("LIKE needs a quoted string pattern"), at);
            return node;
        }
        if (isKeyword(t, "is")) {
            take();
            const bool negated = acceptKeyword("not");
            if (!acceptKeyword("null"))
                syntaxError(QStringLiteral("expected NULL after IS, found %1").arg(describe(peek())),
                            peek().pos);
            node->kind = negated ? Node::Kind::IsNotNull : Node::Kind::IsNull;
            return node;
        }
        syntaxError(QStringLiteral("expected a comparison operator, LIKE or IS, found %1").arg(describe(t)),
                    t.pos);
    }

    static void checkCompare(const Operand &left, const Operand &right)
    {
        // Each rule is checked with the operands in both orders.
        for (const auto &[a, b] : {std::pair{&left, &right}, std::pair{&right, &left}}) {
            // A date literal can only be compared with a plain column, so comparing a date with 5
            // or with upper(x) is rejected.
            if (a->kind == Operand::Kind::Date && b->kind != Operand::Kind::Column)
                syntaxError(QStringLiteral("a date can only be compared with a column"), a->pos);
            // A quoted date against a column is read as a date, so it must be a real one.
            if (a->kind == Operand::Kind::Text && b->kind == Operand::Kind::Column &&
                readDate(a->text) == DateShape::Invalid)
                syntaxError(QStringLiteral("invalid date %1").arg(quoted(a->text)), a->pos);
        }
    }

    std::unique_ptr<Operand> parseOperand()
    {
        // take() at End returns End again, which falls to the error case below.
        const Token &t = take();
        auto op = std::make_unique<Operand>();
        op->pos = t.pos;
        switch (t.kind) {
        case Token::Kind::Name:
            if (isKeyword(t, "true") || isKeyword(t, "false")) {
                op->kind = Operand::Kind::Boolean;
                op->integer = isKeyword(t, "true") ? 1 : 0;
                return op;
            }
            if (isKeyword(t, "null"))
                syntaxError(QStringLiteral("use IS NULL or IS NOT NULL to test for null"), t.pos);
            if (isReserved(t))
                syntaxError(QStringLiteral("missing operand before %1").arg(describe(t)), t.pos);
            // A name directly followed by '(' is a function call, and a name that is not a keyword
            // becomes a column.
            if (peek().kind == Token::Kind::Open)
                return parseFunction(t);
            op->kind = Operand::Kind::Column;
            op->text = t.text;
            addColumn(t.text);
            return op;
        case Token::Kind::Bracketed:
            op->kind = Operand::Kind::Column;
            op->text = t.text;
            addColumn(t.text);
            return op;
        case Token::Kind::Text:
            op->kind = Operand::Kind::Text;
            op->text = t.text;
            return op;
        case Token::Kind::Integer:
            op->kind = Operand::Kind::Integer;
            op->integer = t.integer;
            return op;
        case Token::Kind::Float:
            op->kind = Operand::Kind::Float;
            op->real = t.real;
            return op;
        case Token::Kind::Date:
            op->kind = Operand::Kind::Date;
            op->integer = t.integer;
            return op;
        case Token::Kind::Minus: {
            const Token &num = take();
            // The number must follow the '-' with no gap: "-5" is a literal, while "- 5" is an
            // error.
            if (num.kind == Token::Kind::Integer && num.pos == t.pos + 1) {
                op->kind = Operand::Kind::Integer;
                op->integer = -num.integer;
                return op;
            }
            if (num.kind == Token::Kind::Float && num.pos == t.pos + 1) {
                op->kind = Operand::Kind::Float;
                op->real = -num.real;
                return op;
            }
            syntaxError(QStringLiteral("expected a number right after '-'"), t.pos);
        }
        case Token::Kind::End:
            syntaxError(QStringLiteral("missing operand at end of filter"), t.pos);
        default:
            syntaxError(QStringLiteral("missing operand before %1").arg(describe(t)), t.pos);
        }
    }

    std::unique_ptr<Operand> parseFunction(const Token &name)
    {
        auto op = std::make_unique<Operand>();
        op->pos = name.pos;
        // Only upper and lower are functions, case-insensitively; any other name followed by '('
        // is an error.
        if (name.text.compare(QLatin1String("upper"), Qt::CaseInsensitive) == 0)
            op->kind = Operand::Kind::Upper;
        else if (name.text.compare(QLatin1String("lower"), Qt::CaseInsensitive) == 0)
            op->kind = Operand::Kind::Lower;
        else
            syntaxError(QStringLiteral("unknown function %1").arg(quoted(name.text)), name.pos);
        Nesting nesting(*this, name.pos);
        take(); // '('
        auto arg = parseOperand();
        if (peek().kind != Token::Kind::Close)
            syntaxError(QStringLiteral("missing ')' after the argument of %1, found %2")
                            .arg(quoted(name.text), describe(peek())),
                        peek().pos);
        take();
        // upper('abc') folds to the Text literal 'ABC' at the function's position, so nothing is
        // left to evaluate per row.
        if (arg->kind == Operand::Kind::Text) {
            // Constant: fold it so the SQL needs no function of a parameter.
            arg->text = op->kind == Operand::Kind::Upper ? arg->text.toUpper() : arg->text.toLower();
            arg->pos = name.pos;
            return arg;
        }
        // Other literals are rejected, so upper(5) is an error; a column or a nested function is
        // kept as the argument.
        if (arg->isLiteral())
            syntaxError(QStringLiteral("%1 needs a column or a quoted string").arg(quoted(name.text)),
                        arg->pos);
        op->arg = std::move(arg);
        return op;
    }

    void addColumn(const QString &name)
    {
        // The first spelling is kept, so "Name = 1 or NAME = 2" lists Name once.
        if (!columns.contains(name, Qt::CaseInsensitive))
            columns.append(name);
    }

    std::vector<Token> m_tokens;
    size_t m_at = 0;
    int m_depth = 0;
};

} // namespace

// Bound tree: column indexes resolved, constants converted once, patterns compiled.

namespace {

struct Value {
    enum class Type : quint8 { Null, Bool, Int, Real, Text, Stamp, Day };
    // Null is the default, so a default-constructed Value stands for a missing or unconvertible
    // value.
    Type type = Type::Null;
    qint64 i = 0; // Bool (0/1), Int, Stamp (local wall-clock ms counted from Julian day 0), Day (Julian day)
    double d = 0; // Real
    QString s;    // Text, unless borrowed
    // When ref is set, the Value must not outlive the row or case buffer it points into.
    const QString *ref = nullptr; // Text borrowed from the row or a buffer, valid while the row is evaluated

    const QString &text() const { return ref ? *ref : s; }

    bool isNull() const { return type == Type::Null; }
    bool isNumeric() const { return type == Type::Bool || type == Type::Int || type == Type::Real; }
    bool isTemporal() const { return type == Type::Stamp || type == Type::Day; }
    double real() const { return type == Type::Real ? d : double(i); }

    static Value ofInt(qint64 v, Type t = Type::Int)
    {
        Value r;
        r.type = t;
        r.i = v;
        return r;
    }
    static Value ofReal(double v)
    {
        Value r;
        r.type = Type::Real;
        r.d = v;
        return r;
    }
    static Value ofText(QString v)
    {
        Value r;
        r.type = Type::Text;
        r.s = std::move(v);
        return r;
    }
    static Value borrowText(const QString *v)
    {
        Value r;
        r.type = Type::Text;
        r.ref = v;
        return r;
    }
};

Value stampOf(const QDateTime &dt)
{
    // The wall-clock date and time are combined with no time-zone conversion. Noon on Julian day J
    // gives J × 86400000 + 43200000.
    if (!dt.isValid())
        return {};
    return Value::ofInt(dt.date().toJulianDay() * MsPerDay + dt.time().msecsSinceStartOfDay(),
                        Value::Type::Stamp);
}

qint64 dayOfStamp(qint64 stamp)
{
    // Rounds toward minus infinity, so a stamp of −1 falls on day −1 rather than day 0.
    return stamp >= 0 ? stamp / MsPerDay : -((-stamp + MsPerDay - 1) / MsPerDay);
}

QDateTime dateTimeOfStamp(qint64 stamp)
{
    const qint64 day = dayOfStamp(stamp);
    // The remainder of the floor division lies in 0..MsPerDay−1, so it fits the int the time
    // takes.
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(stamp - day * MsPerDay)));
}

// Text as a number; 'true'/'false' count as 1/0. Null when it is neither.
Value numberOfText(const QString &text)
{
    // Tried in this order: integer, then finite double, then the words. "  42 " gives Int 42,
    // "4.5" gives Real, "TRUE" gives Bool 1, and "abc" gives null.
    const QString t = text.trimmed();
    bool ok = false;
    const qint64 i = t.toLongLong(&ok);
    if (ok)
        return Value::ofInt(i);
    const double d = t.toDouble(&ok);
    if (ok && std::isfinite(d))
        return Value::ofReal(d);
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return Value::ofInt(1, Value::Type::Bool);
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return Value::ofInt(0, Value::Type::Bool);
    return {};
}

Value dateOfText(const QString &text)
{
    QDate date;
    QTime time;
    bool hasTime = false;
    if (readDate(text, &date, &time, &hasTime) != DateShape::Valid)
        return {};
    // A text with a time becomes a Stamp, one without a time becomes a Day.
    if (hasTime)
        return stampOf(QDateTime(date, time));
    return Value::ofInt(date.toJulianDay(), Value::Type::Day);
}

QString textOf(const Value &v)
{
    switch (v.type) {
    case Value::Type::Text:
        return v.text();
    case Value::Type::Bool:
    case Value::Type::Int:
        return QString::number(v.i);
    case Value::Type::Real:
        // Reals keep 15 significant digits. This text is what LIKE and upper/lower see for
        // non-text values, so a Day appears in dd-MM-yyyy form.
        return QString::number(v.d, 'g', 15);
    case Value::Type::Stamp:
        return dateTimeOfStamp(v.i).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case Value::Type::Day:
        return QDate::fromJulianDay(v.i).toString(QStringLiteral("dd-MM-yyyy"));
    case Value::Type::Null:
        break;
    }
    return QString();
}

Value fieldValue(const QVariant &v, FieldType type)
{
    // A null variant is Null whatever the column type.
    if (v.isNull())
        return {};
    const int id = v.typeId();
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        // A stored QString is borrowed in place instead of being copied for each row.
        if (id == QMetaType::QString)
            return Value::borrowText(static_cast<const QString *>(v.constData()));
        return Value::ofText(v.toString());
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::Float:
    case FieldType::Boolean:
        // Numeric columns convert by the variant's stored type, and Boolean columns are reduced to
        // 0 or 1. Text is parsed by numberOfText(), and any other stored type gives Null, which
        // fails every comparison.
        switch (id) {
        case QMetaType::Bool:
            return Value::ofInt(v.toBool() ? 1 : 0,
                                type == FieldType::Boolean ? Value::Type::Bool : Value::Type::Int);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            if (type == FieldType::Boolean)
                return Value::ofInt(v.toLongLong() != 0 ? 1 : 0, Value::Type::Bool);
            return Value::ofInt(v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            if (type == FieldType::Boolean)
                return Value::ofInt(v.toDouble() != 0 ? 1 : 0, Value::Type::Bool);
            return Value::ofReal(v.toDouble());
        case QMetaType::QString: {
            Value n = numberOfText(v.toString());
            if (type == FieldType::Boolean && n.isNumeric())
                return Value::ofInt(n.real() != 0 ? 1 : 0, Value::Type::Bool);
            return n;
        }
        default:
            return {};
        }
    case FieldType::DateTime:
        if (id == QMetaType::QDateTime)
            return stampOf(v.toDateTime());
        // A plain date stands for the start of its day; other stored types go through coerce().
        if (id == QMetaType::QDate)
            return stampOf(v.toDate().startOfDay());
        return stampOf(coerce(v, FieldType::DateTime).toDateTime());
    case FieldType::Blob:
        // A non-null blob becomes an empty text, so that IS NULL works on it; rejectBlob() keeps
        // blobs out of every other test.
        return Value::ofText(QString()); // only ever tested for null
    }
    return {};
}

int sign(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Order of two values, or nullopt when they cannot be compared (a null among them, or unrelated types).
std::optional<int> order(const Value &a, const Value &b)
{
    using T = Value::Type;
    // A null on either side makes the comparison undecidable, which holds() turns into false.
    if (a.isNull() || b.isNull())
        return std::nullopt;
    if (a.isNumeric() && b.isNumeric()) {
        // Integers and bools compare exactly. A Real on either side makes both sides doubles, and
        // a NaN on either side is undecidable.
        if (a.type != T::Real && b.type != T::Real)
            return sign(a.i, b.i);
        const double x = a.real(), y = b.real();
        if (std::isnan(x) || std::isnan(y))
            return std::nullopt;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.type == T::Text && b.type == T::Text) {
        // A case-sensitive comparison of UTF-16 code units.
        const int c = QString::compare(a.text(), b.text(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Text against a number is parsed first: "10" against Int 9 gives 1. Text that is not a number
    // is undecidable.
    if (a.type == T::Text && b.isNumeric()) {
        const Value n = numberOfText(a.text());
        return n.isNull() ? std::nullopt : order(n, b);
    }
    if (b.type == T::Text && a.isNumeric()) {
        const Value n = numberOfText(b.text());
        return n.isNull() ? std::nullopt : order(a, n);
    }
    // Different kinds compare by day, so a stamp at any time on day J equals Day J.
    if (a.isTemporal() && b.isTemporal()) {
        if (a.type == b.type)
            return sign(a.i, b.i);
        if (a.type == T::Stamp)
            return sign(dayOfStamp(a.i), b.i);
        return sign(a.i, dayOfStamp(b.i));
    }
    // Text against a date or stamp is read as a date. Text that is not a valid date is
    // undecidable.
    if (a.type == T::Text && b.isTemporal()) {
        const Value t = dateOfText(a.text());
        return t.isNull() ? std::nullopt : order(t, b);
    }
    if (b.type == T::Text && a.isTemporal()) {
        const Value t = dateOfText(b.text());
        return t.isNull() ? std::nullopt : order(a, t);
    }
    return std::nullopt;
}

bool holds(CmpOp op, std::optional<int> c)
{
    // An undecidable comparison is false for every operator, including Ne, so "col <> 5" excludes
    // rows where col is null.
    if (!c)
        return false;
    switch (op) {
    case CmpOp::Eq:
        return *c == 0;
    case CmpOp::Ne:
        return *c != 0;
    case CmpOp::Lt:
        return *c < 0;
    case CmpOp::Gt:
        return *c > 0;
    case CmpOp::Le:
        return *c <= 0;
    case CmpOp::Ge:
        return *c >= 0;
    }
    return false;
}

bool isLowAfterHigh(QStringView s, qsizetype i)
{
    // True when i points at the second half of a surrogate pair, where no match may start.
    return i > 0 && i < s.size() && s[i].isLowSurrogate() && s[i - 1].isHighSurrogate();
}

// A like pattern split at '%': the first part anchors at the start, the last at the end, the middle ones are
// taken leftmost in turn. '_' matches one character (a surrogate pair counts as one).
class LikePattern {
public:
    // Default state, one empty part with no wildcard, which matches only the empty string.
    LikePattern() = default;
    explicit LikePattern(const QString &pattern)
    {
        // "a%b%c" splits into a, b and c; "%" alone splits into two empty parts and matches any
        // text. Matching is case-sensitive and has no escape character.
        m_parts = pattern.split(QLatin1Char('%'));
        m_wild.clear();
        for (const QString &p : m_parts)
            m_wild.push_back(p.contains(QLatin1Char('_')));
    }

    bool matches(QStringView s) const
    {
        const qsizetype last = m_parts.size() - 1;
        // Without a '%', the single part must cover the whole string.
        if (last == 0)
            return matchAt(0, s, 0) == s.size();
        qsizetype pos = matchAt(0, s, 0);
        if (pos < 0)
            return false;
        // Middle parts are matched at their leftmost position after the previous one. That is
        // enough, because the '%' after a part can absorb whatever a later position would have
        // skipped.
        for (qsizetype k = 1; k < last; ++k) {
            pos = find(k, s, pos);
            if (pos < 0)
                return false;
        }
        // The tail: its length in code units is between its size and its size plus one per '_'.
        const QString &tail = m_parts[last];
        const qsizetype extra = m_wild[last] ? tail.count(QLatin1Char('_')) : 0;
        // Candidate starts are tried from the rightmost down. Tail "_b" on "x", a surrogate pair,
        // "b" (4 code units) tries start 2, which is skipped inside the pair, then start 1, where
        // '_' takes the pair and 'b' ends at 4, so it matches.
        for (qsizetype start = s.size() - tail.size(); start >= s.size() - tail.size() - extra; --start) {
            // The tail may not overlap text already consumed by earlier parts.
            if (start < pos)
                break;
            if (!isLowAfterHigh(s, start) && matchAt(last, s, start) == s.size())
                return true;
        }
        return false;
    }

private:
    // End of part k matched at start, or -1.
    qsizetype matchAt(qsizetype k, QStringView s, qsizetype start) const
    {
        // Without '_' this is a plain prefix test. With '_', every other pattern character must
        // equal one code unit, and '_' consumes a whole surrogate pair when it stands on one.
        const QString &p = m_parts[k];
        if (!m_wild[k])
            return s.mid(start).startsWith(p) ? start + p.size() : -1;
        qsizetype i = start;
        for (const QChar c : p) {
            if (i >= s.size())
                return -1;
            if (c == QLatin1Char('_'))
                i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
            else if (s[i++] != c)
                return -1;
        }
        return i;
    }

    // End of the leftmost match of part k at or after from, or -1.
    qsizetype find(qsizetype k, QStringView s, qsizetype from) const
    {
        // Without '_' a plain substring search is used; otherwise every start not inside a pair is
        // tried from left to right.
        if (!m_wild[k]) {
            const qsizetype at = s.indexOf(m_parts[k], from);
            return at < 0 ? -1 : at + m_parts[k].size();
        }
        for (qsizetype start = from; start < s.size(); ++start) {
            if (isLowAfterHigh(s, start))
                continue;
            const qsizetype end = matchAt(k, s, start);
            if (end >= 0)
                return end;
        }
        return -1;
    }

    QStringList m_parts{QString()};
    std::vector<bool> m_wild{false};
};

// Upper/Lower into a buffer of this thread that keeps its capacity from row to row: no allocation per row.
// Latin-1 text other than 'ß' maps one character to one; anything else takes Qt's full mapping.
const QString *changeCase(QStringView src, bool upper, int slot)
{
    // Each Upper or Lower node has its own slot, so that upper(lower(x)) does not overwrite its
    // argument's buffer. A returned pointer stays valid until the same slot is used again on this
    // thread.
    thread_local std::vector<QString> buffers;
    if (size_t(slot) >= buffers.size())
        buffers.resize(slot + 1);
    QString &out = buffers[slot];
    for (const QChar c : src) {
        // 'ß' and anything above Latin-1 can change length when the case changes, so the whole
        // text then takes Qt's full conversion.
        if (c.unicode() >= 0x100 || c.unicode() == 0xDF) {
            out = upper ? src.toString().toUpper() : src.toString().toLower();
            return &out;
        }
    }
    out.resize(src.size());
    QChar *d = out.data();
    for (qsizetype i = 0; i < src.size(); ++i)
        d[i] = upper ? src[i].toUpper() : src[i].toLower();
    return &out;
}

} // namespace

struct BoundOperand {
    enum class Kind { Column, Const, Upper, Lower };
    Kind kind = Kind::Const;
    int index = -1;
    FieldType type = FieldType::String;
    int slot = 0; // Upper, Lower: its case buffer
    Value value;  // Const
    std::unique_ptr<BoundOperand> arg;

    // Constants are returned in place; everything else is built in scratch.
    const Value &eval(const Row &row, Value &scratch) const
    {
        // Constants are returned in place; columns and functions build their result in the
        // caller's scratch.
        switch (kind) {
        case Kind::Const:
            return value;
        case Kind::Column:
            // A column index beyond a short row reads as Null.
            scratch = index < row.size() ? fieldValue(row[index], type) : Value();
            return scratch;
        case Kind::Upper:
        case Kind::Lower: {
            Value inner;
            const Value &v = arg->eval(row, inner);
            // A null argument stays null. Numbers and dates are converted to text first, so
            // upper() also works on them.
            if (v.isNull())
                scratch = Value();
            else if (v.type == Value::Type::Text)
                scratch = Value::borrowText(changeCase(v.text(), kind == Kind::Upper, slot));
            else
                scratch = Value::borrowText(changeCase(textOf(v), kind == Kind::Upper, slot));
            return scratch;
        }
        }
        return value;
    }
};

struct BoundNode {
    Node::Kind kind = Node::Kind::Compare;
    std::vector<std::unique_ptr<BoundNode>> children;
    CmpOp op = CmpOp::Eq;
    std::unique_ptr<BoundOperand> left;
    std::unique_ptr<BoundOperand> right;
    LikePattern pattern;

    bool eval(const Row &row) const
    {
        switch (kind) {
        case Node::Kind::Or:
            // Or and And stop at the first child that decides the result.
            for (const auto &c : children)
                if (c->eval(row))
                    return true;
            return false;
        case Node::Kind::And:
            for (const auto &c : children)
                if (!c->eval(row))
                    return false;
            return true;
        case Node::Kind::Not:
            // The negation of a two-valued result: NOT (col = 5) is true where col is null,
            // because the comparison there is false.
            return !children.front()->eval(row);
        case Node::Kind::Compare: {
            Value a, b;
            return holds(op, order(left->eval(row, a), right->eval(row, b)));
        }
        case Node::Kind::Like:
        case Node::Kind::NotLike: {
            Value a;
            const Value &v = left->eval(row, a);
            // A null value fails both LIKE and NOT LIKE.
            if (v.isNull())
                return false;
            const bool m =
                v.type == Value::Type::Text ? pattern.matches(v.text()) : pattern.matches(textOf(v));
            return m == (kind == Node::Kind::Like);
        }
        case Node::Kind::IsNull:
        case Node::Kind::IsNotNull: {
            Value a;
            return left->eval(row, a).isNull() == (kind == Node::Kind::IsNull);
        }
        }
        return false;
    }
};

namespace {

class Binder {
public:
    explicit Binder(const FieldDefs &fields) : m_fields(fields) {}

    // Children are bound depth-first, which also hands out case-buffer slots in visiting order.
    std::unique_ptr<BoundNode> bind(const Node &n)
    {
        auto b = std::make_unique<BoundNode>();
        b->kind = n.kind;
        b->op = n.op;
        for (const auto &c : n.children)
            b->children.push_back(bind(*c));
        switch (n.kind) {
        case Node::Kind::Compare:
            b->left = operand(*n.left);
            b->right = operand(*n.right);
            rejectBlob(*n.left, *b->left);
            rejectBlob(*n.right, *b->right);
            // Conversion is tried in both directions; it acts only where one side is a plain
            // column and the other a constant.
            convertConstant(*b->left, *b->right, *n.left, *n.right);
            convertConstant(*b->right, *b->left, *n.right, *n.left);
            break;
        case Node::Kind::Like:
        case Node::Kind::NotLike:
            b->left = operand(*n.left);
            rejectBlob(*n.left, *b->left);
            // The pattern is compiled once, here, from the Text literal the parser guarantees.
            b->pattern = LikePattern(n.right->text);
            break;
        case Node::Kind::IsNull:
        case Node::Kind::IsNotNull:
            // IS NULL is the one test allowed on a blob column.
            b->left = operand(*n.left);
            break;
        default:
            break;
        }
        return b;
    }

private:
    std::unique_ptr<BoundOperand> operand(const Operand &o)
    {
        auto b = std::make_unique<BoundOperand>();
        switch (o.kind) {
        case Operand::Kind::Column:
            b->kind = BoundOperand::Kind::Column;
            // The column is resolved by FieldDefs::indexOf(); a name the layout lacks is a syntax
            // error at its position.
            b->index = m_fields.indexOf(o.text);
            if (b->index < 0)
                syntaxError(QStringLiteral("unknown column %1").arg(quoted(o.text)), o.pos);
            b->type = m_fields.at(b->index).type;
            break;
        case Operand::Kind::Upper:
        case Operand::Kind::Lower:
            b->kind = o.kind == Operand::Kind::Upper ? BoundOperand::Kind::Upper : BoundOperand::Kind::Lower;
            // Each Upper or Lower gets its own buffer slot.
            b->slot = m_slots++;
            b->arg = operand(*o.arg);
            rejectBlob(*o.arg, *b->arg);
            break;
        case Operand::Kind::Text:
            b->value = Value::ofText(o.text);
            break;
        case Operand::Kind::Integer:
            b->value = Value::ofInt(o.integer);
            break;
        case Operand::Kind::Float:
            b->value = Value::ofReal(o.real);
            break;
        case Operand::Kind::Boolean:
            b->value = Value::ofInt(o.integer, Value::Type::Bool);
            break;
        case Operand::Kind::Date:
            b->value = Value::ofInt(o.integer, Value::Type::Day);
            break;
        }
        return b;
    }

    void rejectBlob(const Operand &o, const BoundOperand &b) const
    {
        if (b.kind == BoundOperand::Kind::Column && b.type == FieldType::Blob)
            syntaxError(QStringLiteral("column %1 holds binary data and can only be tested for null")
                            .arg(quoted(o.text)),
                        o.pos);
    }

    // Turns a constant compared with a column into the column's kind of value once, instead of on every row.
    void convertConstant(const BoundOperand &column, BoundOperand &constant, const Operand &colSrc,
                         const Operand &constSrc) const
    {
        // Constants compared with functions or other constants are left as they are and handled
        // per row by order().
        if (column.kind != BoundOperand::Kind::Column || constant.kind != BoundOperand::Kind::Const)
            return;
        Value &v = constant.value;
        // Date-time columns accept a date-shaped text, which becomes a Day or a Stamp, or a date
        // literal; numbers and booleans are rejected.
        if (column.type == FieldType::DateTime) {
            if (v.type == Value::Type::Text) {
                const Value date = dateOfText(v.text());
                if (date.isNull())
                    syntaxError(QStringLiteral("%1 is not a date (dd-mm-yyyy) for column %2")
                                    .arg(quoted(v.text()), quoted(colSrc.text)),
                                constSrc.pos);
                v = date;
            } else if (v.type != Value::Type::Day) {
                syntaxError(QStringLiteral("column %1 holds date-times; compare it with a date")
                                .arg(quoted(colSrc.text)),
                            constSrc.pos);
            }
            return;
        }
        // A date literal against any other column type is rejected.
        if (v.type == Value::Type::Day)
            syntaxError(QStringLiteral("column %1 does not hold dates").arg(quoted(colSrc.text)),
                        constSrc.pos);
        const bool numeric = column.type == FieldType::Integer || column.type == FieldType::AutoInc ||
                             column.type == FieldType::Float || column.type == FieldType::Boolean;
        // For example "Amount = '12'" becomes Int 12 once. String columns compared with numbers
        // keep the number, and order() parses the column text per row.
        if (numeric && v.type == Value::Type::Text)
            v = numberOfText(v.text()); // null when not a number: the comparison is then false on every row
    }

    const FieldDefs &m_fields;
    int m_slots = 0; // one case buffer per Upper/Lower
};

// SQL

using ColumnFor = std::function<std::optional<QString>(const QString &column)>;

class SqlWriter {
public:
    explicit SqlWriter(const ColumnFor &columnFor) : m_columnFor(columnFor) {}

    // Values are appended in the order their '?' appear in the SQL text, so the operands must be
    // written in that order.
    QVariantList bindings;

    // Under a NOT the SQL must not see a comparison with a null as unknown: the filter holds it false, and
    // NOT of false is true. A null guard makes every comparison there two-valued.
    QString node(const Node &n, bool underNot)
    {
        switch (n.kind) {
        case Node::Kind::Or:
        // Both operators pass underNot down, so a guard inside NOT reaches every comparison below
        // it.
        case Node::Kind::And: {
            QStringList parts;
            for (const auto &c : n.children)
                parts << node(*c, underNot);
            return QLatin1Char('(') +
                   parts.join(n.kind == Node::Kind::Or ? QStringLiteral(" OR ") : QStringLiteral(" AND ")) +
                   QLatin1Char(')');
        }
        case Node::Kind::Not:
            return QStringLiteral("(NOT ") + node(*n.children.front(), true) + QLatin1Char(')');
        case Node::Kind::IsNull:
        case Node::Kind::IsNotNull: {
            QStringList unused;
            // No guard here, because IS NULL is already two-valued.
            return QLatin1Char('(') + operand(*n.left, unused) +
                   (n.kind == Node::Kind::IsNull ? QStringLiteral(" IS NULL)")
                                                 : QStringLiteral(" IS NOT NULL)"));
        }
        case Node::Kind::Like:
        case Node::Kind::NotLike: {
            QStringList columns;
            const QString left = operand(*n.left, columns);
            QString pattern = n.right->text;
            // Backslash is declared the escape character below, so backslashes in the pattern are
            // doubled to stay literal: a\b is sent as a\\b. '%' and '_' keep their wildcard
            // meaning, as in LikePattern.
            pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            bindings << text(pattern);
            // PostgreSQL escapes with '\' by default and SQLite not at all; naming it makes both agree.
            return guarded(QLatin1Char('(') + left +
                               (n.kind == Node::Kind::Like ? QStringLiteral(" LIKE ? ESCAPE '\\')")
                                                           : QStringLiteral(" NOT LIKE ? ESCAPE '\\')")),
                           columns, underNot);
        }
        case Node::Kind::Compare:
            return compare(n, underNot);
        }
        return QString();
    }

private:
    QString compare(const Node &n, bool underNot)
    {
        const Operand *column = n.left.get();
        const Operand *other = n.right.get();
        CmpOp op = n.op;
        // The column is put first and the operator flipped, so the date handling below sees
        // "column op value".
        if (column->kind != Operand::Kind::Column) {
            std::swap(column, other);
            op = flipped(op);
        }
        QStringList columns;
        if (column->kind == Operand::Kind::Column) {
            QDate date;
            QTime time;
            bool hasTime = false;
            bool isDate = false;
            // A date literal, or text with a valid date shape, against a column is written as a
            // date-time comparison; other text is compared as text.
            if (other->kind == Operand::Kind::Date) {
                date = QDate::fromJulianDay(other->integer);
                isDate = true;
            } else if (other->kind == Operand::Kind::Text) {
                const DateShape shape = readDate(other->text, &date, &time, &hasTime);
                if (shape == DateShape::Invalid)
                    syntaxError(QStringLiteral("invalid date %1").arg(quoted(other->text)), other->pos);
                isDate = shape == DateShape::Valid;
            }
            if (isDate) {
                const QString c = operand(*column, columns);
                // A date with a time compares against that exact instant.
                if (hasTime) {
                    bindings << QDateTime(date, time);
                    return guarded(QStringLiteral("(%1 %2 ?)").arg(c, sqlOperator(op)), columns, underNot);
                }
                // A date without a time stands for its whole day, written as a range from its
                // midnight to the next. "= D" becomes >= D and < D+1, "<= D" becomes < D+1, and ">
                // D" becomes >= D+1, matching how order() compares stamps with days.
                const QDateTime day(date, QTime(0, 0));
                const QDateTime next(date.addDays(1), QTime(0, 0));
                QString sql;
                switch (op) {
                case CmpOp::Eq:
                    sql = QStringLiteral("(%1 >= ? AND %1 < ?)").arg(c);
                    bindings << day << next;
                    break;
                case CmpOp::Ne:
                    sql = QStringLiteral("(%1 < ? OR %1 >= ?)").arg(c);
                    bindings << day << next;
                    break;
                case CmpOp::Lt:
                    sql = QStringLiteral("(%1 < ?)").arg(c);
                    bindings << day;
                    break;
                case CmpOp::Le:
                    sql = QStringLiteral("(%1 < ?)").arg(c);
                    bindings << next;
                    break;
                case CmpOp::Gt:
                    sql = QStringLiteral("(%1 >= ?)").arg(c);
                    bindings << next;
                    break;
                case CmpOp::Ge:
                    sql = QStringLiteral("(%1 >= ?)").arg(c);
                    bindings << day;
                    break;
                }
                return guarded(sql, columns, underNot);
            }
        }
        // The generic case writes the operands in source order with the operator as written, so
        // the swap above does not apply here.
        const QString left = operand(*n.left, columns);
        const QString right = operand(*n.right, columns);
        return guarded(QStringLiteral("(%1 %2 %3)").arg(left, sqlOperator(n.op), right), columns, underNot);
    }

    static QString guarded(const QString &sql, const QStringList &columns, bool underNot)
    {
        // Outside NOT, or without columns, the SQL's unknown already acts as false.
        if (!underNot || columns.isEmpty())
            return sql;
        // Under NOT, "a = ?" becomes "(a IS NOT NULL AND (a = ?))", so a null a gives NOT false,
        // which is true, as in BoundNode::eval().
        QString out = QStringLiteral("(");
        for (const QString &c : columns)
            out += c + QStringLiteral(" IS NOT NULL AND ");
        return out + sql + QLatin1Char(')');
    }

    QString operand(const Operand &o, QStringList &columns)
    {
        switch (o.kind) {
        case Operand::Kind::Column: {
            // Each column expression is recorded once for the null guard.
            const QString c = column(o.text);
            if (!columns.contains(c))
                columns << c;
            return c;
        }
        case Operand::Kind::Upper:
            return QStringLiteral("UPPER(") + operand(*o.arg, columns) + QLatin1Char(')');
        case Operand::Kind::Lower:
            return QStringLiteral("LOWER(") + operand(*o.arg, columns) + QLatin1Char(')');
        case Operand::Kind::Text:
            bindings << text(o.text);
            break;
        case Operand::Kind::Integer:
            bindings << o.integer;
            break;
        case Operand::Kind::Float:
            bindings << o.real;
            break;
        case Operand::Kind::Boolean:
            // Booleans are bound as 0 or 1, and a date literal as its midnight.
            bindings << int(o.integer);
            break;
        case Operand::Kind::Date:
            bindings << QDateTime(QDate::fromJulianDay(o.integer), QTime(0, 0));
            break;
        }
        return QStringLiteral("?");
    }

    // Drivers bind a null QString as NULL; an empty literal is still text.
    static QString text(const QString &s) { return s.isNull() ? QStringLiteral("") : s; }

    QString column(const QString &name)
    {
        // The callback decides which columns a filter may use and how each is written in SQL. No
        // callback, no answer or a blank answer throws Denied.
        const std::optional<QString> expr = m_columnFor ? m_columnFor(name) : std::nullopt;
        if (!expr || expr->trimmed().isEmpty())
            throw Error(QStringLiteral("Filter: column %1 may not be used in a filter").arg(quoted(name)),
                        Error::Kind::Denied);
        // Plain identifiers stay as they are; anything else is parenthesized against precedence surprises.
        for (const QChar c : *expr)
            if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('.') &&
                c != QLatin1Char('"'))
                return QLatin1Char('(') + *expr + QLatin1Char(')');
        // Letters, digits, '_', '.' and '"' count as a plain identifier, so t.name stays as it is,
        // while a+b becomes (a+b).
        return *expr;
    }

    // Held by reference, so the writer must not outlive the callback, as in toSql(), where both
    // are locals.
    const ColumnFor &m_columnFor;
};

} // namespace
} // namespace detail

bool BoundFilter::matches(const Row &row) const
{
    // A filter without a tree matches every row.
    return !m_root || m_root->eval(row);
}

Filter::Filter() = default;

Filter Filter::parse(const QString &text)
{
    // The parsed tree is shared, so copies of a Filter never parse again. Blank text keeps its
    // text but no root.
    auto parsed = std::make_shared<detail::ParsedFilter>();
    parsed->text = text;
    if (!text.trimmed().isEmpty()) {
        detail::Parser parser(text);
        parsed->root = parser.parse();
        parsed->columns = parser.columns;
    }
    return Filter(std::move(parsed));
}

bool Filter::isEmpty() const
{
    return !m_parsed || !m_parsed->root;
}

QString Filter::text() const
{
    return m_parsed ? m_parsed->text : QString();
}

QStringList Filter::columns() const
{
    return m_parsed ? m_parsed->columns : QStringList();
}

BoundFilter Filter::bind(const FieldDefs &fields) const
{
    // An empty filter binds to a BoundFilter with no tree, which matches everything; otherwise
    // unknown columns and type mismatches throw Syntax here.
    if (isEmpty())
        return BoundFilter();
    detail::Binder binder(fields);
    return BoundFilter(std::shared_ptr<const detail::BoundNode>(binder.bind(*m_parsed->root)));
}

Filter::Sql Filter::toSql(const std::function<std::optional<QString>(const QString &column)> &columnFor) const
{
    // An empty filter gives a default Sql with no clause and no bindings.
    if (isEmpty())
        return {};
    detail::SqlWriter writer(columnFor);
    Sql sql;
    sql.where = writer.node(*m_parsed->root, false);
    sql.bindings = writer.bindings;
    return sql;
}

} // namespace kit
