#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <functional>

namespace qel {

// A button named for screen readers by its caption without the access key's
// "&". It is never the dialog's default: Enter in a field presses nothing.
QPushButton* captionButton(const QString& caption, const QString& hint = QString());
// A label for a control: it moves the focus there by its access key, and the
// control takes the label's text as its accessible name.
QLabel* buddyLabel(const QString& text, QWidget* buddy);

// Runs handler on every focus loss of the widget, changed or not: whenever
// the focus moves to another control. A switch to another window or the
// opening of a popup (a combo's list, a context menu) is no focus loss.
void onLostFocus(QWidget* widget, std::function<void()> handler);

// Runs handler when a mouse button is released over the widget (the Click of
// a text box).
void onClick(QWidget* widget, std::function<void()> handler);

// Limits what the operator can type to maxLength characters (and, when given,
// to the characters that `allowed` accepts); text set in code is not cut.
class TypingLimit : public QValidator {
    Q_OBJECT
public:
    TypingLimit(int maxLength, std::function<bool(QChar)> allowed, QObject* parent);
    State validate(QString& input, int& pos) const override;

private:
    int m_maxLength;
    std::function<bool(QChar)> m_allowed;
    QString m_before;  // the edit's text before the change being validated
};

void setTypingLimit(QLineEdit* edit, int maxLength, std::function<bool(QChar)> allowed = {});

// Printable ASCII (blank to tilde): what may go into a clock frame.
inline bool isPrintableAscii(QChar c) {
    return c.unicode() >= 0x20 && c.unicode() <= 0x7E;
}

}  // namespace qel
