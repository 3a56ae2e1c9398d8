#pragma once

// The messages between client and server, defined once. Every message is one CBOR map with the key "t" naming
// its type; requests carry "id" and are answered by one "reply" with the same "id".
//
// client -> server
//   logon   {id, user, password, app, version}           reply {verified, params: {name: value}}
//   open    {id, kind, name, params, ds, filter}          reply {fields, rows, params}
//   exec    {id, kind, name, params}                      reply {params}
//   close   {ds}                                          (no reply) ends the broadcasts of that data set
//   filter  {ds, filter}                                  (no reply) changes the provider filter of an open
//   set apply   {id, apply, sets: [{ds, name, rows: [delta]}]} reply {sets: [{ds, rows: [{index, values}]}]}
//   applied {id, apply}                                   reply {known, committed, error}
//   refresh {id, name, keys: {field: value}}              reply {fields, rows}
//   memo    {id, table, key, value, column}               reply {text}
//   coded   {code, text}                                  (no reply)
// server -> client
//   reply   {id, ok, error, kind, ...}
//   text    {text}                                        text broadcast
//   coded   {code, text}
//   rows    {ds, op: "upsert"|"delete", rows}             provider broadcast, rows in the data set's field
//   order terminate {text}
//
// Values: null, integer, float, boolean, text, byte string (blob) and date-time (tag 0, RFC 3339 with the
// offset from UTC, "2026-12-14T00:00:00.000+01:00"; peers may also send tag 1, seconds since the epoch). A
// date-time is taken in as the local time of the same instant. docs/protocol.md describes every message.

#include "types.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QVariantMap>

namespace kit::proto {

namespace type {
inline const QString Logon = QStringLiteral("logon");
inline const QString Open = QStringLiteral("open");
inline const QString Exec = QStringLiteral("exec");
inline const QString Close = QStringLiteral("close");
inline const QString Filter = QStringLiteral("filter");
inline const QString Apply = QStringLiteral("apply");
inline const QString Applied = QStringLiteral("applied");
inline const QString Refresh = QStringLiteral("refresh");
inline const QString Memo = QStringLiteral("memo");
inline const QString Coded = QStringLiteral("coded");
inline const QString Reply = QStringLiteral("reply");
inline const QString Text = QStringLiteral("text");
inline const QString Rows = QStringLiteral("rows");
inline const QString Terminate = QStringLiteral("terminate");
} // namespace type

namespace key {
inline const QString Type = QStringLiteral("t");
inline const QString Id = QStringLiteral("id");
inline const QString Ok = QStringLiteral("ok");
inline const QString Error = QStringLiteral("error");
inline const QString ErrorKind = QStringLiteral("kind");
inline const QString User = QStringLiteral("user");
inline const QString Password = QStringLiteral("password");
inline const QString App = QStringLiteral("app");
inline const QString Version = QStringLiteral("version");
inline const QString Verified = QStringLiteral("verified");
inline const QString Params = QStringLiteral("params");
inline const QString Kind = QStringLiteral("kind");
inline const QString Name = QStringLiteral("name");
inline const QString DataSet = QStringLiteral("ds");
inline const QString Filter = QStringLiteral("filter");
inline const QString Fields = QStringLiteral("fields");
inline const QString Rows = QStringLiteral("rows");
inline const QString ApplyId = QStringLiteral("apply");
inline const QString Sets = QStringLiteral("sets");
inline const QString Index = QStringLiteral("index");
inline const QString Values = QStringLiteral("values");
inline const QString Known = QStringLiteral("known");
inline const QString Committed = QStringLiteral("committed");
inline const QString Keys = QStringLiteral("keys");
inline const QString Table = QStringLiteral("table");
inline const QString KeyColumn = QStringLiteral("key");
inline const QString KeyValue = QStringLiteral("value");
inline const QString Column = QStringLiteral("column");
inline const QString Text = QStringLiteral("text");
inline const QString Code = QStringLiteral("code");
inline const QString Op = QStringLiteral("op");
inline const QString Current = QStringLiteral("cur");
inline const QString Original = QStringLiteral("orig");
} // namespace key

// Data-set kinds of "open" and "exec".
enum class Kind { Provider, Sql, StoredProc };
QString kindName(Kind kind);
std::optional<Kind> kindFromName(const QString &name);

// Provider broadcast operations of "rows".
inline const QString RowsUpsert = QStringLiteral("upsert");
inline const QString RowsDelete = QStringLiteral("delete");

QCborValue encodeValue(const QVariant &value);
QVariant decodeValue(const QCborValue &value);

QCborArray encodeFields(const FieldDefs &fields);
FieldDefs decodeFields(const QCborArray &array);

QCborArray encodeRow(const Row &row);
Row decodeRow(const QCborArray &array, const FieldDefs &fields); // values coerced to the field types
QCborArray encodeRows(const QList<Row> &rows);
QList<Row> decodeRows(const QCborArray &array, const FieldDefs &fields);

// The message map with "rows" written straight from the values, without building CBOR values first: large
// results are encoded in one pass.
QByteArray encodeMessage(const QCborMap &message, const QList<Row> &rows);

QCborArray encodeParams(const Params &params);
Params decodeParams(const QCborArray &array);

QCborMap encodeValueMap(const QVariantMap &values);
QVariantMap decodeValueMap(const QCborMap &map);

// One row of a change log as it travels in "apply".
struct DeltaRow {
    enum class Op { Insert, Update, Delete };
    Op op = Op::Update;
    QVariantMap current;  // insert: every field given; update: the changed fields with their new values
    QVariantMap original; // update and delete: the key fields and the changed fields as they were read
};
QCborMap encodeDelta(const DeltaRow &delta);
// Nothing when the operation is unknown or a map names a key twice.
std::optional<DeltaRow> decodeDelta(const QCborMap &map);

QCborMap request(const QString &type, qint64 id);
QCborMap errorReply(qint64 id, const QString &message, const QString &kind);

} // namespace kit::proto
