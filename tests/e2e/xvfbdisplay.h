#pragma once

// A private X screen for end-to-end runs of the real client: Xvfb on the first free display number, gone
// with the test. xdotool drives it.
//
//   XvfbDisplay x;
//   QVERIFY2(x.start(), qPrintable(x.errorString()));
//   env.insert("DISPLAY", x.display());

#include <QProcess>
#include <QString>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

class XvfbDisplay {
public:
    ~XvfbDisplay() { stop(); }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // -displayfd: Xvfb picks a free display and writes its number once it accepts clients. -noreset: by
        // default the server resets when its last client goes, and a program started during that reset
        // "could not connect to display".
        m_process->start(QStringLiteral("Xvfb"),
                         {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("Xvfb did not start: ") + m_process->errorString();
            return false;
        }
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_process->waitForReadyRead(20000)) {
                m_error = QStringLiteral("Xvfb named no display: ") +
                          QString::fromLocal8Bit(m_process->readAllStandardError());
                return false;
            }
            out += m_process->readAllStandardOutput();
        }
        m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        return true;
    }
    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000))
                m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }
    QString display() const { return m_display; }
    QString errorString() const { return m_error; }

    // Runs xdotool on this screen; its standard output, empty on failure.
    QString xdotool(const QStringList &arguments, int timeoutMs = 20000) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(timeoutMs) || tool.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // The visible top-level windows whose title contains `name`, oldest first.
    QStringList windows(const QString &name) const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        name})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Focuses the window and types one key (xdotool's names: "F1", "Escape").
    void key(const QString &window, const QString &key) const
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("key"), key});
    }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_display;
    QString m_error;
};
