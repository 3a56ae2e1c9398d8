#pragma once

#include <QDateTime>
#include <QFont>
#include <QString>
#include <QVariant>

// Shared by the printed documents: their fonts and how a field's value reads on paper.
namespace ReportText {

inline QFont font(const QString &family, double points, bool bold = false)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

inline QFont arial(double points, bool bold = false)
{
    return font(QStringLiteral("Arial"), points, bold);
}

// Dates as dd-mm-yyyy; other values as they are.
inline QString display(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("dd-MM-yyyy"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd-MM-yyyy"));
    default:
        return value.toString();
    }
}

} // namespace ReportText
