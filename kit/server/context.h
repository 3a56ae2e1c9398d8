#pragma once

#include "sqlresult.h"

#include <QSqlDatabase>
#include <QVariantMap>

namespace kit::server {

class Server;
class Session;

namespace internal {
class ChangeSet;
}

// What a hook or a procedure works with during one call.
class Context {
public:
    Context(Server &server, const QSqlDatabase &db, Session *session, internal::ChangeSet *changes = nullptr)
        : m_server(server), m_db(db), m_session(session), m_changes(changes)
    {
    }

    Server &server() const { return m_server; }
    // False for a server-side job (Server::write).
    bool hasSession() const { return m_session != nullptr; }
    // The calling session; throws kit::Error when there is none.
    Session &session() const;
    QSqlDatabase database() const { return m_db; }
    bool isWritePath() const { return m_changes != nullptr; }

    // Runs one statement with bound values; throws kit::Error.
    SqlResult query(const QString &sql, const QVariantList &bindings = {}) const;
    // Reports a row this write path is about to change (or has just inserted), by its key columns. After the
    // commit every provider that shows `table` re-reads it and its subscribers are told. Throws outside a
    // write path.
    void touch(const QString &table, const QVariantMap &key);

private:
    Server &m_server;
    QSqlDatabase m_db;
    Session *m_session;
    internal::ChangeSet *m_changes;
};

} // namespace kit::server
