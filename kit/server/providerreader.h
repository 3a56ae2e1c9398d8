#pragma once

#include "provider.h"

#include "kit/filter.h"

#include <QSqlDatabase>
#include <optional>

namespace kit::server::internal {

// Reads a provider's rows: `SELECT * FROM (select) p WHERE ...` with every value bound.
class ProviderReader {
public:
    explicit ProviderReader(const QSqlDatabase &db) : m_db(db) {}

    // Rows whose parameter columns equal the values (in the provider's parameter order) and that pass the
    // filter.
    QList<Row> open(const Provider &provider, const QVariantList &paramValues, const Filter &filter) const;
    // The rows with these key values (column names matched to fields without regard to case); nothing when
    // the provider has no field for one of the key columns.
    std::optional<QList<Row>> byKey(const Provider &provider, const QVariantMap &key) const;

private:
    QSqlDatabase m_db;
};

} // namespace kit::server::internal
