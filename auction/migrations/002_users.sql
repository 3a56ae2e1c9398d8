-- Accounts: growers, buyers, agents and auction staff, with what belongs to one account.

-- usrid is the user number used everywhere (acting user, splproducerid, biduserid, trabuyerid); usrloginname the
-- log-on name ("CLIENT NR"). The password is kept only as an argon2id hash string (crypto_pwhash_str).
CREATE TABLE tblUsers (
    usrid INTEGER PRIMARY KEY,
    usrEdi INTEGER NOT NULL DEFAULT 0,
    usrloginname VARCHAR(32) NOT NULL,
    usrPasswordHash VARCHAR(128) NOT NULL,
    usrname VARCHAR(64) NOT NULL DEFAULT '',
    usrinitials VARCHAR(20) NOT NULL DEFAULT '',
    usraddress VARCHAR(64) NOT NULL DEFAULT '',
    usrhousenumber VARCHAR(10) NOT NULL DEFAULT '',
    usrlocation VARCHAR(32) NOT NULL DEFAULT '',
    usrpostcode VARCHAR(10) NOT NULL DEFAULT '',
    usrcountry VARCHAR(2) NOT NULL DEFAULT 'NL',
    usrbtw VARCHAR(32) NOT NULL DEFAULT '',
    usrtelnr VARCHAR(32) NOT NULL DEFAULT '',
    usrfax VARCHAR(32) NOT NULL DEFAULT '',
    usremail VARCHAR(100) NOT NULL DEFAULT '',
    usrthrustworthid INTEGER NOT NULL DEFAULT 0,
    usrsaleprice INTEGER NOT NULL DEFAULT 0,
    usractive INTEGER NOT NULL DEFAULT 1,
    usrdaytotal INTEGER NOT NULL DEFAULT 0,
    usrdaylimit INTEGER NOT NULL DEFAULT 0,
    usrdeliveryaddress VARCHAR(32) NOT NULL DEFAULT '',
    usrdeliverylocation VARCHAR(32) NOT NULL DEFAULT '',
    usrdeliverypostcode VARCHAR(10) NOT NULL DEFAULT '',
    usrdeliverytelnumber VARCHAR(10) NOT NULL DEFAULT '',
    usrdeliverycountry VARCHAR(2) NOT NULL DEFAULT '',
    usrorganisationaddress VARCHAR(32) NOT NULL DEFAULT '',
    usrorganisationlocation VARCHAR(32) NOT NULL DEFAULT '',
    usrshowbidpercentage INTEGER NOT NULL DEFAULT 0,
    usrshowaveragebidprice INTEGER NOT NULL DEFAULT 0,
    usrbuyernumbervisible INTEGER NOT NULL DEFAULT 0,
    usrcanaccept INTEGER NOT NULL DEFAULT 0,
    usrstatus INTEGER NOT NULL DEFAULT 0,
    usrmultilogin INTEGER NOT NULL DEFAULT 0,
    usraccounttype INTEGER NOT NULL DEFAULT 0,
    usrLevel INTEGER NOT NULL DEFAULT 0,
    usrIncasso INTEGER NOT NULL DEFAULT 0,
    usrBankAccountNr VARCHAR(12) NOT NULL DEFAULT '',
    usrBankUserName VARCHAR(40) NOT NULL DEFAULT '',
    usrBankCity VARCHAR(30) NOT NULL DEFAULT '',
    usrExportDeclaration INTEGER NOT NULL DEFAULT 0,
    usrAgriDeclaration INTEGER NOT NULL DEFAULT 0,
    usrElecPost VARCHAR(40) NOT NULL DEFAULT '',
    usrBackOffice INTEGER NOT NULL DEFAULT 0,
    usrBKD VARCHAR(32) NOT NULL DEFAULT '',
    usrNAKT VARCHAR(32) NOT NULL DEFAULT '',
    usrVervoerderID INTEGER REFERENCES tblTransport (trpID),
    usrPayWeekly INTEGER NOT NULL DEFAULT 0,
    usrPolisNr VARCHAR(30) NOT NULL DEFAULT '',
    usrAbonnement INTEGER NOT NULL DEFAULT 0,
    usrActiveFrom @DATETIME@,
    usrActiveUntil @DATETIME@,
    usrCompanyname VARCHAR(50) NOT NULL DEFAULT '',
    usrInbetween VARCHAR(10) NOT NULL DEFAULT '',
    usrNewAcounttype INTEGER NOT NULL DEFAULT 0,
    usrOtherDeliveryPlace INTEGER NOT NULL DEFAULT 0,
    usrOverviewEmail INTEGER NOT NULL DEFAULT 0,
    usrOverviewFax INTEGER NOT NULL DEFAULT 0,
    usrKVZBemiddeling INTEGER NOT NULL DEFAULT 0,
    usrKVZVeiling INTEGER NOT NULL DEFAULT 0,
    usrMVVeiling INTEGER NOT NULL DEFAULT 0,
    usrGSM VARCHAR(32) NOT NULL DEFAULT '',
    usrOvereenkomst INTEGER NOT NULL DEFAULT 0,
    usrSendCatalogus INTEGER NOT NULL DEFAULT 0,
    usrVervallen INTEGER NOT NULL DEFAULT 0,
    usrTransactionNotify INTEGER NOT NULL DEFAULT 0,
    usrBlindVeilen INTEGER NOT NULL DEFAULT 0,
    usrIntermediair INTEGER NOT NULL DEFAULT 0,
    usrUserType INTEGER NOT NULL DEFAULT 0,
    usrLastLogin @DATETIME@
);
CREATE UNIQUE INDEX ixUsersLoginName ON tblUsers (usrloginname);

-- Sub-users ("eindgebruikers") an account may act for: snruserid the account, snrenduserid the grower,
-- snrsubid the account's own number for that grower.
CREATE TABLE tblSubNrs (
    snrid @AUTOID@,
    snruserid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    snrsubid INTEGER NOT NULL DEFAULT 0,
    snrenduserid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    snractive INTEGER NOT NULL DEFAULT 1
);
CREATE UNIQUE INDEX ixSubNrs ON tblSubNrs (snruserid, snrenduserid);

-- Packaging a grower may deliver in; one may be his default.
CREATE TABLE tblUserFustRelations (
    usfid @AUTOID@,
    usfuserid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    usffustid INTEGER NOT NULL REFERENCES tblEmballage (embid),
    usfdefault INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ixUserFustRelations ON tblUserFustRelations (usfuserid, usffustid);

-- Quality conditions a grower uses (the UserCondition mark of the quality list).
CREATE TABLE tblUserConditions (
    uscid @AUTOID@,
    uscuserid INTEGER NOT NULL REFERENCES tblUsers (usrid),
    usccndid INTEGER NOT NULL REFERENCES tblConditions (cndid)
);
CREATE UNIQUE INDEX ixUserConditions ON tblUserConditions (uscuserid, usccndid);
