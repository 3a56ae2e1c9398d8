#pragma once

#include "command.h"

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <optional>

namespace kvzctl {

class Connection;
struct Reply;

// A buyer at work: bids on the open lots at a steady average rate (exponential gaps) and now and then posts a
// supply request, until a stop signal or a bid count.
class Simulator {
public:
    struct Settings {
        double rate = 0.5; // bids per second on average
        qint64 count = 0;  // stop after this many placed bids; 0: until stopped
        std::optional<quint32> seed;
    };

    // What the buyer knows about a lot open for bids.
    struct Lot {
        qint64 id = 0;
        int boxes = 0; // still on offer
        int boxContent = 0;
        int minAmount = 0;     // the lot's minimum quantity per sale
        double minPrice = 0;   // the lot's minimum (auction) or asking (direct) price; 0: none
        double blockPrice = 0; // going price of its block (same crop, group, cultivar, class, size); 0: none
        bool auction = true;
        QString sex, division, cultivar, condition, size, unit, emballage, quality;
        QString cultivarName, sizeName;
    };

    struct PlannedBid {
        qint64 lot = 0;
        double price = 0;
        int amount = 0;
        int minAmount = 0;
    };

    Simulator(Connection &connection, Io &io, const Settings &settings);

    // Runs until stopped; returns the exit code.
    int run();

    // A realistic bid on the lot: a price around its minimum and its block's going price, an amount between
    // its minimum quantity and what is on offer, and sometimes a minimum amount of the buyer's own.
    static PlannedBid planBid(const Lot &lot, QRandomGenerator &random);
    static QList<Lot> lotsFrom(const Reply &reply);

    // SIGINT and SIGTERM set a flag that run() polls.
    static void installStopHandlers();
    static bool stopRequested();

private:
    static constexpr int MatchingMode = 2;
    static constexpr int KeepAliveCode = 100;

    void onServerText(const QString &text);
    void refreshLots();
    void step();
    bool placeBid(const Lot &lot);
    void postRequest(const Lot &lot);
    void readDeliveryPlace();
    int nextGapMs();

    Connection &m_connection;
    Io &m_io;
    Settings m_settings;
    QRandomGenerator m_random;
    QList<Lot> m_lots;
    QString m_deliveryPlace;
    qint64 m_lastRefresh = 0;
    qint64 m_bids = 0;
    qint64 m_requests = 0;
    qint64 m_refused = 0;
    bool m_saidNoLots = false;
    int m_mode = 1;
    bool m_done = false;
    int m_exitCode = 0;
};

} // namespace kvzctl
