#pragma once

#include <QHash>
#include <QString>

namespace kit::server {

struct ServerSettings;

namespace internal {

// Failed log-ons per account name and per peer address, with the figures of the settings, on a clock of
// milliseconds that the caller reads.
class LogonThrottle {
public:
    explicit LogonThrottle(const ServerSettings &settings) : m_settings(settings) {}

    // Until when attempts for this name or from this address are held back; 0 when they are not.
    qint64 heldUntil(const QString &account, const QString &address, qint64 now) const;
    void failed(const QString &account, const QString &address, qint64 now);
    // A right password for the name; the address keeps its failures, so that an account of one's own
    // cannot wipe out the failures against others.
    void succeeded(const QString &account) { m_accounts.remove(account); }

private:
    struct Record {
        int failures = 0;
        qint64 last = 0;  // the latest failure
        qint64 until = 0; // held back until then
    };
    qint64 delayAfter(int failures) const;
    qint64 heldUntil(const QHash<QString, Record> &records, const QString &key, qint64 now) const;
    void count(QHash<QString, Record> &records, const QString &key, qint64 now);
    bool isForgotten(const Record &record, qint64 now) const;

    const ServerSettings &m_settings;
    QHash<QString, Record> m_accounts;
    QHash<QString, Record> m_addresses;
    qint64 m_lastSweep = 0;
};

} // namespace internal
} // namespace kit::server
