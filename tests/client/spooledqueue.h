// What a stopped raw queue of a CupsdProcess received: each job stays spooled as it arrived and is read back
// byte for byte, a ticket's command text also as the texts it prints.
#pragma once

#include "cupsdprocess.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <cups/cups.h>

#include <algorithm>

class SpooledQueue {
public:
    SpooledQueue(const CupsdProcess &cups, const QString &name) : m_cups(cups), m_name(name) {}

    // Stops the queue (nothing answers on its port anyway) so no job leaves the spool.
    bool stop() const { return run(QStringLiteral("cupsdisable")); }
    // Makes the queue refuse every new job.
    bool reject() const { return run(QStringLiteral("cupsreject")); }

    struct Job {
        int id = 0;
        QString title;
    };
    // The newest job of the queue (id 0 when it has none).
    Job newestJob() const
    {
        cups_job_t *jobs = nullptr;
        const int count =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, m_name.toLocal8Bit().constData(), 0, CUPS_WHICHJOBS_ALL);
        Job newest;
        for (int i = 0; i < count; ++i)
            if (jobs[i].id > newest.id)
                newest = {jobs[i].id, QString::fromUtf8(jobs[i].title)};
        cupsFreeJobs(count, jobs);
        return newest;
    }
    // The ids of the queue's jobs, oldest first.
    QList<int> jobIds() const
    {
        cups_job_t *jobs = nullptr;
        const int count =
            cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, m_name.toLocal8Bit().constData(), 0, CUPS_WHICHJOBS_ALL);
        QList<int> ids;
        for (int i = 0; i < count; ++i)
            ids << jobs[i].id;
        cupsFreeJobs(count, jobs);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    int lastJob() const
    {
        const QList<int> ids = jobIds();
        return ids.isEmpty() ? 0 : ids.last();
    }
    // The document of a job as the scheduler spooled it.
    QByteArray spooledDocument(int job) const
    {
        QFile file(QFileInfo(m_cups.socketPath())
                       .dir()
                       .filePath(QStringLiteral("spool/d%1-001").arg(job, 5, 10, QChar(u'0'))));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The texts of a ticket's command text ("{PC...=text|}"), in the order of the command text.
    static QStringList ticketTexts(const QByteArray &document)
    {
        static const QRegularExpression text(QStringLiteral("\\{PC\\d+;[^=]*=([^|]*)\\|\\}"));
        QStringList texts;
        auto it = text.globalMatch(QString::fromLatin1(document));
        while (it.hasNext())
            texts << it.next().captured(1);
        return texts;
    }
    // The texts of every ticket received after the job `after`, oldest first.
    QList<QStringList> ticketsAfter(int after) const
    {
        QList<QStringList> tickets;
        for (int id : jobIds())
            if (id > after)
                tickets << ticketTexts(spooledDocument(id));
        return tickets;
    }

private:
    bool run(const QString &program) const
    {
        QProcess process; // inherits CUPS_SERVER from CupsdProcess::start()
        process.start(program, {m_name});
        return process.waitForFinished(30000) && process.exitCode() == 0;
    }

    const CupsdProcess &m_cups;
    QString m_name;
};
