/*
 * Keeps a table of rows on the client, read from a server through a ClientSocket or created
 * locally, with a filtered and sorted view, a cursor, an edit buffer and a log of unapplied
 * changes. Rows live by id in a store that only grows: a deletion marks the id dead and the view
 * lists live ids in display order. edit() or append() fills the buffer, setCurrentValue changes
 * it, and post() logs the change and re-places the row. The log is sent as a delta, and the
 * server's answer comes back through mergeApplied and finishApply. Server broadcasts insert,
 * replace or delete rows by key through a key index that is rebuilt only when needed. Controls
 * learn of changes through viewReset, rowChanged and afterScroll, which are held back while
 * controls are disabled.
 */
#include "clientdataset.h"

#include "clientsocket.h"
#include "error.h"

#include <QCborValue>
#include <algorithm>
#include <numeric>

namespace kit {

namespace {

constexpr int NotShown = -1; // placeRow: the row is not in the view, before or after
constexpr int Moved = -2;    // placeRow: the view's order or size changed

// Treats an invalid variant and a null value of any type alike, so the comparisons in this file
// never tell the two apart.
bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Two nulls are equal and a null never equals a value; for two values, QVariant equality decides.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool an = isNullValue(a);
    const bool bn = isNullValue(b);
    if (an || bn)
        return an == bn;
    return a == b;
}

// Rows of different lengths never count as the same, even when the extra values are null.
bool sameRow(const Row &a, const Row &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameValue(a.at(i), b.at(i)))
            return false;
    return true;
}

// Uses only operator<, so it serves numbers, doubles and QByteArray alike; a tie and an unordered
// pair both give 0.
template <typename T> int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Values are local times without zone: order them by their clock reading, which needs no time-zone lookup.
qint64 wallClock(const QVariant &v)
{
    // The reading is Julian day times a day's milliseconds plus the time of day; for example,
    // 14:30 adds 52 200 000 to its day's start, so a later clock reading on the same day always
    // sorts after an earlier one.
    const QDateTime dt = v.toDateTime();
    return dt.date().toJulianDay() * 86400000 + dt.time().msecsSinceStartOfDay();
}

// Text sorts without regard to case: by its case-folded form, compared by code unit. A full sort folds each
// distinct value once; Qt's case-insensitive compare would fold on every comparison.
int compareText(const QString &a, const QString &b)
{
    return threeWay(a.toCaseFolded(), b.toCaseFolded());
}

// Nulls sort before every value.
int compareValues(const QVariant &a, const QVariant &b, FieldType type)
{
    // Nulls come first: a null and a value give -1, a value and a null give 1, and two nulls give
    // 0.
    const bool an = isNullValue(a);
    const bool bn = isNullValue(b);
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    // The field type picks the comparison; for example "10" and "9" compare as 10 > 9 for an
    // Integer field but as "10" < "9" for a String field, where code units decide.
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return compareText(a.toString(), b.toString());
    case FieldType::Integer:
    case FieldType::AutoInc:
        return threeWay(a.toLongLong(), b.toLongLong());
    case FieldType::Float:
        return threeWay(a.toDouble(), b.toDouble());
    case FieldType::Boolean:
        // false sorts before true.
        return threeWay(int(a.toBool()), int(b.toBool()));
    case FieldType::DateTime:
        return threeWay(wallClock(a), wallClock(b));
    case FieldType::Blob:
        return threeWay(a.toByteArray(), b.toByteArray());
    }
    // Reached only for a type value outside the cases above, which then compares equal.
    return 0;
}

bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::Memo;
}

// One sort field's values of every row reduced to numbers, so a full sort compares numbers; the order is
// exactly that of compareValues, which placing a single row uses.
struct SortColumn {
    bool descending = false;
    bool real = false;
    // Indexed by row id and sized to the whole store: ranks for text and blobs, clock readings for
    // dates, 0/1 for booleans, plain numbers for integers.
    std::vector<qint64> ints;
    std::vector<double> reals;
    // One flag per row id marking a null value in this column.
    std::vector<quint8> nulls;

    // Nulls sort first, as in compareValues: if a is null and b is not, 0 - 1 gives -1; two nulls
    // give 0 and leave the tie to the next key. Descending order is applied by the caller.
    int compare(int a, int b) const
    {
        if (nulls[size_t(a)] || nulls[size_t(b)])
            return int(nulls[size_t(b)]) - int(nulls[size_t(a)]);
        return real ? threeWay(reals[size_t(a)], reals[size_t(b)])
                    : threeWay(ints[size_t(a)], ints[size_t(b)]);
    }
};

// Text and blobs become the rank of their value among the distinct values present; `key` gives the form
// values are ordered by (case-folded text), computed once per distinct value.
template <typename T, typename Get, typename Key>
void rankValues(SortColumn &sc, const QList<Row> &rows, const QList<int> &ids, int column, Get get, Key key)
{
    // Maps each distinct value to its first-seen index; `values` holds them in that order.
    QHash<T, qint64> distinct;
    distinct.reserve(ids.size());
    QList<T> values;
    for (int id : ids) {
        const QVariant &v = rows.at(id).at(column);
        if (isNullValue(v)) {
            sc.nulls[size_t(id)] = 1;
            continue;
        }
        const T value = get(v);
        auto it = distinct.constFind(value);
        if (it == distinct.cend()) {
            it = distinct.insert(value, values.size());
            values.append(value);
        }
        // For now this holds the first-seen index; the loop at the end replaces it with the rank.
        sc.ints[size_t(id)] = *it;
    }
    QList<T> keys;
    keys.reserve(values.size());
    for (const T &value : std::as_const(values))
        keys.append(key(value));
    QList<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    // Orders the distinct values by their key. Equal keys end up next to each other, and the loop
    // below gives them one rank, so an unstable sort does no harm.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys.at(a) < keys.at(b); });
    std::vector<qint64> rank(size_t(values.size()));
    qint64 r = 0;
    for (qsizetype k = 0; k < order.size(); ++k) {
        // The rank rises only where the key differs from the one before. Example: "b", "A", "a"
        // fold to b, a, a; the sorted order is A, a, b, so "A" and "a" both get rank 0 and "b"
        // gets 1, just as compareText would order them.
        if (k > 0 && keys.at(order.at(k - 1)) != keys.at(order.at(k)))
            ++r;
        rank[size_t(order.at(k))] = r;
    }
    // Swaps each first-seen index for the rank of its value; null rows keep 0 and their null flag.
    for (int id : ids)
        if (!sc.nulls[size_t(id)])
            sc.ints[size_t(id)] = rank[size_t(sc.ints[size_t(id)])];
}

// A locate value in the field's type; nothing when it cannot be one (then no row can match).
std::optional<QVariant> searchValue(const QVariant &value, FieldType type)
{
    // A null search value becomes a null variant, which matches only null values.
    if (isNullValue(value))
        return QVariant();
    if (isText(type))
        return QVariant(value.toString());
    // Text given for a number field is trimmed and parsed, so " 17 " finds 17; text that does not
    // parse, such as "abc", returns nothing, and locate then reports no match.
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const QString text = value.toString().trimmed();
        switch (type) {
        case FieldType::Integer:
        case FieldType::AutoInc: {
            const qint64 v = text.toLongLong(&ok);
            return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
        }
        case FieldType::Float: {
            const double v = text.toDouble(&ok);
            return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
        }
        default:
            break;
        }
    }
    // Any other input is converted with coerce; when that yields null the value cannot be one of
    // this type.
    QVariant v = coerce(value, type);
    if (isNullValue(v))
        return std::nullopt;
    return v;
}

// The QMetaType id a stored value of this field type must have; conformRows checks values against
// it.
int metaTypeOf(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QMetaType::LongLong;
    case FieldType::Float:
        return QMetaType::Double;
    case FieldType::Boolean:
        return QMetaType::Bool;
    case FieldType::DateTime:
        return QMetaType::QDateTime;
    case FieldType::Blob:
        return QMetaType::QByteArray;
    case FieldType::String:
    case FieldType::Memo:
        return QMetaType::QString;
    }
    return QMetaType::QString;
}

// Rows as received, made to hold exactly one value of its field's type (or null) per field.
void conformRows(QList<Row> &rows, const FieldDefs &fields)
{
    // Only rows with the wrong length, or with a value of another type, are written to, so a row
    // that already fits is never detached.
    const qsizetype n = fields.size();
    QList<int> types;
    for (const FieldDef &f : fields)
        types.append(metaTypeOf(f.type));
    // Read through const access so rows shared with the result cache are only copied when they must change.
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Row &row = std::as_const(rows).at(r);
        bool fits = row.size() == n;
        for (qsizetype c = 0; fits && c < n; ++c) {
            const QVariant &v = row.at(c);
            // An invalid variant counts as fitting, since it already stands for null.
            fits = !v.isValid() || v.typeId() == types.at(c);
        }
        if (fits)
            continue;
        Row &changed = rows[r];
        // A short row is padded with invalid (null) variants and a long one is cut; for example, a
        // row of 1 value for 9 fields ends with 8 nulls.
        changed.resize(n);
        for (qsizetype c = 0; c < n; ++c) {
            QVariant &v = changed[c];
            if (v.isValid() && v.typeId() != types.at(c))
                v = coerce(v, fields.at(c).type);
        }
    }
}

// Every kind other than Sql and StoredProc goes to the server as a provider.
proto::Kind protoKind(ClientDataSet::Kind kind)
{
    switch (kind) {
    case ClientDataSet::Kind::Sql:
        return proto::Kind::Sql;
    case ClientDataSet::Kind::StoredProc:
        return proto::Kind::StoredProc;
    default:
        return proto::Kind::Provider;
    }
}

// Splits at semicolons and drops blank parts, so "a; ;b;" gives ["a", "b"].
QStringList splitNames(const QString &text)
{
    QStringList names;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent) {}

// Tells the server to close only when it holds this set open as a provider and the connection is
// up. A send failure is swallowed because a destructor must not throw. The set always unregisters
// so the socket stops routing to it.
ClientDataSet::~ClientDataSet()
{
    if (m_socket && m_dataSetId) {
        if (m_serverOpen && m_socket->isActive()) {
            QCborMap message;
            message[proto::key::Type] = proto::type::Close;
            message[proto::key::DataSet] = m_dataSetId;
            try {
                m_socket->send(message);
            } catch (const Error &) {
            }
        }
        m_socket->unregisterDataSet(m_dataSetId);
    }
}

// --- definition

void ClientDataSet::setSocket(ClientSocket *socket)
{
    if (isActive())
        throw Error(tr("Close data set '%1' before changing its connection").arg(m_name));
    m_socket = socket;
}

void ClientDataSet::setKind(Kind kind)
{
    if (isActive())
        throw Error(tr("Close data set '%1' before changing its kind").arg(m_name));
    m_kind = kind;
}

void ClientDataSet::setName(const QString &name)
{
    if (isActive())
        throw Error(tr("Close data set '%1' before changing its name").arg(m_name));
    m_name = name;
}

// The filter is always stored for the next open and its cache key. It is sent at once only while
// the server holds this set open.
void ClientDataSet::setProviderFilter(const QString &filter)
{
    m_providerFilter = filter;
    if (m_serverOpen && m_socket && m_socket->isActive()) {
        QCborMap message;
        message[proto::key::Type] = proto::type::Filter;
        message[proto::key::DataSet] = m_dataSetId;
        message[proto::key::Filter] = filter;
        m_socket->send(message);
    }
}

// Before fields are known the names are only stored and get resolved on activation. An unknown
// name throws in columnOf, and the previous key is put back so the names and m_keyColumns still
// agree.
void ClientDataSet::setPrimaryKey(const QString &fields)
{
    const QString previous = m_primaryKey;
    m_primaryKey = fields;
    if (m_fields.isEmpty())
        return;
    try {
        m_keyColumns = resolveKeyColumns();
    } catch (const Error &) {
        m_primaryKey = previous;
        throw;
    }
    // Key strings depend on the key columns, so the index has to be rebuilt.
    m_keyIndexValid = false;
}

// Before opening, the names as given; after, the resolved columns' names, which come from the
// field definitions when no primary key was set.
QStringList ClientDataSet::keyFields() const
{
    if (m_fields.isEmpty())
        return splitNames(m_primaryKey);
    QStringList names;
    for (int c : m_keyColumns)
        names.append(m_fields.at(c).name);
    return names;
}

void ClientDataSet::setFieldDefs(const FieldDefs &fields)
{
    if (isActive())
        throw Error(tr("Close data set '%1' before changing its fields").arg(m_name));
    m_localFields = fields;
}

// Any open state is closed first; the set becomes local and starts with the defined fields and no
// rows.
void ClientDataSet::createDataSet()
{
    if (isActive())
        close();
    if (m_localFields.isEmpty())
        throw Error(tr("Data set '%1' has no fields defined").arg(m_name));
    m_kind = Kind::Local;
    activate(m_localFields, {});
    emitViewReset();
    emitAfterScroll();
}

// --- opening

QCborMap ClientDataSet::openRequest() const
{
    QCborMap request;
    request[proto::key::Type] = proto::type::Open;
    request[proto::key::Kind] = proto::kindName(protoKind(m_kind));
    request[proto::key::Name] = m_name;
    request[proto::key::Params] = proto::encodeParams(m_params);
    // The filter is sent only when one is set.
    if (!m_providerFilter.isEmpty())
        request[proto::key::Filter] = m_providerFilter;
    return request;
}

QString ClientDataSet::cacheKey() const
{
    // Joins kind, name, filter and the hex of the CBOR-encoded parameters with newlines, so a
    // change to any of them gives a different cache entry.
    return proto::kindName(protoKind(m_kind)) + QLatin1Char('\n') + m_name + QLatin1Char('\n') +
           m_providerFilter + QLatin1Char('\n') +
           QString::fromLatin1(QCborValue(proto::encodeParams(m_params)).toCbor().toHex());
}

void ClientDataSet::open()
{
    if (isActive())
        return;
    if (m_kind == Kind::Local)
        throw Error(tr("Local data set '%1' is made with createDataSet(), not opened").arg(m_name));
    requireServer();
    if (m_name.isEmpty())
        throw Error(tr("Data set has no name to open"));

    // A cache key is built only when caching is on.
    const QString key = m_useCache ? cacheKey() : QString();
    std::optional<ClientSocket::Message> reply;
    // The bypass flag skips the cache for one read; a server reply clears it.
    if (m_useCache && !m_bypassCache)
        reply = m_socket->cached(key);
    const bool fromServer = !reply;
    // The id is registered before the request so it can travel in it; every failure path below
    // unregisters it again.
    const qint64 dataSetId = m_socket->registerDataSet(this);
    if (fromServer) {
        QCborMap request = openRequest();
        request[proto::key::DataSet] = dataSetId;
        // Handlers run while the answer is awaited; one of them may delete this set or its socket.
        QPointer<ClientDataSet> guard(this);
        try {
            reply = m_socket->exchange(request);
        } catch (const Error &) {
            // Unregisters only when both this set and its socket still exist after the handlers
            // ran.
            if (guard && m_socket)
                m_socket->unregisterDataSet(dataSetId);
            throw;
        }
        if (!guard)
            throw Error(QStringLiteral("The data set was deleted while it opened"));
        if (!m_socket)
            throw Error(tr("The connection of '%1' was deleted while it opened").arg(m_name),
                        Error::Kind::Disconnected);
        // A handler opened this set during the wait: the new id is dropped and that open stays.
        if (isActive()) { // opened by a handler meanwhile
            m_socket->unregisterDataSet(dataSetId);
            return;
        }
    }
    ClientSocket *socket = m_socket;
    const FieldDefs fields = proto::decodeFields(reply->map.value(proto::key::Fields).toArray());
    if (fromServer) {
        // Only server replies are conformed; they are stored in the cache after that, so cached
        // replies already fit.
        conformRows(reply->rows, fields);
        m_bypassCache = false;
        if (m_useCache)
            socket->store(key, *reply);
    }
    // The rows are moved out only after the reply has gone to the cache.
    QList<Row> rows = std::move(reply->rows);
    try {
        activate(fields, std::move(rows));
    } catch (const Error &) {
        // If the fields or names do not resolve, the provider opened on the server for this id is
        // closed again and the error goes on to the caller.
        if (fromServer && m_kind == Kind::Provider && socket->isActive()) {
            QCborMap message;
            message[proto::key::Type] = proto::type::Close;
            message[proto::key::DataSet] = dataSetId;
            socket->send(message);
        }
        socket->unregisterDataSet(dataSetId);
        throw;
    }
    m_dataSetId = dataSetId;
    // Only a provider opened from the server holds state there that close() and the destructor
    // must release.
    m_serverOpen = fromServer && m_kind == Kind::Provider;
    // Output parameters that came back are merged into the local parameters.
    mergeParams(proto::decodeParams(reply->map.value(proto::key::Params).toArray()));
    emitViewReset();
    emitAfterScroll();
}

// Resolves the key, sort and filter against the new fields. If any name is unknown, the fields are
// dropped and the error is thrown before the rows or state change.
void ClientDataSet::activate(const FieldDefs &fields, QList<Row> &&rows)
{
    m_fields = fields;
    try {
        m_keyColumns = resolveKeyColumns();
        m_sort = resolveSort(m_indexFieldNames);
        m_filterBound = m_filtered ? m_filterParsed.bind(m_fields) : BoundFilter();
    } catch (const Error &) {
        m_fields.clear();
        m_keyColumns.clear();
        m_sort.clear();
        throw;
    }
    resetData();
    m_rows = std::move(rows);
    // Every received row starts alive.
    m_alive.assign(size_t(m_rows.size()), 1);
    m_state = State::Browse;
    rebuildView();
    // The cursor starts on the first row, or on -1 when the view is empty; bof is always set and
    // eof only for an empty view.
    m_cur = m_view.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.isEmpty();
}

// Clears everything tied to the rows. The change version still goes up rather than back.
void ClientDataSet::resetData()
{
    m_rows.clear();
    m_alive.clear();
    m_view.clear();
    m_cur = -1;
    m_bof = m_eof = true;
    m_buffer.clear();
    m_editId = -1;
    m_changes.clear();
    ++m_changeVersion;
    m_keyIndex.clear();
    m_keyIndexValid = false;
}

void ClientDataSet::close()
{
    if (!isActive())
        return;
    // A set cannot close while its updates are being applied.
    requireNotApplying();
    if (m_socket && m_dataSetId) {
        if (m_serverOpen && m_socket->isActive()) {
            QCborMap message;
            message[proto::key::Type] = proto::type::Close;
            message[proto::key::DataSet] = m_dataSetId;
            m_socket->send(message);
        }
        m_socket->unregisterDataSet(m_dataSetId);
    }
    m_dataSetId = 0;
    m_serverOpen = false;
    resetData();
    // Fields and key columns go, but the filter text and sort names stay and are resolved again at
    // the next open.
    m_fields.clear();
    m_keyColumns.clear();
    m_state = State::Inactive;
    emitViewReset();
}

void ClientDataSet::execute()
{
    if (m_kind == Kind::Local)
        throw Error(tr("Local data set '%1' has nothing to execute").arg(m_name));
    requireServer();
    if (m_name.isEmpty())
        throw Error(tr("Data set has no name to execute"));
    QCborMap request;
    request[proto::key::Type] = proto::type::Exec;
    request[proto::key::Kind] = proto::kindName(protoKind(m_kind));
    request[proto::key::Name] = m_name;
    request[proto::key::Params] = proto::encodeParams(m_params);
    // Handlers run during the call and may delete this set; output parameters are merged only if
    // it still exists.
    QPointer<ClientDataSet> guard(this);
    const QCborMap reply = m_socket->call(request);
    if (guard)
        mergeParams(proto::decodeParams(reply.value(proto::key::Params).toArray()));
}

void ClientDataSet::mergeParams(const Params &returned)
{
    // Unknown returned parameters are added. Input-only ones are ignored so a local input value
    // stays. Any other kind overwrites the local value, direction and type, and fixes the type.
    for (const Param &p : returned) {
        Param *local = m_params.find(p.name);
        if (!local) {
            m_params.append(p);
            continue;
        }
        if (p.direction == ParamDirection::Input)
            continue;
        local->direction = p.direction;
        local->type = p.type;
        local->typeFixed = true;
        local->value = p.value;
    }
}

// --- checks and names

void ClientDataSet::requireActive() const
{
    if (!isActive())
        throw Error(tr("Data set '%1' is not active").arg(m_name));
}

void ClientDataSet::requireServer() const
{
    if (!m_socket)
        throw Error(tr("Data set '%1' has no connection").arg(m_name));
}

void ClientDataSet::requireNotApplying() const
{
    if (m_applying)
        throw Error(tr("Data set '%1' is applying its updates").arg(m_name));
}

int ClientDataSet::columnOf(const QString &name) const
{
    // Names are trimmed before lookup; an unknown name throws.
    const int column = m_fields.indexOf(name.trimmed());
    if (column < 0)
        throw Error(tr("Field '%1' not found in data set '%2'").arg(name, m_name));
    return column;
}

// Names given by setPrimaryKey win; with none, the field definitions' own key columns are used.
QList<int> ClientDataSet::resolveKeyColumns() const
{
    const QStringList names = splitNames(m_primaryKey);
    if (names.isEmpty())
        return m_fields.keyIndexes();
    QList<int> columns;
    for (const QString &name : names)
        columns.append(columnOf(name));
    return columns;
}

// Each part may end in " desc" or " asc" in any case; for example "price DESC; qty" gives price
// descending, then qty ascending. columnOf then trims what remains.
QList<ClientDataSet::SortKey> ClientDataSet::resolveSort(const QString &text) const
{
    QList<SortKey> keys;
    for (QString name : splitNames(text)) {
        bool descending = false;
        if (name.endsWith(QLatin1String(" desc"), Qt::CaseInsensitive)) {
            descending = true;
            name.chop(5);
        } else if (name.endsWith(QLatin1String(" asc"), Qt::CaseInsensitive)) {
            name.chop(4);
        }
        keys.append({columnOf(name), descending});
    }
    return keys;
}

// --- fields

Field ClientDataSet::fieldByName(const QString &name) const
{
    return Field(const_cast<ClientDataSet *>(this), columnOf(name));
}

Field ClientDataSet::field(int column) const
{
    if (column < 0 || column >= m_fields.size())
        throw Error(tr("Data set '%1' has no field %2").arg(m_name).arg(column));
    return Field(const_cast<ClientDataSet *>(this), column);
}

// Live rows in arrival order, not view order, with posted but unapplied changes included.
QList<Row> ClientDataSet::allRows() const
{
    QList<Row> rows;
    rows.reserve(m_rows.size());
    for (int id = 0; id < m_rows.size(); ++id)
        if (m_alive[size_t(id)])
            rows.append(m_rows.at(id));
    return rows;
}

QVariant ClientDataSet::value(int viewRow, int column) const
{
    if (column < 0 || column >= m_fields.size())
        return {};
    // During an insert, the row just past the view is the insert buffer.
    if (m_state == State::Insert && viewRow == m_view.size())
        return m_buffer.value(column);
    if (viewRow < 0 || viewRow >= m_view.size())
        return {};
    // The row being edited shows its buffer, not its stored values.
    if (m_state == State::Edit && viewRow == m_cur)
        return m_buffer.value(column);
    return m_rows.at(m_view.at(viewRow)).value(column);
}

int ClientDataSet::cursorId() const
{
    return (m_cur >= 0 && m_cur < m_view.size()) ? m_view.at(m_cur) : -1;
}

// While afterRefetchOnInsert runs, the current row is the inserted row, wherever the cursor is.
int ClientDataSet::currentRowId() const
{
    return m_refetchId >= 0 ? m_refetchId : cursorId();
}

QVariant ClientDataSet::currentValue(int column) const
{
    // The buffer is read during edit or insert, except while a refetch points elsewhere.
    if (m_refetchId < 0 && (m_state == State::Edit || m_state == State::Insert))
        return m_buffer.value(column);
    const int id = currentRowId();
    return id < 0 ? QVariant() : m_rows.at(id).value(column);
}

void ClientDataSet::setCurrentValue(int column, const QVariant &value)
{
    if (column < 0 || column >= m_fields.size())
        throw Error(tr("Data set '%1' has no field %2").arg(m_name).arg(column));
    if (m_state != State::Edit && m_state != State::Insert)
        throw Error(tr("Field '%1' of data set '%2' can only be changed in edit or insert mode")
                        .arg(m_fields.at(column).name, m_name));
    // Values are coerced to the field's type; the changed row is the cursor row, which in insert
    // mode is the row past the view.
    m_buffer[column] = coerce(value, m_fields.at(column).type);
    emitRowChanged(m_cur);
}

// --- view

bool ClientDataSet::passes(int id) const
{
    return !m_filtered || m_filterBound.matches(m_rows.at(id));
}

// Compares by the sort keys in turn, as compareValues does, and breaks ties by id. With no keys
// this is arrival order. The order must match rebuildView's, so that binary search and placeRow
// agree with a full rebuild.
bool ClientDataSet::lessThan(int a, int b) const
{
    const Row &ra = m_rows.at(a);
    const Row &rb = m_rows.at(b);
    for (const SortKey &key : m_sort) {
        const int c = compareValues(ra.at(key.column), rb.at(key.column), m_fields.at(key.column).type);
        if (c != 0)
            return key.descending ? c > 0 : c < 0;
    }
    return a < b; // stable: arrival order among equals
}

void ClientDataSet::rebuildView()
{
    m_view.clear();
    m_view.reserve(m_rows.size());
    // An empty bound filter is not evaluated for each row.
    const bool filtering = m_filtered && !m_filterBound.isEmpty();
    for (int id = 0; id < int(m_rows.size()); ++id)
        if (m_alive[size_t(id)] && (!filtering || m_filterBound.matches(m_rows.at(id))))
            m_view.append(id);
    if (m_sort.isEmpty())
        return;

    std::vector<SortColumn> columns;
    for (const SortKey &key : std::as_const(m_sort)) {
        SortColumn sc;
        sc.descending = key.descending;
        const FieldType type = m_fields.at(key.column).type;
        // Per-column vectors are sized to the whole store because they are indexed by row id; only
        // ids in the view get filled.
        sc.nulls.assign(m_rows.size(), 0);
        if (isText(type)) {
            sc.ints.assign(m_rows.size(), 0);
            rankValues<QString>(
                sc, m_rows, m_view, key.column, [](const QVariant &v) { return v.toString(); },
                [](const QString &v) { return v.toCaseFolded(); });
        } else if (type == FieldType::Blob) {
            sc.ints.assign(m_rows.size(), 0);
            rankValues<QByteArray>(
                sc, m_rows, m_view, key.column, [](const QVariant &v) { return v.toByteArray(); },
                [](const QByteArray &v) { return v; });
        } else if (type == FieldType::Float) {
            sc.real = true;
            sc.reals.assign(m_rows.size(), 0.0);
            for (int id : std::as_const(m_view)) {
                const QVariant &v = m_rows.at(id).at(key.column);
                if (isNullValue(v))
                    sc.nulls[size_t(id)] = 1;
                else
                    sc.reals[size_t(id)] = v.toDouble();
            }
        } else {
            sc.ints.assign(m_rows.size(), 0);
            for (int id : std::as_const(m_view)) {
                const QVariant &v = m_rows.at(id).at(key.column);
                if (isNullValue(v))
                    sc.nulls[size_t(id)] = 1;
                else if (type == FieldType::DateTime)
                    sc.ints[size_t(id)] = wallClock(v);
                else if (type == FieldType::Boolean)
                    sc.ints[size_t(id)] = v.toBool() ? 1 : 0;
                else
                    sc.ints[size_t(id)] = v.toLongLong();
            }
        }
        columns.push_back(std::move(sc));
    }
    // The view is sorted by comparing precomputed numbers column by column, with id as the final
    // tie-break, the same order lessThan gives.
    std::sort(m_view.begin(), m_view.end(), [&columns](int a, int b) {
        for (const SortColumn &sc : columns) {
            const int c = sc.compare(a, b);
            if (c != 0)
                return sc.descending ? c > 0 : c < 0;
        }
        return a < b;
    });
}

// In insert mode the cursor stays on the insert row past the view. Otherwise it follows keepId to
// its new place; failing that, the old position is clamped, so position 7 in a view of 5 becomes
// 4. bof and eof stay set only if the cursor is still at that end.
void ClientDataSet::restoreCursor(int keepId, int oldPos)
{
    if (m_state == State::Insert) {
        m_cur = int(m_view.size());
        return;
    }
    if (m_view.isEmpty()) {
        m_cur = -1;
        m_bof = m_eof = true;
        return;
    }
    int pos = keepId >= 0 ? viewPosition(keepId, oldPos) : -1;
    if (pos < 0)
        pos = std::clamp(oldPos, 0, int(m_view.size()) - 1);
    m_cur = pos;
    m_bof = m_bof && pos == 0;
    m_eof = m_eof && pos == m_view.size() - 1;
}

// Checks the hint and its neighbours first, since a row often moves by at most one place when
// another is added or removed; then a linear search, with -1 when absent.
int ClientDataSet::viewPosition(int id, int hint) const
{
    for (const int at : {hint, hint + 1, hint - 1})
        if (at >= 0 && at < m_view.size() && m_view.at(at) == id)
            return at;
    return int(m_view.indexOf(id));
}

// The id must not already be in the view. Because lessThan breaks ties by id, lower_bound finds
// the single place a full rebuild would give it.
int ClientDataSet::insertIntoView(int id)
{
    if (!m_alive[size_t(id)] || !passes(id))
        return NotShown;
    // Rows mostly arrive in the view's order (a fill, a new row in an unsorted set): try the end first.
    if (m_view.isEmpty() || lessThan(m_view.last(), id)) {
        m_view.append(id);
        return int(m_view.size()) - 1;
    }
    const auto it =
        std::lower_bound(m_view.cbegin(), m_view.cend(), id, [this](int a, int b) { return lessThan(a, b); });
    const int pos = int(it - m_view.cbegin());
    m_view.insert(pos, id);
    return pos;
}

// Returns the old position when the row is still shown and still sits between its neighbours;
// otherwise it removes and re-inserts the row. The result is NotShown when the row was absent and
// stays absent, and Moved when it moved, appeared or vanished. Example: with ids sorted by qty 1,
// 5, 9, the middle row edited to 7 stays in place; edited to 10 it moves to the end and the call
// returns Moved.
int ClientDataSet::placeRow(int id, int hint)
{
    const int oldPos = viewPosition(id, hint);
    const bool visible = m_alive[size_t(id)] && passes(id);
    if (oldPos >= 0) {
        if (visible) {
            const bool fits = (oldPos == 0 || lessThan(m_view.at(oldPos - 1), id)) &&
                              (oldPos == m_view.size() - 1 || lessThan(id, m_view.at(oldPos + 1)));
            if (fits)
                return oldPos;
        }
        m_view.removeAt(oldPos);
    }
    const int pos = visible ? insertIntoView(id) : NotShown;
    return (oldPos < 0 && pos < 0) ? NotShown : Moved;
}

void ClientDataSet::emitViewReset()
{
    if (!m_disabled)
        emit viewReset();
}

void ClientDataSet::emitRowChanged(int viewRow)
{
    if (!m_disabled && viewRow >= 0)
        emit rowChanged(viewRow);
}

void ClientDataSet::emitAfterScroll()
{
    if (!m_disabled)
        emit afterScroll();
}

void ClientDataSet::afterStructureChange(int oldCursorId)
{
    emitViewReset();
    if (cursorId() != oldCursorId)
        emitAfterScroll();
}

// Disabling nests: each call needs a matching enableControls.
void ClientDataSet::disableControls()
{
    ++m_disabled;
}

void ClientDataSet::enableControls()
{
    // When the last disable ends, one viewReset is emitted so controls reread everything; the
    // afterScroll signals that were held back are not repeated.
    if (m_disabled > 0 && --m_disabled == 0)
        emit viewReset();
}

// --- cursor

int ClientDataSet::recordCount() const
{
    // The pending insert row counts as a record.
    return int(m_view.size()) + (m_state == State::Insert ? 1 : 0);
}

int ClientDataSet::currentIndex() const
{
    // During a refetch, the inserted row's view position, or -1 when the filter hides it.
    if (m_refetchId >= 0)
        return int(m_view.indexOf(m_refetchId));
    return m_cur;
}

void ClientDataSet::moveCursor(int pos, bool bof, bool eof)
{
    const int oldPos = m_cur;
    const int oldId = cursorId();
    m_cur = pos;
    m_bof = bof;
    m_eof = eof;
    // afterScroll fires only when the position or the row under it changed.
    if (m_cur != oldPos || cursorId() != oldId)
        emitAfterScroll();
}

void ClientDataSet::postIfEditing()
{
    if (m_state == State::Edit || m_state == State::Insert)
        post();
}

void ClientDataSet::first()
{
    requireActive();
    // A pending edit is posted first, which may re-sort the view before the move.
    postIfEditing();
    if (m_view.isEmpty())
        moveCursor(-1, true, true);
    else
        moveCursor(0, true, false);
}

void ClientDataSet::last()
{
    requireActive();
    postIfEditing();
    if (m_view.isEmpty())
        moveCursor(-1, true, true);
    else
        moveCursor(int(m_view.size()) - 1, false, true);
}

void ClientDataSet::next()
{
    requireActive();
    postIfEditing();
    if (m_view.isEmpty())
        moveCursor(-1, true, true);
    else if (m_cur < m_view.size() - 1)
        moveCursor(m_cur + 1, false, false);
    else
        m_eof = true;
}

void ClientDataSet::prior()
{
    requireActive();
    postIfEditing();
    if (m_view.isEmpty())
        moveCursor(-1, true, true);
    else if (m_cur > 0)
        moveCursor(m_cur - 1, false, false);
    else
        m_bof = true;
}

void ClientDataSet::setRecNo(int recNo)
{
    requireActive();
    postIfEditing();
    if (m_view.isEmpty())
        return;
    // Record numbers start at 1 and are clamped, so 0 goes to the first row and 100 in a view of 5
    // goes to the last.
    moveCursor(std::clamp(recNo - 1, 0, int(m_view.size()) - 1), false, false);
}

bool ClientDataSet::locate(const QString &fields, const QVariantList &values, LocateOptions options)
{
    requireActive();
    const QStringList names = splitNames(fields);
    // The field list and the value list must have the same positive length.
    if (names.isEmpty() || names.size() != values.size())
        throw Error(tr("Locate in '%1' needs one value for each of the fields '%2'").arg(m_name, fields));
    struct Key {
        int column;
        bool text;
        QVariant value;
    };
    QList<Key> keys;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int column = columnOf(names.at(i));
        const FieldType type = m_fields.at(column).type;
        // If any value cannot be of its field's type, locate returns false before posting an edit
        // or moving.
        const std::optional<QVariant> v = searchValue(values.at(i), type);
        if (!v)
            return false;
        keys.append({column, isText(type), *v});
    }
    postIfEditing();
    const Qt::CaseSensitivity cs =
        options.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool partial = options.testFlag(LocateOption::PartialKey);
    // Moves to the first row in view order where every key matches. For example, fields "name;qty"
    // with values "ja" and "17", searched partially and ignoring case, find a row holding Jan and
    // 17.
    for (int pos = 0; pos < int(m_view.size()); ++pos) {
        const Row &row = m_rows.at(m_view.at(pos));
        bool match = true;
        for (const Key &key : std::as_const(keys)) {
            const QVariant &v = row.at(key.column);
            if (isNullValue(key.value) || isNullValue(v)) {
                // A null matches only a null.
                match = isNullValue(key.value) && isNullValue(v);
            } else if (key.text) {
                const QString text = v.toString();
                const QString wanted = key.value.toString();
                match = partial ? text.startsWith(wanted, cs) : text.compare(wanted, cs) == 0;
            } else {
                // Other types match by compareValues, so dates compare by their clock reading.
                match = compareValues(v, key.value, m_fields.at(key.column).type) == 0;
            }
            if (!match)
                break;
        }
        if (match) {
            moveCursor(pos, false, false);
            return true;
        }
    }
    return false;
}

void ClientDataSet::setIndexFieldNames(const QString &fields)
{
    // A bad name throws before anything changes; before opening, the names are only stored.
    QList<SortKey> sort;
    if (!m_fields.isEmpty())
        sort = resolveSort(fields);
    m_indexFieldNames = fields;
    if (!isActive())
        return;
    m_sort = sort;
    const int oldId = cursorId();
    const int oldPos = m_cur;
    rebuildView();
    restoreCursor(oldId, oldPos);
    afterStructureChange(oldId);
}

void ClientDataSet::setFilter(const QString &expression)
{
    // The expression is parsed, and bound when fields are known, before anything is stored, so a
    // bad expression leaves the old filter in place.
    const Filter parsed = Filter::parse(expression);
    BoundFilter bound;
    if (!m_fields.isEmpty())
        bound = parsed.bind(m_fields);
    m_filterText = expression;
    m_filterParsed = parsed;
    m_filterBound = bound;
    if (!isActive() || !m_filtered)
        return;
    const int oldId = cursorId();
    const int oldPos = m_cur;
    rebuildView();
    restoreCursor(oldId, oldPos);
    afterStructureChange(oldId);
}

void ClientDataSet::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    // The filter is bound when it is switched on, since it may have been set before the fields
    // were known.
    if (on && !m_fields.isEmpty())
        m_filterBound = m_filterParsed.bind(m_fields);
    m_filtered = on;
    if (!isActive())
        return;
    // A pending edit is posted before the view is rebuilt.
    postIfEditing();
    const int oldId = cursorId();
    const int oldPos = m_cur;
    rebuildView();
    restoreCursor(oldId, oldPos);
    afterStructureChange(oldId);
}

// --- editing

void ClientDataSet::logChange()
{
    ++m_changeVersion;
}

void ClientDataSet::edit()
{
    requireActive();
    requireNotApplying();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    const int id = cursorId();
    if (id < 0)
        throw Error(tr("Data set '%1' has no current row to edit").arg(m_name));
    // The edit works on a copy of the row; the stored row changes only when it is posted.
    m_buffer = m_rows.at(id);
    m_editId = id;
    m_state = State::Edit;
}

void ClientDataSet::append()
{
    requireActive();
    requireNotApplying();
    postIfEditing();
    // Remembers where the cursor was, for cancel or for an insert the filter hides.
    m_insertReturnPos = m_cur;
    m_buffer = Row(m_fields.size());
    m_state = State::Insert;
    // The cursor moves to the virtual row past the view; viewReset follows because the row count
    // grew.
    m_cur = int(m_view.size());
    m_bof = m_eof = false;
    emitViewReset();
    emitAfterScroll();
}

void ClientDataSet::post()
{
    if (m_state == State::Edit) {
        const int id = m_editId;
        Row row = std::move(m_buffer);
        m_buffer.clear();
        m_editId = -1;
        m_state = State::Browse;
        // An unchanged row leaves the log untouched.
        if (sameRow(row, m_rows.at(id)))
            return;
        auto it = m_changes.find(id);
        if (it == m_changes.end())
            it = m_changes.insert(id, Change{ChangeOp::Update, m_rows.at(id), ++m_changeSeq});
        // The key index stays as it is unless the row's key changed.
        if (m_keyIndexValid && !m_keyColumns.isEmpty() && keyString(row) != keyString(m_rows.at(id)))
            m_keyIndexValid = false;
        m_rows[id] = std::move(row);
        // An update entry is dropped when the row matches what was read; an insert entry always
        // stays because the row still has to be sent.
        if (it->op == ChangeOp::Update && sameRow(m_rows.at(id), it->original))
            m_changes.erase(it); // edited back to what was read
        logChange();
        const int oldPos = m_cur;
        const int placed = placeRow(id, oldPos);
        // The cursor follows the edited row; if the filter now hides it, the cursor stays near its
        // old position.
        restoreCursor(id, placed >= 0 ? placed : oldPos);
        if (placed >= 0)
            emitRowChanged(placed);
        else
            afterStructureChange(id);
    } else if (m_state == State::Insert) {
        // The new row takes the next id at the end of the store.
        const int id = int(m_rows.size());
        m_rows.append(std::move(m_buffer));
        m_buffer.clear();
        m_alive.push_back(1);
        m_state = State::Browse;
        m_changes.insert(id, Change{ChangeOp::Insert, {}, ++m_changeSeq});
        logChange();
        // A valid index is extended rather than rebuilt.
        if (m_keyIndexValid) {
            // As a rebuild would have it: the first row with a key keeps it.
            const QString key = keyString(m_rows.at(id));
            if (!key.isEmpty() && !m_keyIndex.contains(key))
                m_keyIndex.insert(key, id);
        }
        const int placed = insertIntoView(id);
        // If the filter hides the new row, the cursor returns to where it was before append().
        restoreCursor(placed >= 0 ? id : -1, placed >= 0 ? placed : m_insertReturnPos);
        emitViewReset();
        if (cursorId() != id)
            emitAfterScroll();
    }
}

void ClientDataSet::cancel()
{
    if (m_state == State::Edit) {
        m_state = State::Browse;
        m_buffer.clear();
        m_editId = -1;
        emitRowChanged(m_cur);
    } else if (m_state == State::Insert) {
        m_state = State::Browse;
        m_buffer.clear();
        restoreCursor(-1, m_insertReturnPos);
        emitViewReset();
        emitAfterScroll();
    }
}

// Deleting during an insert only cancels it; a pending edit is discarded, not posted.
void ClientDataSet::deleteRecord()
{
    requireActive();
    requireNotApplying();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit) {
        m_state = State::Browse;
        m_buffer.clear();
        m_editId = -1;
    }
    const int id = cursorId();
    if (id < 0)
        throw Error(tr("Data set '%1' has no current row to delete").arg(m_name));
    auto it = m_changes.find(id);
    // An untouched row logs a delete with its values as read. An unapplied insert is forgotten and
    // its values cleared. A logged update becomes a delete.
    if (it == m_changes.end()) {
        m_changes.insert(id, Change{ChangeOp::Delete, m_rows.at(id), ++m_changeSeq});
    } else if (it->op == ChangeOp::Insert) {
        m_changes.erase(it); // never reached the server
        m_rows[id] = Row();
    } else {
        it->op = ChangeOp::Delete; // keeps the originals of the earlier edit
    }
    // The row stays in the store, marked dead, so its id and log entry remain valid.
    m_alive[size_t(id)] = 0;
    logChange();
    m_keyIndexValid = false;
    const int pos = m_cur;
    m_view.removeAt(pos);
    m_bof = m_eof = false;
    // The cursor keeps its position, which now holds the following row, or the last one when the
    // deleted row was at the end.
    restoreCursor(-1, pos);
    afterStructureChange(id);
}

void ClientDataSet::cancelUpdates()
{
    requireActive();
    requireNotApplying();
    cancel();
    if (m_changes.isEmpty())
        return;
    // Updates and deletes get their values as read back, and deleted rows come alive again;
    // inserted rows die and are cleared.
    for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it) {
        const int id = it.key();
        switch (it->op) {
        case ChangeOp::Update:
            m_rows[id] = it->original;
            break;
        case ChangeOp::Delete:
            m_rows[id] = it->original;
            m_alive[size_t(id)] = 1;
            break;
        case ChangeOp::Insert:
            m_rows[id] = Row();
            m_alive[size_t(id)] = 0;
            break;
        }
    }
    m_changes.clear();
    logChange();
    m_keyIndexValid = false;
    const int oldId = cursorId();
    const int oldPos = m_cur;
    rebuildView();
    restoreCursor(oldId, oldPos);
    afterStructureChange(oldId);
}

// Accepts the local changes as final without contacting the server: deleted rows' values are
// dropped and the log is cleared.
void ClientDataSet::mergeChangeLog()
{
    requireActive();
    requireNotApplying();
    postIfEditing();
    for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it)
        if (it->op == ChangeOp::Delete)
            m_rows[it.key()] = Row();
    m_changes.clear();
    logChange();
    m_keyIndexValid = false;
}

QList<proto::DeltaRow> ClientDataSet::delta() const
{
    return collectDelta(nullptr);
}

QList<proto::DeltaRow> ClientDataSet::collectDelta(QList<int> *ids) const
{
    // Entries are sent in the order of their sequence numbers, so each row goes in the order of
    // its first change; a delete that follows an update keeps the update's place.
    QList<QPair<quint64, int>> order;
    order.reserve(m_changes.size());
    for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it)
        order.append({it->seq, it.key()});
    std::sort(order.begin(), order.end());

    // Without key fields the server can only find a row by every value it had.
    auto addKeys = [this](QVariantMap &map, const Row &original) {
        // With no key columns, every value as read identifies the row.
        if (m_keyColumns.isEmpty()) {
            for (int c = 0; c < m_fields.size(); ++c)
                map.insert(m_fields.at(c).name, original.value(c));
        } else {
            for (int c : m_keyColumns)
                map.insert(m_fields.at(c).name, original.value(c));
        }
    };

    QList<proto::DeltaRow> rows;
    for (const auto &[seq, id] : std::as_const(order)) {
        const Change &change = m_changes[id];
        const Row &row = m_rows.at(id);
        proto::DeltaRow d;
        switch (change.op) {
        case ChangeOp::Insert:
            d.op = proto::DeltaRow::Op::Insert;
            // An insert sends only its non-null values.
            for (int c = 0; c < m_fields.size(); ++c)
                if (!isNullValue(row.value(c)))
                    d.current.insert(m_fields.at(c).name, row.at(c));
            break;
        case ChangeOp::Update:
            d.op = proto::DeltaRow::Op::Update;
            for (int c = 0; c < m_fields.size(); ++c) {
                // An update sends only the fields that differ, both new and as read, plus the key
                // values; an update with no differing field is skipped.
                if (!sameValue(row.value(c), change.original.value(c))) {
                    d.current.insert(m_fields.at(c).name, row.value(c));
                    d.original.insert(m_fields.at(c).name, change.original.value(c));
                }
            }
            if (d.current.isEmpty())
                continue;
            addKeys(d.original, change.original);
            break;
        case ChangeOp::Delete:
            d.op = proto::DeltaRow::Op::Delete;
            addKeys(d.original, change.original);
            // The stored values as read, so the server refuses to delete a row someone changed since.
            for (int c = 0; c < m_fields.size(); ++c) {
                const FieldDef &field = m_fields.at(c);
                if (!field.readOnly && field.type != FieldType::Blob && field.type != FieldType::Memo)
                    d.original.insert(field.name, change.original.value(c));
            }
            break;
        }
        rows.append(d);
        // ids runs in step with the returned delta rows, so an answer's index can be mapped back
        // to a row id.
        if (ids)
            ids->append(id);
    }
    return rows;
}

void ClientDataSet::applyUpdates()
{
    requireActive();
    if (m_kind == Kind::Local)
        throw Error(tr("Local data set '%1' has no server to apply its updates to").arg(m_name));
    requireServer();
    // The socket carries out the exchange for this set.
    m_socket->applyUpdates({this});
}

QString ClientDataSet::pendingApplyId() const
{
    return m_socket ? m_socket->pendingApplyId({const_cast<ClientDataSet *>(this)}) : QString();
}

// ids are the row ids of the delta that was sent, in order. Each applied row names its delta by
// index; indices out of range and rows that have since died are skipped.
QList<int> ClientDataSet::mergeApplied(const QList<int> &ids, const QList<AppliedRow> &rows)
{
    QList<int> inserted;
    if (!isActive())
        return inserted;
    bool deleted = false;
    for (int id : ids) {
        const auto it = m_changes.constFind(id);
        if (it != m_changes.cend() && it->op == ChangeOp::Insert)
            inserted.append(id);
        deleted = deleted || (it != m_changes.cend() && it->op == ChangeOp::Delete);
    }
    // Saved edits, the usual case: only their rows change, so only they are re-keyed and re-placed; a large
    // set is not re-indexed and re-sorted for every save.
    const bool onlyUpdates = inserted.isEmpty() && !deleted && m_changes.size() == ids.size();
    // The index is built from the keys before the stored values are overwritten, so a key the
    // server changed can be noticed below.
    if (onlyUpdates)
        ensureKeyIndex();
    for (const AppliedRow &applied : rows) {
        const qint64 index = applied.index;
        if (index < 0 || index >= ids.size())
            continue;
        const int id = ids.at(index);
        if (!m_alive[size_t(id)])
            continue;
        // The row as stored: in the provider's field order, or by field name.
        Row &row = m_rows[id];
        if (!applied.byName) {
            // Positional values are coerced to each field's type, and missing trailing values
            // become null.
            for (int c = 0; c < m_fields.size(); ++c)
                row[c] = c < applied.values.size() ? coerce(applied.values.at(c), m_fields.at(c).type)
                                                   : QVariant();
        } else {
            for (auto it = applied.named.cbegin(); it != applied.named.cend(); ++it) {
                // Named values fill only the fields this set knows.
                const int column = m_fields.indexOf(it.key());
                if (column >= 0)
                    row[column] = coerce(it.value(), m_fields.at(column).type);
            }
        }
    }
    if (onlyUpdates) {
        m_changes.clear();
        logChange();
        const int oldId = cursorId();
        const int oldPos = m_cur;
        bool moved = false;
        QList<int> changedRows;
        for (int id : ids) {
            if (!m_keyColumns.isEmpty() && m_keyIndex.value(keyString(m_rows.at(id)), -1) != id)
                m_keyIndexValid = false; // the server changed a key
            const int placed = placeRow(id);
            if (placed >= 0)
                changedRows.append(placed);
            else if (placed == Moved)
                moved = true;
        }
        restoreCursor(oldId, oldPos);
        if (moved) {
            afterStructureChange(oldId);
        } else {
            for (int row : std::as_const(changedRows))
                emitRowChanged(row);
        }
        return inserted;
    }
    for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it)
        if (it->op == ChangeOp::Delete)
            m_rows[it.key()] = Row();
    m_changes.clear();
    logChange();

    // A broadcast of an inserted row can arrive before this answer; it then sits in the store as a second row
    // with the key the insert has only now learned. Keep the inserted row, with the broadcast's (newer)
    // values.
    m_keyIndex.clear();
    m_keyIndex.reserve(m_rows.size());
    // Rebuilds the index from live rows. When two rows share a key and exactly one was just
    // inserted, the inserted row takes the other's values and the other dies. Example: insert id
    // 10 learns key 42 while a broadcast already added id 11 with key 42; id 10 gets id 11's
    // values and id 11 dies. Pairs that are both inserted, or both not, stay as they are and the
    // lower id keeps the index entry.
    for (int id = 0; id < int(m_rows.size()); ++id) {
        if (!m_alive[size_t(id)])
            continue;
        const QString key = keyString(m_rows.at(id));
        if (key.isEmpty())
            continue;
        const auto existing = m_keyIndex.find(key);
        if (existing == m_keyIndex.end()) {
            m_keyIndex.insert(key, id);
            continue;
        }
        const bool newIsInsert = inserted.contains(id);
        const bool oldIsInsert = inserted.contains(*existing);
        if (newIsInsert == oldIsInsert)
            continue;
        const int keep = newIsInsert ? id : *existing;
        const int drop = newIsInsert ? *existing : id;
        m_rows[keep] = m_rows.at(drop);
        m_rows[drop] = Row();
        m_alive[size_t(drop)] = 0;
        *existing = keep;
    }
    m_keyIndexValid = true;

    const int oldId = cursorId();
    const int oldPos = m_cur;
    rebuildView();
    restoreCursor(oldId, oldPos);
    afterStructureChange(oldId);
    return inserted;
}

void ClientDataSet::finishApply(const QList<int> &inserted)
{
    // Handlers may delete this set, so the guard is checked before each row.
    QPointer<ClientDataSet> guard(this);
    for (int id : inserted) {
        if (!guard)
            return;
        if (!isActive() || id >= m_rows.size() || !m_alive[size_t(id)])
            continue;
        // During the signal, currentRowId, currentValue and currentIndex refer to the inserted
        // row; afterwards they follow the cursor again.
        m_refetchId = id;
        emit afterRefetchOnInsert();
        if (guard)
            m_refetchId = -1;
    }
}

void ClientDataSet::refreshRecord(const QString &sqlName)
{
    requireActive();
    requireServer();
    // The refresh needs browse state, a current row and key fields, whose values identify the row
    // on the server.
    if (m_state != State::Browse)
        throw Error(tr("Post or cancel the edit of '%1' before refreshing its row").arg(m_name));
    const int id = currentRowId();
    if (id < 0)
        throw Error(tr("Data set '%1' has no current row to refresh").arg(m_name));
    if (m_keyColumns.isEmpty())
        throw Error(tr("Data set '%1' has no key fields to refresh a row by").arg(m_name));
    QCborMap keys;
    for (int c : std::as_const(m_keyColumns))
        keys[m_fields.at(c).name] = proto::encodeValue(m_rows.at(id).at(c));
    QCborMap request;
    request[proto::key::Type] = proto::type::Refresh;
    request[proto::key::Name] = sqlName;
    request[proto::key::Keys] = keys;
    const quint64 version = m_changeVersion;
    QPointer<ClientDataSet> guard(this);
    ClientSocket::Message reply = m_socket->exchange(request);
    if (!guard)
        return;

    const FieldDefs fields = proto::decodeFields(reply.map.value(proto::key::Fields).toArray());
    QList<Row> rows = std::move(reply.rows);
    if (rows.isEmpty())
        throw Error(tr("The row of '%1' was not found in '%2'").arg(m_name, sqlName));
    // Only the first returned row is used.
    rows.resize(1);
    conformRows(rows, fields);
    // The set may have been closed, or the row removed, while the answer was on its way.
    if (!isActive() || id >= m_rows.size() || !m_alive[size_t(id)] || m_changeVersion < version)
        return;
    const Row &values = rows.first();
    Row &row = m_rows[id];
    // Values are merged by field name; fields the reply does not carry keep their values.
    for (int i = 0; i < fields.size(); ++i) {
        const int column = m_fields.indexOf(fields.at(i).name);
        if (column >= 0)
            row[column] = coerce(values.at(i), m_fields.at(column).type);
    }
    // The refreshed values may change the key, so the index is rebuilt later.
    m_keyIndexValid = false;
    const int oldId = cursorId();
    const int oldPos = m_cur;
    const int placed = placeRow(id);
    restoreCursor(oldId, oldPos);
    if (placed >= 0)
        emitRowChanged(placed);
    else if (placed == Moved)
        afterStructureChange(oldId);
}

QString ClientDataSet::fetchMemo(const QString &table, const QString &keyColumn, const QString &memoColumn)
{
    requireActive();
    requireServer();
    const int column = columnOf(keyColumn);
    // During an insert the key value comes from the buffer.
    if (currentRowId() < 0 && m_state != State::Insert)
        throw Error(tr("Data set '%1' has no current row").arg(m_name));
    return m_socket->fetchMemo(table, keyColumn, currentValue(column), memoColumn);
}

// --- provider broadcasts

QString ClientDataSet::keyString(const Row &row) const
{
    // Joins the key values, each followed by a control character; any null key value gives an
    // empty string, so that row cannot be found by key. With no key columns the string is always
    // empty.
    QString key;
    for (int c : m_keyColumns) {
        const QVariant v = row.value(c);
        if (isNullValue(v))
            return QString(); // no full key: not findable by one
        key += v.toString();
        key += QChar(0x1f);
    }
    return key;
}

void ClientDataSet::ensureKeyIndex()
{
    if (m_keyIndexValid)
        return;
    m_keyIndex.clear();
    m_keyIndex.reserve(m_rows.size());
    for (int id = 0; id < int(m_rows.size()); ++id) {
        // Rows deleted here but not yet applied stay findable, so a broadcast does not bring them back.
        if (!m_alive[size_t(id)] && !m_changes.contains(id))
            continue;
        const QString key = keyString(m_rows.at(id));
        // When rows share a key, the lowest id keeps it.
        if (!key.isEmpty() && !m_keyIndex.contains(key))
            m_keyIndex.insert(key, id);
    }
    m_keyIndexValid = true;
}

void ClientDataSet::handleBroadcast(const QString &op, QList<Row> rows)
{
    const bool upsert = op == proto::RowsUpsert;
    // Only upserts and deletes are handled, and only while active with key columns.
    if (!isActive() || m_keyColumns.isEmpty() || (!upsert && op != proto::RowsDelete))
        return;
    // Incoming rows are made to fit this set's fields before use.
    conformRows(rows, m_fields);
    QPointer<ClientDataSet> guard(this);
    for (Row &row : rows) {
        // Signals emitted for an earlier row may delete or close this set.
        if (!guard || !isActive())
            return;
        // Called for each row because handling the previous row, or its handlers, may have
        // invalidated the index.
        ensureKeyIndex();
        const QString key = keyString(row);
        if (key.isEmpty())
            continue;
        const int id = m_keyIndex.value(key, -1);
        // A row with local changes keeps them; their apply meets the server's version as a conflict.
        if (id >= 0 && (m_changes.contains(id) || (m_state == State::Edit && id == m_editId)))
            continue;
        const int oldId = cursorId();
        const int oldPos = m_cur;
        int placed = NotShown;
        if (upsert) {
            // A known key replaces the row in place; a new key is appended, indexed and shown if
            // it passes the filter, which counts as Moved because the view grew.
            if (id >= 0) {
                m_rows[id] = std::move(row);
                placed = placeRow(id);
            } else {
                const int newId = int(m_rows.size());
                m_rows.append(std::move(row));
                m_alive.push_back(1);
                m_keyIndex.insert(key, newId);
                placed = insertIntoView(newId) >= 0 ? Moved : NotShown;
            }
        } else {
            // A delete of an unknown key is ignored; a known row dies, loses its values and its
            // index entry, and placeRow takes it out of the view.
            if (id < 0)
                continue;
            m_alive[size_t(id)] = 0;
            m_rows[id] = Row();
            m_keyIndex.remove(key);
            placed = placeRow(id);
        }
        restoreCursor(oldId, oldPos);
        if (placed >= 0)
            emitRowChanged(placed);
        else if (placed == Moved)
            afterStructureChange(oldId);
        // Emitted once for each row applied; skipped rows emit nothing.
        emit broadcastRowApplied();
    }
}

} // namespace kit
