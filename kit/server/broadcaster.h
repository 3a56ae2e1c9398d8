#pragma once

#include "changeset.h"

namespace kit::server {
class Server;
}

namespace kit::server::internal {

class ProviderReader;
class Subscriptions;

// After a commit: re-reads every touched row once per provider that shows it (unless the writer handed over
// the rows after its change), then tells each subscription whose parameters and filter match it now (upsert)
// or matched it only before (delete). A provider with a read hook is decided per subscribing session: a row
// it may not read is neither sent nor deleted.
class Broadcaster {
public:
    Broadcaster(Server &server, Subscriptions &subscriptions, const ProviderReader &reader)
        : m_server(server), m_subscriptions(subscriptions), m_reader(reader)
    {
    }

    void publish(const QList<ChangeSet::Touched> &touched);

private:
    Server &m_server;
    Subscriptions &m_subscriptions;
    const ProviderReader &m_reader;
};

} // namespace kit::server::internal
