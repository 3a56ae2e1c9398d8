#pragma once

#include <QComboBox>
#include <QVariant>

namespace kit {
class ClientDataSet;
}

// A drop-down list over a data set: each row's `listField` is shown, its `keyField` is the value. The items
// are taken from the rows when the set is bound and on reload() (the set's current filter decides which
// rows). Choosing an item moves the data set's cursor to that row (its afterScroll follows); the key of
// "nothing chosen" is -1. The items follow the set when it is reopened or filtered.
class TQyxLookupCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TQyxLookupCombo(QWidget *parent = nullptr);

    void setListSource(kit::ClientDataSet *dataSet, const QString &keyField, const QString &listField);
    kit::ClientDataSet *dataSet() const { return m_dataSet; }
    // Re-reads the items, keeping the chosen key when it is still there.
    void reload();

    // The chosen item's key, -1 when nothing is chosen.
    QVariant key() const;
    // Chooses the item with that key (compared as text); an unknown key or -1 chooses nothing.
    void setKey(const QVariant &key);
    bool hasChoice() const { return currentIndex() >= 0; }

signals:
    // The user or the program chose another item (or nothing).
    void keyChanged(const QVariant &key);

private:
    void indexChanged(int index);
    kit::ClientDataSet *m_dataSet = nullptr;
    QString m_keyField;
    QString m_listField;
    bool m_filling = false;
};
