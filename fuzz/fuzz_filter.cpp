// Feeds arbitrary text to the filter parser, then binds, evaluates and renders as SQL whatever parses.
// Besides crashes it traps when the SQL holds text of the expression or its placeholders and bindings
// disagree.
#include "kit/error.h"
#include "kit/filter.h"

#include <QDateTime>
#include <cstddef>
#include <cstdint>

namespace {

// Field definitions with one field of every field type, plus a name that holds a space, so binding
// meets each type and a spaced name.
const kit::FieldDefs &fields()
{
    static const kit::FieldDefs defs{
        {QStringLiteral("name"), kit::FieldType::String},
        {QStringLiteral("qty"), kit::FieldType::Integer},
        {QStringLiteral("price"), kit::FieldType::Float},
        {QStringLiteral("active"), kit::FieldType::Boolean},
        {QStringLiteral("sold"), kit::FieldType::DateTime},
        {QStringLiteral("id"), kit::FieldType::AutoInc},
        {QStringLiteral("photo"), kit::FieldType::Blob},
        {QStringLiteral("note"), kit::FieldType::Memo},
        {QStringLiteral("Field Name"), kit::FieldType::String},
    };
    return defs;
}

const QList<kit::Row> &rows()
{
    // Rows with full values, with nulls everywhere but the auto-increment field, with edge values
    // (text that reads as a number, negative zero, the earliest date, text with pattern
    // characters), and one row shorter than the field list, so evaluation meets each case.
    static const QList<kit::Row> data{
        {QStringLiteral("Jan"), 17, 2.5, true, QDateTime(QDate(2026, 3, 12), QTime(14, 30)), 1,
         QByteArray("x"), QStringLiteral("Tête 🌼"), QString()},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), 2, QVariant(), QVariant(), QVariant()},
        {QStringLiteral("12"), -1, -0.0, false, QDateTime(QDate(1, 1, 1), QTime(0, 0)), 3, QByteArray(),
         QStringLiteral(""), QStringLiteral("%_")},
        {QStringLiteral("short row")},
    };
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const kit::Filter filter = kit::Filter::parse(text);
        filter.columns();
        const kit::Filter::Sql sql =
            filter.toSql([](const QString &) { return std::optional<QString>(QStringLiteral("c")); });
        // Each placeholder must have exactly one binding and the reverse.
        if (sql.where.count(QLatin1Char('?')) != sql.bindings.size())
            __builtin_trap();
        QString rest = sql.where;
        // The escape clause is the only quoted text allowed; once it is removed, a quote,
        // semicolon or percent sign means expression text reached the SQL instead of going into a
        // binding.
        rest.remove(QStringLiteral("ESCAPE '\\'"));
        if (rest.contains(QLatin1Char('\'')) || rest.contains(QLatin1Char(';')) ||
            rest.contains(QLatin1Char('%')))
            __builtin_trap();
        const kit::BoundFilter bound = filter.bind(fields());
        for (const kit::Row &row : rows())
            bound.matches(row);
    } catch (const kit::Error &) {
    }
    return 0;
}
