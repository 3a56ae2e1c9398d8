#pragma once

// A server binary from the benchmark's own folder, started on a free port: waits for its "listening <port>"
// line, dies with the benchmark, and is stopped with SIGTERM when this object goes. Reads the server's memory
// figures.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <sys/prctl.h>

class ServerProcess {
public:
    ServerProcess(const QString &binary, const QStringList &args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QCoreApplication::applicationDirPath() + u'/' + binary, args);
        while (!m_port && m_process.waitForReadyRead(120000)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("listening "))
                m_port = quint16(line.mid(10).toUInt());
        }
        if (!m_port)
            qFatal("%s did not start", qPrintable(binary));
    }
    ~ServerProcess()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

    // A figure of /proc/PID/status in KiB: "VmRSS" (resident now), "VmHWM" (the peak since start or since
    // resetPeak()).
    qint64 statusKiB(const QByteArray &field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly))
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
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
