/*
 * Paints a drop-down button and leads two kinds of input to one DropDown signal: the mouse through
 * the panel's own handlers, the keyboard through a see-through child button and the event filter
 * on it. pressed_ holds that a left press began on the button, while pushedLook_ only says whether
 * it is drawn down.
 */
#include "cOptionsPanel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <QPainter>

#include "mMisc.h"

namespace zopra {

cOptionsPanel::cOptionsPanel(QWidget* Parent) : QWidget(Parent), key_(new QToolButton(this)) {
    key_->setObjectName(QStringLiteral("cmdOptimizationOptions"));
    key_->setAccessibleName(QStringLiteral("Optimization options"));
    key_->setToolTip(QStringLiteral("Optimization options"));
    key_->setGeometry(button_.adjusted(-1, -1, 1, 1));
    key_->setFocusPolicy(Qt::TabFocus);
    // The panel draws the button; this one only takes keys and presses.
    key_->setAttribute(Qt::WA_TransparentForMouseEvents);
    key_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    key_->installEventFilter(this);
    connect(key_, &QToolButton::clicked, this, [this] {
        if (!inactive_) emit DropDown();
    });
}

bool cOptionsPanel::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == key_) {
        if (Event->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(Event);
            // Space is not taken here: it reaches the button, whose clicked signal emits DropDown.
            const bool open = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
                              (k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier));
            if (open) {
                if (!inactive_) emit DropDown();
                // Consumed, so that the button cannot act on the same key again.
                return true;
            }
        } else if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut) {
            // The focus frame lies outside button_: for 5..24 across it covers 3..26, which this
            // larger area takes in.
            update(button_.adjusted(-2, -2, 2, 2));
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void cOptionsPanel::Inactive(bool New_Inactive) {
    inactive_ = New_Inactive;
    key_->setEnabled(!New_Inactive);
    // Forgets a press under way, so that its release cannot fire after the panel is active again.
    pressed_ = false;
    pushedLook_ = false;
    update(button_);
}

void cOptionsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawDropDownButton(p, this, button_, pushedLook_, inactive_);
    if (key_->hasFocus()) {
        // Where the keyboard is.
        QPen pen(palette().color(QPalette::Highlight));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.drawRect(button_.adjusted(-2, -2, 1, 1));
    }
}

void cOptionsPanel::mousePressEvent(QMouseEvent* Event) {
    if (inactive_) return;
    // Pressing another button while the left one is held clears this and so cancels the click.
    pressed_ = Event->button() == Qt::LeftButton && button_.contains(Event->position().toPoint());
    pushedLook_ = pressed_;
    update(button_);
}

void cOptionsPanel::mouseMoveEvent(QMouseEvent* Event) {
    if (inactive_ || !pressed_ || !(Event->buttons() & Qt::LeftButton)) return;
    const bool inside = button_.contains(Event->position().toPoint());
    // Dragging off the button only lifts its look; pressed_ stays set, so coming back pushes it in
    // again.
    if (inside != pushedLook_) {
        pushedLook_ = inside;
        update(button_);
    }
}

void cOptionsPanel::mouseReleaseEvent(QMouseEvent* Event) {
    if (inactive_) return;
    pushedLook_ = false;
    update(button_);
    const bool fire = pressed_ && Event->button() == Qt::LeftButton && button_.contains(Event->position().toPoint());
    // Cleared before the signal, so that whatever DropDown starts finds the button at rest.
    pressed_ = false;
    if (fire) emit DropDown();
}

}  // namespace zopra
