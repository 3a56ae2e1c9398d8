-- Lots, their photos and history, bids, transactions, waybills, buyers' requests and the logbook.

-- A lot ("partij"). The reference codes are texts as the client writes them: splcultivar = cltid, splsex = sexudb,
-- spldivision = dvsudb, splsize = szeid, splcondition = cndid (class), splemballage = embid, splunit = untid.
-- Sale mode: VEILING splauction = 1; MIRVEL SELECT splIsSelect = 1; otherwise direct sale, "BOD GEVRAAGD" while
-- splsaleprice is 0.
CREATE TABLE tblSupply (
    splid @AUTOID@,
    splglobalid VARCHAR(32) NOT NULL DEFAULT '',
    splproducerid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    splboxes INTEGER NOT NULL DEFAULT 0,
    splboxcontent INTEGER NOT NULL DEFAULT 0,
    spltotalamount INTEGER NOT NULL DEFAULT 0,
    splboxesoriginal INTEGER NOT NULL DEFAULT 0,
    splcondition VARCHAR(32) NOT NULL DEFAULT '',
    splcultivar VARCHAR(32) NOT NULL DEFAULT '',
    splunit VARCHAR(32) NOT NULL DEFAULT '0',
    splemballage VARCHAR(32) NOT NULL DEFAULT '',
    splsex VARCHAR(32) NOT NULL DEFAULT '0',
    spldivision VARCHAR(32) NOT NULL DEFAULT '0',
    splsize VARCHAR(32) NOT NULL DEFAULT '',
    splquality VARCHAR(64) NOT NULL DEFAULT '',
    splstatus INTEGER NOT NULL DEFAULT 0,
    spltransactionprice DOUBLE PRECISION NOT NULL DEFAULT 0,
    spllocationid INTEGER REFERENCES tblLocations (locid),
    splselldate @DATETIME@,
    spldeliverdate @DATETIME@,
    spldatelogistics @DATETIME@,
    splhall INTEGER NOT NULL DEFAULT 0,
    splhalllocation VARCHAR(32) NOT NULL DEFAULT '',
    splcatalognumber INTEGER NOT NULL DEFAULT 0,
    splauction INTEGER NOT NULL DEFAULT 1,
    splremark VARCHAR(50) NOT NULL DEFAULT '',
    splsaleprice DOUBLE PRECISION NOT NULL DEFAULT 0,
    splsendtokvz INTEGER NOT NULL DEFAULT 0,
    splstartdate @DATETIME@,
    splminamount INTEGER NOT NULL DEFAULT 1,
    splexpect INTEGER NOT NULL DEFAULT 0,
    splBackOffice INTEGER NOT NULL DEFAULT 0,
    splOriginCountry VARCHAR(2) NOT NULL DEFAULT 'NL',
    splcertificaatnr VARCHAR(32) NOT NULL DEFAULT '',
    sploogstjaar INTEGER,
    splLogistiekAantal INTEGER NOT NULL DEFAULT 0,
    splPhoto @BLOB@,
    splRest INTEGER NOT NULL DEFAULT 0,
    splbookedby INTEGER NOT NULL DEFAULT 0,
    splchangedby INTEGER NOT NULL DEFAULT 0,
    splBlind INTEGER NOT NULL DEFAULT 0,
    splIsSelect INTEGER NOT NULL DEFAULT 0,
    splIsConfirmed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ixSupplyProducer ON tblSupply (splproducerid);
CREATE INDEX ixSupplySellDate ON tblSupply (splselldate);

-- Up to three JPEG photos per lot, one row per lot.
CREATE TABLE tblSupplyPhotos (
    pftID @AUTOID@,
    pftSupplyID INTEGER NOT NULL REFERENCES tblSupply (splid) ON DELETE CASCADE,
    pftImage1 @BLOB@,
    pftImage2 @BLOB@,
    pftImage3 @BLOB@
);
CREATE UNIQUE INDEX ixSupplyPhotos ON tblSupplyPhotos (pftSupplyID);

-- What a MIRVEL SELECT lot announced when it was sent, compared later with what was delivered.
CREATE TABLE tblSupplyHistory (
    SupplyHistoryId @AUTOID@,
    SupplyId INTEGER NOT NULL REFERENCES tblSupply (splid) ON DELETE CASCADE,
    ProducerId INTEGER NOT NULL REFERENCES tblUsers (usrid),
    Boxes INTEGER NOT NULL DEFAULT 0,
    BoxContent INTEGER NOT NULL DEFAULT 0,
    Rest INTEGER NOT NULL DEFAULT 0,
    CultivarId INTEGER NOT NULL DEFAULT 0,
    HistoryDate @DATETIME@ NOT NULL
);
CREATE INDEX ixSupplyHistory ON tblSupplyHistory (SupplyId);

-- bidactive: 1 active, 3 accepted, 6 switched off by the auctioneer (bidreason says why).
CREATE TABLE tblBids (
    bidid @AUTOID@,
    bidsupplyid INTEGER NOT NULL REFERENCES tblSupply (splid),
    bidproducerid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    biduserid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    bidamount INTEGER NOT NULL DEFAULT 0,
    bidprice DOUBLE PRECISION NOT NULL DEFAULT 0,
    bidifif INTEGER NOT NULL DEFAULT 0,
    bidminamount INTEGER NOT NULL DEFAULT 0,
    bidactive INTEGER NOT NULL DEFAULT 1,
    biddeliveryaddress VARCHAR(32) NOT NULL DEFAULT '',
    biddeliverypostcode VARCHAR(32) NOT NULL DEFAULT '',
    biddeliverycity VARCHAR(32) NOT NULL DEFAULT '',
    biddeliverytelnumber VARCHAR(32) NOT NULL DEFAULT '',
    bidprefered INTEGER NOT NULL DEFAULT 0,
    bidsendtokvz INTEGER NOT NULL DEFAULT 0,
    bidreason VARCHAR(80) NOT NULL DEFAULT '',
    bidcommissionair INTEGER NOT NULL DEFAULT 0,
    bidififGroup INTEGER NOT NULL DEFAULT 0,
    bidNotify INTEGER NOT NULL DEFAULT 0,
    bidDateTime @DATETIME@,
    bidRest INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ixBidsSupply ON tblBids (bidsupplyid);
CREATE INDEX ixBidsProducer ON tblBids (bidproducerid);
CREATE INDEX ixBidsUser ON tblBids (biduserid);

-- Waybills ("vrachtbrieven"): vbrid is the waybill number the server hands out; booked off once the goods left.
CREATE TABLE tblVrachtbrieven (
    vbrid @AUTOID@,
    vbrbuyerid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    vbrlocationid INTEGER REFERENCES tblLocations (locid),
    vbrtransportid INTEGER REFERENCES tblTransport (trpID),
    vbrprintdatetime @DATETIME@ NOT NULL,
    vbrbookeddatetime @DATETIME@
);

-- A sale of part of a lot to a buyer. traPrintID is the waybill number once printed (NULL: open).
CREATE TABLE tblTransactions (
    traid @AUTOID@,
    trasupplyid INTEGER NOT NULL REFERENCES tblSupply (splid),
    trabidid INTEGER REFERENCES tblBids (bidid),
    trabuyerid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    traamount INTEGER NOT NULL DEFAULT 0,
    traprice DOUBLE PRECISION NOT NULL DEFAULT 0,
    trafromhome INTEGER NOT NULL DEFAULT 0,
    trastatus INTEGER NOT NULL DEFAULT 1,
    traBackOffice INTEGER NOT NULL DEFAULT 0,
    traDate @DATETIME@,
    traPrintID INTEGER REFERENCES tblVrachtbrieven (vbrid),
    traCorrectionVG INTEGER NOT NULL DEFAULT 0,
    traPrintDateTime @DATETIME@,
    traFax INTEGER NOT NULL DEFAULT 0,
    traRestAmount INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ixTransactionsSupply ON tblTransactions (trasupplyid);
CREATE INDEX ixTransactionsBuyer ON tblTransactions (trabuyerid);
CREATE INDEX ixTransactionsPrint ON tblTransactions (traPrintID);

-- A buyer's standing request for goods; a grower answers with srqPriceSupplier or takes srqPrice.
CREATE TABLE tblSupplyRequest (
    srqid @AUTOID@,
    srquserid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    srqcondition VARCHAR(32) NOT NULL DEFAULT '',
    srqcultivar VARCHAR(32) NOT NULL DEFAULT '',
    srqunit VARCHAR(32) NOT NULL DEFAULT '0',
    srqemballage VARCHAR(32) NOT NULL DEFAULT '',
    srqsex VARCHAR(32) NOT NULL DEFAULT '',
    srqdivision VARCHAR(32) NOT NULL DEFAULT '',
    srqsize VARCHAR(32) NOT NULL DEFAULT '',
    srqstatus INTEGER NOT NULL DEFAULT 0,
    srqrequestdate @DATETIME@,
    srqquality VARCHAR(50) NOT NULL DEFAULT '',
    srqLastDeliveryDate @DATETIME@,
    srqPrice DOUBLE PRECISION NOT NULL DEFAULT 0,
    srqLocation VARCHAR(128) NOT NULL DEFAULT '',
    srqFusten INTEGER NOT NULL DEFAULT 0,
    srqInhoud INTEGER NOT NULL DEFAULT 0,
    srqPriceSupplier DOUBLE PRECISION NOT NULL DEFAULT 0,
    srqLotnumber INTEGER NOT NULL DEFAULT 0,
    srqSupplierID INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ixSupplyRequestUser ON tblSupplyRequest (srquserid);

-- The server's log of changes to lots (1), bids (2) and transactions (3); logactie 1 add, 2 change, 3 delete.
CREATE TABLE tblLogboek (
    logid @AUTOID@,
    logtype INTEGER NOT NULL DEFAULT 1,
    logactie INTEGER NOT NULL DEFAULT 0,
    logpartij INTEGER NOT NULL DEFAULT 0,
    loguserid INTEGER NOT NULL DEFAULT 0,
    logusermutid INTEGER NOT NULL DEFAULT 0,
    logomschrijving VARCHAR(250) NOT NULL DEFAULT '',
    logdatum @DATETIME@ NOT NULL,
    logselldate @DATETIME@
);
CREATE INDEX ixLogboekSellDate ON tblLogboek (logselldate);
CREATE INDEX ixLogboekPartij ON tblLogboek (logpartij);
