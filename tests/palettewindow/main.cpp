// The custom palette window, driven offscreen.
#include <QApplication>
#include <QTest>

#include "PaletteWindowTest.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    {
        // The braces end the test object's life while the QApplication that widgets depend on
        // still exists.
        zopra::test::PaletteWindowTest t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
