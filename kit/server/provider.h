#pragma once

#include "kit/protocol.h"
#include "kit/types.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace kit::server {

class Context;

// The rows a parameter value stands for when it is not one value of its column.
struct ParamScope {
    QString where; // over the provider's result `p`, a `?` per binding
    QVariantList bindings;
    // The same rows, tested one by one for broadcasts.
    std::function<bool(const FieldDefs &, const Row &)> matches;
};

// A provider parameter restricts the rows to those whose result column equals its value.
struct ProviderParam {
    QString name;
    FieldType type = FieldType::String;
    QString column;
    // Optional: a scope for the values that ask for more than equal rows (such as a grower -1 for every
    // grower); nothing keeps the plain comparison. Who may ask for it is authorizeOpen's to decide.
    std::function<std::optional<ParamScope>(const QVariant &value)> scope;
};

// A named, updatable view on the database. The client only ever names it; the SQL stays here.
struct Provider {
    QString name;
    QString select;   // a SELECT over a table or view; parameters and filters are added around it
    FieldDefs fields; // what the wire carries, in this order; key fields identify a row
    QList<ProviderParam> params;
    QString updateTable;         // empty: read-only
    QStringList writableColumns; // the only columns a delta may set
    QStringList tables;          // tables whose changes this provider shows; empty means {updateTable}
    // Throw kit::Error(Kind::Denied) to refuse.
    std::function<void(Context &, const Params &)> authorizeOpen;
    // before: the row as currently stored (null for an insert). The delta names each field once, spelled as
    // in `fields`.
    std::function<void(Context &, const proto::DeltaRow &, const Row *before)> authorizeRow;
    // Optional: the row as an insert or update left it, read back inside the transaction; throw
    // kit::Error to refuse the change (the whole apply rolls back). For rules on the row as a whole.
    std::function<void(Context &, const proto::DeltaRow &, const Row &after)> checkStored;
    // Optional: false hides the row from this session, in open results and in broadcasts (asked per
    // subscribing session). The same signature as SqlDataSet::authorizeRead, so one function can guard both.
    // For an open it runs on a reader thread: it may query through the context and read the session, and
    // use nothing else of the server.
    std::function<bool(Context &, const FieldDefs &, const Row &)> authorizeRead;

    bool isReadOnly() const { return updateTable.isEmpty(); }
    bool isWritable(const QString &column) const
    {
        return writableColumns.contains(column, Qt::CaseInsensitive);
    }
    bool shows(const QString &table) const { return tables.contains(table, Qt::CaseInsensitive); }
};

} // namespace kit::server
