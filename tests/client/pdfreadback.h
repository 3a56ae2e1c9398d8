// Rendered reports read back with poppler's tools (pdfinfo, pdftotext, pdftoppm) and barcodes on their pages
// with zbarimg.
#pragma once

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QtDebug>

#include <algorithm>

// A temporary folder for rendered reports; GROVIQ_KEEP_TEST_FILES=1 keeps it to look at the files.
class ReportFolder {
public:
    ReportFolder()
    {
        m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("GROVIQ_KEEP_TEST_FILES"));
        if (!m_dir.autoRemove())
            qInfo() << "files in" << m_dir.path();
    }
    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString pdf(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".pdf")); }

private:
    QTemporaryDir m_dir;
};

// Why the tools cannot be used (the first one not installed), empty when all are there.
inline QString missingTools(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 missing (scripts/bootstrap installs it)").arg(QLatin1String(tool));
    return {};
}

// The program's standard output; `ok` false when it failed.
inline QString run(const QString &program, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool done = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done) {
        qWarning() << program << "failed:" << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Text of the pages first..last (all when 0), laid out as on paper.
inline QString pdfText(const QString &pdf, int first = 0, int last = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l")
             << QString::number(last);
    return run(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
}

inline int pdfPages(const QString &pdf)
{
    const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

inline QSizeF pdfPageSize(const QString &pdf)
{
    const auto m = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")
                       .match(run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

struct Word {
    int page = 0;
    QRectF box; // points, from the page's top left corner
    QString text;
};

inline QList<Word> pdfWords(const QString &pdf)
{
    const QString html =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QList<Word> words;
    int page = 0;
    const QRegularExpression token(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        Word w;
        w.page = page;
        w.box = QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        w.text = m.captured(5);
        words << w;
    }
    return words;
}

inline QList<Word> wordsNamed(const QList<Word> &words, const QString &text)
{
    QList<Word> found;
    for (const Word &w : words) {
        if (w.text == text)
            found << w;
    }
    return found;
}

// Pixels of page 1 (rendered at 36 dpi) within a small distance of `colour`.
inline int pixelsOf(const QString &pdf, const QString &prefix, const QColor &colour)
{
    bool ok = false;
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
         pdf, prefix},
        &ok);
    if (!ok)
        return -1;
    const QImage image(prefix + QStringLiteral(".png"));
    if (image.isNull())
        return -1;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (qAbs(p.red() - colour.red()) < 6 && qAbs(p.green() - colour.green()) < 6 &&
                qAbs(p.blue() - colour.blue()) < 6)
                ++n;
        }
    }
    return n;
}

// The Code 39 barcodes zbarimg reads on a page (rendered at 300 dpi), sorted. zbar reports a code that
// occurs twice in one image once, so the page can be cut into columns x rows cells read one by one.
inline QStringList pdfBarcodes(const QString &pdf, int page, const QString &prefix, QSize cells = QSize(1, 1))
{
    bool ok = false;
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"), QStringLiteral("-png"),
         QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
         QString::number(page), pdf, prefix},
        &ok);
    const QImage image(prefix + QStringLiteral(".png"));
    if (!ok || image.isNull())
        return {};
    QStringList codes;
    const int width = image.width() / cells.width();
    const int height = image.height() / cells.height();
    for (int row = 0; row < cells.height(); ++row) {
        for (int column = 0; column < cells.width(); ++column) {
            const QString cell = prefix + QStringLiteral("-%1-%2.png").arg(row).arg(column);
            if (!image.copy(column * width, row * height, width, height).save(cell))
                return {};
            QProcess zbar;
            zbar.start(QStringLiteral("zbarimg"),
                       {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                        QStringLiteral("-Scode39.enable"), cell});
            zbar.waitForFinished(60000); // exit code 4 when nothing was found
            codes << QString::fromUtf8(zbar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}
