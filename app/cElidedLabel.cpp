/*
 * Shortens the text only while painting, so text() keeps the whole string; a tooltip event
 * measures that string again and shows it when it does not fit.
 */
#include "cElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace zopra {

cElidedLabel::cElidedLabel(QWidget* Parent) : QLabel(Parent) {
    // Ignored lets a layout give the label less width than its hints ask for, so a long text
    // cannot push the window wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

QSize cElidedLabel::sizeHint() const {
    const QSize full = QLabel::sizeHint();
    return {std::min(full.width(), fontMetrics().averageCharWidth() * 20), full.height()};
}

QSize cElidedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 4 + 2 * frameWidth(), QLabel::minimumSizeHint().height()};
}

bool cElidedLabel::Elided() const {
    // The same width that paintEvent draws in, so the tooltip agrees with what is shown.
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * margin() - 2 * indent();
}

void cElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    const QRect r = contentsRect().adjusted(margin() + indent(), margin(), -margin() - indent(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&p, r, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}

bool cElidedLabel::event(QEvent* Event) {
    // The whole text, when cut, as the tooltip (unless one was set).
    if (Event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (Elided()) QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), text(), this);
        else QToolTip::hideText();
        // Handled here even when nothing is shown, so QLabel does not process the event as well.
        return true;
    }
    return QLabel::event(Event);
}

}  // namespace zopra
