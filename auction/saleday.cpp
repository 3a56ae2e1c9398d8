#include "auction/saleday.h"

#include "auction/allocation.h"
#include "auction/auctionserver.h"
#include "auction/database.h"
#include "auction/sale.h"
#include "kit/error.h"
#include "kit/protocol.h"
#include "kit/server/context.h"
#include "kit/server/server.h"

#include <QCborMap>
#include <QCommandLineParser>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>

namespace auction {

namespace {

// The client replaces "/" by "-" and reads "dd-mm-yyyy" (and a time after the date for NEXTMATCH).
QString broadcastDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString broadcastDateTime(const QDateTime &when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// How far ahead a sale day is looked for before the calendar counts as closed.
constexpr int CalendarHorizonDays = 400;
// QTimer takes an int; longer waits are re-armed when the timer fires.
constexpr qint64 MaxTimerMs = 24 * 60 * 60 * 1000;
const QTime DefaultMatchTime(11, 0);

// The sale day's commands as the other servers on the database hear them.
const QString SaleDayEvent = QStringLiteral("saleday");
const QString EventCommand = QStringLiteral("c");
const QString EventMode = QStringLiteral("mode");
const QString EventNextMatch = QStringLiteral("next");
const QString EventMatched = QStringLiteral("matched");
const QString EventValue = QStringLiteral("v");
// tblSaleDayState.sdsmode when the mode follows the schedule rather than the auctioneer's command.
constexpr int ModeOfSchedule = -1;

QDateTime parseDateTimeOption(const QString &text, const QString &option)
{
    const QString t = text.trimmed();
    for (const QString &format :
         {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
          QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm"),
          QStringLiteral("dd-MM-yyyy HH:mm:ss"), QStringLiteral("dd/MM/yyyy HH:mm:ss")}) {
        const QDateTime when = QDateTime::fromString(t, format);
        if (when.isValid())
            return when;
    }
    // A time alone means today at that time.
    for (const QString &format : {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm")}) {
        const QTime time = QTime::fromString(t, format);
        if (time.isValid())
            return QDateTime(QDate::currentDate(), time);
    }
    throw kit::Error(
        QStringLiteral("--%1: '%2' is not a date and time (yyyy-MM-dd HH:mm:ss)").arg(option, text));
}

QDate parseDateOption(const QString &text, const QString &option)
{
    const QString t = text.trimmed();
    for (const QString &format :
         {QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd-MM-yyyy"), QStringLiteral("dd/MM/yyyy")}) {
        const QDate date = QDate::fromString(t, format);
        if (date.isValid())
            return date;
    }
    throw kit::Error(QStringLiteral("--%1: '%2' is not a date (yyyy-MM-dd)").arg(option, text));
}

qint64 parseSecondsOption(const QString &text, const QString &option, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < min || value > max)
        throw kit::Error(QStringLiteral("--%1: '%2' is not a whole number from %3 to %4")
                             .arg(option, text)
                             .arg(min)
                             .arg(max));
    return value;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Schedule options

void SaleDaySchedule::addOptions(QCommandLineParser &parser)
{
    parser.addOption(
        {QStringLiteral("next-match"),
         QStringLiteral("First matching moment (server clock); a time alone means today. Default: "
                        "11:00 on the next sale day."),
         QStringLiteral("yyyy-MM-dd HH:mm:ss")});
    parser.addOption(
        {QStringLiteral("match-interval"),
         QStringLiteral("Seconds between matching moments, on every day (demo and tests). Default 0: "
                        "one a day at the time of --next-match, on sale days only."),
         QStringLiteral("SECONDS")});
    parser.addOption({QStringLiteral("trading-seconds"),
                      QStringLiteral("Length of the trading period after a match (default 900)."),
                      QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("trading-minutes"),
         QStringLiteral("Length of the trading period in minutes (instead of --trading-seconds)."),
         QStringLiteral("N")});
    parser.addOption({QStringLiteral("matching-seconds"),
                      QStringLiteral("How long the matching mode lasts before trading opens (default 60)."),
                      QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("catalog-date"),
         QStringLiteral("Current catalogue (sale) date. Default: the next sale day after today."),
         QStringLiteral("yyyy-MM-dd")});
    parser.addOption({QStringLiteral("next-catalog-date"),
                      QStringLiteral("Next catalogue date. Default: the sale day after the catalogue date."),
                      QStringLiteral("yyyy-MM-dd")});
}

SaleDaySchedule SaleDaySchedule::fromOptions(const QCommandLineParser &parser)
{
    SaleDaySchedule schedule;
    const auto value = [&parser](const char *name) { return parser.value(QString::fromLatin1(name)); };
    const auto isSet = [&parser](const char *name) { return parser.isSet(QString::fromLatin1(name)); };
    if (isSet("next-match"))
        schedule.nextMatch = parseDateTimeOption(value("next-match"), QStringLiteral("next-match"));
    if (isSet("match-interval"))
        schedule.matchInterval =
            parseSecondsOption(value("match-interval"), QStringLiteral("match-interval"), 0, 7 * 24 * 3600);
    if (isSet("trading-seconds") && isSet("trading-minutes"))
        throw kit::Error(QStringLiteral("--trading-seconds and --trading-minutes exclude each other"));
    if (isSet("trading-seconds"))
        schedule.tradingSeconds = int(
            parseSecondsOption(value("trading-seconds"), QStringLiteral("trading-seconds"), 1, 24 * 3600));
    if (isSet("trading-minutes"))
        schedule.tradingSeconds = 60 * int(parseSecondsOption(value("trading-minutes"),
                                                              QStringLiteral("trading-minutes"), 1, 24 * 60));
    if (isSet("matching-seconds"))
        schedule.matchingSeconds = int(
            parseSecondsOption(value("matching-seconds"), QStringLiteral("matching-seconds"), 0, 24 * 3600));
    if (isSet("catalog-date"))
        schedule.catalogDate = parseDateOption(value("catalog-date"), QStringLiteral("catalog-date"));
    if (isSet("next-catalog-date"))
        schedule.nextCatalogDate =
            parseDateOption(value("next-catalog-date"), QStringLiteral("next-catalog-date"));
    if (schedule.catalogDate.isValid() && schedule.nextCatalogDate.isValid() &&
        schedule.nextCatalogDate <= schedule.catalogDate)
        throw kit::Error(QStringLiteral("--next-catalog-date must come after --catalog-date"));
    return schedule;
}

// ---------------------------------------------------------------------------------------------------------------
// The sale day

struct SaleDay::Private {
    enum class Phase { Idle, Matching, Trading };

    Private(SaleDay *owner, kit::server::Server &s, Database &database, const SaleDaySchedule &sch)
        : q(owner), server(s), db(database), schedule(sch)
    {
    }

    SaleDay *q;
    kit::server::Server &server;
    Database &db;
    SaleDaySchedule schedule;

    int mode = Inactief;
    Phase phase = Phase::Idle;
    bool heldInactive = false;  // the auctioneer switched the sale day off; scheduled moments are skipped
    bool modeByCommand = false; // the auctioneer set the mode, and it holds until the next matching
    QDateTime matchStart;       // of the running matching and trading period
    QDateTime anchor;           // later matching moments derive from it (its time of day, or interval steps)
    QDateTime nextMatch;
    QDate catalogDate;
    QDate nextCatalogDate;
    QTimer matchTimer;
    QTimer phaseTimer;
    QTimer dayTimer;

    static QDateTime now() { return QDateTime::currentDateTime(); }

    bool isSaleDay(const QDate &day) const
    {
        if (!day.isValid() || day.dayOfWeek() > Qt::Friday)
            return false;
        const QVariant active = db.scalar(
            QStringLiteral("SELECT MIN(sldactive) FROM tblSaleDates WHERE slddate >= ? AND slddate < ?"),
            {db.dateTimeValue(day.startOfDay()), db.dateTimeValue(day.addDays(1).startOfDay())});
        return active.isNull() || active.toInt() != 0;
    }

    QDate saleDayAfter(const QDate &day) const
    {
        if (!day.isValid())
            return {};
        for (QDate d = day.addDays(1); d <= day.addDays(CalendarHorizonDays); d = d.addDays(1))
            if (isSaleDay(d))
                return d;
        return {};
    }

    // The first matching moment after `from`: interval steps from the anchor, or the anchor's time of day on
    // the next sale day.
    QDateTime momentAfter(const QDateTime &from) const
    {
        if (schedule.matchInterval > 0) {
            if (anchor > from)
                return anchor;
            const qint64 step = schedule.matchInterval * 1000;
            return anchor.addMSecs((anchor.msecsTo(from) / step + 1) * step);
        }
        const QTime time = anchor.time();
        QDate day = from.date();
        if (QDateTime(day, time) <= from)
            day = day.addDays(1);
        if (!isSaleDay(day))
            day = saleDayAfter(day);
        return day.isValid() ? QDateTime(day, time) : QDateTime();
    }

    // Between matching moments: bid entry, except on a day without sale on the calendar schedule.
    int idleMode() const
    {
        if (heldInactive)
            return Inactief;
        if (schedule.matchInterval > 0)
            return BiedingenIngave;
        return isSaleDay(QDate::currentDate()) ? BiedingenIngave : Inactief;
    }

    void setMode(int newMode)
    {
        const bool changed = newMode != mode;
        mode = newMode;
        server.broadcastTextHere(QStringLiteral("APPMODE;%1").arg(mode));
        if (changed)
            emit q->modeChanged(mode);
    }

    void announceNextMatch()
    {
        if (nextMatch.isValid())
            server.broadcastTextHere(QStringLiteral("NEXTMATCH;") + broadcastDateTime(nextMatch));
    }

    // Recomputes the catalogue dates that the options leave open; broadcasts those that changed.
    void updateCatalog(bool announce)
    {
        const QDate catalog =
            schedule.catalogDate.isValid() ? schedule.catalogDate : saleDayAfter(QDate::currentDate());
        const QDate next =
            schedule.nextCatalogDate.isValid() ? schedule.nextCatalogDate : saleDayAfter(catalog);
        const bool catalogChanged = catalog != catalogDate;
        const bool nextChanged = next != nextCatalogDate;
        catalogDate = catalog;
        nextCatalogDate = next;
        if (announce && catalogChanged && catalogDate.isValid())
            server.broadcastTextHere(QStringLiteral("CATALOG;") + broadcastDate(catalogDate));
        if (announce && nextChanged && nextCatalogDate.isValid())
            server.broadcastTextHere(QStringLiteral("NEXTCATALOG;") + broadcastDate(nextCatalogDate));
    }

    void armMatchTimer()
    {
        matchTimer.stop();
        if (!nextMatch.isValid() || phase != Phase::Idle)
            return;
        matchTimer.start(int(std::clamp<qint64>(now().msecsTo(nextMatch), 0, MaxTimerMs)));
    }

    void armDayTimer()
    {
        const QDateTime current = now();
        const QDateTime midnight = current.date().addDays(1).startOfDay().addSecs(1);
        dayTimer.start(int(std::clamp<qint64>(current.msecsTo(midnight), 1000, MaxTimerMs)));
    }

    // Makes sure the next matching moment lies ahead, announcing it when it moved.
    void ensureNextMatchAhead()
    {
        if (nextMatch.isValid() && nextMatch > now())
            return;
        nextMatch = momentAfter(now());
        announceNextMatch();
    }

    void onMatchTimer()
    {
        if (phase != Phase::Idle)
            return;
        if (now().msecsTo(nextMatch) > 0) { // woke early, or the wait was longer than one timer
            armMatchTimer();
            return;
        }
        if (heldInactive) {
            ensureNextMatchAhead();
            armMatchTimer();
            return;
        }
        runMatch(nextMatch);
    }

    void onDayTimer()
    {
        updateCatalog(true);
        if (phase == Phase::Idle) {
            const int idle = idleMode();
            if (idle != mode && (mode == Inactief || mode == BiedingenIngave))
                setMode(idle);
        }
        armDayTimer();
    }

    void enterMatching()
    {
        phaseTimer.stop();
        matchTimer.stop();
        heldInactive = false;
        modeByCommand = false;
        matchStart = now();
        phase = Phase::Matching;
        setMode(Matching);
        server.broadcastTextHere(QStringLiteral("MATCH;1"));
        phaseTimer.start(schedule.matchingSeconds * 1000);
    }

    void enterTrading()
    {
        phase = Phase::Trading;
        setMode(Verhandel);
        phaseTimer.start(schedule.tradingSeconds * 1000);
    }

    void endTrading()
    {
        phase = Phase::Idle;
        modeByCommand = false;
        if (!nextMatch.isValid() || nextMatch <= now())
            nextMatch = momentAfter(now());
        setMode(idleMode());
        announceNextMatch();
        armMatchTimer();
    }

    void onPhaseTimer()
    {
        if (phase == Phase::Matching)
            enterTrading();
        else if (phase == Phase::Trading)
            endTrading();
    }

    // The matching moment from a timer or a server-side command: its own write path. Servers sharing the
    // database all reach a scheduled moment; the first to record it allocates.
    void runMatch(const QDateTime &moment)
    {
        enterMatching();
        int transactions = 0;
        try {
            server.write([&](kit::server::Context &context) {
                saveState();
                transactions = allocateCatalog(context, moment);
            });
        } catch (const std::exception &e) {
            // The lots stay as they were; the trading period still opens so that growers can accept bids.
            qCWarning(lcAuction, "matching of catalogue %s failed: %s",
                      qPrintable(catalogDate.toString(Qt::ISODate)), e.what());
        }
        emit q->matched(transactions);
    }

    // What a server that starts while others run takes over (see adoptState()). Inside the caller's
    // transaction when there is one.
    void saveState()
    {
        db.exec(QStringLiteral(
                    "INSERT INTO tblSaleDayState (sdsid, sdsmode, sdsheld, sdsanchor, sdsnextmatch, "
                    "sdsmatchstart) "
                    "VALUES (1, ?, ?, ?, ?, ?) ON CONFLICT (sdsid) DO UPDATE SET sdsmode = excluded.sdsmode, "
                    "sdsheld = excluded.sdsheld, sdsanchor = excluded.sdsanchor, "
                    "sdsnextmatch = excluded.sdsnextmatch, sdsmatchstart = excluded.sdsmatchstart"),
                {modeByCommand ? mode : ModeOfSchedule, heldInactive ? 1 : 0, db.dateTimeValue(anchor),
                 db.dateTimeValue(nextMatch),
                 db.dateTimeValue(phase == Phase::Idle ? QDateTime() : matchStart)});
    }

    // The running day of the other servers: the auctioneer's settings and the period of a matching that
    // started. False when nothing was saved.
    bool adoptState()
    {
        QSqlQuery saved =
            db.exec(QStringLiteral("SELECT sdsmode, sdsheld, sdsanchor, sdsnextmatch, sdsmatchstart "
                                   "FROM tblSaleDayState WHERE sdsid = 1"));
        if (!saved.next())
            return false;
        const int savedMode = saved.value(0).toInt();
        heldInactive = saved.value(1).toInt() != 0;
        const QDateTime savedAnchor = Database::dateTimeFromValue(saved.value(2));
        if (savedAnchor.isValid())
            anchor = savedAnchor;
        const QDateTime current = now();
        const QDateTime savedNext = Database::dateTimeFromValue(saved.value(3));
        nextMatch = savedNext.isValid() && savedNext > current ? savedNext : momentAfter(current);
        matchStart = Database::dateTimeFromValue(saved.value(4));
        const qint64 elapsed = matchStart.isValid() ? matchStart.msecsTo(current) : -1;
        const qint64 matchingMs = qint64(schedule.matchingSeconds) * 1000;
        const qint64 tradingMs = qint64(schedule.tradingSeconds) * 1000;
        if (elapsed >= 0 && elapsed < matchingMs) {
            phase = Phase::Matching;
            mode = Matching;
            phaseTimer.start(int(matchingMs - elapsed));
        } else if (elapsed >= 0 && elapsed < matchingMs + tradingMs) {
            phase = Phase::Trading;
            mode = Verhandel;
            phaseTimer.start(int(std::min(matchingMs + tradingMs - elapsed, MaxTimerMs)));
        } else {
            phase = Phase::Idle;
            modeByCommand = savedMode != ModeOfSchedule;
            mode = modeByCommand ? savedMode : idleMode();
        }
        return true;
    }

    void relay(const QString &command, const QCborValue &value = {})
    {
        server.relayEvent(SaleDayEvent, QCborMap{{EventCommand, command}, {EventValue, value}});
    }

    void onRelayed(const QCborMap &event)
    {
        const QString command = event[EventCommand].toString();
        if (command == EventMode)
            applyMode(int(event[EventValue].toInteger()));
        else if (command == EventNextMatch)
            applyNextMatch(kit::proto::decodeValue(event[EventValue]).toDateTime());
        else if (command == EventMatched && phase == Phase::Idle)
            enterMatching();
    }

    void applyMode(int newMode)
    {
        // The auctioneer takes over: a running matching or trading period ends here.
        phaseTimer.stop();
        phase = Phase::Idle;
        heldInactive = newMode == Inactief;
        modeByCommand = true;
        setMode(newMode);
        ensureNextMatchAhead();
        armMatchTimer();
    }

    void applyNextMatch(const QDateTime &when)
    {
        if (!when.isValid())
            return;
        anchor = when;
        nextMatch = when;
        announceNextMatch();
        armMatchTimer();
    }

    // Every auction lot of the catalogue date that is sent and has boxes left, allocated to its active bids:
    // transactions for the grants, the lot's boxes lowered, the granted bids accepted (3). The bids that got
    // nothing stay active, for the grower to accept in the trading period.
    int allocateCatalog(kit::server::Context &context, const QDateTime &moment)
    {
        if (!catalogDate.isValid())
            return 0;
        const auto run =
            context.query(QStringLiteral("INSERT INTO tblMatchRuns (mtrmoment, mtrstarted) VALUES (?, ?) "
                                         "ON CONFLICT (mtrmoment) DO NOTHING"),
                          {db.dateTimeValue(moment), db.dateTimeValue(now())});
        if (run.rowsAffected == 0) {
            qCInfo(lcAuction, "matching moment %s: allocated by another server",
                   qPrintable(moment.toString(Qt::ISODateWithMs)));
            return 0;
        }
        // Another server allocating the same catalogue holds its lots until it commits; PostgreSQL then
        // checks each lot's conditions again on its newest row, so a lot it sold out is left out here and the
        // boxes read are the ones left. In one order, so two matchings never wait for each other crosswise.
        // SQLite lets one writer in at a time.
        QString lotsSql = QStringLiteral(
            "SELECT splid, splproducerid, splboxes, spltransactionprice, splminamount, splselldate "
            "FROM tblSupply WHERE splauction = 1 AND splsendtokvz = 1 AND splstatus IN (0, 1) "
            "AND splboxes > 0 AND splselldate >= ? AND splselldate < ? ORDER BY splid");
        if (db.driver() == Database::Driver::Postgres)
            lotsSql += QStringLiteral(" FOR NO KEY UPDATE"); // bids may still refer to them meanwhile
        const auto lots = context.query(lotsSql, {db.dateTimeValue(catalogDate.startOfDay()),
                                                  db.dateTimeValue(catalogDate.addDays(1).startOfDay())});
        int transactions = 0;
        int lotsSold = 0;
        for (const kit::Row &lotRow : lots.rows) {
            const qint64 lotId = lotRow.at(0).toLongLong();
            const qint64 producer = lotRow.at(1).toLongLong();
            const AllocationLot lot{lotRow.at(2).toInt(), lotRow.at(3).toDouble(), lotRow.at(4).toInt()};
            const auto bidRows = context.query(
                QStringLiteral("SELECT bidid, biduserid, bidprice, bidamount, bidminamount FROM tblBids "
                               "WHERE bidsupplyid = ? AND bidactive = 1 AND bidsendtokvz = 1 ORDER BY bidid"),
                {lotId});
            QList<AllocationBid> bids;
            for (const kit::Row &b : bidRows.rows)
                bids.append(
                    {b.at(0).toLongLong(), b.at(2).toDouble(), b.at(3).toInt(), b.at(4).toInt(), true});
            const QList<int> granted = allocate(lot, bids);
            int sold = 0;
            for (int n : granted)
                sold += n;
            if (sold == 0)
                continue;

            // Touched before the change: the lot's boxes and its count of active bids both move.
            context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lotId}});
            for (int i = 0; i < bids.size(); ++i) {
                if (granted.at(i) == 0)
                    continue;
                recordSale(context, db,
                           Sale{lotId, producer, lotRow.at(5), bids.at(i).id,
                                bidRows.rows.at(i).at(1).toLongLong(), granted.at(i), bids.at(i).price},
                           QStringLiteral("matching"));
                ++transactions;
            }
            lowerBoxes(context, lotId, sold);
            ++lotsSold;
        }
        qCInfo(lcAuction, "matching of catalogue %s: %d transactions on %d of %d lots",
               qPrintable(catalogDate.toString(Qt::ISODate)), transactions, lotsSold, int(lots.rows.size()));
        return transactions;
    }
};

SaleDay::SaleDay(kit::server::Server &server, Database &db, const SaleDaySchedule &schedule, QObject *parent)
    : QObject(parent), d(new Private(this, server, db, schedule))
{
    for (QTimer *timer : {&d->matchTimer, &d->phaseTimer, &d->dayTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&d->matchTimer, &QTimer::timeout, this, [this] { d->onMatchTimer(); });
    connect(&d->phaseTimer, &QTimer::timeout, this, [this] { d->onPhaseTimer(); });
    connect(&d->dayTimer, &QTimer::timeout, this, [this] { d->onDayTimer(); });
    server.setEventHandler(SaleDayEvent, [this](const QCborValue &event) { d->onRelayed(event.toMap()); });
}

SaleDay::~SaleDay()
{
    delete d;
}

void SaleDay::start()
{
    d->phaseTimer.stop();
    d->phase = Private::Phase::Idle;
    d->heldInactive = false;
    d->modeByCommand = false;
    const QDateTime current = Private::now();
    const QDateTime &given = d->schedule.nextMatch;
    d->anchor = given.isValid() ? given : QDateTime(current.date(), DefaultMatchTime);
    d->catalogDate = {};
    d->nextCatalogDate = {};
    d->updateCatalog(true);
    // Joining servers that run already: their day goes on; the first server starts it from the options.
    const bool joined = d->server.otherInstancesRunning() && d->adoptState();
    if (joined) {
        d->setMode(d->mode);
    } else {
        d->nextMatch = given.isValid() && given > current ? given : d->momentAfter(current);
        d->setMode(d->idleMode());
        d->saveState();
    }
    d->announceNextMatch();
    d->armMatchTimer();
    d->armDayTimer();
    qCInfo(lcAuction, "sale day%s: mode %d, catalogue %s, next catalogue %s, next match %s",
           joined ? " of the servers running" : "", d->mode, qPrintable(d->catalogDate.toString(Qt::ISODate)),
           qPrintable(d->nextCatalogDate.toString(Qt::ISODate)),
           qPrintable(d->nextMatch.toString(Qt::ISODate)));
}

int SaleDay::mode() const
{
    return d->mode;
}

QDateTime SaleDay::nextMatch() const
{
    return d->nextMatch;
}

QDate SaleDay::catalogDate() const
{
    return d->catalogDate;
}

QDate SaleDay::nextCatalogDate() const
{
    return d->nextCatalogDate;
}

int SaleDay::tradingPeriodMinutes() const
{
    return (d->schedule.tradingSeconds + 59) / 60;
}

bool SaleDay::isSaleDay(const QDate &day) const
{
    return d->isSaleDay(day);
}

void SaleDay::setMode(int mode)
{
    if (mode < Inactief || mode > Verhandel)
        throw kit::Error(QStringLiteral("Servermodus %1 bestaat niet").arg(mode));
    d->applyMode(mode);
    d->saveState();
    d->relay(EventMode, mode);
}

void SaleDay::setNextMatch(const QDateTime &when)
{
    if (!when.isValid())
        throw kit::Error(QStringLiteral("Geen geldig matchmoment"));
    if (when <= Private::now())
        throw kit::Error(
            QStringLiteral("Het matchmoment %1 ligt niet in de toekomst").arg(broadcastDateTime(when)));
    d->applyNextMatch(when);
    d->saveState();
    d->relay(EventNextMatch, kit::proto::encodeValue(when));
}

void SaleDay::matchNow()
{
    d->relay(EventMatched);
    d->runMatch(Private::now());
}

int SaleDay::matchNow(kit::server::Context &context)
{
    // Allocation first: when it fails the caller's transaction rolls back and the mode stays as it was. The
    // texts still reach the clients before the rows, which are broadcast after the caller's commit.
    const int transactions = d->allocateCatalog(context, Private::now());
    d->enterMatching();
    d->saveState();
    d->relay(EventMatched);
    emit matched(transactions);
    return transactions;
}

QVariantMap SaleDay::logonValues() const
{
    const auto dateValue = [](const QDate &date) {
        return date.isValid() ? QVariant(date.startOfDay()) : QVariant();
    };
    return {{QStringLiteral("NextMatch"), d->nextMatch.isValid() ? QVariant(d->nextMatch) : QVariant()},
            {QStringLiteral("ServerTime"), Private::now()},
            {QStringLiteral("CatalogDate"), dateValue(d->catalogDate)},
            {QStringLiteral("NextCatalogDate"), dateValue(d->nextCatalogDate)},
            {QStringLiteral("ServerMode"), d->mode},
            {QStringLiteral("VerhandelPeriode"), tradingPeriodMinutes()}};
}

} // namespace auction
