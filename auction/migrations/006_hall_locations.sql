-- The codes a lot's hall location may take. The server checks a scanned code against this list (without regard
-- to case); the desktops take it from here. hlcorder is the order the lists show.
CREATE TABLE tblHallLocations (
    hlcCode VARCHAR(32) NOT NULL PRIMARY KEY,
    hlcOrder INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX ixHallLocationsUpper ON tblHallLocations (UPPER(hlcCode));

-- R01 .. R99, the hall's rows.
INSERT INTO tblHallLocations (hlcCode, hlcOrder)
WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99)
SELECT 'R' || CASE WHEN i < 10 THEN '0' ELSE '' END || CAST(i AS VARCHAR(2)), i FROM n;
