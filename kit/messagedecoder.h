#pragma once

#include "types.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QVariantMap>
#include <optional>

namespace kit {

// One row of an apply's reply: its place among the changes sent and the row as stored, in the provider's
// field order or by field name.
struct AppliedRow {
    qint64 index = -1;
    Row values;
    QVariantMap named;
    bool byName = false;
};

struct AppliedSet {
    std::optional<qint64> dataSet;
    QString name;
    QList<AppliedRow> rows;
};

// One incoming message. Its top-level "rows" (open, refresh, provider broadcasts) arrive as rows of plain
// values, decoded as proto::decodeValue would but without building CBOR values first; that is what makes
// results of many thousands of rows cheap to take in. So do the "sets" of an apply's reply when their rows
// hold arrays of plain values (then "sets" is not in the map). Every other key stays in the map.
struct DecodedMessage {
    QCborMap map;
    QList<Row> rows;
    bool hasRows = false;
    QList<AppliedSet> sets;
    bool hasSets = false;
};

// The "sets" of an apply's reply from their CBOR form and back (for a reply the fast path could not read, and
// for callers that take the reply as CBOR).
QList<AppliedSet> decodeAppliedSets(const QCborArray &sets);
QCborArray encodeAppliedSets(const QList<AppliedSet> &sets);

class MessageDecoder {
public:
    // Nothing, and the reason in *error, when the payload is not a well-formed CBOR map.
    static std::optional<DecodedMessage> decode(const QByteArray &payload, QString *error = nullptr);
};

} // namespace kit
