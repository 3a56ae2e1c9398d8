// Checking, saving and sending lots in supply entry.
#include "supply/frminsertsupply.h"

TfrmInsertSupply::CheckResult TfrmInsertSupply::CheckAllInputFields() { return {}; }
void TfrmInsertSupply::acSaveExecute() {}
void TfrmInsertSupply::acEditExecute() {}
void TfrmInsertSupply::SaveSupply(bool) {}
void TfrmInsertSupply::ReadSupply() {}
QString TfrmInsertSupply::SupplyDescription() const { return {}; }
void TfrmInsertSupply::WriteSupplyLog(int, const QString &) {}
void TfrmInsertSupply::acSendExecute() {}
void TfrmInsertSupply::UpdateKvzStatus() {}
bool TfrmInsertSupply::CheckSupplyValid(int) { return true; }
void TfrmInsertSupply::InsertSupplyHistory(int) {}
bool TfrmInsertSupply::AllSupplySent() { return true; }
bool TfrmInsertSupply::SendAllSupplyToKVZ() { return false; }
double TfrmInsertSupply::ParsePrice(const QString &, bool *ok) { if (ok) *ok = false; return 0; }
void TfrmInsertSupply::initSave() {}
