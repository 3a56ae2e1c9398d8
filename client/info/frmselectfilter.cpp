/*
 * Shows the saved filter names in a list with the first one preselected; a double click or
 * activation accepts through acOKExecute. SelectFilter runs the dialog modally and returns the
 * selected name only when resultFlag is set.
 */
#include "info/frmselectfilter.h"

#include "toolkit/styleform.h"

#include <QListWidget>
#include <QVBoxLayout>

TfrmSelectFilter::TfrmSelectFilter(const QStringList &names, QWidget *parent) : TfrmEditStandard(parent)
{
    setObjectName(QStringLiteral("frmSelectFilter"));
    setTitle(QStringLiteral("SELECTEER FILTER"));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("lbFilters"));
    m_list->addItems(names);
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { acOKExecute(); });
    connect(m_list, &QListWidget::itemActivated, this, [this] { acOKExecute(); });
    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_list);
    resize(360, 320);
}

QString TfrmSelectFilter::Chosen() const
{
    const QListWidgetItem *item = m_list->currentItem();
    // The current item counts only while it is selected, so a cleared selection gives an empty
    // text.
    return item && item->isSelected() ? item->text() : QString();
}

QString SelectFilter(const QStringList &names, QWidget *parent)
{
    TfrmSelectFilter dialog(names, parent);
    StyleForm(&dialog);
    dialog.exec();
    return dialog.resultFlag() ? dialog.Chosen() : QString();
}
