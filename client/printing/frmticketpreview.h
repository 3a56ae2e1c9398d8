#pragma once

#include <QDialog>

class QImage;
class QLabel;
class TQyxTitlePanel;
class TQyxToolBar;

// "VOORBEELD LABEL": the picture of one ticket at its own size on a grey panel; "F12 : SLUITEN" (F12, Esc)
// closes it.
class TfrmTicketPreview : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTicketPreview(const QImage &ticket, QWidget *parent = nullptr);

    QLabel *imgTicket() const { return m_imgTicket; }
    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }
    TQyxToolBar *toolbar() const { return m_toolbar; }

private:
    QLabel *m_imgTicket;
    TQyxTitlePanel *m_pnlTitle;
    TQyxToolBar *m_toolbar;
};

// Shows the ticket modally over the active window.
void ShowTicketPreview(const QImage &ticket);
