-- Quantities can never go below zero, whatever writes them: the last guard against a sale of more boxes than
-- a lot has. SQLite cannot add a CHECK to a table, so it gets triggers that do the same; PostgreSQL gets the
-- constraints, not validated against rows written before them (as the triggers are not).

@SQLITE@ CREATE TRIGGER trgSupplyAmountsInsert BEFORE INSERT ON tblSupply
    WHEN NEW.splboxes < 0 OR NEW.splboxcontent < 0 OR NEW.spltotalamount < 0 OR NEW.splboxesoriginal < 0
      OR NEW.splRest < 0 OR NEW.splminamount < 0 OR NEW.splLogistiekAantal < 0
    BEGIN SELECT RAISE(ABORT, 'CHECK constraint failed: tblSupply amounts >= 0'); END;
@SQLITE@ CREATE TRIGGER trgSupplyAmountsUpdate BEFORE UPDATE ON tblSupply
    WHEN NEW.splboxes < 0 OR NEW.splboxcontent < 0 OR NEW.spltotalamount < 0 OR NEW.splboxesoriginal < 0
      OR NEW.splRest < 0 OR NEW.splminamount < 0 OR NEW.splLogistiekAantal < 0
    BEGIN SELECT RAISE(ABORT, 'CHECK constraint failed: tblSupply amounts >= 0'); END;
@SQLITE@ CREATE TRIGGER trgBidAmountsInsert BEFORE INSERT ON tblBids
    WHEN NEW.bidamount < 0 OR NEW.bidminamount < 0
    BEGIN SELECT RAISE(ABORT, 'CHECK constraint failed: tblBids amounts >= 0'); END;
@SQLITE@ CREATE TRIGGER trgBidAmountsUpdate BEFORE UPDATE ON tblBids
    WHEN NEW.bidamount < 0 OR NEW.bidminamount < 0
    BEGIN SELECT RAISE(ABORT, 'CHECK constraint failed: tblBids amounts >= 0'); END;
@SQLITE@ CREATE TRIGGER trgTransactionAmountsInsert BEFORE INSERT ON tblTransactions
    WHEN NEW.traamount < 0
    BEGIN SELECT RAISE(ABORT, 'CHECK constraint failed: tblTransactions amounts >= 0'); END;
@SQLITE@ CREATE TRIGGER trgTransactionAmountsUpdate BEFORE UPDATE ON tblTransactions
    WHEN NEW.traamount < 0
    BEGIN SELECT RAISE(ABORT, 'CHECK constraint failed: tblTransactions amounts >= 0'); END;

@POSTGRES@ ALTER TABLE tblSupply ADD CONSTRAINT ckSupplyAmounts CHECK (
    splboxes >= 0 AND splboxcontent >= 0 AND spltotalamount >= 0 AND splboxesoriginal >= 0
    AND splRest >= 0 AND splminamount >= 0 AND splLogistiekAantal >= 0) NOT VALID;
@POSTGRES@ ALTER TABLE tblBids ADD CONSTRAINT ckBidAmounts CHECK (bidamount >= 0 AND bidminamount >= 0) NOT VALID;
@POSTGRES@ ALTER TABLE tblTransactions ADD CONSTRAINT ckTransactionAmounts CHECK (traamount >= 0) NOT VALID;
