// A number box: a text box that takes only whole numbers within Min..Max,
// with a pair of spin buttons at its right (and the Up and Down keys) that
// step the number by one. Listeners of Change only ever see numbers within
// the range.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace zopra {

class ucUpDownBox : public QWidget {
    Q_OBJECT
public:
    explicit ucUpDownBox(QWidget* Parent = nullptr);

    // What a text change leads to: the replacement text (none when Text is
    // accepted as it is), whether it is then selected (true) or the caret
    // put at its end, and whether listeners hear of it. While the user is
    // typing (Typing), an empty text, a lone minus sign or a number below Min
    // is held as a number on its way (so that 12 can be typed with Min 5);
    // it is put right when the editing ends.
    struct cCheck {
        std::optional<QString> Replacement;
        bool SelectAll = false;
        bool Notify = true;
    };
    static cCheck CheckText(const QString& Text, int32_t Min, int32_t Max, bool Typing = false);

    int32_t Min() const noexcept { return min_; }
    void Min(int32_t New_Min) noexcept { min_ = New_Min; }
    int32_t Max() const noexcept { return max_; }
    void Max(int32_t New_Max) noexcept { max_ = New_Max; }
    // The text read as a number; setting it limits it to Min..Max.
    int32_t Value() const;
    void Value(int32_t New_Value);
    Qt::Alignment Alignment() const;
    void Alignment(Qt::Alignment New_Alignment);

    // One step of the spin buttons: +1 up, -1 down, 0 nothing.
    void Spin(int Direction);

    QLineEdit* TextBox() const noexcept { return txtValue_; }

signals:
    void Change();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void OnTextChanged(const QString& Text);
    void OnEditingFinished();
    void Arrange();

    QLineEdit* txtValue_;
    QWidget* ucBar_;
    QToolButton* up_;
    QToolButton* down_;
    int32_t min_ = 0;
    int32_t max_ = 100;
    bool checking_ = false;
};

}  // namespace zopra
