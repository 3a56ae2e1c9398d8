#pragma once

#include "types.h"

#include <QByteArray>
#include <QCborMap>
#include <optional>

namespace kit {

// One incoming message. Its top-level "rows" (open, refresh, provider broadcasts) arrive as rows of plain
// values, decoded as proto::decodeValue would but without building CBOR values first; that is what makes
// results of many thousands of rows cheap to take in. Every other key stays in the map.
struct DecodedMessage {
    QCborMap map;
    QList<Row> rows;
    bool hasRows = false;
};

class MessageDecoder {
public:
    // Nothing, and the reason in *error, when the payload is not a well-formed CBOR map.
    static std::optional<DecodedMessage> decode(const QByteArray &payload, QString *error = nullptr);
};

} // namespace kit
