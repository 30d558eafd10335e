// The options panel: a plain panel that also draws the options drop-down
// button at its top left and reports a completed click on it (pressed and
// released inside) as DropDown. While Inactive, the button is greyed and
// ignores the mouse. For the keyboard and screen readers the button is also
// a real button ("cmdOptimizationOptions", reached with Tab, pressed with
// Space, Enter or Alt+Down) that the mouse passes through.
#pragma once

#include <QRect>
#include <QWidget>

class QToolButton;

namespace zopra {

class cOptionsPanel : public QWidget {
    Q_OBJECT
public:
    explicit cOptionsPanel(QWidget* Parent = nullptr);

    // The drop-down button's rectangle in the panel's pixels.
    QRect ButtonRect() const noexcept { return button_; }
    bool Inactive() const noexcept { return inactive_; }
    void Inactive(bool New_Inactive);
    bool Pushed() const noexcept { return pushedLook_; }
    QToolButton* KeyboardButton() const noexcept { return key_; }

signals:
    void DropDown();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    QRect button_{5, 10, 20, 20};
    QToolButton* key_;
    bool inactive_ = false;
    bool pressed_ = false;
    bool pushedLook_ = false;
};

}  // namespace zopra
