#pragma once

#include <QCborMap>
#include <QDateTime>
#include <QHash>
#include <QQueue>
#include <QSqlDatabase>
#include <optional>

namespace kit::server::internal {

// Which applies have been committed, kept in the database in the apply's own transaction so that a repeated
// apply is answered with the first reply even after a restart. Failed applies wrote nothing and are kept in
// memory only.
class AppliedLog {
public:
    struct Failure {
        QString message;
        QString kind;
    };

    explicit AppliedLog(const QSqlDatabase &db); // creates the table when missing; throws kit::Error

    std::optional<QCborMap> committedReply(const QString &account, const QString &applyId) const;
    // Inside the apply's transaction, before anything else: waits until no other transaction works on the
    // same id (servers sharing one PostgreSQL database; SQLite has one writer at a time anyway).
    void claim(const QString &account, const QString &applyId) const;
    // Inside the apply's transaction.
    void recordCommitted(const QString &account, const QString &applyId, const QCborMap &reply);
    void recordFailure(const QString &account, const QString &applyId, const Failure &failure);
    void forgetFailure(const QString &account, const QString &applyId);
    std::optional<Failure> failure(const QString &account, const QString &applyId) const;
    // Drops committed records older than this.
    void prune(const QDateTime &before);

private:
    QSqlDatabase m_db;
    bool m_postgres = false;
    QHash<QString, Failure> m_failures;
    QQueue<QString> m_failureOrder;
};

} // namespace kit::server::internal
