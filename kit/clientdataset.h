#pragma once

#include "clientsocket.h"
#include "field.h"
#include "filter.h"
#include "protocol.h"
#include "types.h"

#include <QCborArray>
#include <QFlags>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <vector>

namespace kit {

// Rows of a server data set (or a purely local one) with a cursor over a filtered and sorted view, editing
// into a change log that applyUpdates() sends to the server, and provider broadcasts that keep it current.
//
// Rows are stored in arrival order and never move in the store; the view is a vector of store indexes, so
// sort and filter never copy a row.
class ClientDataSet : public QObject {
    Q_OBJECT
public:
    enum class Kind { Provider, Sql, StoredProc, Local };
    enum class State { Inactive, Browse, Edit, Insert };
    enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
    Q_DECLARE_FLAGS(LocateOptions, LocateOption)

    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    // --- definition
    void setSocket(ClientSocket *socket);
    ClientSocket *socket() const { return m_socket; }
    void setKind(Kind kind);
    Kind kind() const { return m_kind; }
    // Provider name, name of the server's SQL data set, or procedure name.
    void setName(const QString &name);
    QString name() const { return m_name; }
    // Provider parameters ("producerid") or procedure parameters ("@UserID", "@RETURN_VALUE").
    Params &params() { return m_params; }
    const Params &params() const { return m_params; }
    // "column=value", sent with open and, while open, whenever it changes; it limits the provider's
    // broadcasts.
    void setProviderFilter(const QString &filter);
    QString providerFilter() const { return m_providerFilter; }
    // ";"-separated key fields instead of those the server marks. Unknown names throw once fields are known.
    void setPrimaryKey(const QString &fields);
    QString primaryKey() const { return m_primaryKey; }
    QStringList keyFields() const;
    // Keep open results in the socket's cache (read-only reference tables).
    void setUseCache(bool on) { m_useCache = on; }
    bool useCache() const { return m_useCache; }
    void bypassCacheOnNextOpen() { m_bypassCache = true; }

    // Local data set: define fields, then createDataSet() makes it active and empty.
    void setFieldDefs(const FieldDefs &fields);
    void createDataSet();

    // --- opening
    void open();
    void close();
    void execute();
    bool isActive() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    // --- fields
    const FieldDefs &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    Field fieldByName(const QString &name) const; // throws kit::Error naming an unknown field
    Field field(int column) const;
    // The rows of the data as they arrived, whatever the filter and the order (deleted rows left out, a row
    // being edited as it was before); the cursor stays where it is.
    QList<Row> allRows() const;
    // The column of a field, names compared without regard to case; throws kit::Error naming an unknown
    // field.
    int columnOf(const QString &name) const;
    // A cell of the view, for grid models; the edit buffer for the row being edited or inserted.
    QVariant value(int viewRow, int column) const;

    // --- cursor over the view
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const { return recordCount() == 0; }
    int recordCount() const; // rows of the view, including a row being inserted
    int recNo() const { return currentIndex() + 1; }
    void setRecNo(int recNo);
    int currentIndex() const; // view row of the cursor, -1 when there is none
    bool locate(const QString &fields, const QVariantList &values, LocateOptions options = {});
    bool locate(const QString &field, const QVariant &value, LocateOptions options = {})
    {
        return locate(field, QVariantList{value}, options);
    }

    // "a;b DESC": stable local sort, nulls first (last for DESC); empty restores arrival order.
    void setIndexFieldNames(const QString &fields);
    QString indexFieldNames() const { return m_indexFieldNames; }

    // Client-side filter expression (see filter.h). A bad expression throws and leaves the previous state.
    void setFilter(const QString &expression);
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool isFiltered() const { return m_filtered; }

    // --- editing
    void edit();
    void append();
    void post();
    void cancel();
    void deleteRecord();
    int changeCount() const { return int(m_changes.size()); }
    bool updatesPending() const { return !m_changes.isEmpty(); }
    void cancelUpdates();
    // Takes the current rows as the new originals and empties the change log (for local data sets).
    void mergeChangeLog();
    // The change log in the order rows were first changed.
    QList<proto::DeltaRow> delta() const;
    void applyUpdates();
    QString pendingApplyId() const;

    // Replaces the current row's values from the server's SQL data set `sqlName`, selected by the row's key,
    // without logging a change.
    void refreshRecord(const QString &sqlName);
    QString fetchMemo(const QString &table, const QString &keyColumn, const QString &memoColumn);

    // Counted; while disabled no afterScroll and no view signals, and enabling the last emits one
    // viewReset().
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disabled > 0; }

signals:
    void afterScroll();
    void viewReset();
    void rowChanged(int viewRow);
    void broadcastRowApplied();
    void afterRefetchOnInsert();

private:
    friend class ClientSocket;
    friend class Field;

    enum class ChangeOp { Insert, Update, Delete };
    struct Change {
        ChangeOp op;
        Row original; // the row as read; empty for inserts
        quint64 seq;  // order of the first change
    };
    struct SortKey {
        int column;
        bool descending;
    };

    void requireActive() const;
    void requireServer() const;
    void requireNotApplying() const;
    QList<int> resolveKeyColumns() const;
    QList<SortKey> resolveSort(const QString &text) const;
    void activate(const FieldDefs &fields, QList<Row> &&rows);
    void resetData();
    QCborMap openRequest() const;
    QString cacheKey() const;
    void mergeParams(const Params &returned);

    int cursorId() const;     // store index of the cursor's row, -1 for none or a row being inserted
    int currentRowId() const; // as cursorId(), but the row a refetch-on-insert handler is looking at
    QVariant currentValue(int column) const;
    void setCurrentValue(int column, const QVariant &value);

    bool passes(int id) const;
    bool lessThan(int a, int b) const;
    void rebuildView();
    // Where row id stands in the view, -1 when it is not shown; looked up near hint first, where the row
    // usually still is, so single-row changes do not search the whole view.
    int viewPosition(int id, int hint) const;
    void restoreCursor(int keepId, int oldPos);
    // Re-places one row in the view after its values or liveness changed: its unchanged view row, NotShown,
    // or Moved when the view's order or size changed. hint: where the row is expected (-1: unknown).
    int placeRow(int id, int hint = -1);
    // Puts a row that is not in the view at its place by the sort order: its view row, or NotShown.
    int insertIntoView(int id);
    void moveCursor(int pos, bool bof, bool eof);
    void postIfEditing();
    void logChange();

    void emitViewReset();
    void emitRowChanged(int viewRow);
    void emitAfterScroll();
    void afterStructureChange(int oldCursorId);

    QString keyString(const Row &row) const;
    void ensureKeyIndex();
    void handleBroadcast(const QString &op, QList<Row> rows);

    QList<proto::DeltaRow> collectDelta(QList<int> *ids) const;
    QList<int> mergeApplied(const QList<int> &ids, const QList<AppliedRow> &rows);
    void finishApply(const QList<int> &inserted);

    QPointer<ClientSocket> m_socket;
    Kind m_kind = Kind::Provider;
    QString m_name;
    Params m_params;
    QString m_providerFilter;
    QString m_primaryKey;
    bool m_useCache = false;
    bool m_bypassCache = false;
    FieldDefs m_localFields;

    State m_state = State::Inactive;
    FieldDefs m_fields;
    QList<int> m_keyColumns;
    qint64 m_dataSetId = 0;    // id under which the socket knows this set
    bool m_serverOpen = false; // the server keeps broadcasting to it

    QList<Row> m_rows;           // the store, in arrival order
    std::vector<quint8> m_alive; // per store row: still part of the data (not deleted)
    QList<int> m_view;           // store indexes in view order
    int m_cur = -1;              // view row of the cursor; m_view.size() while inserting
    bool m_bof = true;
    bool m_eof = true;
    int m_refetchId = -1; // row shown to afterRefetchOnInsert handlers

    QString m_indexFieldNames;
    QList<SortKey> m_sort;
    QString m_filterText;
    Filter m_filterParsed;
    BoundFilter m_filterBound;
    bool m_filtered = false;

    Row m_buffer;
    int m_editId = -1;
    int m_insertReturnPos = -1;
    QHash<int, Change> m_changes;
    quint64 m_changeSeq = 0;
    quint64 m_changeVersion = 0;
    bool m_applying = false;

    QHash<QString, int> m_keyIndex;
    bool m_keyIndexValid = false;

    int m_disabled = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ClientDataSet::LocateOptions)

} // namespace kit
