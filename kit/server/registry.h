#pragma once

#include "memosource.h"
#include "procedure.h"
#include "provider.h"
#include "sqldataset.h"

#include <QHash>
#include <memory>

namespace kit::server::internal {

// Everything a client may name, by name. Registrations are checked here so that every identifier that reaches
// SQL is a plain name chosen by the server.
class Registry {
public:
    void addProvider(Provider provider);
    void addSqlDataSet(SqlDataSet dataSet);
    void addProcedure(Procedure procedure);
    void addMemoSource(MemoSource source);

    std::shared_ptr<const Provider> provider(const QString &name) const;
    QList<std::shared_ptr<const Provider>> providersShowing(const QString &table) const;
    std::shared_ptr<const SqlDataSet> sqlDataSet(const QString &text) const;
    std::shared_ptr<const Procedure> procedure(const QString &name) const;
    std::shared_ptr<const MemoSource> memoSource(const QString &table, const QString &keyColumn,
                                                 const QString &memoColumn) const;

    static bool isIdentifier(const QString &name);
    // How a SQL data set's text is compared: runs of white space collapsed, case ignored.
    static QString normalizedText(const QString &text);

private:
    QHash<QString, std::shared_ptr<const Provider>> m_providers;
    QHash<QString, std::shared_ptr<const SqlDataSet>> m_sqlDataSets;
    QHash<QString, std::shared_ptr<const Procedure>> m_procedures;
    QHash<QString, std::shared_ptr<const MemoSource>> m_memoSources;
};

} // namespace kit::server::internal
