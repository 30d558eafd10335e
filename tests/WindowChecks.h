// Checks on a window as a keyboard and screen-reader user meets it.
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QStringList>
#include <QWidget>

namespace zopra::test {

// The keyboard letters (marked with &) that more than one caption of
// Window's buttons, labels and frames uses, as "c: &Cancel, Pick &color".
inline QStringList DuplicateMnemonics(const QWidget* Window) {
    QMap<QChar, QStringList> users;
    auto note = [&users](const QString& caption) {
        for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != u'&') continue;
            if (caption[i + 1] == u'&') {
                ++i;  // a literal ampersand
                continue;
            }
            users[caption[i + 1].toLower()] << caption;
            return;
        }
    };
    for (const QAbstractButton* b : Window->findChildren<QAbstractButton*>()) note(b->text());
    for (const QLabel* l : Window->findChildren<QLabel*>()) note(l->text());
    for (const QGroupBox* g : Window->findChildren<QGroupBox*>()) note(g->title());
    QStringList clashes;
    for (auto it = users.cbegin(); it != users.cend(); ++it)
        if (it.value().size() > 1) clashes << QString(it.key()) + ": " + it.value().join(", ");
    return clashes;
}

// The name a screen reader says for Control.
inline QString AccessibleName(QWidget* Control) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Control);
    return a ? a->text(QAccessible::Name) : QString();
}

// The controls of Window that Tab reaches but a screen reader cannot name
// (shown as their object or class names).
inline QStringList NamelessFocusStops(QWidget* Window) {
    QStringList nameless;
    QWidget* w = Window->nextInFocusChain();
    for (int guard = 0; w && w != Window && guard < 10000; ++guard, w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(Window) || !w->isEnabled()) continue;
        if (w->focusProxy()) continue;  // the proxy is the stop
        if (AccessibleName(w).trimmed().isEmpty())
            nameless << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    }
    return nameless;
}

}  // namespace zopra::test
