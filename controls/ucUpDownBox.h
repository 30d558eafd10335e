// A number box: a text box that takes whole numbers within Min..Max, with
// the desktop's spin buttons at its right. The up button, the Up key, Page
// Up and the wheel turned away from the user raise the number (by one step,
// ten steps for the page keys); their counterparts lower it. The box may be
// limited to a list of values (zoom steps, halftone cube sizes): a step then
// moves to the next value of the list and a typed number is put on the
// nearest one when the editing ends. Listeners of Change only ever see
// numbers within the range.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QSpinBox>
#include <QString>
#include <QValidator>

class QLineEdit;

namespace zopra {

class ucUpDownBox : public QSpinBox {
    Q_OBJECT
public:
    explicit ucUpDownBox(QWidget* Parent = nullptr);

    // What the box makes of a text (without its suffix) while it is typed:
    // Invalid text (not a number) is refused; a text that may become a number
    // within the range (empty, a lone minus, a number below Min, or one
    // between the values of Steps) is Intermediate and held until the editing
    // ends; a number above Max becomes Max (Replacement); any other number is
    // Acceptable.
    struct cCheck {
        QValidator::State State = QValidator::Acceptable;
        std::optional<int32_t> Replacement;
    };
    static cCheck CheckText(const QString& Text, int32_t Min, int32_t Max, const std::vector<int32_t>& Steps = {});
    // The value of Steps (or of Min..Max when Steps is empty) nearest to
    // Value; the lower one of two as near.
    static int32_t Nearest(int64_t Value, int32_t Min, int32_t Max, const std::vector<int32_t>& Steps = {});

    int32_t Min() const { return minimum(); }
    void Min(int32_t New_Min) { setMinimum(New_Min); }
    int32_t Max() const { return maximum(); }
    void Max(int32_t New_Max) { setMaximum(New_Max); }
    // The number shown; setting it limits it to the range (and puts it on
    // the nearest of Steps).
    int32_t Value() const { return value(); }
    void Value(int32_t New_Value);
    Qt::Alignment Alignment() const { return alignment(); }
    void Alignment(Qt::Alignment New_Alignment) { setAlignment(New_Alignment); }
    // The values the box may take, ascending; empty: every number of the
    // range. Values outside Min..Max are dropped.
    const std::vector<int32_t>& Steps() const noexcept { return steps_; }
    void Steps(std::vector<int32_t> New_Steps);
    // Room for numbers of this many digits however small the range is now
    // (a frame range that grows after a video is loaded).
    void MinimumDigits(int Digits);

    // One step of the spin buttons: +1 up, -1 down, 0 nothing.
    void Spin(int Direction) { stepBy(Direction); }
    // The name screen readers say, for the box and its text.
    void AccessibleName(const QString& Name);

    QLineEdit* TextBox() const { return lineEdit(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void stepBy(int Steps) override;

signals:
    void Change();

protected:
    QValidator::State validate(QString& Input, int& Pos) const override;
    void fixup(QString& Input) const override;
    int valueFromText(const QString& Text) const override;
    void wheelEvent(QWheelEvent* Event) override;

private:
    QString Stripped(const QString& Text) const;
    int ExtraWidth() const;

    std::vector<int32_t> steps_;
    int digits_ = 0;
};

}  // namespace zopra
