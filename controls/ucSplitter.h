// A splitter bar the user drags: a vertical bar (Orientation 0) moves
// sideways, a horizontal one (1) up and down, its edge kept within
// xMin..xMax or yMin..yMax of the parent's coordinates. It is flat, and
// shows a raised frame only while dragged. The parent lays the window out
// again on Release.
#pragma once

#include <cstdint>

#include <QPointer>
#include <QWidget>

namespace zopra {

class ucSplitter : public QWidget {
    Q_OBJECT
public:
    explicit ucSplitter(QWidget* Parent = nullptr);

    // Where the bar's edge goes for a pointer at Pointer (parent pixels)
    // grabbed Grab pixels inside the bar: raised to Min when below it, then
    // lowered to Max when above it.
    static int32_t Clamp(int32_t Pointer, int32_t Grab, double Min, double Max) noexcept;

    // Must be called once, with the window the bar moves in, before dragging
    // moves it.
    void Initialize(QWidget* ParentWindow);

    int32_t Orientation() const noexcept { return orientation_; }
    void Orientation(int32_t New_Orientation);
    // A maximum below the minimum is stored as the minimum, a minimum above
    // the maximum as the maximum.
    double xMax() const noexcept { return xMax_; }
    void xMax(double New_xMax) noexcept;
    double xMin() const noexcept { return xMin_; }
    void xMin(double New_xMin) noexcept;
    double yMax() const noexcept { return yMax_; }
    void yMax(double New_yMax) noexcept;
    double yMin() const noexcept { return yMin_; }
    void yMin(double New_yMin) noexcept;

    bool Dragging() const noexcept { return dragging_; }

signals:
    // At every pointer move of a drag, after the bar has moved: the bar's new
    // edge on its axis and the pointer's position on the other.
    void Move(int x, int y);
    void Release();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    int32_t orientation_ = 0;
    double xMax_ = 0, xMin_ = 0, yMax_ = 0, yMin_ = 0;
    QPointer<QWidget> parentWindow_;
    bool dragging_ = false;
    int32_t grabX_ = 0, grabY_ = 0;
};

}  // namespace zopra
