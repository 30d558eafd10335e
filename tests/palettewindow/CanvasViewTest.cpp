// The canvas geometry: centring, scrolling, zoom changes, the repaint's
// source and destination, image coordinates and fit mode.
#include <QTest>

#include "CanvasViewTest.h"
#include "cCanvasView.h"
#include "cDIB32.h"

namespace zopra::test {

using Cursor = cCanvasView::CursorKind;

void CanvasViewTest::CentresSmallImageAndScrollsLargeOne() {
    cDIB32 img;
    QVERIFY(img.Create(100, 80, 0));
    cCanvasView v;
    QVERIFY(v.Layout(345, 321, img));
    QCOMPARE(v.CanvasX(), 122);
    QCOMPARE(v.CanvasY(), 120);
    QCOMPARE(v.CanvasW(), 100);
    QCOMPARE(v.MaxScrollX(), 0);
    QCOMPARE(v.MaxScrollY(), 0);
    QVERIFY(v.Cursor() == Cursor::Arrow);

    v.Zoom(5);
    v.Layout(345, 321, img);
    QCOMPARE(v.MaxScrollX(), 155);
    QCOMPARE(v.MaxScrollY(), 79);
    QCOMPARE(v.ScrollX(), 78);  // 77.5 and 39.5, halves to even
    QCOMPARE(v.ScrollY(), 40);
    QCOMPARE(v.CanvasX(), 0);
    QCOMPARE(v.CanvasW(), 345);
    QVERIFY(v.Cursor() == Cursor::HandOver);

    // Zoom 10 keeps the view at the same relative position.
    v.Zoom(10);
    v.Layout(345, 321, img);
    QCOMPARE(v.MaxScrollX(), 655);
    QCOMPARE(v.MaxScrollY(), 479);
    QCOMPARE(v.ScrollX(), 330);  // 655 * 78 / 155 = 329.6
    QCOMPARE(v.ScrollY(), 243);  // 479 * 40 / 79 = 242.5

    // Back at zoom 1 the image is centred again and nothing scrolls.
    v.Zoom(0);  // stored as 1
    QCOMPARE(v.Zoom(), 1);
    v.Layout(345, 321, img);
    QCOMPARE(v.ScrollX(), 0);
    QVERIFY(v.Cursor() == Cursor::Arrow);

    img.Destroy();
    QVERIFY(!v.Layout(345, 321, img));
    QCOMPARE(v.CanvasW(), 0);
}

void CanvasViewTest::DragPansWithinTheImage() {
    cDIB32 img;
    QVERIFY(img.Create(100, 80, 0));
    cCanvasView v;
    v.Zoom(5);
    v.Layout(345, 321, img);
    v.MouseDown(true, 100, 100);
    QVERIFY(v.Cursor() == Cursor::HandCatch);
    QVERIFY(v.MouseMove(90, 100));  // dragging left moves the view right
    QCOMPARE(v.ScrollX(), 88);
    QVERIFY(v.MouseMove(-500, 100));
    QCOMPARE(v.ScrollX(), 155);
    QVERIFY(!v.MouseMove(-600, 100));  // already at the edge: no scroll
    QVERIFY(v.MouseMove(1000, 100));
    QCOMPARE(v.ScrollX(), 0);
    v.MouseUp();
    QVERIFY(v.Cursor() == Cursor::HandOver);
    QVERIFY(!v.MouseMove(0, 0));  // no button: no panning

    // Picking mode never pans and shows the eyedropper.
    v.WorkMode(1);
    QVERIFY(v.Cursor() == Cursor::PickColor);
    v.MouseDown(true, 100, 100);
    QVERIFY(!v.MouseMove(50, 50));
    QCOMPARE(v.ScrollX(), 0);
    QVERIFY(v.Cursor() == Cursor::PickColor);
}

void CanvasViewTest::RepaintSpanAndImageCoordinates() {
    cDIB32 img;
    QVERIFY(img.Create(100, 80, 0));
    cCanvasView v;
    v.Zoom(3);
    v.Layout(200, 100, img);  // 300 x 240 zoomed: scrolls both ways
    v.MouseDown(true, 0, 0);
    v.MouseMove(-(7 - v.ScrollX()), 0);  // ScrollX becomes 7
    QCOMPARE(v.ScrollX(), 7);
    QCOMPARE(v.ImageX(2), 3);  // floor(9 / 3)
    QCOMPARE(v.ImageX(-8), -1);
    const cCanvasView::Span s = v.SpanX();
    QCOMPARE(s.DstPos, -1);
    QCOMPARE(s.SrcPos, 2);
    QCOMPARE(s.SrcLen, 200 / 3 + 2);
    QCOMPARE(s.DstLen, 3 * (200 / 3 + 2));

    // Without scrolling the whole image is drawn onto the canvas.
    cCanvasView small;
    small.Zoom(2);
    small.Layout(345, 321, img);
    const cCanvasView::Span w = small.SpanX();
    QCOMPARE(w.DstPos, 0);
    QCOMPARE(w.DstLen, 200);
    QCOMPARE(w.SrcLen, 100);
    QCOMPARE(small.ImageX(199.9), 99);
    QCOMPARE(small.ImageX(200), 100);  // not clipped
}

void CanvasViewTest::FitModeShrinksButNeverEnlarges() {
    cDIB32 wide, tiny;
    QVERIFY(wide.Create(400, 200, 0));
    QVERIFY(tiny.Create(60, 40, 0));
    cCanvasView v;
    v.FitMode(true);
    v.Zoom(4);  // ignored in fit mode
    v.Layout(100, 100, wide);
    QCOMPARE(v.CanvasX(), 0);
    QCOMPARE(v.CanvasY(), 25);
    QCOMPARE(v.CanvasW(), 100);
    QCOMPARE(v.CanvasH(), 50);
    QVERIFY(!v.CanScroll());
    QVERIFY(v.Cursor() == Cursor::Arrow);
    // Canvas positions map through the shrink factor of 4.
    QCOMPARE(v.ImageX(50), 200);
    QCOMPARE(v.ImageY(49.9), 199);
    QCOMPARE(v.SpanX().SrcLen, 400);
    QCOMPARE(v.SpanX().DstLen, 100);

    v.Layout(100, 100, tiny);
    QCOMPARE(v.CanvasX(), 20);
    QCOMPARE(v.CanvasY(), 30);
    QCOMPARE(v.CanvasW(), 60);
    QCOMPARE(v.ImageX(59), 59);
}

}  // namespace zopra::test
