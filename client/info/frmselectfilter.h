#pragma once

#include "common/frmeditstandard.h"

#include <QStringList>

class QListWidget;

// "SELECTEER FILTER": the names of the saved filters; F2, Enter or a double click take the selected one.
class TfrmSelectFilter : public TfrmEditStandard {
    Q_OBJECT
public:
    explicit TfrmSelectFilter(const QStringList &names, QWidget *parent = nullptr);
    QListWidget *list() const { return m_list; }
    // The selected name; empty when none is selected.
    QString Chosen() const;

private:
    QListWidget *m_list;
};

// The chosen name, or an empty text when the dialog was closed without a choice or with nothing selected.
QString SelectFilter(const QStringList &names, QWidget *parent = nullptr);
