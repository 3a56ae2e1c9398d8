/*
 * Simulates a buyer who keeps bidding on the open lots through one logged-on connection until it
 * is stopped. run() drives everything from a Qt event loop: a single-shot timer calls step() at
 * random exponential gaps, a second timer sends keep-alives, and a third polls the flag set by
 * SIGINT/SIGTERM. step() re-reads the lot list when it is empty or stale and picks a random lot.
 * It then places a bid or, about once in twelve events, posts a supply request. Mode messages from
 * the server pause bidding while matching runs. Counts of bids, requests and refusals are printed
 * when the loop ends.
 */
#include "simulator.h"

#include "commandargs.h"
#include "connection.h"
#include "errors.h"
#include "kit/error.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace kvzctl {

namespace {

// Written only by the signal handler and read by the polling timer; a volatile sig_atomic_t is
// what a handler may safely write.
volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int)
{
    g_stop = 1;
}

// The buyer's read-only list of the lots open for bids.
const QString kOpenLots = QStringLiteral("SpOverviewOpenSupplyBuyer");
// A lot list older than this is re-read before the next event.
const qint64 kRefreshMs = 15000;
const double kRequestShare = 0.08; // of the events: a supply request instead of a bid

kit::Param input(const QString &name, kit::FieldType type, const QVariant &value)
{
    return kit::Param{name, type, kit::ParamDirection::Input, value, true};
}

double uniform(QRandomGenerator &random, double lo, double hi)
{
    // Gives a value in [lo, hi), since generateDouble() returns a value in [0, 1).
    return lo + random.generateDouble() * (hi - lo);
}

int between(QRandomGenerator &random, int lo, int hi)
{
    // Both ends are inclusive: between(r, 1, 10) gives 1 to 10. When hi ≤ lo it returns lo, so
    // bounded() is never given zero or a negative span.
    return hi <= lo ? lo : lo + int(random.bounded(hi - lo + 1));
}

// Bulb prices go in steps of ten cents per box, single bulbs in cents.
double roundPrice(double price)
{
    const double step = price >= 10.0 ? 0.10 : 0.01;
    // 12.34 rounds to 12.30 and 3.456 to 3.46. The max() makes zero or a tiny price come out as
    // one step, 0.01.
    return std::max(step, std::round(price / step) * step);
}

QString money(double value)
{
    // Fixed at two decimals for the log lines, so 12.3 prints as "12.30".
    return QString::number(value, 'f', 2);
}

} // namespace

Simulator::Simulator(Connection &connection, Io &io, const Settings &settings)
    : m_connection(connection), m_io(io), m_settings(settings),
      m_random(settings.seed ? QRandomGenerator(*settings.seed) : QRandomGenerator::securelySeeded())
{
}

void Simulator::installStopHandlers()
{
    // Clears any stop left from an earlier run before the handlers go in.
    g_stop = 0;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

bool Simulator::stopRequested()
{
    return g_stop != 0;
}

QList<Simulator::Lot> Simulator::lotsFrom(const Reply &reply)
{
    const kit::FieldDefs &f = reply.fields;
    // indexOf gives a negative index for a missing column. Only splid and splboxes are required;
    // every other missing column reads as an empty string or zero.
    auto column = [&](const char *name) { return f.indexOf(QLatin1String(name)); };
    const int id = column("splid"), boxes = column("splboxes"), content = column("splboxcontent"),
              minAmount = column("splminamount"), minPrice = column("MinimumPrice"),
              blockPrice = column("BlockPrice"), auction = column("splauction"), sex = column("splsex"),
              division = column("spldivision"), cultivar = column("splcultivar"),
              condition = column("splcondition"), size = column("splsize"), unit = column("splunit"),
              emballage = column("splemballage"), quality = column("splquality"),
              cultivarName = column("cultivarname"), sizeName = column("sizename");
    if (id < 0 || boxes < 0)
        throw kit::Error(QStringLiteral("%1 has no splid and splboxes").arg(kOpenLots));
    QList<Lot> lots;
    for (const kit::Row &row : reply.rows) {
        auto text = [&](int c) { return c < 0 ? QString() : row.value(c).toString(); };
        auto number = [&](int c) { return c < 0 ? 0.0 : row.value(c).toDouble(); };
        Lot lot;
        lot.id = row.value(id).toLongLong();
        lot.boxes = row.value(boxes).toInt();
        lot.boxContent = int(number(content));
        lot.minAmount = int(number(minAmount));
        lot.minPrice = number(minPrice);
        lot.blockPrice = number(blockPrice);
        // When the list has no splauction column, every lot is treated as an auction.
        lot.auction = auction < 0 || row.value(auction).toBool();
        lot.sex = text(sex);
        lot.division = text(division);
        lot.cultivar = text(cultivar);
        lot.condition = text(condition);
        lot.size = text(size);
        lot.unit = text(unit);
        lot.emballage = text(emballage);
        lot.quality = text(quality);
        lot.cultivarName = text(cultivarName);
        lot.sizeName = text(sizeName);
        // Lots with no id, no boxes, or fewer boxes than their minimum amount are skipped.
        if (lot.id > 0 && lot.boxes > 0 && lot.boxes >= lot.minAmount)
            lots.append(lot);
    }
    return lots;
}

Simulator::PlannedBid Simulator::planBid(const Lot &lot, QRandomGenerator &random)
{
    PlannedBid bid;
    bid.lot = lot.id;

    // Without any price to go by: about eight cents a bulb.
    const double fallback = lot.boxContent > 0 ? lot.boxContent * 0.08 : 50.0;
    double price = 0;
    if (!lot.auction && lot.minPrice > 0) {
        // A direct sale's asking price: taken as it is, or a little under it.
        price = random.bounded(10) < 4 ? lot.minPrice : lot.minPrice * uniform(random, 0.85, 1.0);
    } else {
        double reference = fallback;
        // With a minimum price of 10 and a block price of 14, the reference is 12. The 0.92–1.12
        // spread then gives 11.04 to 13.44 before rounding.
        if (lot.minPrice > 0 && lot.blockPrice > 0)
            reference = (lot.minPrice + lot.blockPrice) / 2.0;
        else if (lot.minPrice > 0)
            reference = lot.minPrice;
        else if (lot.blockPrice > 0)
            reference = lot.blockPrice;
        price = reference * uniform(random, 0.92, 1.12);
    }
    bid.price = roundPrice(price);

    const int lo = std::max(1, lot.minAmount);
    const int hi = std::max(lo, lot.boxes);
    // Most buyers take part of a lot; a third of the span above the minimum keeps several bids competing.
    const int top = std::min(hi, lo + std::max(1, (hi - lo) * 2 / 3));
    bid.amount = between(random, lo, top);
    // Three in ten bids whose amount is above lo also get their own minimum amount, drawn from lo
    // up to that amount.
    if (bid.amount > lo && random.bounded(10) < 3)
        bid.minAmount = between(random, lo, bid.amount);
    return bid;
}

int Simulator::nextGapMs()
{
    // Exponential gaps make a Poisson stream of the given average rate; capped so one draw never stalls it.
    const double u = std::max(1e-9, 1.0 - m_random.generateDouble());
    // At a rate of 0.5 per second the mean gap is 2 s and no gap exceeds 20 s; the cap is always
    // ten mean gaps.
    const double seconds = std::min(-std::log(u) / m_settings.rate, 10.0 / m_settings.rate);
    // Kept at 1 ms or more so the timer never fires at once again.
    return std::max(1, int(seconds * 1000.0));
}

void Simulator::refreshLots()
{
    // The whole list is replaced, which also brings back lots dropped after refused bids.
    m_lots = lotsFrom(m_connection.open(kit::ClientDataSet::Kind::StoredProc, kOpenLots, {}));
    m_lastRefresh = QDateTime::currentMSecsSinceEpoch();
    // The warning is printed once per stretch without lots and can appear again after lots have
    // been seen.
    if (m_lots.isEmpty() && !m_saidNoLots) {
        m_io.err << "simulate: no open lots yet; waiting\n" << Qt::flush;
        m_saidNoLots = true;
    } else if (!m_lots.isEmpty()) {
        m_saidNoLots = false;
    }
}

bool Simulator::placeBid(const Lot &lot)
{
    const PlannedBid bid = planBid(lot, m_random);
    try {
        const Reply reply = m_connection.execute(
            QStringLiteral("spPlaceBid"),
            {input(QStringLiteral("@SupplyID"), kit::FieldType::Integer, bid.lot),
             input(QStringLiteral("@Price"), kit::FieldType::Float, bid.price),
             input(QStringLiteral("@Amount"), kit::FieldType::Integer, bid.amount),
             input(QStringLiteral("@MinAmount"), kit::FieldType::Integer, bid.minAmount)});
        ++m_bids;
        m_io.out << "bid " << reply.output(QStringLiteral("@RETURN_VALUE")).toLongLong() << " lot " << bid.lot
                 << " price " << money(bid.price) << " amount " << bid.amount << " min " << bid.minAmount;
        if (!lot.cultivarName.isEmpty())
            m_io.out << ' ' << lot.cultivarName << ' ' << lot.sizeName;
        m_io.out << '\n' << Qt::flush;
        return true;
    } catch (const kit::Error &e) {
        // Disconnection, timeout and denial end the run through run()'s handler. Any other server
        // error counts as a refused bid.
        if (e.kind() == kit::Error::Kind::Disconnected || e.kind() == kit::Error::Kind::Timeout ||
            e.kind() == kit::Error::Kind::Denied)
            throw;
        // The lot may have closed or sold out since the list was read: forget it until the next refresh.
        ++m_refused;
        m_io.err << "simulate: bid on lot " << bid.lot << " refused: " << e.message() << '\n' << Qt::flush;
        m_lots.removeIf([&](const Lot &l) { return l.id == lot.id; });
        return false;
    }
}

void Simulator::postRequest(const Lot &lot)
{
    // A standing request for more of what is on offer, a little under its price, for the next few weeks.
    const PlannedBid like = planBid(lot, m_random);
    // The price is 90 to 100 % of a planned bid for the same lot. The box count is a multiple of
    // five from 5 to 50, and the last delivery falls 7 to 28 days ahead, at the start of that day.
    const double price = roundPrice(like.price * uniform(m_random, 0.9, 1.0));
    const int boxes = 5 * between(m_random, 1, 10);
    const QDateTime lastDelivery = QDate::currentDate().addDays(between(m_random, 7, 28)).startOfDay();
    kit::Params params{input(QStringLiteral("@Cultivar"), kit::FieldType::String, lot.cultivar),
                       input(QStringLiteral("@Sex"), kit::FieldType::String, lot.sex),
                       input(QStringLiteral("@Division"), kit::FieldType::String, lot.division),
                       input(QStringLiteral("@Size"), kit::FieldType::String, lot.size),
                       input(QStringLiteral("@Condition"), kit::FieldType::String, lot.condition),
                       input(QStringLiteral("@Emballage"), kit::FieldType::String, lot.emballage),
                       input(QStringLiteral("@Quality"), kit::FieldType::String, lot.quality),
                       input(QStringLiteral("@LastDeliveryDate"), kit::FieldType::DateTime, lastDelivery),
                       input(QStringLiteral("@Price"), kit::FieldType::Float, price),
                       input(QStringLiteral("@Location"), kit::FieldType::String, m_deliveryPlace),
                       input(QStringLiteral("@Fusten"), kit::FieldType::Integer, boxes),
                       input(QStringLiteral("@Inhoud"), kit::FieldType::Integer, lot.boxContent)};
    try {
        const Reply reply = m_connection.execute(QStringLiteral("spInsertSupplyRequest"), params);
        ++m_requests;
        m_io.out << "request " << reply.output(QStringLiteral("@RETURN_VALUE")).toLongLong() << " cultivar "
                 << lot.cultivar << " size " << lot.size << " price " << money(price) << " boxes " << boxes;
        if (!lot.cultivarName.isEmpty())
            m_io.out << ' ' << lot.cultivarName << ' ' << lot.sizeName;
        m_io.out << '\n' << Qt::flush;
    } catch (const kit::Error &e) {
        // Failures are treated as in placeBid: connection-level errors and denial propagate, and
        // anything else is counted and logged.
        if (e.kind() == kit::Error::Kind::Disconnected || e.kind() == kit::Error::Kind::Timeout ||
            e.kind() == kit::Error::Kind::Denied)
            throw;
        ++m_refused;
        m_io.err << "simulate: supply request refused: " << e.message() << '\n' << Qt::flush;
    }
}

void Simulator::readDeliveryPlace()
{
    // Where the buyer's goods go; a request without it is still valid.
    const QVariant userId = m_connection.logonValues().value(QStringLiteral("UserID"));
    try {
        const Reply reply = m_connection.open(
            kit::ClientDataSet::Kind::StoredProc, QStringLiteral("spGetUserDetails"),
            {input(QStringLiteral("@UserID"), kit::FieldType::Integer, userId.toLongLong())});
        if (reply.rows.isEmpty())
            return;
        // The delivery location is preferred, with the general location as the fallback; blank
        // values are skipped, and if both are blank the place stays empty.
        for (const char *name : {"usrdeliverylocation", "usrlocation"}) {
            const int c = reply.fields.indexOf(QLatin1String(name));
            const QString place = c < 0 ? QString() : reply.rows.first().value(c).toString().trimmed();
            if (!place.isEmpty()) {
                m_deliveryPlace = place;
                return;
            }
        }
    } catch (const kit::Error &e) {
        // Only disconnection and timeout propagate, and run() turns them into ExitRefused. Any
        // other error, denial included, just leaves the delivery place empty.
        if (e.kind() == kit::Error::Kind::Disconnected || e.kind() == kit::Error::Kind::Timeout)
            throw;
    }
}

void Simulator::onServerText(const QString &text)
{
    // Only lines of the form "APPMODE;<number>" matter. Other text, a non-numeric mode or an
    // unchanged mode is ignored.
    static const QString prefix = QStringLiteral("APPMODE;");
    if (!text.startsWith(prefix))
        return;
    bool ok = false;
    const int mode = text.mid(prefix.size()).trimmed().toInt(&ok);
    if (!ok || mode == m_mode)
        return;
    // Zeroing the timestamp makes the next step re-read the lots once matching ends.
    if (m_mode == MatchingMode)
        m_lastRefresh = 0; // the matching sold boxes: read the lots again
    m_mode = mode;
    if (mode == MatchingMode)
        m_io.err << "simulate: matching; bids wait until it is over\n" << Qt::flush;
}

void Simulator::step()
{
    // The server takes no bids while it matches.
    if (m_mode == MatchingMode)
        return;
    // The list is re-read when it is empty or older than kRefreshMs.
    if (m_lots.isEmpty() || QDateTime::currentMSecsSinceEpoch() - m_lastRefresh > kRefreshMs)
        refreshLots();
    if (m_lots.isEmpty())
        return;
    // Each open lot is equally likely to be picked.
    const Lot lot = m_lots.at(int(m_random.bounded(qsizetype(m_lots.size()))));
    if (m_random.generateDouble() < kRequestShare)
        postRequest(lot);
    else
        placeBid(lot);
    // Only successful bids count toward --count, not requests; a count of 0 means no limit.
    if (m_settings.count > 0 && m_bids >= m_settings.count)
        m_done = true;
}

int Simulator::run()
{
    try {
        readDeliveryPlace();
    } catch (const kit::Error &e) {
        m_io.err << "kvzctl: " << e.message() << '\n' << Qt::flush;
        return ExitRefused;
    }
    // When the log-on values carry no ServerMode, mode 1 is assumed.
    m_mode = m_connection.logonValues().value(QStringLiteral("ServerMode"), 1).toInt();
    installStopHandlers();
    QEventLoop loop;
    QTimer stopPoll;
    QTimer next;
    QTimer keepAlive;
    // Single-shot and re-armed only after each step finishes, so steps never overlap and each gap
    // is drawn afresh.
    next.setSingleShot(true);
    QObject::connect(&m_connection.socket(), &kit::ClientSocket::serverText, &loop,
                     [this](const QString &text) { onServerText(text); });
    // Between slow bids the session would look idle to the server; the desktop client sends the same.
    QObject::connect(&keepAlive, &QTimer::timeout, &loop, [this] {
        try {
            m_connection.socket().sendCodedMessage(KeepAliveCode, QString());
        } catch (const kit::Error &) {
            // The next call reports the lost connection.
        }
    });
    // A keep-alive goes out every five seconds; a send failure is ignored here.
    keepAlive.start(5000);
    // The handler only sets a flag; polling it every 100 ms lets the loop quit from normal code
    // and not from inside the handler.
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (stopRequested())
            loop.quit();
    });
    QObject::connect(&next, &QTimer::timeout, &loop, [&] {
        try {
            step();
        } catch (const kit::Error &e) {
            m_io.err << "kvzctl: " << e.message() << '\n' << Qt::flush;
            m_exitCode = ExitRefused;
            loop.quit();
            return;
        }
        if (m_done || stopRequested())
            loop.quit();
        else
            next.start(m_lots.isEmpty() ? 5000 : nextGapMs());
    });
    stopPoll.start(100);
    // A zero interval runs the first step as soon as the loop starts.
    next.start(0);
    loop.exec();
    // The summary is printed however the loop ended: count reached, signal or error.
    m_io.out << "simulate: " << m_bids << (m_bids == 1 ? " bid, " : " bids, ") << m_requests
             << (m_requests == 1 ? " request, " : " requests, ") << m_refused << " refused\n"
             << Qt::flush;
    // Restores the default handlers, so a later SIGINT or SIGTERM ends the process again.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return m_exitCode;
}

Action parseSimulate(CommandArgs &args, Io &)
{
    Simulator::Settings settings;
    // Without --rate, 0.5 bids a second are assumed; the accepted range is above 0 and at most
    // 1000.
    settings.rate = args.takeDecimalOption(QStringLiteral("--rate"), 0.0).value_or(0.5);
    if (settings.rate <= 0.0 || settings.rate > 1000.0)
        throw UsageError(QStringLiteral("simulate: --rate wants bids per second above 0 and at most 1000"));
    settings.count =
        args.takeIntegerOption(QStringLiteral("--count"), 1, std::numeric_limits<int>::max()).value_or(0);
    if (const std::optional<qint64> seed =
            args.takeIntegerOption(QStringLiteral("--seed"), 0, std::numeric_limits<quint32>::max()))
        settings.seed = quint32(*seed);
    args.finish();
    // The settings are captured by value, and the simulator is built only when the action runs
    // with a connection.
    return [settings](Connection &connection, Io &io) {
        Simulator simulator(connection, io, settings);
        return simulator.run();
    };
}

} // namespace kvzctl
