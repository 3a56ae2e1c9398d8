/*
 * Keeps a failure record per account name and per address; each failure past the free ones holds
 * further attempts back for a delay that doubles and is capped. A record counts as forgotten once
 * the forget period has passed since its latest failure, and forgotten records are swept from both
 * tables on a later failure.
 */
#include "logonthrottle.h"

#include "serversettings.h"

#include <algorithm>

namespace kit::server::internal {

qint64 LogonThrottle::heldUntil(const QString &account, const QString &address, qint64 now) const
{
    // The later of the two holds wins, so the name alone or the address alone can hold an attempt
    // back.
    return std::max(heldUntil(m_accounts, account, now), heldUntil(m_addresses, address, now));
}

void LogonThrottle::failed(const QString &account, const QString &address, qint64 now)
{
    count(m_accounts, account, now);
    count(m_addresses, address, now);
    // Names an attacker makes up must not pile up.
    if (now - m_lastSweep >= m_settings.logonForgetMs) {
        m_lastSweep = now;
        const auto quiet = [&](QHash<QString, Record>::iterator it) { return isForgotten(*it, now); };
        m_accounts.removeIf(quiet);
        m_addresses.removeIf(quiet);
    }
}

qint64 LogonThrottle::delayAfter(int failures) const
{
    if (failures <= m_settings.logonFreeFailures)
        return 0;
    const qint64 longest = m_settings.logonMaxDelayMs;
    qint64 delay = m_settings.logonDelayMs;
    // Example with 3 free failures, 1000 ms delay and an 8000 ms cap: failure 4 waits 1000, 5
    // waits 2000, 6 waits 4000, 7 and later wait 8000. Doubling stops once the cap is reached, so
    // the value cannot grow past it and overflow.
    for (int i = m_settings.logonFreeFailures + 1; i < failures && delay < longest; ++i)
        delay *= 2;
    return std::min(delay, longest);
}

qint64 LogonThrottle::heldUntil(const QHash<QString, Record> &records, const QString &key, qint64 now) const
{
    const auto it = records.constFind(key);
    if (it == records.cend() || isForgotten(*it, now) || it->until <= now)
        return 0;
    return it->until;
}

void LogonThrottle::count(QHash<QString, Record> &records, const QString &key, qint64 now)
{
    Record &record = records[key];
    // A forgotten record starts again at one failure instead of adding to its old count.
    if (isForgotten(record, now))
        record = Record();
    ++record.failures;
    record.last = now;
    record.until = now + delayAfter(record.failures);
}

bool LogonThrottle::isForgotten(const Record &record, qint64 now) const
{
    return record.failures > 0 && now - record.last >= m_settings.logonForgetMs;
}

} // namespace kit::server::internal
