#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPrinter;
class TQyxToolBar;

// The viewer of the local error log's buffer: "LOGGING", Alt+S save to a text file, Alt+P print, Esc close.
// One instance lives from the first logged line until the main window closes.
class TfrmLocalLog : public QDialog {
    Q_OBJECT
public:
    // The one instance; created (not shown) on first use.
    static TfrmLocalLog *instance();
    static bool exists();
    // Frees the instance (main window close).
    static void destroyInstance();

    QPlainTextEdit *reLogging() const { return m_reLogging; }
    QStringList lines() const;
    void appendLine(const QString &line);
    void clearLines();

    // The commands, callable without the keys.
    bool saveToFile(const QString &fileName); // false when the file cannot be written
    void acSaveExecute();                     // save dialog "Text bestanden|*.txt", then saveToFile
    void acPrintExecute();                    // print dialog; title "LOGGING " + date and time
    void printTo(QPrinter *printer);          // prints the buffer under that title
    TQyxToolBar *toolBar() const { return m_toolBar; }

protected:
    void changeEvent(QEvent *event) override; // minimizing minimizes the whole application

private:
    explicit TfrmLocalLog(QWidget *parent = nullptr);
    QPlainTextEdit *m_reLogging;
    TQyxToolBar *m_toolBar;
};
