/*
 * Fills a combo box from a ClientDataSet: each entry shows one field and carries another field as
 * its key. reload rebuilds the list whenever the set resets its view and tries to keep the same
 * key selected. A choice made in the combo goes through indexChanged, which moves the set's cursor
 * to that key and emits keyChanged. m_filling silences indexChanged while reload runs.
 */
#include "toolkit/qyxlookupcombo.h"

#include "kit/clientdataset.h"

TQyxLookupCombo::TQyxLookupCombo(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setMaxVisibleItems(20);
    connect(this, &QComboBox::currentIndexChanged, this, &TQyxLookupCombo::indexChanged);
}

void TQyxLookupCombo::setListSource(kit::ClientDataSet *dataSet, const QString &keyField,
                                    const QString &listField)
{
    m_dataSet = dataSet;
    m_keyField = keyField;
    m_listField = listField;
    // A reopened or refiltered set brings its own rows.
    if (dataSet)
        connect(dataSet, &kit::ClientDataSet::viewReset, this, &TQyxLookupCombo::reload,
                Qt::UniqueConnection);
    reload();
}

void TQyxLookupCombo::reload()
{
    const QVariant chosen = key();
    // Set before clear, because clear and setCurrentIndex emit currentIndexChanged, which would
    // otherwise move the set's cursor during the refill.
    m_filling = true;
    clear();
    if (m_dataSet && m_dataSet->isActive()) {
        // Reading the rows by view index leaves the set's cursor where it is.
        const int keyColumn = m_dataSet->fields().indexOf(m_keyField);
        const int listColumn = m_dataSet->fields().indexOf(m_listField);
        if (keyColumn >= 0 && listColumn >= 0) {
            for (int row = 0; row < m_dataSet->recordCount(); ++row)
                addItem(m_dataSet->value(row, listColumn).toString(), m_dataSet->value(row, keyColumn));
        }
    }
    setCurrentIndex(-1);
    setKey(chosen);
    m_filling = false;
    // Keys compare as text. For example, when the chosen key is missing from the reloaded rows,
    // the key falls back to -1 and keyChanged fires.
    if (key().toString() != chosen.toString())
        emit keyChanged(key());
}

QVariant TQyxLookupCombo::key() const
{
    // -1 stands for no choice, and setKey turns it back into no selection.
    return currentIndex() >= 0 ? itemData(currentIndex()) : QVariant(-1);
}

void TQyxLookupCombo::setKey(const QVariant &key)
{
    int index = -1;
    const QString wanted = key.toString();
    // A null key or -1 clears the selection. Keys match as text, so 5 and "5" select the same
    // entry.
    if (!key.isNull() && wanted != QStringLiteral("-1")) {
        for (int i = 0; i < count(); ++i) {
            if (itemData(i).toString() == wanted) {
                index = i;
                break;
            }
        }
    }
    setCurrentIndex(index);
}

void TQyxLookupCombo::indexChanged(int index)
{
    if (m_filling)
        return;
    if (index >= 0 && m_dataSet && m_dataSet->isActive()) {
        try {
            m_dataSet->locate(m_keyField, itemData(index));
        } catch (const std::exception &) {
            // The list shows what it read; a set closed since keeps its cursor.
        }
    }
    emit keyChanged(key());
}
