#include "auction/saleday.h"

#include "auction/allocation.h"
#include "auction/auctionserver.h"
#include "auction/database.h"
#include "auction/sale.h"
#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"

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
    bool heldInactive = false; // the auctioneer switched the sale day off; scheduled moments are skipped
    QDateTime anchor;          // later matching moments derive from it (its time of day, or interval steps)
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
        server.broadcastText(QStringLiteral("APPMODE;%1").arg(mode));
        if (changed)
            emit q->modeChanged(mode);
    }

    void announceNextMatch()
    {
        if (nextMatch.isValid())
            server.broadcastText(QStringLiteral("NEXTMATCH;") + broadcastDateTime(nextMatch));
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
            server.broadcastText(QStringLiteral("CATALOG;") + broadcastDate(catalogDate));
        if (announce && nextChanged && nextCatalogDate.isValid())
            server.broadcastText(QStringLiteral("NEXTCATALOG;") + broadcastDate(nextCatalogDate));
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
        runMatch();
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
        phase = Phase::Matching;
        setMode(Matching);
        server.broadcastText(QStringLiteral("MATCH;1"));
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

    // The matching moment from a timer or a server-side command: its own write path.
    void runMatch()
    {
        enterMatching();
        int transactions = 0;
        try {
            server.write([&](kit::server::Context &context) { transactions = allocateCatalog(context); });
        } catch (const std::exception &e) {
            // The lots stay as they were; the trading period still opens so that growers can accept bids.
            qCWarning(lcAuction, "matching of catalogue %s failed: %s",
                      qPrintable(catalogDate.toString(Qt::ISODate)), e.what());
        }
        emit q->matched(transactions);
    }

    // Every auction lot of the catalogue date that is sent and has boxes left, allocated to its active bids:
    // transactions for the grants, the lot's boxes lowered, the granted bids accepted (3). The bids that got
    // nothing stay active, for the grower to accept in the trading period.
    int allocateCatalog(kit::server::Context &context)
    {
        if (!catalogDate.isValid())
            return 0;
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
    const QDateTime current = Private::now();
    const QDateTime &given = d->schedule.nextMatch;
    d->anchor = given.isValid() ? given : QDateTime(current.date(), DefaultMatchTime);
    d->nextMatch = given.isValid() && given > current ? given : d->momentAfter(current);
    d->catalogDate = {};
    d->nextCatalogDate = {};
    d->updateCatalog(true);
    d->setMode(d->idleMode());
    d->announceNextMatch();
    d->armMatchTimer();
    d->armDayTimer();
    qCInfo(lcAuction, "sale day: mode %d, catalogue %s, next catalogue %s, next match %s", d->mode,
           qPrintable(d->catalogDate.toString(Qt::ISODate)),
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
    // The auctioneer takes over: a running matching or trading period ends here.
    d->phaseTimer.stop();
    d->phase = Private::Phase::Idle;
    d->heldInactive = mode == Inactief;
    d->setMode(mode);
    d->ensureNextMatchAhead();
    d->armMatchTimer();
}

void SaleDay::setNextMatch(const QDateTime &when)
{
    if (!when.isValid())
        throw kit::Error(QStringLiteral("Geen geldig matchmoment"));
    if (when <= Private::now())
        throw kit::Error(
            QStringLiteral("Het matchmoment %1 ligt niet in de toekomst").arg(broadcastDateTime(when)));
    d->anchor = when;
    d->nextMatch = when;
    d->announceNextMatch();
    d->armMatchTimer();
}

void SaleDay::matchNow()
{
    d->runMatch();
}

int SaleDay::matchNow(kit::server::Context &context)
{
    // Allocation first: when it fails the caller's transaction rolls back and the mode stays as it was. The
    // texts still reach the clients before the rows, which are broadcast after the caller's commit.
    const int transactions = d->allocateCatalog(context);
    d->enterMatching();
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
