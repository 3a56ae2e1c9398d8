/*
 * Shows three photos side by side in a fixed-size, borderless dialog, each in a TPhotoView that
 * paints its image scaled to fit. A double click or the view's context menu asks for a change,
 * which the dialog carries out only after SetAllowChanges(true). A change reads a chosen JPEG,
 * resizes it through JpegPhoto, refuses it if it is empty or too large, and passes it to the
 * StorePhoto callback, setting Changed when that succeeds. "Groot beeld" opens TfrmPhotoFullScreen
 * on the same image. Photo indexes run from 1 to 3.
 */
#include "supply/frmsupplyphotooverview.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "toolkit/jpegphoto.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The fill behind and around a scaled photo, and the color of each photo's title band.
const QColor PhotoBackground(0xD8, 0xD8, 0xD8);
const QColor PhotoTitle(0xFF, 0xFF, 0x80);

// The navy-framed, borderless look of the program's dialogs around `content`.
QVBoxLayout *framedLayout(QDialog *dialog)
{
    auto *frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("pnlFrame"));
    frame->setStyleSheet(QStringLiteral("QFrame#pnlFrame { border: 2px solid navy; }"));
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    return layout;
}

} // namespace

TPhotoView::TPhotoView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(100, 100);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu lives on the stack and exec blocks, so choosing its item emits the same
    // changeRequested as a double click.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu;
        menu.addAction(QStringLiteral("FOTO AANPASSEN"), this, &TPhotoView::changeRequested);
        menu.exec(mapToGlobal(at));
    });
}

void TPhotoView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void TPhotoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PhotoBackground);
    if (m_image.isNull())
        return;
    // Fits the image inside the view while keeping its aspect ratio. For example a 400×300 image
    // in a 300×300 view is drawn at 300×225, centered with bands of about 37 px above and below.
    const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

void TPhotoView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit changeRequested();
}

TfrmSupplyPhotoOverview::TfrmSupplyPhotoOverview(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSupplyPhotoOverview"));
    setFixedSize(952, 421);
    QVBoxLayout *layout = framedLayout(this);

    m_pnlTitle = new TQyxTitlePanel;
    m_pnlTitle->setDragMovesWindow(true);
    m_toolbar = new TQyxToolBar;
    // F12 and Esc both close the dialog through accept.
    m_toolbar->addCommand(QStringLiteral("F12 : AFSLUITEN"),
                          {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)}, [this] { accept(); });
    m_lblHint = new QLabel(QStringLiteral("Dubbel-Klik op de foto om deze te wijzigen"));
    m_lblHint->setObjectName(QStringLiteral("lblHint"));
    m_lblHint->setContentsMargins(6, 2, 6, 2);
    // The hint stays hidden until SetAllowChanges shows it.
    m_lblHint->hide();

    auto *panels = new QHBoxLayout;
    panels->setContentsMargins(4, 4, 4, 4);
    // The captured index runs from 1 to 3, while the arrays are indexed from 0, hence index - 1.
    for (int index = 1; index <= 3; ++index) {
        auto *panel = new QVBoxLayout;
        panel->setSpacing(0);
        auto *title = new QLabel(QStringLiteral("FOTO %1").arg(index));
        title->setAlignment(Qt::AlignCenter);
        title->setAutoFillBackground(true);
        title->setStyleSheet(
            QStringLiteral("background: %1; font-weight: bold; padding: 2px;").arg(PhotoTitle.name()));
        auto *large = new QPushButton(QStringLiteral("Groot beeld"));
        large->setFocusPolicy(Qt::NoFocus);
        connect(large, &QPushButton::clicked, this, [this, index] { ShowLarge(index); });
        auto *view = new TPhotoView;
        view->setObjectName(QStringLiteral("imgFoto%1").arg(index));
        connect(view, &TPhotoView::changeRequested, this, [this, index] {
            // While changes are not allowed, a double click or menu choice on a photo does
            // nothing.
            if (m_allowChanges)
                ChangePhoto(index);
        });
        panel->addWidget(title);
        panel->addWidget(large);
        panel->addWidget(view, 1);
        panels->addLayout(panel, 1);
        m_views[size_t(index - 1)] = view;
        m_large[size_t(index - 1)] = large;
    }

    layout->addWidget(m_pnlTitle);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_lblHint);
    layout->addLayout(panels, 1);
}

void TfrmSupplyPhotoOverview::SetAllowChanges(bool allow)
{
    m_allowChanges = allow;
    m_lblHint->setVisible(allow);
}

void TfrmSupplyPhotoOverview::SetPhoto(int index, const QImage &image)
{
    // Indexes outside 1 to 3 are ignored.
    if (index >= 1 && index <= 3)
        m_views.at(size_t(index - 1))->setImage(image);
}

QImage TfrmSupplyPhotoOverview::Photo(int index) const
{
    // Outside 1 to 3 a null image is returned, which ShowLarge treats as "no photo".
    return index >= 1 && index <= 3 ? m_views.at(size_t(index - 1))->image() : QImage();
}

void TfrmSupplyPhotoOverview::ShowLarge(int index)
{
    const QImage image = Photo(index);
    if (image.isNull()) {
        ShowWarning(QStringLiteral("Geen afbeelding beschikbaar!\r\n\r\nrechter muis-klik op de grijze "
                                   "achtergrond om een nieuwe foto in te laden"));
        return;
    }
    // The QPointer becomes null if the dialog is destroyed while exec runs, and deleting a null
    // pointer does nothing.
    QPointer<TfrmPhotoFullScreen> large = new TfrmPhotoFullScreen(image, this);
    StyleForm(large);
    large->exec();
    delete large;
}

void TfrmSupplyPhotoOverview::ChangePhoto(int index)
{
    // A cancelled file dialog returns an empty name, so nothing changes.
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), QString(), QStringLiteral("JPEG Image File (*.jpg);;JPEG Image File (*.jpeg)"));
    if (!file.isEmpty())
        ChangePhotoFromFile(index, file);
}

void TfrmSupplyPhotoOverview::ChangePhotoFromFile(int index, const QString &fileName)
{
    QFile file(fileName);
    // A file that will not open and a resize that returns nothing both end up as an empty array,
    // and both get the same warning.
    const QByteArray jpeg =
        file.open(QIODevice::ReadOnly) ? JpegPhoto::ResizeJpeg(30, file.readAll()) : QByteArray();
    if (jpeg.isEmpty()) {
        ShowWarning(QStringLiteral("Het door u gekozen bestand kon niet worden ingelezen."));
        return;
    }
    // The limit is checked on the resized bytes, not on the file as chosen.
    if (jpeg.size() > JpegPhoto::MaxPhotoSize) {
        ShowWarning(QStringLiteral("Het door u gekozen bestand kent een grootte van %1 bytes.\r\nU kunt een "
                                   "bestand kiezen tot een maximale grootte van %2.")
                        .arg(jpeg.size())
                        .arg(JpegPhoto::MaxPhotoSize));
        return;
    }
    // The progress display stays up while StorePhoto runs and is cleared afterwards.
    ShowProgress(1, 0, QStringLiteral("FOTO WORDT AANGEPAST"));
    // Both callbacks are optional. Changed is only ever set to true here, never cleared, and
    // AfterChange runs whether or not storing succeeded.
    if (StorePhoto && StorePhoto(index, jpeg))
        Changed = true;
    if (AfterChange)
        AfterChange();
    ShowProgress(0, 0, QString());
}

TfrmPhotoFullScreen::TfrmPhotoFullScreen(const QImage &image, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmPhotoFullScreen"));
    setFixedSize(868, 633);
    QVBoxLayout *layout = framedLayout(this);
    auto *title = new TQyxTitlePanel(QStringLiteral("PARTIJ FOTO"));
    title->setDragMovesWindow(true);
    setWindowTitle(title->caption());
    auto *toolbar = new TQyxToolBar;
    toolbar->addCommand(QStringLiteral("F12 : AFSLUITEN"),
                        {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)}, [this] { accept(); });
    m_view = new TPhotoView;
    // With no context menu and nothing connected to changeRequested, this view cannot ask for a
    // change.
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setImage(image);
    layout->addWidget(title);
    layout->addWidget(toolbar);
    layout->addWidget(m_view, 1);
}
