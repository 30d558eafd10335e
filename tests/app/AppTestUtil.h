// Helpers of the window tests.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <ostream>

// QString in test messages as its text.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
inline void PrintTo(const QRect& R, std::ostream* Out) {
    *Out << R.x() << ',' << R.y() << ' ' << R.width() << 'x' << R.height();
}

namespace zopra::test {

// While it exists, closes every message box that opens (a modal one runs
// its own event loop, in which this polls), keeping the last text; with
// Answer, presses that button of the box instead.
class DialogCloser {
public:
    explicit DialogCloser(QMessageBox::StandardButton Answer = QMessageBox::NoButton) : answer_(Answer) { Poll(); }
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;

    QString text;
    bool seen = false;

private:
    void Poll() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            seen = true;
            if (QAbstractButton* b = answer_ != QMessageBox::NoButton ? box->button(answer_) : nullptr)
                b->click();
            else
                box->close();
        }
        // Timers with the guard as their context die with this object.
        QTimer::singleShot(10, &guard_, [this] { Poll(); });
    }
    QMessageBox::StandardButton answer_;
    QObject guard_;
};

// Lets a window's folder scans and previews (made on other threads) end
// and show; false when they take longer than Ms.
template <class Window>
bool Settle(const Window& W, int Ms = 30000) {
    QElapsedTimer waited;
    waited.start();
    QApplication::processEvents();
    while (W.Busy() && waited.elapsed() < Ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    return !W.Busy();
}

}  // namespace zopra::test
