#include "appliedlog.h"

#include "sqlresult.h"

#include "kit/error.h"
#include "kit/localtime.h"

#include <QCborValue>
#include <QSqlDriver>

namespace kit::server::internal {

namespace {

constexpr int MaxFailures = 10000;

// The first half of the two-part advisory keys of apply ids; the second is a hash of account and id. Two-part
// keys never meet the one-part keys of createOnce(). Two ids with one hash only wait for each other.
constexpr int ApplyIdLockClass = 0x4b4954;

// Now as storedValue() would bind it (local time, ISO text), without Qt's date-time formatter: one for every
// apply.
QVariant storedNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    constexpr qsizetype LocalPart = 23; // "yyyy-MM-ddTHH:mm:ss.zzz", before the offset
    char buffer[DateTimeTextMax];
    if (now.offsetFromUtc() % 60 == 0 && formatDateTime(now, buffer) > LocalPart)
        return QString::fromLatin1(buffer, LocalPart);
    return now;
}

QString failureKey(const QString &account, const QString &applyId)
{
    return account + QChar(0) + applyId;
}

} // namespace

AppliedLog::AppliedLog(const QSqlDatabase &db) : m_db(db), m_postgres(isPostgres(m_db))
{
    createOnce(m_db,
               {QStringLiteral("CREATE TABLE IF NOT EXISTS kit_applied (account VARCHAR(200) NOT NULL, "
                               "apply_id VARCHAR(200) NOT NULL, reply %1 NOT NULL, at TIMESTAMP NOT NULL, "
                               "PRIMARY KEY (account, apply_id))")
                    .arg(m_postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"))});
}

std::optional<QCborMap> AppliedLog::committedReply(const QString &account, const QString &applyId) const
{
    const SqlResult result =
        runSql(m_db, QStringLiteral("SELECT reply FROM kit_applied WHERE account = ? AND apply_id = ?"),
               {account, applyId});
    if (result.rows.isEmpty())
        return std::nullopt;
    return QCborValue::fromCbor(result.rows.first().value(0).toByteArray()).toMap();
}

void AppliedLog::claim(const QString &account, const QString &applyId) const
{
    if (!m_postgres)
        return;
    // The length keeps "ab" + "c" apart from "a" + "bc"; PostgreSQL text holds no NUL to separate them.
    runSql(m_db, QStringLiteral("SELECT pg_advisory_xact_lock(?, hashtext(?))"),
           {ApplyIdLockClass, QStringLiteral("%1:%2%3").arg(account.size()).arg(account, applyId)});
}

void AppliedLog::recordCommitted(const QString &account, const QString &applyId, const QCborMap &reply)
{
    runSql(m_db, QStringLiteral("INSERT INTO kit_applied (account, apply_id, reply, at) VALUES (?, ?, ?, ?)"),
           {account, applyId, reply.toCborValue().toCbor(), storedNow()});
    forgetFailure(account, applyId);
}

void AppliedLog::recordFailure(const QString &account, const QString &applyId, const Failure &failure)
{
    const QString key = failureKey(account, applyId);
    if (!m_failures.contains(key)) {
        m_failureOrder.enqueue(key);
        if (m_failureOrder.size() > MaxFailures)
            m_failures.remove(m_failureOrder.dequeue());
    }
    m_failures.insert(key, failure);
}

void AppliedLog::forgetFailure(const QString &account, const QString &applyId)
{
    // The queue entry stays; it only bounds the hash and is harmless when its key is gone.
    m_failures.remove(failureKey(account, applyId));
}

std::optional<AppliedLog::Failure> AppliedLog::failure(const QString &account, const QString &applyId) const
{
    auto it = m_failures.constFind(failureKey(account, applyId));
    if (it == m_failures.constEnd())
        return std::nullopt;
    return *it;
}

void AppliedLog::prune(const QDateTime &before)
{
    runSql(m_db, QStringLiteral("DELETE FROM kit_applied WHERE at < ?"), {before});
}

} // namespace kit::server::internal
