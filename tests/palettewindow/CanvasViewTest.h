/*
 * Declares the canvas geometry tests as private slots, which Qt Test finds and runs in order.
 */
#pragma once

#include <QObject>

namespace zopra::test {

class CanvasViewTest : public QObject {
    Q_OBJECT
private slots:
    void CentresSmallImageAndScrollsLargeOne();
    void DragPansWithinTheImage();
    void RepaintSpanAndImageCoordinates();
    void FitModeShrinksButNeverEnlarges();
};

}  // namespace zopra::test
