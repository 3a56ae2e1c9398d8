// The entry fields of supply entry: defaults, remembered values, choices and sale modes.
#include "supply/frminsertsupply.h"

void TfrmInsertSupply::InitiateFields(bool) {}
void TfrmInsertSupply::LoadLastBlok() {}
void TfrmInsertSupply::SaveLastBlok() {}
void TfrmInsertSupply::SaveBlokValues() {}
void TfrmInsertSupply::LoadBlokPrice() {}
void TfrmInsertSupply::SalePriceButton(const QString &) {}
void TfrmInsertSupply::btnSalePriceClick() {}
void TfrmInsertSupply::btnCultivarSelectionClick() {}
void TfrmInsertSupply::LoadSexAndDivisionByCultivar() {}
void TfrmInsertSupply::btnSizeSelectionClick() {}
void TfrmInsertSupply::acQualityExecute() {}
void TfrmInsertSupply::UpdateQualityHint() {}
void TfrmInsertSupply::btnCountryClick() {}
void TfrmInsertSupply::btnNLClick() {}
void TfrmInsertSupply::SelectAuctionType(int) {}
void TfrmInsertSupply::SetAuctionType(int) {}
void TfrmInsertSupply::ReapplyAuctionType() {}
void TfrmInsertSupply::GetAuctionLocation() {}
void TfrmInsertSupply::GetTradeLocation() {}
void TfrmInsertSupply::UpdateFustFields() {}
void TfrmInsertSupply::cbBoxCloseUp() {}
void TfrmInsertSupply::LocationScrolled() {}
void TfrmInsertSupply::UpdatePriceIndication() {}
QString TfrmInsertSupply::PriceIndicationText() const { return {}; }
void TfrmInsertSupply::ReloadMinPrice() {}
void TfrmInsertSupply::acNewExecute() {}
void TfrmInsertSupply::acFocusPriceExecute() {}
void TfrmInsertSupply::cbBlindClick() {}
void TfrmInsertSupply::edSellDateChange() {}
int TfrmInsertSupply::SelectedSexUdb() const { return 0; }
void TfrmInsertSupply::initEntry() {}
