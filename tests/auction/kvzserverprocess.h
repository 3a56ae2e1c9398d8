#pragma once

// A real kvz-server process for tests and benchmarks: a fresh demo database (a SQLite file in a temporary
// folder, or a database of its own on the test PostgreSQL, see scratchdatabase.h), a free loopback port.
//
//   KvzServerProcess server;
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
//   kit::ClientSocket socket;
//   QVERIFY(server.logOn(socket, QStringLiteral("1001")));
//
// startProgram() runs any of our servers that prints "listening <port>" (kvz-server on a database of the
// caller's, kit-testserver) with exactly the arguments given. The server's stderr is echoed to our stderr and
// kept (stderrText()), or only passed through after setKeepStderr(false). The binary is found through
// GROVIQ_BIN_DIR (set by groviq_add_test), else in ../bin beside the running program (tests/ and bin/ of the
// build).

#include "kit/clientsocket.h"
#include "kit/error.h"
#include "scratchdatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>

class KvzServerProcess {
public:
    KvzServerProcess() = default;
    KvzServerProcess(const KvzServerProcess &) = delete;
    KvzServerProcess &operator=(const KvzServerProcess &) = delete;
    ~KvzServerProcess() { stop(); }

    static QString binDir()
    {
        const QString dir = qEnvironmentVariable("GROVIQ_BIN_DIR");
        return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : dir;
    }
    static QString demoPassword(const QString &user) { return QStringLiteral("Demo!") + user; }
    // Options for tests that try many wrong passwords in a row (all from one address): failed log-ons are
    // never held back. tst_logonhardening tests the throttle.
    static QStringList withoutLogonThrottle()
    {
        return {QStringLiteral("--logon-free-failures"), QStringLiteral("1000")};
    }

    // Starts on a fresh, demo-seeded database (the first start) or on the same database again (after
    // stop() or kill(); no seeding then). extraArgs go on the command line as they are (sale-day options,
    // ...). Returns false with errorString() when the server did not say it was listening within the time.
    bool start(const QStringList &extraArgs = {}, int timeoutMs = 60000)
    {
        stop();
        m_error.clear();
        if (!m_dir) {
            m_dir = std::make_unique<QTemporaryDir>();
            if (!m_dir->isValid()) {
                m_error = QStringLiteral("no temporary folder: ") + m_dir->errorString();
                return false;
            }
            m_seeded = false;
            if (!m_database.create(databasePath())) {
                m_error = m_database.errorString();
                m_dir.reset();
                return false;
            }
        }
        QStringList args{QStringLiteral("--database"), databaseUrl(), QStringLiteral("--port"),
                         QStringLiteral("0")};
        if (!m_seeded)
            args << QStringLiteral("--seed") << QStringLiteral("demo");
        if (!startProgram(QStringLiteral("kvz-server"), args + extraArgs, timeoutMs))
            return false;
        m_seeded = true;
        return true;
    }

    // Starts `program` from binDir() with exactly `args` (no database of ours, no seeding) and waits for its
    // "listening <port>" line. Returns false with errorString() otherwise.
    bool startProgram(const QString &program, const QStringList &args, int timeoutMs = 60000)
    {
        stop();
        m_error.clear();
        m_process = std::make_unique<QProcess>();
        QProcess *process = m_process.get();
        if (m_keepStderr) {
            QObject::connect(process, &QProcess::readyReadStandardError, process, [this, process] {
                const QByteArray bytes = process->readAllStandardError();
                m_stderr += bytes;
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            });
        } else {
            // Nothing in our process has to read it, so a busy caller never holds the server up on a full
            // pipe.
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        // The server dies with its caller, so a crashed test leaves no server holding its output open.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process->start(binDir() + u'/' + program, args);
        if (!process->waitForStarted(10000)) {
            m_error = program + QStringLiteral(" did not start: ") + process->errorString();
            m_process.reset();
            return false;
        }
        QByteArray out;
        const QDeadlineTimer deadline(timeoutMs);
        while (!out.contains('\n')) {
            if (deadline.hasExpired() || process->state() == QProcess::NotRunning) {
                m_error = program + QStringLiteral(" did not say it was listening; stdout: ") +
                          QString::fromUtf8(out) + QStringLiteral("; stderr: ") + QString::fromUtf8(m_stderr);
                kill();
                return false;
            }
            process->waitForReadyRead(200);
            out += process->readAllStandardOutput();
        }
        const QByteArray line = out.left(out.indexOf('\n')).trimmed();
        if (!line.startsWith("listening ") || line.mid(10).toUInt() == 0) {
            m_error = QStringLiteral("unexpected first line: ") + QString::fromUtf8(line);
            kill();
            return false;
        }
        m_port = quint16(line.mid(10).toUInt());
        return true;
    }

    // SIGTERM and wait for the end; returns whether the server ended by itself with exit code 0.
    bool stop(int timeoutMs = 20000)
    {
        if (!m_process)
            return true;
        bool clean = true;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(timeoutMs)) {
                m_process->kill();
                m_process->waitForFinished(5000);
                clean = false;
            }
        }
        clean = clean && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
        m_process.reset();
        m_port = 0;
        return clean;
    }

    // SIGKILL: no chance to finish anything.
    void kill()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
        m_process.reset();
        m_port = 0;
    }

    bool isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }
    quint16 port() const { return m_port; }
    // The SQLite file when not on PostgreSQL (tests that need the file itself skip under the `postgres`
    // label).
    QString databasePath() const { return m_dir ? m_dir->filePath(QStringLiteral("kvz.sqlite")) : QString(); }
    // The server's --database argument, for auction::Database::open in a test.
    QString databaseUrl() const { return m_database.url(); }
    QString errorString() const { return m_error; }
    QByteArray stderrText() const { return m_stderr; }
    QProcess *process() const { return m_process.get(); }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    // Whether the server's stderr is kept for stderrText() (the default) or only passed through; for the next
    // start.
    void setKeepStderr(bool keep) { m_keepStderr = keep; }

    // A figure of /proc/PID/status in KiB: "VmRSS" (resident now), "VmHWM" (the peak since start or since
    // resetPeak()); 0 when the server does not run.
    qint64 statusKiB(const QByteArray &field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!isRunning() || !status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field + ':'))
                return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        return 0;
    }
    // Starts VmHWM again from the resident size now.
    void resetPeak() const
    {
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid()));
        if (isRunning() && clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

    // Points the socket at this server and logs on; returns whether the server verified the user. The
    // password is the demo one ("Demo!" + user) unless given. Throws kit::Error when no answer comes.
    bool logOn(kit::ClientSocket &socket, const QString &user, const QString &password = {},
               int timeoutMs = 20000) const
    {
        socket.setAddress(QStringLiteral("127.0.0.1"));
        socket.setPort(m_port);
        socket.setUserName(user);
        socket.setPassword(password.isNull() ? demoPassword(user) : password);
        if (socket.appName().isEmpty())
            socket.setAppName(QCoreApplication::applicationName());
        if (socket.appVersion().isEmpty())
            socket.setAppVersion(QStringLiteral("1.0"));
        socket.open();
        return socket.waitForLogon(timeoutMs);
    }

    // Runs kvzctl as `user` (demo password, through a password file beside the database) against this server;
    // its standard output. A failing run is reported with its error output.
    QString kvzctl(const QStringList &command, const QString &user, int *exitCode = nullptr) const
    {
        int code = -1;
        QString output;
        if (m_dir) {
            const QString passwordFile = m_dir->filePath(QStringLiteral("password-") + user);
            QFile file(passwordFile);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write((demoPassword(user) + QLatin1Char('\n')).toUtf8());
            file.close();
            QProcess process;
            process.start(binDir() + QStringLiteral("/kvzctl"),
                          QStringList{QStringLiteral("--port"), QString::number(m_port),
                                      QStringLiteral("--user"), user, QStringLiteral("--password-file"),
                                      passwordFile} +
                              command);
            process.waitForFinished(60000);
            code = process.exitCode();
            if (code != 0)
                qWarning("kvzctl %s: %s", qPrintable(command.join(QLatin1Char(' '))),
                         process.readAllStandardError().constData());
            output = QString::fromUtf8(process.readAllStandardOutput());
        }
        if (exitCode)
            *exitCode = code;
        return output;
    }

private:
    ScratchDatabase m_database; // dropped after the process ended
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_stderr;
    QString m_error;
    quint16 m_port = 0;
    bool m_seeded = false;
    bool m_keepStderr = true;
};

// One logged-on socket per user name against a KvzServerProcess, made on first use (password Demo!NAME).
class LoggedOnSockets {
public:
    LoggedOnSockets(KvzServerProcess &server, const QString &appName) : m_server(server), m_appName(appName)
    {
    }
    ~LoggedOnSockets() { clear(); }
    LoggedOnSockets(const LoggedOnSockets &) = delete;
    LoggedOnSockets &operator=(const LoggedOnSockets &) = delete;

    // Throws kit::Error when the server refuses the log-on.
    kit::ClientSocket &operator()(const QString &user)
    {
        if (kit::ClientSocket *socket = m_sockets.value(user))
            return *socket;
        auto *socket = new kit::ClientSocket;
        socket->setAppName(m_appName);
        m_sockets.insert(user, socket);
        if (!m_server.logOn(*socket, user))
            throw kit::Error(QStringLiteral("log-on of %1 refused").arg(user));
        return *socket;
    }
    void clear()
    {
        qDeleteAll(m_sockets);
        m_sockets.clear();
    }

private:
    KvzServerProcess &m_server;
    QString m_appName;
    QHash<QString, kit::ClientSocket *> m_sockets;
};
