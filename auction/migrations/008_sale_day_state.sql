-- The sale day as every server on this database sees it: the auctioneer's settings and the start of the last
-- matching, so that a server that starts while others run takes the running day over.
CREATE TABLE tblSaleDayState (
    sdsid INTEGER NOT NULL PRIMARY KEY,
    sdsmode INTEGER NOT NULL,
    sdsheld INTEGER NOT NULL,
    sdsanchor @DATETIME@,
    sdsnextmatch @DATETIME@,
    sdsmatchstart @DATETIME@
);

-- One row per matching moment that allocated: servers that reach the same moment together allocate it once.
CREATE TABLE tblMatchRuns (
    mtrmoment @DATETIME@ NOT NULL PRIMARY KEY,
    mtrstarted @DATETIME@ NOT NULL
);
