#pragma once

#include <QWidget>

class QProgressBar;
class TQyxTitlePanel;

// The progress window: a title and a lime bar; always on top, at most one.
class TfrmProgress : public QWidget {
    Q_OBJECT
public:
    explicit TfrmProgress(QWidget *parent = nullptr);
    QProgressBar *pbProgress() const { return m_pbProgress; }
    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }
    // The open window, or nullptr.
    static TfrmProgress *current();

private:
    QProgressBar *m_pbProgress;
    TQyxTitlePanel *m_pnlTitle;
};

// done < total: show (create when absent) with the caption and the bar at done of total, hourglass cursor.
// done >= total, or any error: free the window and restore the cursor.
void ShowProgress(int total, int done, const QString &caption);
