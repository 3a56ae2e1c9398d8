/*
 * Covers the local error log: LogError writes each line, stamped "dd-mm-yyyy hh:mm:ss : ", to a
 * new numbered file in LocalLogFolder, which sits inside a temporary application folder made for
 * each test. When no file can be written the line waits in the TfrmLocalLog singleton's buffer and
 * goes out with the next successful write. Guarded runs a routine and logs kit and std errors
 * under a prefix. The viewer tests cover saving with Alt+S, a failed save, the PDF print title,
 * hiding with Esc and minimizing. init and cleanup give every test a fresh folder and destroy the
 * singleton, so no lines or windows carry over.
 */
#include "kit/error.h"
#include "modalhandler.h"
#include "platform/apppaths.h"
#include "toolkit/errorlog.h"
#include "toolkit/frmlocallog.h"
#include "toolkit/qyxtoolbar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <stdexcept>

class TstErrorLog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numbering_data();
    void numbering();
    void lineFormat();
    void guarded_data();
    void guarded();
    void guardedPassesOtherThrows();
    void unwritableFolderKeepsLines();
    void lineFromAnotherThread();
    void viewerSavesWithAltS();
    void viewerSaveToUnwritablePath();
    void viewerPrintsWithTitle();
    void viewerClosesWithEsc();
    void minimizingViewerMinimizesApplication();

private:
    // The name is appended to LocalLogFolder() directly, so this relies on that folder ending in a
    // separator.
    QString logFile(int number) const
    {
        return LocalLogFolder() + QStringLiteral("Logging %1.txt").arg(number);
    }
    // An unreadable or missing file reads as an empty string.
    static QString readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Files only, sorted by name.
    QStringList logFiles() const
    {
        return QDir(LocalLogFolder()).entryList({QStringLiteral("*")}, QDir::Files, QDir::Name);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// "dd-mm-yyyy hh:mm:ss : message" and a line end.
static const QRegularExpression
    LinePattern(QStringLiteral("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d : (.*)$"));

void TstErrorLog::init()
{
    // A fresh temporary folder becomes the application folder for each test, so LocalLogFolder()
    // points inside it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    AppPaths::setAppDir(m_dir->path());
}

void TstErrorLog::cleanup()
{
    // The viewer singleton is destroyed before the application folder is reset and the temporary
    // folder removed with its files.
    TfrmLocalLog::destroyInstance();
    AppPaths::setAppDir({});
    m_dir.reset();
}

// Each row gives the numbers already present and the two numbers the next two LogError calls must
// take; every call takes the lowest free number, so with 1 and 3 present the first call writes 2
// and the second writes 4.
void TstErrorLog::numbering_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("empty folder") << QList<int>{} << QList<int>{1, 2};
    QTest::newRow("1 and 3 present") << QList<int>{1, 3} << QList<int>{2, 4};
    QTest::newRow("2 present") << QList<int>{2} << QList<int>{1, 3};
    QTest::newRow("1 to 3 present") << QList<int>{1, 2, 3} << QList<int>{4, 5};
}

void TstErrorLog::numbering()
{
    QFETCH(QList<int>, present);
    QFETCH(QList<int>, expected);
    // The folder and the old files, each holding "old\n", are made before any logging.
    QVERIFY(QDir().mkpath(LocalLogFolder()));
    for (int number : present) {
        QFile file(logFile(number));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }

    LogError(QStringLiteral("FormCreate : first"));
    LogError(QStringLiteral("UpdateMenuButtons : second"));

    const QStringList messages{QStringLiteral("FormCreate : first"),
                               QStringLiteral("UpdateMenuButtons : second")};
    // Each new file holds exactly one line ending in a newline, carrying its own message; the old
    // files are left as they were.
    for (int i = 0; i < expected.size(); ++i) {
        const QString text = readAll(logFile(expected.at(i)));
        QVERIFY2(text.endsWith(QLatin1Char('\n')), qPrintable(text));
        QCOMPARE(text.count(QLatin1Char('\n')), 1);
        const auto match = LinePattern.match(text.chopped(1));
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QCOMPARE(match.captured(1), messages.at(i));
    }
    for (int number : present)
        QCOMPARE(readAll(logFile(number)), QStringLiteral("old\n"));
    QCOMPARE(logFiles().size(), present.size() + expected.size());
    // Saved lines leave the buffer.
    QVERIFY(TfrmLocalLog::exists());
    QCOMPARE(TfrmLocalLog::instance()->lines(), QStringList());
}

void TstErrorLog::lineFormat()
{
    // The stamp has whole-second resolution, so the lower bound drops its milliseconds and each
    // bound is widened by one second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    LogError(QStringLiteral("Login Exception : boom"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    // The first 19 characters of the match are the "dd-mm-yyyy hh:mm:ss" stamp.
    const auto match = LinePattern.match(readAll(logFile(1)).chopped(1));
    QVERIFY(match.hasMatch());
    QCOMPARE(match.captured(1), QStringLiteral("Login Exception : boom"));
    const QDateTime stamp =
        QDateTime::fromString(match.captured(0).left(19), QStringLiteral("dd-MM-yyyy HH:mm:ss"));
    QVERIFY(stamp.isValid());
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
}

void TstErrorLog::guarded_data()
{
    QTest::addColumn<QString>("thrown"); // "", "kit" or "std"
    QTest::addColumn<QString>("line");   // the logged line, "" for none
    QTest::newRow("no error") << ""
                              << "";
    QTest::newRow("kit error") << "kit"
                               << "SaveInstellingen : geen verbinding";
    QTest::newRow("std error") << "std"
                               << "SaveInstellingen : kapot";
}

void TstErrorLog::guarded()
{
    QFETCH(QString, thrown);
    QFETCH(QString, line);
    bool before = false;
    bool after = false;
    // Guarded returns true only when the routine runs to its end; on a kit or std error it logs
    // the prefix followed by the error's message, for example "SaveInstellingen : geen
    // verbinding".
    const bool ran = Guarded(QStringLiteral("SaveInstellingen : "), [&] {
        before = true;
        if (thrown == QStringLiteral("kit"))
            throw kit::Error(QStringLiteral("geen verbinding"));
        if (thrown == QStringLiteral("std"))
            throw std::runtime_error("kapot");
        after = true;
    });
    QCOMPARE(ran, thrown.isEmpty());
    QVERIFY(before);
    QCOMPARE(after, thrown.isEmpty());
    // Without an error, not even an empty log file is created.
    if (line.isEmpty()) {
        QCOMPARE(logFiles(), QStringList());
        return;
    }
    QCOMPARE(logFiles().size(), 1);
    const auto match = LinePattern.match(readAll(logFile(1)).chopped(1));
    QVERIFY(match.hasMatch());
    QCOMPARE(match.captured(1), line);
}

// Only the errors a routine logs are caught: anything else is not the guard's to swallow.
void TstErrorLog::guardedPassesOtherThrows()
{
    // A thrown int passes out of Guarded and nothing is logged.
    QVERIFY_THROWS_EXCEPTION(int, Guarded(QStringLiteral("X : "), [] { throw 7; }));
    QCOMPARE(logFiles(), QStringList());
}

void TstErrorLog::unwritableFolderKeepsLines()
{
    // A plain file named LOGGING: the folder cannot be made.
    QFile blocker(m_dir->filePath(QStringLiteral("LOGGING")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The line cannot be saved, so it stays as the buffer's only line; the viewer is created but
    // not shown.
    LogError(QStringLiteral("first : not saved"));
    QVERIFY(TfrmLocalLog::exists());
    QCOMPARE(TfrmLocalLog::instance()->lines().size(), 1);
    QVERIFY(TfrmLocalLog::instance()->lines().constFirst().endsWith(QStringLiteral(" : first : not saved")));
    QVERIFY(!TfrmLocalLog::instance()->isVisible());

    QVERIFY(blocker.remove());
    // With the blocker gone, the next call writes the buffered line first, then the new one, into
    // Logging 1.txt, and the buffer empties.
    LogError(QStringLiteral("second : saved"));
    QCOMPARE(logFiles(), QStringList{QStringLiteral("Logging 1.txt")});
    const QStringList lines = readAll(logFile(1)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(LinePattern.match(lines.at(0)).captured(1), QStringLiteral("first : not saved"));
    QCOMPARE(LinePattern.match(lines.at(1)).captured(1), QStringLiteral("second : saved"));
    QCOMPARE(TfrmLocalLog::instance()->lines(), QStringList());
}

void TstErrorLog::lineFromAnotherThread()
{
    // LogError called from a worker thread; the wait allows up to 60 seconds.
    QThread *thread = QThread::create([] { LogError(QStringLiteral("worker : from a thread")); });
    thread->start();
    QVERIFY(thread->wait(60000));
    delete thread;
    QCOMPARE(logFiles(), QStringList{QStringLiteral("Logging 1.txt")});
    QCOMPARE(LinePattern.match(readAll(logFile(1)).chopped(1)).captured(1),
             QStringLiteral("worker : from a thread"));
    // The viewer is a window and belongs to the GUI thread only.
    QVERIFY(!TfrmLocalLog::exists());
}

void TstErrorLog::viewerSavesWithAltS()
{
    // instance() creates the viewer when it does not exist yet.
    TfrmLocalLog *log = TfrmLocalLog::instance();
    log->appendLine(QStringLiteral("01-02-2025 10:00:00 : kept one"));
    log->appendLine(QStringLiteral("01-02-2025 10:00:01 : kept two"));
    log->show();
    log->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(log));
    QCOMPARE(log->windowTitle(), QStringLiteral("LOGGING"));
    QCOMPARE(log->size(), QSize(863, 563));

    const QString target = m_dir->filePath(QStringLiteral("bewaard.txt"));
    QStringList filters;
    ModalHandler modals;
    // The handler answers the next QFileDialog once: it records the name filters, enters the
    // target path and accepts.
    modals.once<QFileDialog>([&](QFileDialog *dialog) {
        filters = dialog->nameFilters();
        // typed into the name field, as a user would (selectFile() leaves a focused field alone)
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(target);
        else
            dialog->selectFile(target);
        static_cast<QDialog *>(dialog)->accept();
    });
    // Alt+S opens the save dialog; QTRY waits up to 30 seconds for the handler's step to run.
    QTest::keyClick(log, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(modals.stepsLeft() == 0, 30000);
    QVERIFY(modals.finished());
    QCOMPARE(filters, QStringList{QStringLiteral("Text bestanden (*.txt)")});
    // The chosen file holds every buffered line, each followed by a newline.
    QCOMPARE(readAll(target),
             QStringLiteral("01-02-2025 10:00:00 : kept one\n01-02-2025 10:00:01 : kept two\n"));
    // Saving to a file of one's own choice leaves the buffer alone.
    QCOMPARE(log->lines().size(), 2);
}

void TstErrorLog::viewerSaveToUnwritablePath()
{
    TfrmLocalLog *log = TfrmLocalLog::instance();
    log->appendLine(QStringLiteral("line"));
    QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path below a plain file cannot be created, so saving fails; a normal path succeeds with
    // "line\n".
    QVERIFY(!log->saveToFile(m_dir->filePath(QStringLiteral("blocker/log.txt"))));
    QVERIFY(log->saveToFile(m_dir->filePath(QStringLiteral("log.txt"))));
    QCOMPARE(readAll(m_dir->filePath(QStringLiteral("log.txt"))), QStringLiteral("line\n"));
}

void TstErrorLog::viewerPrintsWithTitle()
{
    TfrmLocalLog *log = TfrmLocalLog::instance();
    log->appendLine(QStringLiteral("01-02-2025 10:00:00 : printed"));
    const QString pdf = m_dir->filePath(QStringLiteral("log.pdf"));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // printTo sets the printer's document name to "LOGGING" followed by a timestamp.
    log->printTo(&printer);

    QVERIFY2(QRegularExpression(QStringLiteral("^LOGGING \\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                 .match(printer.docName())
                 .hasMatch(),
             qPrintable(printer.docName()));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    // The title reaches the document's information as UTF-16.
    QByteArray title("\xfe\xff", 2);
    // Each character is added high byte first after the two marker bytes, giving big-endian
    // UTF-16.
    for (QChar c : printer.docName())
        title += char(c.unicode() >> 8), title += char(c.unicode() & 0xff);
    QVERIFY(bytes.contains(title));
}

void TstErrorLog::viewerClosesWithEsc()
{
    TfrmLocalLog *log = TfrmLocalLog::instance();
    log->show();
    log->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(log));
    // Escape is sent to the reLogging child widget, and the window hides.
    QTest::keyClick(log->reLogging(), Qt::Key_Escape);
    QTRY_VERIFY(!log->isVisible());
    // Closing hides the one instance; it lives on for later lines.
    QVERIFY(TfrmLocalLog::exists());
}

void TstErrorLog::minimizingViewerMinimizesApplication()
{
    QMainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    TfrmLocalLog *log = TfrmLocalLog::instance();
    log->show();
    QVERIFY(QTest::qWaitForWindowExposed(log));
    QVERIFY(!main.isMinimized());

    // Minimizing the viewer minimizes the main window as well; QTRY waits because the state change
    // arrives asynchronously.
    log->setWindowState(log->windowState() | Qt::WindowMinimized);
    QTRY_VERIFY(main.isMinimized());
}

QTEST_MAIN(TstErrorLog)
#include "tst_errorlog.moc"
