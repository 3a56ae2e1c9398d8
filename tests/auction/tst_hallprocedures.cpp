// The hall's procedures (spGetHallLocations, spSearchBySupplyID, spUpdateHallLocation, SpOverviewNoHall,
// SpDeleteSuppy, SpOverviewHall), called by real kit clients on a real kvz-server with the demo auction.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QTest>
#include <QUuid>

#include <algorithm>
#include <optional>

using auction::Database;

class TestHallProcedures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusedForGrower_data();
    void refusedForGrower();
    void locationList();
    void search_data();
    void search();
    void updateLocation_data();
    void updateLocation();
    void overviewNoHall();
    void deleteSupply_data();
    void deleteSupply();
    void overviewHall();

private:
    // Returns the socket that m_clients keeps logged on for `user`, so every call made as the same
    // account goes over the same connection.
    kit::ClientSocket &client(const QString &user) { return m_clients(user); }
    // Reads the database directly, not through a procedure. Tests use it to see what a procedure
    // really changed. It needs m_db, which initTestCase sets up.
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        return m_db->scalar(sql, values);
    }
    // A copy of a demo lot: sent for today with `boxes` boxes at `location` (sent false: the grower's draft).
    qint64 newLot(const QString &location = QString(), int boxes = 5, bool sent = true);
    // An id with no row gives an invalid QVariant, which turns into an empty string. A missing lot
    // therefore reads as having no location.
    QString locationOf(qint64 lot) const
    {
        return scalar(QStringLiteral("SELECT splhalllocation FROM tblSupply WHERE splid = ?"), {lot})
            .toString();
    }
    // A sale of `boxes` boxes of the lot to buyer 2001; booked off (the boxes left the hall) or not.
    void sell(qint64 lot, int boxes, bool bookedOff);
    // Takes the "partij" value of each row in answer order, so the id list and answer.rows share
    // indexes and can be checked for sort order. A row without that column gives 0.
    QList<qint64> lotsOf(const ProcedureAnswer &answer) const
    {
        QList<qint64> ids;
        for (const QVariantMap &row : answer.rows)
            ids.append(row.value(QStringLiteral("partij")).toLongLong());
        return ids;
    }

    // Declared before m_clients, which is built from a reference to it, so the server object
    // already exists when m_clients is constructed.
    KvzServerProcess m_server;
    // Optional because the database URL is only known once the server has started. cleanupTestCase
    // resets it before the server stops.
    std::optional<Database> m_db;
    LoggedOnSockets m_clients{m_server, QStringLiteral("tst_hallprocedures")};
    // Id of the lowest lot of producer 1001. newLot copies every column of this row, so new lots
    // carry its descriptive fields.
    qint64 m_template = 0;
    // New lots count up from here. They never reach 899999, which the tests use as the lot that
    // does not exist.
    qint64 m_nextLot = 900001;
};

void TestHallProcedures::initTestCase()
{
    // Every test needs the running server, so a failed start stops the whole case and shows the
    // server's error text.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_db.emplace(Database::open(m_server.databaseUrl()));
    // MIN over no rows is NULL, which becomes 0 and fails the check below. The case therefore
    // needs at least one lot of producer 1001.
    m_template =
        scalar(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1001")).toLongLong();
    QVERIFY(m_template > 0);
}

void TestHallProcedures::cleanupTestCase()
{
    // Logged-on clients go first and the database connection next, so nothing is still talking to
    // the server when it stops.
    m_clients.clear();
    m_db.reset();
    m_server.stop();
}

qint64 TestHallProcedures::newLot(const QString &location, int boxes, bool sent)
{
    // Post-increment: each call takes a fresh id, even when the caller ignores the result.
    const qint64 id = m_nextLot++;
    // Copying the template into a temporary table lets INSERT ... SELECT * carry over every column
    // of tblSupply, including ones not named below.
    m_db->exec(QStringLiteral("CREATE TEMP TABLE newlot AS SELECT * FROM tblSupply WHERE splid = %1")
                   .arg(m_template));
    // Overwrites only what makes the copy a separate lot. Status and splsendtokvz are both 1 for a
    // sent lot and both 0 for a draft. splboxes and splboxesoriginal get the same count. splRest
    // is reset to 0.
    m_db->exec(QStringLiteral("UPDATE newlot SET splid = ?, splglobalid = ?, splselldate = ?, splstatus = ?, "
                              "splsendtokvz = ?, splboxes = ?, splboxesoriginal = ?, splhalllocation = ?, "
                              "splRest = 0"),
               {id, QUuid::createUuid().toString(QUuid::Id128).toUpper(),
                m_db->dateTimeValue(QDate::currentDate().startOfDay()), sent ? 1 : 0, sent ? 1 : 0, boxes,
                boxes, location.isNull() ? QStringLiteral("") : location});
    // The temporary table holds exactly one row, so exactly one lot is added.
    m_db->exec(QStringLiteral("INSERT INTO tblSupply SELECT * FROM newlot"));
    // Dropping it lets the next call create newlot again. A second CREATE TEMP TABLE would
    // otherwise fail.
    m_db->exec(QStringLiteral("DROP TABLE newlot"));
    return id;
}

void TestHallProcedures::sell(qint64 lot, int boxes, bool bookedOff)
{
    // One timestamp is used for the print time, the booking time and the transaction date, so all
    // three match.
    const QVariant now = m_db->dateTimeValue(QDateTime::currentDateTime());
    // A booked-off sale gets a booking time. Otherwise a null value of string type goes in,
    // leaving vbrbookeddatetime empty. RETURNING gives the new waybill id.
    const qint64 waybill =
        m_db->scalar(QStringLiteral("INSERT INTO tblVrachtbrieven (vbrbuyerid, vbrprintdatetime, "
                                    "vbrbookeddatetime) VALUES (2001, ?, ?) RETURNING vbrid"),
                     {now, bookedOff ? now : QVariant(QMetaType(QMetaType::QString))})
            .toLongLong();
    // The sale links lot, buyer 2001 and box count at price 10 to the waybill through traPrintID.
    // This is how a booked-off waybill marks its boxes as gone.
    m_db->exec(
        QStringLiteral("INSERT INTO tblTransactions (trasupplyid, trabuyerid, traamount, traprice, traDate, "
                       "traPrintID) VALUES (?, 2001, ?, 10, ?, ?)"),
        {lot, boxes, now, waybill});
}

// Crosses three accounts with five procedures, giving fifteen rows. All of them must be refused.
// spGetHallLocations is left out because locationList shows a grower may read it.
void TestHallProcedures::refusedForGrower_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QVariantMap>("params");
    // Passed to callProcedure as-is: true for the search and the two overviews, which answer with
    // rows, and false for the update and the delete.
    QTest::addColumn<bool>("open");
    // Lot 100001 is an existing demo lot, so a refusal cannot come from a missing row.
    const QVariantMap lot{{QStringLiteral("@PARTIJNR"), 100001}};
    const QVariantMap update{{QStringLiteral("@PARTIJNR"), 100001}, {QStringLiteral("@HALLOCATIE"), "R05"}};
    const QVariantMap remove{{QStringLiteral("@id"), 100001}};
    for (const char *user : {"1001", "2001", "3001"}) {
        const QString u = QString::fromLatin1(user);
        QTest::addRow("%s spSearchBySupplyID", user) << u << "spSearchBySupplyID" << lot << true;
        QTest::addRow("%s spUpdateHallLocation", user) << u << "spUpdateHallLocation" << update << false;
        QTest::addRow("%s SpOverviewNoHall", user) << u << "SpOverviewNoHall" << QVariantMap() << true;
        QTest::addRow("%s SpDeleteSuppy", user) << u << "SpDeleteSuppy" << remove << false;
        QTest::addRow("%s SpOverviewHall", user) << u << "SpOverviewHall" << QVariantMap() << true;
    }
}

void TestHallProcedures::refusedForGrower()
{
    QFETCH(QString, user);
    QFETCH(QString, procedure);
    QFETCH(QVariantMap, params);
    QFETCH(bool, open);
    // The location is recorded first so the test can show afterwards that a refused update left no
    // trace.
    const QString before = locationOf(100001);
    try {
        // If the call returns normally, the row fails. Only a kit::Error of kind Denied counts as
        // the expected refusal.
        callProcedure(client(user), procedure, params, open);
        QFAIL("a hall procedure ran for an account that is not hall staff");
    } catch (const kit::Error &error) {
        QCOMPARE(error.kind(), kit::Error::Kind::Denied);
    }
    // The lot must still exist and keep its location, so a refused delete or update changed
    // nothing.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splid = 100001")).toInt(), 1);
    QCOMPARE(locationOf(100001), before);
}

void TestHallProcedures::locationList()
{
    // A grower reads the list too: the lot entry checks a hall location against it.
    const ProcedureAnswer answer =
        callProcedure(client(QStringLiteral("1001")), QStringLiteral("spGetHallLocations"), {}, true);
    // A single string column of width 32. The value of each row is the location code.
    QCOMPARE(answer.fieldSignatures(), QStringList{QStringLiteral("locatie string 32")});
    QStringList codes;
    for (const QVariantMap &row : answer.rows)
        codes << row.value(QStringLiteral("locatie")).toString();
    // Exactly 99 codes. The first entry, the ninth (index 8) and the last pin both the order and
    // the zero-padded two-digit form, R01 through R99.
    QCOMPARE(codes.size(), 99);
    QCOMPARE(codes.first(), QStringLiteral("R01"));
    QCOMPARE(codes.at(8), QStringLiteral("R09"));
    QCOMPARE(codes.last(), QStringLiteral("R99"));
}

void TestHallProcedures::search_data()
{
    // Only "sent" must be found. "draft" is a lot that was never sent. "unknown" and "zero" are
    // ids with no hall lot. "null" sends no value at all.
    QTest::addColumn<QString>("lot"); // "sent", "draft", "unknown", "zero", "null"
    QTest::addColumn<bool>("found");
    QTest::newRow("a sent lot") << "sent" << true;
    QTest::newRow("a grower's draft") << "draft" << false;
    QTest::newRow("an unknown lot") << "unknown" << false;
    QTest::newRow("lot 0") << "zero" << false;
    QTest::newRow("no lot") << "null" << false;
}

void TestHallProcedures::search()
{
    QFETCH(QString, lot);
    QFETCH(bool, found);
    // Stays an invalid QVariant for the "null" row, because no branch assigns it.
    QVariant id;
    if (lot == QLatin1String("sent"))
        id = newLot();
    else if (lot == QLatin1String("draft"))
        id = newLot(QString(), 5, false);
    else if (lot == QLatin1String("unknown"))
        id = 899999;
    else if (lot == QLatin1String("zero"))
        id = 0;
    // Account 4001 is used for the hall searches. The lot id goes in as @PARTIJNR.
    const ProcedureAnswer answer =
        callProcedure(client(QStringLiteral("4001")), QStringLiteral("spSearchBySupplyID"),
                      {{QStringLiteral("@PARTIJNR"), id}}, true);
    // A search returns exactly one row for a sent lot and none for every other case.
    QCOMPARE(answer.rows.size(), found ? 1 : 0);
    // The row that comes back is the lot asked for, compared through its splid column.
    if (found)
        QCOMPARE(answer.rows.first().value(QStringLiteral("splid")).toLongLong(), id.toLongLong());
}

void TestHallProcedures::updateLocation_data()
{
    QTest::addColumn<QString>("user");
    // As in search_data: a sent lot, a grower's draft, or id 899999, which no row has.
    QTest::addColumn<QString>("lot"); // "sent", "draft", "unknown"
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("stored");
    // Accepted codes are R followed by 01 to 99, also typed in lower case, and they are stored
    // exactly as sent. Refused are 00, three digits, one digit, surrounding blanks, the empty
    // string, a draft and a missing lot.
    QTest::newRow("R07") << "4001"
                         << "sent"
                         << "R07" << true;
    QTest::newRow("r07 stored as typed") << "4001"
                                         << "sent"
                                         << "r07" << true;
    QTest::newRow("auctioneer, R99") << "5001"
                                     << "sent"
                                     << "R99" << true;
    QTest::newRow("R00") << "4001"
                         << "sent"
                         << "R00" << false;
    QTest::newRow("R100") << "4001"
                          << "sent"
                          << "R100" << false;
    QTest::newRow("R1") << "4001"
                        << "sent"
                        << "R1" << false;
    QTest::newRow("blank around a code") << "4001"
                                         << "sent"
                                         << " R07" << false;
    QTest::newRow("empty") << "4001"
                           << "sent"
                           << "" << false;
    QTest::newRow("a grower's draft") << "4001"
                                      << "draft"
                                      << "R07" << false;
    QTest::newRow("an unknown lot") << "4001"
                                    << "unknown"
                                    << "R07" << false;
}

void TestHallProcedures::updateLocation()
{
    QFETCH(QString, user);
    QFETCH(QString, lot);
    QFETCH(QString, location);
    QFETCH(bool, stored);
    // Sent lots and drafts start at R50, so a refused update can be seen to leave that value. The
    // unknown case uses 899999, which newLot never hands out.
    const qint64 id = lot == QLatin1String("sent")    ? newLot(QStringLiteral("R50"))
                      : lot == QLatin1String("draft") ? newLot(QStringLiteral("R50"), 5, false)
                                                      : qint64(899999);
    // The log count is taken first, so an accepted update can be shown to add exactly one log line
    // and a refused one none.
    const int logLines =
        scalar(QStringLiteral("SELECT COUNT(*) FROM tblLogboek WHERE logpartij = ?"), {id}).toInt();
    const QVariantMap params{{QStringLiteral("@PARTIJNR"), id}, {QStringLiteral("@HALLOCATIE"), location}};
    // The desktop is bypassed here: the server alone decides what a code is.
    if (stored) {
        // An accepted update stores the code unchanged (r07 stays r07) and writes one line to
        // tblLogboek for the lot.
        callProcedure(client(user), QStringLiteral("spUpdateHallLocation"), params, false);
        QCOMPARE(locationOf(id), location);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tblLogboek WHERE logpartij = ?"), {id}).toInt(),
                 logLines + 1);
        return;
    }
    // A refused update must throw kit::Error and leave the location and the log as they were.
    QVERIFY_THROWS_EXCEPTION(
        kit::Error, callProcedure(client(user), QStringLiteral("spUpdateHallLocation"), params, false));
    // Skipped for the unknown lot: it has no row, and locationOf would give an empty string rather
    // than R50.
    if (lot != QLatin1String("unknown"))
        QCOMPARE(locationOf(id), QStringLiteral("R50"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tblLogboek WHERE logpartij = ?"), {id}).toInt(),
             logLines);
}

void TestHallProcedures::overviewNoHall()
{
    // The four lots cover the filter. Only `waiting` has no location, boxes left and a sent
    // status, so only it may appear.
    const qint64 waiting = newLot();
    const qint64 placed = newLot(QStringLiteral("R12"));
    const qint64 soldOut = newLot(QString(), 0);
    const qint64 draft = newLot(QString(), 5, false);
    const ProcedureAnswer answer =
        callProcedure(client(QStringLiteral("4001")), QStringLiteral("SpOverviewNoHall"), {}, true);
    // The overview's fixed columns in this order, with the type and width reported for each.
    QCOMPARE(answer.fieldSignatures(),
             (QStringList{"datum datetime 0", "partij autoinc 0", "aantal integer 0", "fust string 20",
                          "inhoud integer 0", "totaal integer 0", "cultivar string 50", "gewas string 20",
                          "maat string 20", "kweker string 54"}));
    const QList<qint64> ids = lotsOf(answer);
    // Rows come sorted by lot id in ascending order. The new lots have the highest ids, so they
    // sort last.
    QVERIFY(std::is_sorted(ids.cbegin(), ids.cend()));
    QVERIFY(ids.contains(waiting));
    QVERIFY(!ids.contains(placed));
    QVERIFY(!ids.contains(soldOut));
    QVERIFY(!ids.contains(draft));
    // The demo's own arrivals without a location are there as well.
    QVERIFY(ids.contains(310001));
    // ids was built in row order, so an index in ids is the same index in answer.rows.
    const QVariantMap row = answer.rows.at(int(ids.indexOf(waiting)));
    // The five boxes that newLot gives by default.
    QCOMPARE(row.value(QStringLiteral("aantal")).toInt(), 5);
    // The date column is the lot's sell date, which newLot sets to the start of today.
    QCOMPARE(row.value(QStringLiteral("datum")).toDateTime().date(), QDate::currentDate());
    // These text columns come from data copied from the template lot, so each must be filled. The
    // failing column name is reported.
    for (const char *column : {"fust", "cultivar", "gewas", "maat", "kweker"})
        QVERIFY2(!row.value(QString::fromLatin1(column)).toString().isEmpty(), column);
}

void TestHallProcedures::deleteSupply_data()
{
    // A lot with nothing attached, one with a photo row, one with an active bid, one with an
    // unbooked sale, and the missing id 899999.
    QTest::addColumn<QString>("lot"); // "plain", "photo", "bid", "sale", "unknown"
    QTest::addColumn<bool>("deleted");
    QTest::newRow("a lot nobody bid on") << "plain" << true;
    QTest::newRow("with its photos") << "photo" << true;
    QTest::newRow("a lot with a bid") << "bid" << false;
    QTest::newRow("a lot with a sale") << "sale" << false;
    QTest::newRow("an unknown lot") << "unknown" << false;
}

void TestHallProcedures::deleteSupply()
{
    QFETCH(QString, lot);
    QFETCH(bool, deleted);
    // Every known case starts from a fresh sent lot, so an earlier row cannot leave a bid or sale
    // behind.
    const qint64 id = lot == QLatin1String("unknown") ? qint64(899999) : newLot();
    // One photo row of four bytes. A successful delete must take it away together with the lot.
    if (lot == QLatin1String("photo"))
        m_db->exec(QStringLiteral("INSERT INTO tblSupplyPhotos (pftSupplyID, pftImage1) VALUES (?, ?)"),
                   {id, QByteArray("\xff\xd8\xff\xd9", 4)});
    // An active bid by 2001 for 2 boxes at price 10. Its presence must block the delete.
    if (lot == QLatin1String("bid"))
        m_db->exec(QStringLiteral("INSERT INTO tblBids (bidsupplyid, bidproducerid, biduserid, bidamount, "
                                  "bidprice, bidactive) VALUES (?, 1001, 2001, 2, 10, 1)"),
                   {id});
    // Two boxes sold and not booked off. A recorded sale must also block the delete.
    if (lot == QLatin1String("sale"))
        sell(id, 2, false);
    const QVariantMap params{{QStringLiteral("@id"), id}};
    // Allowed deletes return normally. Blocked ones, and the missing lot, must throw kit::Error.
    if (deleted) {
        callProcedure(client(QStringLiteral("4001")), QStringLiteral("SpDeleteSuppy"), params, false);
    } else {
        QVERIFY_THROWS_EXCEPTION(kit::Error, callProcedure(client(QStringLiteral("4001")),
                                                           QStringLiteral("SpDeleteSuppy"), params, false));
    }
    // Afterwards the lot exists only if it was known and the delete was refused. The unknown id
    // never has a row.
    const bool known = lot != QLatin1String("unknown");
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splid = ?"), {id}).toInt(),
             known && !deleted ? 1 : 0);
    // A photo row can survive only when a photo lot was refused. In every other case no photo row
    // is left for the id.
    QCOMPARE(
        scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupplyPhotos WHERE pftSupplyID = ?"), {id}).toInt(),
        0 + (lot == QLatin1String("photo") && !deleted ? 1 : 0));
}

void TestHallProcedures::overviewHall()
{
    // The test builds 10 boxes at R05 with 3 booked off and 2 sold but not booked off. The check
    // below shows that restfusten is 10 − 3 = 7: only boxes that left the hall are subtracted.
    const qint64 standing = newLot(QStringLiteral("R05"), 10);
    // splRest is set directly because newLot always writes 0. The rest column must then echo 300.
    m_db->exec(QStringLiteral("UPDATE tblSupply SET splRest = 300 WHERE splid = ?"), {standing});
    sell(standing, 3, true);  // left the hall
    sell(standing, 2, false); // sold, still waiting for its buyer
    // All 4 boxes were booked off, leaving none in the hall, so this lot must drop out of the
    // overview.
    const qint64 gone = newLot(QStringLiteral("R05"), 4);
    sell(gone, 4, true);
    // A sent lot with no location belongs in the no-hall overview and must not appear here.
    const qint64 waiting = newLot(QString(), 6);

    const ProcedureAnswer answer =
        callProcedure(client(QStringLiteral("5001")), QStringLiteral("SpOverviewHall"), {}, true);
    QCOMPARE(answer.fieldSignatures(),
             (QStringList{"logistiek string 32", "datum datetime 0", "partij autoinc 0", "hal integer 0",
                          "restfusten integer 0", "locatie string 32", "aantal integer 0", "inhoud integer 0",
                          "rest integer 0", "totaal integer 0", "fust string 20", "cultivar string 50",
                          "gewas string 20", "maat string 20", "kweker string 54"}));
    const QList<qint64> ids = lotsOf(answer);
    QVERIFY(ids.contains(standing));
    QVERIFY(!ids.contains(gone));
    QVERIFY(!ids.contains(waiting));
    // Lot 310004 is a demo lot, noted above as being at R04.
    QVERIFY(ids.contains(310004)); // the demo's lot at R04
    QStringList locations;
    for (const QVariantMap &row : answer.rows)
        locations << row.value(QStringLiteral("locatie")).toString();
    // Rows are ordered by location as text, which the zero-padded codes keep in numeric order.
    QVERIFY(std::is_sorted(locations.cbegin(), locations.cend()));
    const QVariantMap row = answer.rows.at(int(ids.indexOf(standing)));
    // aantal is the lot's box count from newLot, not the boxes left, which restfusten reports.
    QCOMPARE(row.value(QStringLiteral("aantal")).toInt(), 10);
    QCOMPARE(row.value(QStringLiteral("restfusten")).toInt(), 7);
    QCOMPARE(row.value(QStringLiteral("rest")).toInt(), 300);
    QCOMPARE(row.value(QStringLiteral("locatie")).toString(), QStringLiteral("R05"));
    // The logistics column is filled for a lot that has sales on a waybill.
    QVERIFY(!row.value(QStringLiteral("logistiek")).toString().isEmpty());
}

QTEST_MAIN(TestHallProcedures)
#include "tst_hallprocedures.moc"
