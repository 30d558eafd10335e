// A one-line label that never asks for the width of its text: a text too
// long for it ends in "…" and shows whole in the tooltip. For the status
// bar, whose panels must not widen the window.
#pragma once

#include <QLabel>

namespace zopra {

class cElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit cElidedLabel(QWidget* Parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Whether the text is cut at the label's present width.
    bool Elided() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool event(QEvent* Event) override;
};

}  // namespace zopra
