#include "rawqueue.h"

#include <cups/cups.h>
#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Converts with iconv; a character the target cannot hold, or an invalid input sequence, becomes "?". The
// input is skipped by one character: a UTF-8 sequence when the source is UTF-8, else one byte.
QByteArray convert(const QByteArray &input, const QByteArray &to, const QByteArray &from, qsizetype maxGrowth)
{
    iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("code page " + (from == "UTF-8" ? to : from).toStdString() +
                                 " unknown to iconv");
    const bool utf8Source = from == "UTF-8";
    QByteArray in = input;
    QByteArray out(in.size() * maxGrowth + 1, '\0');
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        *outPtr++ = '?';
        --outLeft;
        do {
            ++inPtr;
            --inLeft;
        } while (utf8Source && inLeft > 0 && (static_cast<unsigned char>(*inPtr) & 0xC0) == 0x80);
    }
    iconv_close(cd);
    out.truncate(int(outPtr - out.data()));
    return out;
}

} // namespace

// Qt has no single-byte Windows code pages; iconv has.
QByteArray EncodeForPrinter(const QString &text, const QByteArray &codePage)
{
    return convert(text.toUtf8(), codePage, "UTF-8", 1); // never more bytes than the UTF-8 text
}

QString DecodeFromPrinter(const QByteArray &bytes, const QByteArray &codePage)
{
    return QString::fromUtf8(convert(bytes, "UTF-8", codePage, 4)); // at most four bytes a character
}

bool RawQueueExists(const QString &queue)
{
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.toLocal8Bit().constData(), nullptr);
    if (!dest)
        return false;
    cupsFreeDests(1, dest);
    return true;
}

bool SendRawJob(const QString &queue, const char *title, const QByteArray &data, QString &error)
{
    const QByteArray name = queue.toLocal8Bit();
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title, 0, nullptr);
    if (job <= 0) {
        error = QString::fromLocal8Bit(cupsLastErrorString());
        return false;
    }
    // One document, written in one piece; the job only counts when the print system accepted all of it.
    const bool written = cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title, CUPS_FORMAT_RAW,
                                           1) == HTTP_STATUS_CONTINUE &&
                         cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), size_t(data.size())) ==
                             HTTP_STATUS_CONTINUE;
    const bool finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) == IPP_STATUS_OK;
    if (!written || !finished) {
        error = QString::fromLocal8Bit(cupsLastErrorString());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return false;
    }
    return true;
}
