/*
 * Derives a size from the window's hints and the screen's free area, then positions that size plus
 * an estimated frame.
 */
#include "mWindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace zopra {

void FitWindowToScreen(QWidget* Window) {
    QWidget* parent = Window->parentWidget() ? Window->parentWidget()->window() : nullptr;
    QScreen* screen = parent ? parent->screen() : Window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // The frame is not known before the window is shown: room for a title
    // bar and thin borders.
    const int title = Window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, Window);
    const QSize frame(8, std::max(title, Window->fontMetrics().height() + 8) + 8);
    const QSize room = (free.size() - frame).expandedTo(QSize(1, 1));
    const QSize wanted = Window->sizeHint().expandedTo(Window->minimumSizeHint());
    // The minimum comes last so that it wins over the room on the screen.
    const QSize size = wanted.boundedTo(room).expandedTo(Window->minimumSize());
    Window->resize(size);

    QPoint centre = parent ? parent->frameGeometry().center() : free.center();
    QRect place(QPoint(0, 0), size + frame);
    place.moveCenter(centre);
    // QRect::right() is left + width - 1, hence the + 1: with free spanning 0 to 1919 and place
    // 808 wide, left stays within 0 to 1112. The max keeps the upper bound from dropping below the
    // lower, which std::clamp forbids; too wide a window starts at the left edge.
    place.moveLeft(std::clamp(place.left(), free.left(), std::max(free.left(), free.right() + 1 - place.width())));
    place.moveTop(std::clamp(place.top(), free.top(), std::max(free.top(), free.bottom() + 1 - place.height())));
    Window->move(place.topLeft());
}

}  // namespace zopra
