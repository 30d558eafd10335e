// The custom palette window and its canvas, driven offscreen.
#include <QApplication>
#include <QTest>

#include "CanvasViewTest.h"
#include "PaletteWindowTest.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    {
        zopra::test::CanvasViewTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        zopra::test::PaletteWindowTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
