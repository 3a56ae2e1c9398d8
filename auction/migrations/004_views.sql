-- Views the providers read: lots with their names, transactions with their grower, users without the hash.
-- Codes are texts in the lots, ids are integers in the reference tables: the ids are cast to text so that a
-- code that is not a number simply finds no name instead of failing the query.

-- FotoGrootte is 1 when the lot has a photo (the grid shows its photo mark for 1), else 0.
-- TotalBids counts the lot's active bids (bidactive 1).
CREATE VIEW VWSUPPLY AS
SELECT
    s.splglobalid,
    s.splid,
    s.splproducerid,
    s.splboxes,
    s.splboxcontent,
    s.spltotalamount,
    s.splboxesoriginal,
    s.splcondition,
    s.splcultivar,
    s.splunit,
    s.splemballage,
    s.splsex,
    s.spldivision,
    s.splsize,
    s.splquality,
    s.splstatus,
    s.spltransactionprice,
    s.spllocationid,
    s.splselldate,
    s.spldeliverdate,
    s.spldatelogistics,
    s.splhall,
    s.splhalllocation,
    s.splcatalognumber,
    s.splauction,
    s.splremark,
    s.splsaleprice,
    s.splsendtokvz,
    s.splstartdate,
    s.splminamount,
    s.splexpect,
    s.splBackOffice,
    s.splOriginCountry,
    s.splcertificaatnr,
    s.sploogstjaar,
    s.splLogistiekAantal,
    s.splPhoto,
    CASE WHEN s.splPhoto IS NOT NULL OR pft.pftImage1 IS NOT NULL OR pft.pftImage2 IS NOT NULL
              OR pft.pftImage3 IS NOT NULL THEN 1 ELSE 0 END AS FotoGrootte,
    u.usrname AS Kweker,
    u.usrthrustworthid AS Betrouwbaarheid,
    cnd.cnddescription AS conditionname,
    clt.cltdescription AS cultivarname,
    sx.sexdescription AS sexname,
    loc.locdescription AS locationname,
    dvs.dvsdescription AS divisionname,
    sze.szedescription AS sizename,
    unt.untdescription AS unitname,
    emb.embdescription AS emballagename,
    s.splRest,
    s.splbookedby,
    s.splchangedby,
    TRIM(u.usrinitials || ' ' || u.usrname) AS Kweker2,
    (SELECT COUNT(*) FROM tblBids b WHERE b.bidsupplyid = s.splid AND b.bidactive = 1) AS TotalBids,
    s.splBlind,
    s.splIsSelect,
    s.splIsConfirmed
FROM tblSupply s
LEFT JOIN tblUsers u ON u.usrid = s.splproducerid
LEFT JOIN tblConditions cnd ON CAST(cnd.cndid AS VARCHAR(32)) = s.splcondition
LEFT JOIN tblCultivars clt ON CAST(clt.cltid AS VARCHAR(32)) = s.splcultivar
LEFT JOIN tblSex sx ON CAST(sx.sexudb AS VARCHAR(32)) = s.splsex
LEFT JOIN tblLocations loc ON loc.locid = s.spllocationid
LEFT JOIN tblDivision dvs ON CAST(dvs.dvsudb AS VARCHAR(32)) = s.spldivision
LEFT JOIN tblSize sze ON CAST(sze.szeid AS VARCHAR(32)) = s.splsize
LEFT JOIN tblUnits unt ON CAST(unt.untid AS VARCHAR(32)) = s.splunit
LEFT JOIN tblEmballage emb ON CAST(emb.embid AS VARCHAR(32)) = s.splemballage
LEFT JOIN tblSupplyPhotos pft ON pft.pftSupplyID = s.splid;

-- A grower's sales: producerid is the lot's grower, LOCATION the lot's delivery location.
CREATE VIEW VWTRANSACTIONS AS
SELECT
    t.traid,
    t.trasupplyid,
    t.trabidid,
    t.trabuyerid,
    t.traamount,
    t.traprice,
    t.trafromhome,
    t.trastatus,
    t.traBackOffice,
    t.traDate,
    t.traPrintID,
    t.traCorrectionVG,
    t.traPrintDateTime,
    t.traFax,
    s.splproducerid AS producerid,
    loc.locdescription AS LOCATION,
    t.traRestAmount
FROM tblTransactions t
JOIN tblSupply s ON s.splid = t.trasupplyid
LEFT JOIN tblLocations loc ON loc.locid = s.spllocationid;

-- The user rows as they may leave the server: every column but the password hash.
CREATE VIEW VWUSERS AS
SELECT
    usrid, usrEdi, usrloginname, usrname, usrinitials, usraddress, usrhousenumber, usrlocation, usrpostcode,
    usrcountry, usrbtw, usrtelnr, usrfax, usremail, usrthrustworthid, usrsaleprice, usractive, usrdaytotal,
    usrdaylimit, usrdeliveryaddress, usrdeliverylocation, usrdeliverypostcode, usrdeliverytelnumber,
    usrdeliverycountry, usrorganisationaddress, usrorganisationlocation, usrshowbidpercentage,
    usrshowaveragebidprice, usrbuyernumbervisible, usrcanaccept, usrstatus, usrmultilogin, usraccounttype,
    usrLevel, usrIncasso, usrBankAccountNr, usrBankUserName, usrBankCity, usrExportDeclaration,
    usrAgriDeclaration, usrElecPost, usrBackOffice, usrBKD, usrNAKT, usrVervoerderID, usrPayWeekly, usrPolisNr,
    usrAbonnement, usrActiveFrom, usrActiveUntil, usrCompanyname, usrInbetween, usrNewAcounttype,
    usrOtherDeliveryPlace, usrOverviewEmail, usrOverviewFax, usrKVZBemiddeling, usrKVZVeiling, usrMVVeiling,
    usrGSM, usrOvereenkomst, usrSendCatalogus, usrVervallen, usrTransactionNotify, usrBlindVeilen,
    usrIntermediair, usrUserType, usrLastLogin
FROM tblUsers;
