/*
 * Narrows a QSpinBox to whole numbers in a range and, when steps_ is not empty, to the values of
 * that list. Typed text goes through validate while it is edited, through fixup when it is still
 * not acceptable at the end, and then through valueFromText, each working on the text without
 * prefix and suffix. Typing, stepping and Value all settle on a number through Nearest, so they
 * agree on limits and ties.
 */
#include "ucUpDownBox.h"

#include <QLineEdit>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace zopra {

namespace {

// A sign and ASCII digits only; numbers beyond 64 bits are held at the
// nearest end, which is out of every 32-bit range.
std::optional<int64_t> ParseNumber(const QString& Text) {
    const bool negative = Text.startsWith(QLatin1Char('-'));
    const qsizetype first = negative ? 1 : 0;
    // Empty text and a lone minus have no digits and so give no number.
    if (Text.size() == first) return std::nullopt;
    int64_t v = 0;
    for (qsizetype i = first; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // Digits stop counting once v reaches 2^40, which keeps it far from overflowing, but the
        // loop goes on so that a later character that is no digit still refuses the text.
        if (v < (int64_t(1) << 40)) v = v * 10 + (c - u'0');
    }
    return negative ? -v : v;
}

// The values of Steps within Min..Max.
std::vector<int32_t> InRange(const std::vector<int32_t>& Steps, int32_t Min, int32_t Max) {
    // The list is filtered at each use rather than cut down once, so values outside the range come
    // back when the range grows. The order of Steps is kept.
    std::vector<int32_t> in;
    for (const int32_t s : Steps)
        if (s >= Min && s <= Max) in.push_back(s);
    return in;
}

}  // namespace

ucUpDownBox::ucUpDownBox(QWidget* Parent) : QSpinBox(Parent) {
    setRange(0, 100);
    setValue(0);
    setAccelerated(true);
    // The wheel changes the number only once the box has the focus, so that
    // scrolling a window past it leaves it alone.
    setFocusPolicy(Qt::StrongFocus);
    lineEdit()->setObjectName(QStringLiteral("txtValue"));
    connect(this, &QSpinBox::valueChanged, this, [this] { emit Change(); });
}

ucUpDownBox::cCheck ucUpDownBox::CheckText(const QString& Text, int32_t Min, int32_t Max,
                                           const std::vector<int32_t>& Steps) {
    if (Text.isEmpty() || Text == QStringLiteral("-")) return {QValidator::Intermediate, std::nullopt};
    const std::optional<int64_t> v = ParseNumber(Text);
    if (!v) return {QValidator::Invalid, std::nullopt};
    // In a range of 10 to 100 a typed 5 may still become 50, so it is held rather than refused.
    if (*v < Min) return {QValidator::Intermediate, std::nullopt};
    // The replacement is a listed value too: with steps 10, 25 and 50 and a Max of 40, typing 60
    // gives 25.
    if (*v > Max) return {QValidator::Acceptable, Nearest(Max, Min, Max, Steps)};
    const std::vector<int32_t> in = InRange(Steps, Min, Max);
    // The number is within Min..Max here, so the cast to 32 bits loses nothing.
    if (!in.empty() && std::find(in.begin(), in.end(), int32_t(*v)) == in.end())
        return {QValidator::Intermediate, std::nullopt};
    return {QValidator::Acceptable, std::nullopt};
}

int32_t ucUpDownBox::Nearest(int64_t Value, int32_t Min, int32_t Max, const std::vector<int32_t>& Steps) {
    // std::clamp needs its bounds in order, so a Max below Min counts as Min.
    const int32_t v = int32_t(std::clamp<int64_t>(Value, Min, std::max(Min, Max)));
    const std::vector<int32_t> in = InRange(Steps, Min, Max);
    if (in.empty()) return v;
    int32_t best = in.front();
    // Only a strictly smaller distance replaces best, so in an ascending list the lower of two
    // equals stays: 15 between 10 and 20 gives 10. The differences are taken in 64 bits because
    // two 32-bit ends can lie further apart than 32 bits hold.
    for (const int32_t s : in)
        if (std::abs(int64_t(s) - v) < std::abs(int64_t(best) - v)) best = s;
    return best;
}

void ucUpDownBox::Value(int32_t New_Value) { setValue(Nearest(New_Value, minimum(), maximum(), steps_)); }

void ucUpDownBox::Steps(std::vector<int32_t> New_Steps) {
    // stepBy takes list neighbours as the next lower and higher number, and Nearest needs
    // ascending order for its ties. A duplicate would make a step land on the same number again.
    std::sort(New_Steps.begin(), New_Steps.end());
    New_Steps.erase(std::unique(New_Steps.begin(), New_Steps.end()), New_Steps.end());
    steps_ = std::move(New_Steps);
    // Puts the present number on the new list at once.
    Value(value());
}

void ucUpDownBox::MinimumDigits(int Digits) {
    digits_ = std::max(Digits, 0);
    // Tells the layout that the size hints have changed.
    updateGeometry();
}

void ucUpDownBox::AccessibleName(const QString& Name) {
    setAccessibleName(Name);
    lineEdit()->setAccessibleName(Name);
}

QString ucUpDownBox::Stripped(const QString& Text) const {
    QString s = Text;
    if (!prefix().isEmpty() && s.startsWith(prefix())) s.remove(0, prefix().size());
    if (!suffix().isEmpty() && s.endsWith(suffix())) s.chop(suffix().size());
    return s;
}

QValidator::State ucUpDownBox::validate(QString& Input, int& Pos) const {
    const cCheck c = CheckText(Stripped(Input), minimum(), maximum(), steps_);
    // The whole text is rebuilt with its affixes, and the cursor goes behind the last digit,
    // before the suffix.
    if (c.Replacement) {
        Input = prefix() + QString::number(*c.Replacement) + suffix();
        Pos = int(Input.size() - suffix().size());
    }
    return c.State;
}

void ucUpDownBox::fixup(QString& Input) const {
    // Text without a number, such as an emptied box, becomes the minimum or the listed value
    // nearest to it.
    const std::optional<int64_t> v = ParseNumber(Stripped(Input));
    Input = prefix() + QString::number(Nearest(v ? *v : minimum(), minimum(), maximum(), steps_)) + suffix();
}

int ucUpDownBox::valueFromText(const QString& Text) const {
    const std::optional<int64_t> v = ParseNumber(Stripped(Text));
    return v ? Nearest(*v, minimum(), maximum(), steps_) : value();
}

void ucUpDownBox::stepBy(int Steps) {
    const std::vector<int32_t> in = InRange(steps_, minimum(), maximum());
    if (in.empty()) {
        QSpinBox::stepBy(Steps);
        return;
    }
    if (Steps == 0) return;
    interpretText();  // a number being typed counts first
    // Nearest returns a member of the list when any is in range, so the search below always finds
    // it.
    const int32_t now = Nearest(value(), minimum(), maximum(), steps_);
    const auto at = std::find(in.begin(), in.end(), now) - in.begin();
    // Steps past an end stop there: from 50 in 25, 50, 100, ten steps up give index 11, held at 2,
    // which is 100.
    const int64_t to = std::clamp<int64_t>(int64_t(at) + Steps, 0, int64_t(in.size()) - 1);
    setValue(in[size_t(to)]);
    selectAll();
}

int ucUpDownBox::ExtraWidth() const {
    if (digits_ <= 0) return 0;
    const QFontMetrics fm = fontMetrics();
    // As QAbstractSpinBox measures its texts: with the affixes and a space.
    const QString affixes = prefix() + suffix() + QLatin1Char(' ');
    const int want = fm.horizontalAdvance(QString(digits_, QLatin1Char('9')) + affixes);
    const int have = std::max(fm.horizontalAdvance(textFromValue(minimum()) + affixes),
                              fm.horizontalAdvance(textFromValue(maximum()) + affixes));
    // Only the shortfall is added to the base class's hints: four digits in a range of 0 to 50 add
    // the width of 9999 less that of 50.
    return std::max(0, want - have);
}

void ucUpDownBox::wheelEvent(QWheelEvent* Event) {
    if (!hasFocus()) {
        Event->ignore();  // on to the scroll area around the box
        return;
    }
    QSpinBox::wheelEvent(Event);
}

QSize ucUpDownBox::sizeHint() const { return QSpinBox::sizeHint() + QSize(ExtraWidth(), 0); }

QSize ucUpDownBox::minimumSizeHint() const { return QSpinBox::minimumSizeHint() + QSize(ExtraWidth(), 0); }

}  // namespace zopra
