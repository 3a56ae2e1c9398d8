#pragma once

#include <QString>
#include <QStringList>

class TWaybillPrinter;
class TdmKVZClient;

// One return waybill for lots that go back to their grower: each entry that reads as a lot number of 0 or
// more is read with spGetVrachtbriefDump and printed as a line pair (the header before the first lot, the
// total after the last); other entries are skipped. The document goes to the printer's queue as one raw job.
// True when it was sent; false with error when nothing could be read or sent (a missing queue, a failed
// call), so the caller can keep the lots where they are.
bool PrintReturnWaybill(TdmKVZClient &dm, TWaybillPrinter &printer, const QStringList &lots, QString &error);
