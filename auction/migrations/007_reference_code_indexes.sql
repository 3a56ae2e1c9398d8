-- Lots hold their reference codes as text and the views join them on the ids cast to text, so that a code that
-- is not a number finds no name instead of failing the query. Indexes on exactly those casts let every lot look
-- its names up instead of scanning each reference table: the grower's lot list grows with its lots only.
CREATE INDEX ixConditionsCode ON tblConditions ((CAST(cndid AS VARCHAR(32))));
CREATE INDEX ixCultivarsCode ON tblCultivars ((CAST(cltid AS VARCHAR(32))));
CREATE INDEX ixSexCode ON tblSex ((CAST(sexudb AS VARCHAR(32))));
CREATE INDEX ixDivisionCode ON tblDivision ((CAST(dvsudb AS VARCHAR(32))));
CREATE INDEX ixSizeCode ON tblSize ((CAST(szeid AS VARCHAR(32))));
CREATE INDEX ixUnitsCode ON tblUnits ((CAST(untid AS VARCHAR(32))));
CREATE INDEX ixEmballageCode ON tblEmballage ((CAST(embid AS VARCHAR(32))));
