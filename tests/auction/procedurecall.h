#pragma once

// Calls a stored procedure the way the client does and keeps what came back, for the server's procedure
// tests.
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

struct ProcedureAnswer {
    kit::FieldDefs fields;
    QList<QVariantMap> rows; // keyed by lower-case field name
    kit::Params params;

    QVariant out(const QString &name) const
    {
        const kit::Param *p = params.find(name);
        return p ? p->value : QVariant();
    }
    bool outIsNull(const QString &name) const
    {
        const kit::Param *p = params.find(name);
        return !p || p->isNull();
    }
    // "name type size" per field, lower case: the shape a procedure promises.
    QStringList fieldSignatures() const
    {
        QStringList signatures;
        for (const kit::FieldDef &f : fields)
            signatures.append((f.name + QLatin1Char(' ') + kit::fieldTypeName(f.type) + QLatin1Char(' ') +
                               QString::number(f.size))
                                  .toLower());
        return signatures;
    }
};

// The rows of an open data set's view, keyed by lower-case field name.
inline QList<QVariantMap> rowsOf(const kit::ClientDataSet &ds)
{
    QList<QVariantMap> rows;
    for (int r = 0; r < ds.recordCount(); ++r) {
        QVariantMap row;
        for (int c = 0; c < ds.fieldCount(); ++c)
            row.insert(ds.fields().at(c).name.toLower(), ds.value(r, c));
        rows.append(row);
    }
    return rows;
}

// Opens the procedure (rows and outputs) or, with open false, executes it (outputs only); throws kit::Error.
inline ProcedureAnswer callProcedure(kit::ClientSocket &socket, const QString &procedure,
                                     const QVariantMap &params, bool open)
{
    kit::ClientDataSet ds;
    ds.setSocket(&socket);
    ds.setKind(kit::ClientDataSet::Kind::StoredProc);
    ds.setName(procedure);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.params().set(it.key(), it.value());
    ProcedureAnswer answer;
    if (open) {
        ds.open();
        answer.fields = ds.fields();
        answer.rows = rowsOf(ds);
    } else {
        ds.execute();
    }
    answer.params = ds.params();
    return answer;
}

// A buyer's bid on a lot (spPlaceBid, no least amount); its bidid. Throws kit::Error.
inline qint64 placeBid(kit::ClientSocket &buyer, qint64 lot, int amount, double price)
{
    return callProcedure(buyer, QStringLiteral("spPlaceBid"),
                         {{QStringLiteral("@SupplyID"), lot},
                          {QStringLiteral("@Price"), price},
                          {QStringLiteral("@Amount"), amount},
                          {QStringLiteral("@MinAmount"), 0}},
                         false)
        .out(QStringLiteral("@RETURN_VALUE"))
        .toLongLong();
}
