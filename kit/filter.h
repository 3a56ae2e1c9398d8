#pragma once

// Filter expressions as a grower's client writes them, e.g.
//   (Upper(usrName) like '%JAN%') and splSellDate = '12-03-2026'
//
// Grammar (keywords and function names ignore case). Tightest first: comparison, not, and, or; so
// `not a = 1 and b = 2` means `(not (a = 1)) and (b = 2)`, as in SQL.
//   expr       := and ('or' and)*
//   and        := unary ('and' unary)*
//   unary      := 'not' unary | '(' expr ')' | comparison
//   comparison := operand ( ('=' | '<>' | '!=' | '<' | '>' | '<=' | '>=') operand
//                         | ['not'] 'like' 'pattern' | 'is' ['not'] 'null' )
//   operand    := column | [Column Name] | 'text' | number | -number | dd-mm-yyyy | true | false
//                 | Upper(operand) | Lower(operand)
//
// Meaning:
// - A null operand makes a comparison (and like / not like) false; `is null` tests it. `not` negates that
//   result, so `not (x = 1)` holds for a null x.
// - Numbers compare numerically; booleans as 0/1 (true/false also allowed).
// - Text compares case-sensitively in code point order; use Upper/Lower to ignore case.
// - Text against a number compares as numbers when the text parses as one (C locale), else it is false.
// - `like`: `%` any run, `_` one character, no escape character; the pattern must be a quoted string.
// - A DateTime field against a date-only literal ('dd-mm-yyyy' quoted, or bare dd-mm-yyyy) compares the
//   date part; a quoted 'dd-mm-yyyy hh:mm[:ss]' compares the full date-time. A quoted string against a
//   DateTime field must be such a date.
//
// SQL (toSql), portable between SQLite and PostgreSQL:
// - Every literal is a binding; only the column expressions returned by columnFor reach the SQL text.
// - Date-time bindings are QDateTime values (local, no zone); the server decides the column storage. On
//   SQLite the driver binds them as ISO text 'yyyy-MM-ddTHH:mm:ss.zzz', so such columns must hold that.
// - A quoted literal in date form compared directly with a column is bound as a date-time, whatever the
//   column holds; a date-only equality becomes a day range (`col >= ? AND col < ?`).
// - Booleans bind 1/0. `like` is emitted with ESCAPE '\' (PostgreSQL's default escape would apply).
// - LIKE must be case-sensitive: on SQLite, set PRAGMA case_sensitive_like = ON. SQLite's UPPER/LOWER
//   change ASCII letters only, and text-versus-number comparisons differ per database; matches() is the
//   reference.

#include "types.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

namespace kit {

namespace detail {
struct ParsedFilter;
struct BoundNode;
} // namespace detail

// A parsed filter resolved against a field list; copies share the compiled tree.
class BoundFilter {
public:
    BoundFilter() = default; // matches every row
    bool matches(const Row &row) const;
    bool isEmpty() const { return !m_root; }

private:
    friend class Filter;
    explicit BoundFilter(std::shared_ptr<const detail::BoundNode> root) : m_root(std::move(root)) {}
    std::shared_ptr<const detail::BoundNode> m_root;
};

// An immutable parsed filter expression; copies share the parsed tree.
class Filter {
public:
    Filter(); // empty: matches every row
    // Throws kit::Error(Kind::Syntax) naming the position and the problem. Empty or blank text is the empty
    // filter.
    static Filter parse(const QString &text);

    bool isEmpty() const;
    QString text() const;
    // Every column the expression references, as first written, each once (names compared without case).
    QStringList columns() const;

    // Resolves column names without regard to case; an unknown column, or a literal that cannot be compared
    // with its column (a non-date against a DateTime field), throws kit::Error(Kind::Syntax).
    BoundFilter bind(const FieldDefs &fields) const;

    struct Sql {
        QString where; // empty for the empty filter; otherwise uses positional '?' placeholders
        QVariantList bindings;
    };
    // columnFor maps a column name as written to its SQL column expression, or nullopt when the column is not
    // allowed, which throws kit::Error(Kind::Denied) naming the column.
    Sql toSql(const std::function<std::optional<QString>(const QString &column)> &columnFor) const;

private:
    explicit Filter(std::shared_ptr<const detail::ParsedFilter> parsed) : m_parsed(std::move(parsed)) {}
    std::shared_ptr<const detail::ParsedFilter> m_parsed;
};

} // namespace kit
