#pragma once

#include <QDialog>
#include <QImage>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class TQyxTitlePanel;
class TQyxToolBar;

// A photo scaled into its place keeping its proportions, on a grey background; double click and the context
// menu ask to change it.
class TPhotoView : public QWidget {
    Q_OBJECT
public:
    explicit TPhotoView(QWidget *parent = nullptr);
    void setImage(const QImage &image);
    QImage image() const { return m_image; }

signals:
    void changeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QImage m_image;
};

// "PARTIJ n": the lot's three photos side by side ("FOTO 1" to "FOTO 3"), each with "Groot beeld". While
// changes are allowed a double click (or "FOTO AANPASSEN") replaces a photo from a JPEG file, reduced as
// the server keeps photos.
class TfrmSupplyPhotoOverview : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSupplyPhotoOverview(QWidget *parent = nullptr);

    void SetAllowChanges(bool allow);
    bool AllowChanges() const { return m_allowChanges; }
    int SupplyID = 0;
    bool Changed = false;
    // Stores the reduced photo on the server; false when it was refused.
    std::function<bool(int index, const QByteArray &jpeg)> StorePhoto;
    // After a stored change: load the three photos again.
    std::function<void()> AfterChange;

    void SetPhoto(int index, const QImage &image); // index 1..3
    QImage Photo(int index) const;

    // "Groot beeld": the photo in the full-screen window, or the message that there is none.
    void ShowLarge(int index);
    // Asks for a JPEG file and takes it as the photo.
    void ChangePhoto(int index);
    // Reduces the file, refuses one that cannot be read or stays above the size cap (with a message), and
    // stores the rest.
    void ChangePhotoFromFile(int index, const QString &fileName);

    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }
    QLabel *lblHint() const { return m_lblHint; }
    TPhotoView *imgPhoto(int index) const { return m_views.at(index - 1); }
    QPushButton *btnLarge(int index) const { return m_large.at(index - 1); }

private:
    bool m_allowChanges = false;
    TQyxTitlePanel *m_pnlTitle;
    QLabel *m_lblHint;
    TQyxToolBar *m_toolbar;
    std::array<TPhotoView *, 3> m_views{};
    std::array<QPushButton *, 3> m_large{};
};

// "PARTIJ FOTO": one photo scaled into an 868 x 633 window; "F12 : AFSLUITEN" or Esc closes it.
class TfrmPhotoFullScreen : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPhotoFullScreen(const QImage &image, QWidget *parent = nullptr);
    TPhotoView *imgPhoto() const { return m_view; }

private:
    TPhotoView *m_view;
};
