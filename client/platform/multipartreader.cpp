/*
 * Splits a multipart byte stream into part bodies with a small state machine over one growing
 * buffer. append() only adds bytes; next() steps through Boundary, Headers and Body, removing
 * bytes from the buffer as each step completes, and returns NeedMore whenever the bytes so far end
 * mid-step, so the next call resumes in the same state. A part ends at its Content-Length when its
 * headers give a valid one, otherwise at the next delimiter. Every exceeded limit goes through
 * broken(), which clears the buffer; only reset() leaves that state.
 */
#include "platform/multipartreader.h"

#include <QList>

namespace {

// A part's headers are a few short lines.
constexpr qsizetype MaxHeaderSize = 16 * 1024;

} // namespace

void TMultipartReader::reset(const QByteArray &boundary)
{
    // The boundary gets two dashes in front, so boundary frame gives --frame; the line break
    // before a delimiter is trimmed from the body in next().
    m_delimiter = "--" + boundary;
    m_buffer.clear();
    m_state = State::Boundary;
    m_contentLength = -1;
    m_error.clear();
}

void TMultipartReader::append(const QByteArray &bytes)
{
    // Bytes after a break are dropped, so the buffer cannot grow again before reset().
    if (m_state != State::Broken)
        m_buffer.append(bytes);
}

qsizetype TMultipartReader::findDelimiter(qsizetype &length) const
{
    // The full delimiter is tried first; the bare form is searched only when the full one occurs
    // nowhere in the buffer.
    const qsizetype at = m_buffer.indexOf(m_delimiter);
    if (at >= 0) {
        length = m_delimiter.size();
        return at;
    }
    // Some cameras put the dashes into the parameter and write the delimiter without two more.
    const QByteArray bare = m_delimiter.mid(2);
    // Example: boundary --myb gives delimiter ----myb, and a camera writing just --myb is found
    // through the bare form.
    if (bare.startsWith("--")) {
        const qsizetype bareAt = m_buffer.indexOf(bare);
        if (bareAt >= 0) {
            length = bare.size();
            return bareAt;
        }
    }
    return -1;
}

TMultipartReader::Status TMultipartReader::broken(const QString &text)
{
    m_state = State::Broken;
    m_error = text;
    m_buffer.clear();
    return Status::Broken;
}

TMultipartReader::Status TMultipartReader::next(QByteArray &body)
{
    for (;;) {
        switch (m_state) {
        case State::Broken:
            return Status::Broken;
        case State::Boundary: {
            qsizetype length = 0;
            const qsizetype at = findDelimiter(length);
            if (at < 0) {
                // Bytes before a boundary are a preamble or a stray line; only a flood of them is wrong.
                if (m_buffer.size() > m_maxPartSize)
                    return broken(QStringLiteral("ONGELDIGE CAMERA STREAM: meer dan %1 bytes zonder grens")
                                      .arg(m_maxPartSize));
                return Status::NeedMore;
            }
            // The rest of the delimiter line, such as a closing -- or trailing spaces, is skipped
            // up to its newline.
            const qsizetype lineEnd = m_buffer.indexOf('\n', at + length);
            if (lineEnd < 0) {
                if (m_buffer.size() - at > MaxHeaderSize)
                    return broken(QStringLiteral("ONGELDIGE CAMERA STREAM: grensregel zonder einde"));
                return Status::NeedMore;
            }
            // Everything before the delimiter, preamble or stray bytes, is dropped with the line.
            m_buffer.remove(0, lineEnd + 1);
            m_state = State::Headers;
            break;
        }
        case State::Headers: {
            // A lone carriage return may begin an empty header block, so it waits for the next
            // byte before deciding.
            if (m_buffer.isEmpty() || m_buffer == "\r")
                return Status::NeedMore;
            if (m_buffer.startsWith("\r\n") || m_buffer.startsWith('\n')) {
                // A part without headers.
                m_buffer.remove(0, m_buffer.startsWith('\n') ? 1 : 2);
                m_contentLength = -1;
                m_state = State::Body;
                break;
            }
            // Both CRLF and bare LF header endings are accepted; whichever comes first wins, and
            // separator holds how many bytes to remove with it.
            const qsizetype crlf = m_buffer.indexOf("\r\n\r\n");
            const qsizetype lf = m_buffer.indexOf("\n\n");
            qsizetype end = crlf;
            qsizetype separator = 4;
            if (lf >= 0 && (crlf < 0 || lf < crlf)) {
                end = lf;
                separator = 2;
            }
            if (end < 0) {
                if (m_buffer.size() > MaxHeaderSize)
                    return broken(QStringLiteral("ONGELDIGE CAMERA STREAM: kopregels zonder einde"));
                return Status::NeedMore;
            }
            // Splitting on LF leaves a CR on each line, which trimmed() removes; a value that
            // still does not parse is ignored, and the body then ends at the next delimiter.
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            m_buffer.remove(0, end + separator);
            m_contentLength = -1;
            for (const QByteArray &line : lines) {
                const qsizetype colon = line.indexOf(':');
                if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
                    continue;
                bool ok = false;
                const qlonglong announced = line.mid(colon + 1).trimmed().toLongLong(&ok);
                if (!ok || announced < 0)
                    continue;
                // An announced size over the limit breaks at once instead of buffering toward it;
                // when several valid Content-Length lines appear, the last one counts.
                if (announced > m_maxPartSize)
                    return broken(QStringLiteral("ONGELDIGE CAMERA STREAM: beeld van %1 bytes, meer dan %2")
                                      .arg(announced)
                                      .arg(m_maxPartSize));
                m_contentLength = qsizetype(announced);
            }
            m_state = State::Body;
            break;
        }
        case State::Body: {
            if (m_contentLength >= 0) {
                // The size was checked against the limit in Headers, so this wait is bounded.
                if (m_buffer.size() < m_contentLength)
                    return Status::NeedMore;
                body = m_buffer.left(m_contentLength);
                m_buffer.remove(0, m_contentLength);
                // Bytes after the body, such as its line break, stay for Boundary, which drops
                // them up to the delimiter.
                m_state = State::Boundary;
                return Status::Ready;
            }
            qsizetype length = 0;
            const qsizetype at = findDelimiter(length);
            if (at < 0) {
                // The delimiter's length is allowed on top of the limit, so a body of exactly the
                // maximum whose delimiter has only partly arrived does not break.
                if (m_buffer.size() > m_maxPartSize + m_delimiter.size())
                    return broken(QStringLiteral("ONGELDIGE CAMERA STREAM: beeld groter dan %1 bytes")
                                      .arg(m_maxPartSize));
                return Status::NeedMore;
            }
            body = m_buffer.left(at);
            // The delimiter stays in the buffer for the Boundary state to consume.
            m_buffer.remove(0, at);
            // The line break before the delimiter belongs to it, not to the body; a part that runs
            // straight into the delimiter keeps all its bytes.
            if (body.endsWith("\r\n"))
                body.chop(2);
            else if (body.endsWith('\n'))
                body.chop(1);
            m_state = State::Boundary;
            return Status::Ready;
        }
        }
    }
}
