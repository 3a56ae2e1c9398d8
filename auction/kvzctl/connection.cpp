/*
 * Wraps one kit socket for the tool. The constructor copies the global options into socket
 * settings, and logOn opens the socket and waits for the server's verdict. open and execute each
 * run one named call through a short-lived ClientDataSet on that socket and copy the result into a
 * Reply. Reply keeps only the parameters that are not inputs, looked up by name through output().
 */
#include "connection.h"

#include "errors.h"
#include "kit/error.h"

#include <QHostAddress>

#ifndef KVZCTL_VERSION
// Fallback when the build defines no version; it is sent as the app version.
#define KVZCTL_VERSION "0"
#endif

namespace kvzctl {

namespace {

// Logon waits 20 s, or the reply timeout if that is longer.
const int kLogonWaitMs = 20000;

// Keeps every parameter whose direction is not Input, so Reply::output never returns a value the
// caller sent.
kit::Params outputsOf(const kit::Params &params)
{
    kit::Params outputs;
    for (const kit::Param &p : params)
        if (p.direction != kit::ParamDirection::Input)
            outputs.append(p);
    return outputs;
}

} // namespace

QVariant Reply::output(const QString &name) const
{
    const kit::Param *p = outputs.find(name);
    // An absent name gives an invalid QVariant. Callers either test isValid or rely on the
    // conversion to 0 or an empty string.
    return p ? p->value : QVariant();
}

Connection::Connection(const GlobalOptions &options, const QString &password) : m_options(options)
{
    // Text that parses as an IP address is set as an address; anything else is passed on as a host
    // name.
    if (QHostAddress().setAddress(options.host))
        m_socket.setAddress(options.host);
    else
        m_socket.setHost(options.host);
    m_socket.setPort(options.port);
    m_socket.setUserName(options.user);
    m_socket.setPassword(password);
    m_socket.setAppName(QStringLiteral("kvzctl"));
    m_socket.setAppVersion(QStringLiteral(KVZCTL_VERSION));
    m_socket.setReplyTimeout(options.timeoutMs);
}

void Connection::logOn()
{
    m_socket.open();
    const bool verified = m_socket.waitForLogon(qMax(kLogonWaitMs, m_options.timeoutMs));
    const QVariantMap values = m_socket.logonParameters();
    const QVariant result = values.value(QStringLiteral("LoginResult"));
    // A missing LoginResult becomes -1. Logon succeeds only when the wait succeeded and the code
    // is zero or below. Otherwise the socket is closed before LogonRefused carries the code and
    // the server's "error" text.
    const int code = result.isValid() ? result.toInt() : -1;
    if (verified && code <= 0)
        return;
    m_socket.close();
    throw LogonRefused(code, values.value(QStringLiteral("error")).toString());
}

Reply Connection::open(kit::ClientDataSet::Kind kind, const QString &name, const kit::Params &params,
                       const QString &filter)
{
    kit::ClientDataSet set;
    set.setSocket(&m_socket);
    set.setKind(kind);
    set.setName(name);
    set.params() = params;
    set.open();
    // The filter is applied after the set is opened. A kit error while setting it becomes a
    // UsageError prefixed "--filter:".
    if (!filter.isEmpty()) {
        try {
            set.setFilter(filter);
            set.setFiltered(true);
        } catch (const kit::Error &e) {
            throw UsageError(QStringLiteral("--filter: %1").arg(e.message()));
        }
    }
    Reply reply;
    reply.fields = set.fields();
    const int columns = set.fieldCount();
    const int count = set.recordCount();
    reply.rows.reserve(count);
    // Copies every cell into plain rows, so the Reply stays usable after set.close().
    for (int r = 0; r < count; ++r) {
        kit::Row row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(set.value(r, c));
        reply.rows.append(row);
    }
    reply.outputs = outputsOf(set.params());
    set.close();
    return reply;
}

Reply Connection::execute(const QString &name, const kit::Params &params)
{
    kit::ClientDataSet set;
    set.setSocket(&m_socket);
    set.setKind(kit::ClientDataSet::Kind::StoredProc);
    set.setName(name);
    set.params() = params;
    // No rows are read here, only the parameters left after the call.
    set.execute();
    Reply reply;
    reply.outputs = outputsOf(set.params());
    return reply;
}

} // namespace kvzctl
