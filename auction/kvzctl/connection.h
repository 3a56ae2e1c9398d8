#pragma once

#include "commandline.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"

#include <QVariantMap>

namespace kvzctl {

// What came back from opening a data set or calling a procedure: rows of the (filtered) view and the
// parameters that are not plain inputs.
struct Reply {
    kit::FieldDefs fields;
    QList<kit::Row> rows;
    kit::Params outputs;

    // The output of that name; an invalid QVariant when the server sent none.
    QVariant output(const QString &name) const;
};

// kvzctl's one connection to kvz-server, logged on as the user of the command line.
class Connection {
public:
    Connection(const GlobalOptions &options, const QString &password);
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connects and logs on. Throws LogonRefused when the server says no, kit::Error when it cannot be
    // reached.
    void logOn();
    QVariantMap logonValues() const { return m_socket.logonParameters(); }
    kit::ClientSocket &socket() { return m_socket; }

    // Opens a provider, a named SQL data set or a procedure's rows; filter is a client-side filter
    // expression.
    Reply open(kit::ClientDataSet::Kind kind, const QString &name, const kit::Params &params,
               const QString &filter = {});
    // Executes a procedure that returns no rows.
    Reply execute(const QString &name, const kit::Params &params);

private:
    GlobalOptions m_options;
    kit::ClientSocket m_socket;
};

} // namespace kvzctl
