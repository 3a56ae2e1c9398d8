#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;

// A large flat menu button: the function-key label in a white panel on the left, the title on the right.
// `EnabledForUser` decides whether clicks act and how it looks; the keys of the same commands are handled
// by the window, which checks the same property.
class TQyxMenuButton : public QWidget {
    Q_OBJECT
public:
    explicit TQyxMenuButton(QWidget *parent = nullptr);

    QString CaptionTitle() const { return m_captionTitle; }
    void setCaptionTitle(const QString &caption);
    QString CaptionShortCut() const { return m_captionShortCut; }
    void setCaptionShortCut(const QString &caption);

    int MenuValue = 0; // passed to OnMenubuttonClick; stored only
    int UserRight = 0;
    bool AdministrationFunction = false;
    int Tag = 0; // layout slot: 1-6 left column, 7-12 right column

    bool EnabledForUser() const { return m_enabledForUser; }
    void setEnabledForUser(bool enabled);
    bool HighLighted() const { return m_highLighted; }
    void setHighLighted(bool highLighted);

    QColor BorderSelectionColor;
    QColor BorderDeselectColor;
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    int borderWidth() const { return m_borderWidth; }
    QColor flatColor() const { return m_flatColor; }
    bool outerBorder() const { return m_outerBorder; }

    // Executed on a left click of an enabled button; the button owns the one it starts with.
    QAction *ActionMenuButton() const { return m_action; }
    void setActionMenuButton(QAction *action) { m_action = action; }
    // Any click of an enabled button: (button, MenuValue, right button).
    std::function<void(TQyxMenuButton *, int, bool)> OnMenubuttonClick;

    QLabel *shortcutPanel() const { return m_shortcut; }
    QLabel *titlePanel() const { return m_title; }

    // What the child panels do with the mouse; the panels only forward.
    void PanelMouseDown(Qt::MouseButton button);
    void PanelMouseMove();
    void MouseLeft();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    QLabel *m_shortcut;
    QLabel *m_title;
    QString m_captionTitle;
    QString m_captionShortCut;
    bool m_enabledForUser = true;
    bool m_highLighted = false;
    QColor m_borderColor;
    QColor m_flatColor;
    int m_borderWidth = 1;
    bool m_outerBorder = true;
    QAction *m_action;
};
