// A flat progress bar that paints itself: the filled part in ForeColor, the
// rest in BackColor, horizontal (filling from the left) or vertical (filling
// from the bottom). It repaints on a Value change only when the filled
// length in pixels changes, so a caller may set Value once per row or frame.
#pragma once

#include <cstdint>

#include <QWidget>

#include "Progress.h"

namespace zopra {

class ucProgress : public QWidget, public iProgress {
    Q_OBJECT
public:
    explicit ucProgress(QWidget* Parent = nullptr);

    // The filled length of a bar Inner pixels long: Inner * Value / Max,
    // truncated toward zero (never beyond the 32-bit range).
    static int32_t BarLength(int32_t Inner, int32_t Value, int32_t Max) noexcept;

    // 0 none, 1 thin edge, 2 sunken edge; other values change nothing.
    int32_t BorderStyle() const noexcept { return borderStyle_; }
    void BorderStyle(int32_t New_BorderStyle);
    // 0 horizontal, 1 vertical. Changing it swaps the control's width and
    // height, keeping its position.
    int32_t Orientation() const noexcept { return orientation_; }
    void Orientation(int32_t New_Orientation);
    int32_t BackColor() const noexcept { return backColor_; }
    void BackColor(int32_t New_BackColor);
    int32_t ForeColor() const noexcept { return foreColor_; }
    void ForeColor(int32_t New_ForeColor);

    // iProgress: a Max of 0 or less is stored as 1; Value is not limited.
    int32_t Max() const noexcept override { return max_; }
    void Max(int32_t New_Max) override;
    int32_t Value() const noexcept override { return value_; }
    void Value(int32_t New_Value) override;

    // The filled length at the last repaint a Value change caused.
    int32_t PaintedLength() const noexcept { return paintedLength_; }
    // Repaints requested by Value changes since the control was made.
    int32_t ValueRepaints() const noexcept { return valueRepaints_; }
    // The filled part and the rest, inside the border.
    QRect BarRect() const;
    QRect RestRect() const;

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    int32_t BorderWidth() const noexcept;
    QRect Inner() const;
    int32_t CurrentLength() const;

    int32_t borderStyle_ = 2;
    int32_t orientation_ = 0;
    int32_t backColor_;
    int32_t foreColor_;
    int32_t max_ = 100;
    int32_t value_ = 0;
    int32_t paintedLength_ = 0;
    int32_t valueRepaints_ = 0;
};

}  // namespace zopra
