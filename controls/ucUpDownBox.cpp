#include "ucUpDownBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <limits>

namespace zopra {

namespace {

// The text as a 32-bit number: optional sign and digits only.
std::optional<int64_t> ParseNumber(const QString& Text) {
    bool ok = false;
    const qlonglong v = Text.toLongLong(&ok);
    if (!ok || Text.trimmed() != Text || Text.contains(QLatin1Char('+'))) return std::nullopt;
    return int64_t(v);
}

}  // namespace

ucUpDownBox::ucUpDownBox(QWidget* Parent)
    : QWidget(Parent),
      txtValue_(new QLineEdit(QStringLiteral("0"), this)),
      ucBar_(new QWidget(this)),
      up_(new QToolButton(ucBar_)),
      down_(new QToolButton(ucBar_)) {
    txtValue_->setObjectName(QStringLiteral("txtValue"));
    txtValue_->setAccessibleName(QStringLiteral("txtValue"));
    txtValue_->setFrame(false);
    ucBar_->setObjectName(QStringLiteral("ucBar"));
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setAccessibleName(QStringLiteral("Up"));
    down_->setAccessibleName(QStringLiteral("Down"));
    up_->setAutoRepeat(true);
    down_->setAutoRepeat(true);
    up_->setFocusPolicy(Qt::NoFocus);
    down_->setFocusPolicy(Qt::NoFocus);
    connect(up_, &QToolButton::clicked, this, [this] { Spin(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Spin(-1); });
    connect(txtValue_, &QLineEdit::textChanged, this, &ucUpDownBox::OnTextChanged);
    connect(txtValue_, &QLineEdit::editingFinished, this, &ucUpDownBox::OnEditingFinished);
    txtValue_->installEventFilter(this);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    txtValue_->setText(QString::number(min_));
    Arrange();
}

ucUpDownBox::cCheck ucUpDownBox::CheckText(const QString& Text, int32_t Min, int32_t Max, bool Typing) {
    const auto v = ParseNumber(Text);
    const bool partial = Text.isEmpty() || Text == QStringLiteral("-") || (v && *v < Min);
    if (Typing && partial) return {std::nullopt, false, false};
    if (!v) return {QString::number(Min), true, true};
    if (*v < Min) return {QString::number(Min), true, true};
    if (*v > Max) return {QString::number(Max), false, true};
    return {};
}

int32_t ucUpDownBox::Value() const {
    const auto v = ParseNumber(txtValue_->text());
    if (!v) return min_;
    return int32_t(std::clamp<int64_t>(*v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ucUpDownBox::Value(int32_t New_Value) {
    const QScopedValueRollback<bool> guard(checking_, true);
    txtValue_->setText(QString::number(std::clamp(New_Value, min_, std::max(min_, max_))));
}

Qt::Alignment ucUpDownBox::Alignment() const { return txtValue_->alignment(); }
void ucUpDownBox::Alignment(Qt::Alignment New_Alignment) { txtValue_->setAlignment(New_Alignment); }

void ucUpDownBox::Spin(int Direction) {
    if (Direction == 0) return;
    const int32_t v = Value();
    const QScopedValueRollback<bool> guard(checking_, true);
    if (Direction > 0 && v < max_) txtValue_->setText(QString::number(std::max(v, min_ - 1) + 1));
    if (Direction < 0 && v > min_) txtValue_->setText(QString::number(std::min(v, max_ + 1) - 1));
    txtValue_->selectAll();
}

void ucUpDownBox::OnTextChanged(const QString& Text) {
    // Text typed by the user (the line edit marks it modified; setting the
    // text clears the mark) may pass through numbers below Min.
    const bool typing = txtValue_->isModified() && !checking_;
    const cCheck c = CheckText(Text, min_, max_, typing);
    if (!c.Notify) return;
    if (c.Replacement) {
        // The replacement is a change of its own and is checked again.
        const QScopedValueRollback<bool> guard(checking_, true);
        txtValue_->setText(*c.Replacement);
        if (c.SelectAll)
            txtValue_->selectAll();
        else
            txtValue_->setCursorPosition(int(txtValue_->text().size()));
        return;
    }
    emit Change();
}

void ucUpDownBox::OnEditingFinished() {
    const QScopedValueRollback<bool> guard(checking_, true);
    OnTextChanged(txtValue_->text());
}

bool ucUpDownBox::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == txtValue_) {
        if (Event->type() == QEvent::FocusIn) {
            QTimer::singleShot(0, txtValue_, &QLineEdit::selectAll);
        } else if (Event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(Event);
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                Spin(key->key() == Qt::Key_Up ? 1 : -1);
                return true;
            }
            const QString text = key->text();
            if (text.size() == 1 && text[0].isPrint()) {
                const QChar c = text[0];
                if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('-')) return true;
            }
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void ucUpDownBox::Arrange() {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (2 * bar > width()) resize(2 * bar, height());
    const int h = fontMetrics().height() + 4;
    if (height() != h) resize(width(), h);
    txtValue_->setGeometry(1, 2, std::max(0, width() - bar - 1), h - 2);
    ucBar_->setGeometry(txtValue_->width() + 1, 0, bar, h);
    up_->setGeometry(0, 0, bar, h / 2);
    down_->setGeometry(0, h / 2, bar, h - h / 2);
}

void ucUpDownBox::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    Arrange();
}

void ucUpDownBox::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) Arrange();
}

}  // namespace zopra
