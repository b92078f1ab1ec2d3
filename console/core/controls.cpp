#include "controls.h"

#include <QEvent>
#include <QFocusEvent>
#include <QMouseEvent>

#include <algorithm>

namespace qel {
namespace {

class FocusOutFilter : public QObject {
public:
    FocusOutFilter(std::function<void()> handler, QObject* parent)
        : QObject(parent), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Leaving the control counts; another window taking the focus, or the
        // control's own list or menu opening, does not.
        if (event->type() == QEvent::FocusOut && m_handler) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_handler();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
};

class ClickFilter : public QObject {
public:
    ClickFilter(std::function<void()> handler, QObject* parent)
        : QObject(parent), m_handler(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && m_handler) {
            const auto* w = static_cast<QWidget*>(watched);
            if (w->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                m_handler();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
};

}  // namespace

QPushButton* captionButton(const QString& caption, const QString& hint) {
    auto* b = new QPushButton(caption);
    b->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    if (!hint.isEmpty()) b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

QLabel* buddyLabel(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return label;
}

void onLostFocus(QWidget* widget, std::function<void()> handler) {
    widget->installEventFilter(new FocusOutFilter(std::move(handler), widget));
}

void onClick(QWidget* widget, std::function<void()> handler) {
    widget->installEventFilter(new ClickFilter(std::move(handler), widget));
}

TypingLimit::TypingLimit(int maxLength, std::function<bool(QChar)> allowed, QObject* parent)
    : QValidator(parent), m_maxLength(maxLength), m_allowed(std::move(allowed)) {
    // While a change is validated the edit already shows the new text, so the
    // text before it is kept here.
    if (auto* edit = qobject_cast<QLineEdit*>(parent)) {
        m_before = edit->text();
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { m_before = t; });
    }
}

QValidator::State TypingLimit::validate(QString& input, int&) const {
    // Text set in code clears the edit's undo history; typing, pasting and
    // deleting add to it. Only those are limited.
    const auto* edit = qobject_cast<const QLineEdit*>(parent());
    if (edit && !edit->isUndoAvailable()) return Acceptable;
    if (m_allowed) {
        // Refuse typed characters that are not allowed; some set in code may stay.
        auto refused = [this](const QString& s) {
            return std::count_if(s.begin(), s.end(), [this](QChar c) { return !m_allowed(c); });
        };
        if (refused(input) > refused(m_before)) return Invalid;
    }
    // Text set in code may be longer than the limit, and the operator may
    // still shorten it.
    if (m_maxLength > 0 && input.size() > m_maxLength && input.size() > m_before.size())
        return Invalid;
    return Acceptable;
}

void setTypingLimit(QLineEdit* edit, int maxLength, std::function<bool(QChar)> allowed) {
    edit->setValidator(new TypingLimit(maxLength, std::move(allowed), edit));
}

}  // namespace qel
