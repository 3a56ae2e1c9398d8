-- Reference tables: the codes that lots, bids and requests refer to, and the server's own settings.
-- Placeholders: @AUTOID@ (auto-increment primary key), @DATETIME@, @BLOB@; booleans are INTEGER 0/1.

-- Crops ("gewas"). Lots and cultivars refer to a crop by sexudb.
CREATE TABLE tblSex (
    sexid INTEGER PRIMARY KEY,
    sexdescription VARCHAR(20) NOT NULL,
    sexudb INTEGER NOT NULL,
    sexBackOffice INTEGER NOT NULL DEFAULT 0,
    sexactive INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ixSexUdb ON tblSex (sexudb);

-- Groups ("indeling") within a crop. Lots and cultivars refer to a group by dvsudb.
CREATE TABLE tblDivision (
    dvsid INTEGER PRIMARY KEY,
    dvsdescription VARCHAR(20) NOT NULL,
    dvsudb INTEGER NOT NULL,
    dvsBackOffice INTEGER NOT NULL DEFAULT 0,
    dvsActive INTEGER NOT NULL DEFAULT 1,
    dvsSexUdb INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ixDivisionUdb ON tblDivision (dvsudb);

CREATE TABLE tblCultivars (
    cltid INTEGER PRIMARY KEY,
    cltdescription VARCHAR(50) NOT NULL,
    cltudb INTEGER NOT NULL DEFAULT 0,
    cltudboriginal INTEGER NOT NULL DEFAULT 0,
    cltsexudb INTEGER NOT NULL DEFAULT 0,
    cltdivisionudb INTEGER NOT NULL DEFAULT 0,
    cltBackOffice INTEGER NOT NULL DEFAULT 0,
    cltActive INTEGER NOT NULL DEFAULT 1,
    cltVervallen INTEGER NOT NULL DEFAULT 0,
    cltTransactionKind INTEGER NOT NULL DEFAULT 0,
    cltKwekersRechtHouderID INTEGER,
    cltPhotoFile VARCHAR(100)
);
CREATE INDEX ixCultivarsSex ON tblCultivars (cltsexudb);

CREATE TABLE tblSize (
    szeid INTEGER PRIMARY KEY,
    szedescription VARCHAR(20) NOT NULL,
    szeudb INTEGER NOT NULL DEFAULT 0,
    szeBackOffice INTEGER NOT NULL DEFAULT 0,
    szeActive INTEGER NOT NULL DEFAULT 1
);

-- Which sizes are graded for which crop (the size choice of a cultivar follows its crop).
CREATE TABLE tblValidSizes (
    vszid @AUTOID@,
    vszsexudb INTEGER NOT NULL,
    vszsizeid INTEGER NOT NULL REFERENCES tblSize (szeid),
    vszorder INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ixValidSizes ON tblValidSizes (vszsexudb, vszsizeid);

CREATE TABLE tblUnits (
    untid INTEGER PRIMARY KEY,
    untdescription VARCHAR(20) NOT NULL,
    untshort VARCHAR(5) NOT NULL DEFAULT '',
    untudb INTEGER NOT NULL DEFAULT 0,
    untBackOffice INTEGER NOT NULL DEFAULT 0,
    untActive INTEGER NOT NULL DEFAULT 1
);

-- Packaging ("fust", "emballage"). Ids of 9995 and above mean the lot is sold per bulb.
CREATE TABLE tblEmballage (
    embid INTEGER PRIMARY KEY,
    embdescription VARCHAR(20) NOT NULL,
    embshort VARCHAR(5) NOT NULL DEFAULT '',
    embudb INTEGER NOT NULL DEFAULT 0,
    embBackOffice INTEGER NOT NULL DEFAULT 0,
    embactive INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE tblCountry (
    ctyid VARCHAR(2) PRIMARY KEY,
    ctydescription VARCHAR(20) NOT NULL,
    ctyudb VARCHAR(2) NOT NULL,
    ctyBackOffice INTEGER NOT NULL DEFAULT 0,
    ctyActive INTEGER NOT NULL DEFAULT 1
);

-- Classes (cndConditionActive: the KLASSE of a lot, splcondition) and quality conditions (cndQualityActive: the
-- codes listed in splquality) share one numbering.
CREATE TABLE tblConditions (
    cndid INTEGER PRIMARY KEY,
    cnddescription VARCHAR(70) NOT NULL,
    cndudb INTEGER NOT NULL DEFAULT 0,
    cndBackOffice INTEGER NOT NULL DEFAULT 0,
    cndConditionActive INTEGER NOT NULL DEFAULT 0,
    cndQualityActive INTEGER NOT NULL DEFAULT 0,
    cndActive INTEGER NOT NULL DEFAULT 1,
    cndAdditionalDescription VARCHAR(70) NOT NULL DEFAULT '',
    cndVervallen INTEGER NOT NULL DEFAULT 0
);

-- Baskets ("mandjes"): named groups of quality conditions picked together; one row per basket line.
CREATE TABLE tblBaskets (
    bskid @AUTOID@,
    bskname VARCHAR(32) NOT NULL,
    bskcndid INTEGER NOT NULL REFERENCES tblConditions (cndid),
    bskorder INTEGER NOT NULL DEFAULT 0,
    bskactive INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ixBaskets ON tblBaskets (bskname, bskcndid);

-- Delivery locations. locminamount 1: a minimum take per buyer may be set for lots delivered here.
CREATE TABLE tblLocations (
    locid @AUTOID@,
    locdescription VARCHAR(32) NOT NULL,
    locaddress VARCHAR(32) NOT NULL DEFAULT '',
    loclocation VARCHAR(32) NOT NULL DEFAULT '',
    loctelnumber VARCHAR(10) NOT NULL DEFAULT '',
    locemail VARCHAR(32) NOT NULL DEFAULT '',
    locproducerid INTEGER NOT NULL DEFAULT 0,
    locminamount INTEGER NOT NULL DEFAULT 0,
    locbackoffice INTEGER NOT NULL DEFAULT 0,
    locstandaardveiling INTEGER NOT NULL DEFAULT 0,
    locstandaardgroothandel INTEGER NOT NULL DEFAULT 0
);

-- Sale days; a weekday without a row has a sale, an inactive row tells why there is none.
CREATE TABLE tblSaleDates (
    sldid @AUTOID@,
    slddate @DATETIME@ NOT NULL,
    sldmessage VARCHAR(255) NOT NULL DEFAULT '',
    sldactive INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ixSaleDates ON tblSaleDates (slddate);

CREATE TABLE tblNewsletter (
    nwlid @AUTOID@,
    nwlmessage TEXT,
    nwlactive INTEGER NOT NULL DEFAULT 0,
    nwldayofcreation @DATETIME@
);

-- Carriers ("vervoerders").
CREATE TABLE tblTransport (
    trpID @AUTOID@,
    trpName VARCHAR(64) NOT NULL,
    trpPriority INTEGER NOT NULL DEFAULT 0
);

-- Named server settings ("PhotoLocation", "AutoBlind", ...); sysvisueel separates settings shown to users.
CREATE TABLE tblSysSettings (
    sysid @AUTOID@,
    sysname VARCHAR(50) NOT NULL,
    sysvalue VARCHAR(150),
    sysvisueel INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ixSysSettings ON tblSysSettings (sysname, sysvisueel);

-- Current client versions and where the update is downloaded.
CREATE TABLE tblVersionInfo (
    vnfid @AUTOID@,
    vnfBuyer VARCHAR(16) NOT NULL DEFAULT '',
    vnfSupplier VARCHAR(16) NOT NULL DEFAULT '',
    vnfBuyerUrl VARCHAR(150) NOT NULL DEFAULT '',
    vnfSupplierUrl VARCHAR(150) NOT NULL DEFAULT ''
);

-- Minimum price per 1000 for a crop and size (by sexid and szeid, as supply entry asks for it).
CREATE TABLE tblMinimumPrices (
    mnpid @AUTOID@,
    mnpsexid INTEGER NOT NULL REFERENCES tblSex (sexid),
    mnpsizeid INTEGER NOT NULL REFERENCES tblSize (szeid),
    mnpprice DOUBLE PRECISION NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ixMinimumPrices ON tblMinimumPrices (mnpsexid, mnpsizeid);
