#pragma once

#include <QByteArray>
#include <QString>

// The parts of a multipart/x-mixed-replace body, taken one at a time from bytes that arrive in pieces of any
// size. A part's end is its Content-Length when it has one, otherwise the next boundary. The delimiter may
// come with or without a line break before it, and a boundary parameter that already starts with "--" is
// also found without the extra dashes. Nothing grows past the part size limit: the stream counts as broken.
class TMultipartReader {
public:
    enum class Status { NeedMore, Ready, Broken };
    static constexpr qsizetype DefaultMaxPartSize = 8 * 1024 * 1024;

    // Starts over for a body with this boundary parameter (without quotes).
    void reset(const QByteArray &boundary);
    void setMaxPartSize(qsizetype bytes) { m_maxPartSize = bytes; }
    qsizetype maxPartSize() const { return m_maxPartSize; }

    // Ignored once the stream is broken.
    void append(const QByteArray &bytes);
    // The next complete part's body in `body` (Ready); NeedMore until one is complete; Broken, with
    // errorText(), once the stream cannot be read on.
    Status next(QByteArray &body);
    QString errorText() const { return m_error; }
    qsizetype buffered() const { return m_buffer.size(); }

private:
    enum class State { Boundary, Headers, Body, Broken };

    qsizetype findDelimiter(qsizetype &length) const;
    Status broken(const QString &text);

    QByteArray m_delimiter;
    QByteArray m_buffer;
    State m_state = State::Boundary;
    qsizetype m_contentLength = -1;
    qsizetype m_maxPartSize = DefaultMaxPartSize;
    QString m_error;
};
