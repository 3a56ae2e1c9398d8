#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QVariantMap>

class QCommandLineParser;

namespace kit::server {
class Context;
class Server;
} // namespace kit::server

namespace auction {

class Database;

// When the sale day's moments fall; set from kvz-server's command line.
struct SaleDaySchedule {
    QDateTime nextMatch;      // the next matching moment (server clock)
    qint64 matchInterval = 0; // seconds from one matching moment to the next; 0: one a day at the same time
    int tradingSeconds = 15 * 60; // length of the trading period after a match
    int matchingSeconds = 60;     // how long mode 2 lasts before trading opens
    QDate catalogDate;            // current catalogue (sale) date; invalid: the next active sale date
    QDate nextCatalogDate;        // invalid: the active sale date after catalogDate

    static void addOptions(QCommandLineParser &parser);
    static SaleDaySchedule fromOptions(const QCommandLineParser &parser); // throws kit::Error on bad values
};

// Server modes 0 INACTIEF, 1 BIEDINGEN INGAVE, 2 MATCHING, 3 VERHANDEL on the schedule, the text broadcasts
// that announce them, and the allocation of auction lots to bids at each matching moment.
//
// The catalogue is the first sale day after today: buyers bid on it today and the matching allocates its
// auction lots; new supply goes to the next catalogue. With matchInterval 0 the matching comes once a day at
// the time of nextMatch, on sale days only, and a day without sale is mode 0 throughout; an interval schedule
// (demos, tests) runs on every day. A moment given explicitly is kept whatever the calendar says.
class SaleDay : public QObject {
    Q_OBJECT
public:
    enum Mode { Inactief = 0, BiedingenIngave = 1, Matching = 2, Verhandel = 3 };

    SaleDay(kit::server::Server &server, Database &db, const SaleDaySchedule &schedule,
            QObject *parent = nullptr);
    ~SaleDay() override;

    void start(); // enters mode 1 (or 0 on a day without sale) and arms the timers

    int mode() const;
    QDateTime nextMatch() const;
    QDate catalogDate() const;
    QDate nextCatalogDate() const;
    int tradingPeriodMinutes() const; // "VerhandelPeriode": the trading period rounded up to whole minutes

    // The auctioneer's commands; each broadcasts what it changed.
    void setMode(int mode);
    void setNextMatch(const QDateTime &when);
    // Runs the matching now: allocation and transactions in one write, then the trading period.
    void matchNow();
    // The same inside the caller's write path (a procedure), so the allocation commits or rolls back with it.
    // Returns the number of transactions written.
    int matchNow(kit::server::Context &context);

    // Weekdays are sale days unless tblSaleDates holds an inactive row for the day.
    bool isSaleDay(const QDate &day) const;

    // The sale-day values of the log-on answer: NextMatch, ServerTime, CatalogDate, NextCatalogDate,
    // ServerMode, VerhandelPeriode.
    QVariantMap logonValues() const;

signals:
    void modeChanged(int mode);
    void matched(int transactions); // after each matching moment's allocation

private:
    struct Private;
    Private *d;
};

} // namespace auction
