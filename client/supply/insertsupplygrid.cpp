// The lot grid of supply entry and the commands on the selected lot or the list.
#include "supply/frminsertsupply.h"

void TfrmInsertSupply::SetupGrid() {}
void TfrmInsertSupply::SupplySelectionChanged() {}
void TfrmInsertSupply::UpdateSaleDateSelection() {}
QString TfrmInsertSupply::SaleDateFilter() const { return {}; }
void TfrmInsertSupply::btnNoSellDateClick() {}
void TfrmInsertSupply::btnFilterByDateClick() {}
void TfrmInsertSupply::UpdateFilterByDateButton() {}
void TfrmInsertSupply::ReloadSupply() {}
void TfrmInsertSupply::RefetchSupply() {}
void TfrmInsertSupply::acDeleteExecute() {}
bool TfrmInsertSupply::BlindToggleEnabled() const { return false; }
void TfrmInsertSupply::acBlindExecute() {}
bool TfrmInsertSupply::HallEditEnabled() const { return false; }
void TfrmInsertSupply::UpdateHall() {}
void TfrmInsertSupply::GridDoubleClick() {}
void TfrmInsertSupply::GridMouseMove(const QPoint &) {}
void TfrmInsertSupply::acSelectSupplierExecute() {}
void TfrmInsertSupply::acSelectEndUserExecute() {}
void TfrmInsertSupply::tmrBlinkTimer() {}
void TfrmInsertSupply::acSendMailExecute() {}
bool TfrmInsertSupply::SendEmail(const QString &, const QString &, const QString &) { return false; }
void TfrmInsertSupply::btnPriceOverviewClick() {}
void TfrmInsertSupply::LoadInstellingen() {}
void TfrmInsertSupply::SaveInstellingen() {}
bool TfrmInsertSupply::ConfirmSupplyWithoutHall() { return true; }
void TfrmInsertSupply::acCloseExecute() { TfrmStandard::acCloseExecute(); }
void TfrmInsertSupply::initGrid() {}
