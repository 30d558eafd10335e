// Helpers of the window tests.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

namespace zopra::test {

// While it exists, closes every message box that opens (a modal one runs
// its own event loop, in which this polls), keeping the last text.
class DialogCloser {
public:
    DialogCloser() { Poll(); }
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;

    QString text;
    bool seen = false;

private:
    void Poll() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            seen = true;
            box->close();
        }
        // Timers with the guard as their context die with this object.
        QTimer::singleShot(10, &guard_, [this] { Poll(); });
    }
    QObject guard_;
};

}  // namespace zopra::test
