#include "cOptionsPanel.h"

#include <QMouseEvent>
#include <QPainter>

#include "mMisc.h"

namespace zopra {

cOptionsPanel::cOptionsPanel(QWidget* Parent) : QWidget(Parent) {}

void cOptionsPanel::Inactive(bool New_Inactive) {
    inactive_ = New_Inactive;
    pressed_ = false;
    pushedLook_ = false;
    update(button_);
}

void cOptionsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawDropDownButton(p, this, button_, pushedLook_, inactive_);
}

void cOptionsPanel::mousePressEvent(QMouseEvent* Event) {
    if (inactive_) return;
    pressed_ = Event->button() == Qt::LeftButton && button_.contains(Event->position().toPoint());
    pushedLook_ = pressed_;
    update(button_);
}

void cOptionsPanel::mouseMoveEvent(QMouseEvent* Event) {
    if (inactive_ || !pressed_ || !(Event->buttons() & Qt::LeftButton)) return;
    const bool inside = button_.contains(Event->position().toPoint());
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
    pressed_ = false;
    if (fire) emit DropDown();
}

}  // namespace zopra
