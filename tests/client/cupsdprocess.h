// A private CUPS scheduler for printer-queue tests: its own configuration, state and socket in a temporary
// folder, so the machine's spooler is never touched. start() before the first use of any printer API in the
// process: it points CUPS_SERVER at the private socket.
//
//   CupsdProcess cups;
//   QVERIFY2(cups.start(), qPrintable(cups.errorString()));
//   QVERIFY2(cups.addRawQueue("TICKETPRINTER", port), qPrintable(cups.errorString()));
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

// Runs a private cupsd in the foreground inside a temporary folder it owns, and writes both of its
// configuration files so that state, spool, logs and the listening socket all live in that folder.
// start() must succeed before addRawQueue() or setDefaultQueue(). It creates the folder, launches
// cupsd, waits for the socket file and then sets CUPS_SERVER for the whole process; each lpadmin
// call also sets CUPS_SERVER for its own child. Any failure records its message for errorString()
// and stops the scheduler, and stop() also runs on destruction.
class CupsdProcess {
public:
    CupsdProcess() = default;
    CupsdProcess(const CupsdProcess &) = delete;
    CupsdProcess &operator=(const CupsdProcess &) = delete;
    ~CupsdProcess() { stop(); }

    QString errorString() const { return m_error; }
    // Empty before the first start(). This is the Unix socket that the Listen line of cupsd.conf
    // names, so once the file exists, cupsd is listening.
    QString socketPath() const { return m_dir ? m_dir->filePath(QStringLiteral("cups.sock")) : QString(); }

    bool start()
    {
        if (cupsdPath().isEmpty())
            return fail(QStringLiteral("cupsd is not installed (scripts/bootstrap installs it)"));
        // Each start() makes a new folder; replacing the pointer destroys the previous
        // QTemporaryDir, which removes its folder.
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString root = m_dir->path();
        for (const char *sub : {"state", "cache", "spool", "tmp", "log", "ppd"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        // cupsd drops to lp for its helpers; they must reach the folders.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        // Listen gets a socket path, not a host and port, so cupsd opens no TCP port; the Location
        // block admits every client.
        write(QStringLiteral("cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel warn\nBrowsing No\nDefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(socketPath()));
        // %1 is the folder root, used for every writable directory. ServerBin and DataDir stay at
        // the system paths, so backends and data come from the installed CUPS.
        write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nStateDir %1/state\nCacheDir %1/cache\nRequestRoot %1/spool\n"
                             "TempDir %1/tmp\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                             "PageLog %1/log/page_log\nUser lp\nGroup lp\nServerBin /usr/lib/cups\n"
                             "DataDir /usr/share/cups\n")
                  .arg(root));
        m_process = std::make_unique<QProcess>();
        // The child gets SIGKILL when its parent dies, so a crashed test leaves no cupsd running.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // -f keeps cupsd in the foreground so that QProcess tracks it; -c and -s name the two
        // files written just above.
        m_process->start(cupsdPath(), {QStringLiteral("-f"), QStringLiteral("-c"),
                                       m_dir->filePath(QStringLiteral("cupsd.conf")), QStringLiteral("-s"),
                                       m_dir->filePath(QStringLiteral("cups-files.conf"))});
        if (!m_process->waitForStarted(10000))
            return fail(QStringLiteral("cupsd did not start: ") + m_process->errorString());
        // Polls every 50 ms for up to 20 s, and gives up early if cupsd exits; the error then
        // carries its merged output and error_log.
        const QDeadlineTimer deadline(20000);
        while (!QFileInfo::exists(socketPath())) {
            if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
                return fail(QStringLiteral("cupsd did not listen: ") +
                            QString::fromLocal8Bit(m_process->readAll()) + readLog());
            QThread::msleep(50);
        }
        // Set only after the socket exists, so printer APIs used later in this process reach the
        // private scheduler.
        qputenv("CUPS_SERVER", socketPath().toLocal8Bit());
        return true;
    }

    // A raw queue that sends its jobs to a socket on this machine (nothing needs to listen until a job
    // prints).
    bool addRawQueue(const QString &name, quint16 port)
    {
        // -E enables the queue and lets it accept jobs. -m raw applies no filtering, so the bytes
        // of a job reach the socket backend as sent.
        return lpadmin({QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                        QStringLiteral("socket://127.0.0.1:%1").arg(port), QStringLiteral("-m"),
                        QStringLiteral("raw")});
    }
    // The queue the print system offers as the standard printer.
    bool setDefaultQueue(const QString &name) { return lpadmin({QStringLiteral("-d"), name}); }

    void stop()
    {
        // Does nothing when no process was started or it already exited; otherwise it sends
        // terminate, then kills after 10 s.
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000))
                m_process->kill();
        }
        m_process.reset();
    }

private:
    bool lpadmin(const QStringList &args)
    {
        QProcess lpadmin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socketPath());
        lpadmin.setProcessEnvironment(env);
        lpadmin.setProcessChannelMode(QProcess::MergedChannels);
        lpadmin.start(QStringLiteral("lpadmin"), args);
        // A timeout or a nonzero exit code fails; the message joins the arguments, lpadmin's
        // merged output and the error_log.
        if (!lpadmin.waitForFinished(30000) || lpadmin.exitCode() != 0)
            return fail(QStringLiteral("lpadmin %1: ").arg(args.join(u' ')) +
                        QString::fromLocal8Bit(lpadmin.readAll()) + readLog());
        return true;
    }

    static QString cupsdPath()
    {
        // Returns the first executable of the two fixed paths, or an empty string, which start()
        // reports as not installed.
        for (const char *path : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"})
            if (QFileInfo(QString::fromLatin1(path)).isExecutable())
                return QString::fromLatin1(path);
        return {};
    }
    // A file that cannot be opened is skipped silently; that shows up later as cupsd failing to
    // start or listen.
    void write(const QString &name, const QString &text)
    {
        QFile file(m_dir->filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
    }
    QString readLog() const
    {
        QFile log(m_dir->filePath(QStringLiteral("log/error_log")));
        return log.open(QIODevice::ReadOnly)
                   ? QStringLiteral("; error_log: ") + QString::fromLocal8Bit(log.readAll())
                   : QString();
    }
    // Always returns false so that callers can write return fail(...); the stop() means a failed
    // start leaves no running process.
    bool fail(const QString &error)
    {
        m_error = error;
        stop();
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
