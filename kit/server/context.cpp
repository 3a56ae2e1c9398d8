/*
 * Implements the Context calls that check their state: session() throws without a session, and
 * touch() throws without a change set.
 */
#include "context.h"

#include "changeset.h"

#include "kit/error.h"

namespace kit::server {

Session &Context::session() const
{
    if (!m_session)
        throw Error(QStringLiteral("This call has no session"));
    return *m_session;
}

SqlResult Context::query(const QString &sql, const QVariantList &bindings) const
{
    return runSql(m_db, sql, bindings);
}

void Context::touch(const QString &table, const QVariantMap &key)
{
    if (!m_changes)
        throw Error(QStringLiteral("Rows can only be changed in a write path"));
    m_changes->touch(table, key);
}

} // namespace kit::server
