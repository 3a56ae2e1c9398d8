#pragma once

// A throwaway database for one test server: a SQLite file by default, or, when GROVIQ_TEST_POSTGRES names the
// state file of tests/auction/postgresfixture.sh (the `postgres` test label), a database of its own on that
// private PostgreSQL, dropped again by the destructor.
//
//   ScratchDatabase database;
//   QVERIFY2(database.create(dir.filePath("kvz.sqlite")), qPrintable(database.errorString()));
//   Database db = Database::open(database.url());
//
// Only QtCore: the databases are made and dropped through the cluster's own psql.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <unistd.h>

class ScratchDatabase {
public:
    ScratchDatabase() = default;
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;
    ~ScratchDatabase() { drop(); }

    static bool onPostgres() { return !qEnvironmentVariableIsEmpty("GROVIQ_TEST_POSTGRES"); }

    // An empty database: the SQLite file at sqlitePath (made by the server on first open) or a new PostgreSQL
    // database. Returns false with errorString() when PostgreSQL refused.
    bool create(const QString &sqlitePath) { return make(sqlitePath, nullptr); }

    // A copy of `source`, which nobody may have open: the SQLite file copied (its write-ahead log folded in
    // beforehand by the caller) or a PostgreSQL database made with `source` as its template.
    bool createCopy(const ScratchDatabase &source, const QString &sqlitePath)
    {
        return make(sqlitePath, &source);
    }

    // The --database argument of kvz-server and auction::Database::open.
    QString url() const { return m_url; }
    QString errorString() const { return m_error; }

    // Runs one statement of SQL against the cluster's maintenance database; false with errorString().
    bool admin(const QString &sql)
    {
        const QStringList state = fixtureState();
        if (state.size() < 2) {
            m_error = QStringLiteral("the PostgreSQL test fixture left no state in ") +
                      qEnvironmentVariable("GROVIQ_TEST_POSTGRES");
            return false;
        }
        QProcess psql;
        psql.start(state.at(1) + QStringLiteral("/psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                    QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
                    state.at(0) + QStringLiteral("/postgres"), QStringLiteral("-c"), sql});
        if (!psql.waitForFinished(60000) || psql.exitStatus() != QProcess::NormalExit ||
            psql.exitCode() != 0) {
            m_error = QStringLiteral("psql failed on \"%1\": %2")
                          .arg(sql, QString::fromUtf8(psql.readAllStandardError()).trimmed());
            return false;
        }
        return true;
    }

private:
    static QStringList fixtureState()
    {
        QFile file(qEnvironmentVariable("GROVIQ_TEST_POSTGRES"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool make(const QString &sqlitePath, const ScratchDatabase *source)
    {
        drop();
        m_error.clear();
        if (!onPostgres()) {
            if (source && !QFile::copy(source->m_sqlitePath, sqlitePath)) {
                m_error = QStringLiteral("cannot copy %1 to %2").arg(source->m_sqlitePath, sqlitePath);
                return false;
            }
            m_sqlitePath = sqlitePath;
            m_url = QStringLiteral("sqlite:") + sqlitePath;
            return true;
        }
        // Unique across the test programs that share the cluster at the same time.
        static std::atomic<int> counter{0};
        const QString name = QStringLiteral("kvz_%1_%2").arg(::getpid()).arg(++counter);
        QString sql = QStringLiteral("CREATE DATABASE ") + name;
        if (source)
            sql += QStringLiteral(" TEMPLATE ") + source->m_name;
        if (!admin(sql))
            return false;
        m_name = name;
        m_url = fixtureState().at(0) + u'/' + name;
        return true;
    }

    void drop()
    {
        if (!m_name.isEmpty())
            admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        m_name.clear();
        m_sqlitePath.clear();
        m_url.clear();
    }

    QString m_name; // of the PostgreSQL database
    QString m_sqlitePath;
    QString m_url;
    QString m_error;
};
