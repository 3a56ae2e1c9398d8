#pragma once

#include <QObject>
#include <QString>

class TQyxGrid;

// Saves a grid's column arrangement to a small INI file and restores it: one section per column, named after
// its field, with INDEX, VISIBLE, GROUP, SORTORDER and WIDTH. No state between calls.
class TQyxQuantumgridLayout : public QObject {
    Q_OBJECT
public:
    explicit TQyxQuantumgridLayout(QObject *parent = nullptr);

    void setTableView(TQyxGrid *grid) { m_grid = grid; }
    TQyxGrid *tableView() const { return m_grid; }

    // Failures stop the operation and go to errorMessage ("SaveLayout : " / "LoadLayout : " + message).
    void SaveLayout(const QString &fileName);
    void LoadLayout(const QString &fileName);

signals:
    void process(int position, int last);   // OnProcess
    void errorMessage(const QString &text); // OnErrorMessage

private:
    TQyxGrid *m_grid = nullptr;
};
