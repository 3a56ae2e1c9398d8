#pragma once

#include <QByteArray>
#include <QString>

// What the ticket printer and the matrix printer share: texts in a printer's single-byte code page, and raw
// jobs sent to a queue of the print system.

// The text in the code page (an iconv name); a character the code page lacks becomes "?".
// Throws std::runtime_error when the code page is unknown to iconv.
QByteArray EncodeForPrinter(const QString &text, const QByteArray &codePage);

// The bytes read back from the code page; a byte the code page leaves undefined becomes "?".
// Throws std::runtime_error when the code page is unknown to iconv.
QString DecodeFromPrinter(const QByteArray &bytes, const QByteArray &codePage);

// Whether the print system knows the queue. No handle stays open.
bool RawQueueExists(const QString &queue);

// Sends the bytes unchanged as one raw job named title. False when the job could not be created or its data
// not written; error then holds the print system's reason and no part of the job is left queued.
bool SendRawJob(const QString &queue, const char *title, const QByteArray &data, QString &error);
