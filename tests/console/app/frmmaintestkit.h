#pragma once
// Helpers the main window's tests share: a scripted answer to each modal
// window as it comes up, and a look at the live settings by control name.
#include "form.h"
#include "frmCommands.h"
#include "frmCommunications.h"
#include "inihelpers.h"
#include "sharedstate.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <functional>

namespace qel::test {

// Answers modal windows in order: each step names the window's class and
// what to do with it. A modal window no step expects is closed and recorded.
class ModalScript : public QObject {
public:
    struct Step {
        const char* className;
        std::function<void(QWidget*)> act;
    };
    explicit ModalScript(QList<Step> steps) : m_steps(std::move(steps)) {
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(10);
    }
    QStringList unexpected;
    int remaining() const { return int(m_steps.size()); }

private:
    void tick() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == m_busy) return;
        if (!m_steps.isEmpty() && w->inherits(m_steps.first().className)) {
            const Step step = m_steps.takeFirst();
            QWidget* outer = m_busy;
            m_busy = w;
            // Acted on outside this timer's event, so that the timer goes on
            // ticking while the step pauses or opens another window.
            QMetaObject::invokeMethod(
                this,
                [this, step, w, outer] {
                    step.act(w);
                    m_busy = outer;
                },
                Qt::QueuedConnection);
            return;
        }
        unexpected << QString::fromLatin1(w->metaObject()->className());
        w->close();
    }
    QList<Step> m_steps;
    QTimer m_timer;
    QWidget* m_busy = nullptr;
};

// The value of a live setting: a control of the communications dialog by
// name, "frmCommands.<name>", a shared variable, or "ini:<section>/<key>"
// for what data.ini holds ("<missing>" when absent).
inline QString liveValue(const QString& name) {
    if (name.startsWith(QLatin1String("ini:"))) {
        const QStringList parts = name.mid(4).split(QLatin1Char('/'));
        return ReadIni(parts[0], parts[1], QStringLiteral("<missing>"), dataIniPath());
    }
    if (name == QLatin1String("ClockAddr")) return ClockAddr;
    if (name == QLatin1String("RemoteIP")) return RemoteIP;
    if (name == QLatin1String("SendPackets")) return QString::number(SendPackets);
    if (name == QLatin1String("AlarmDelay")) return QString::number(AlarmDelay);
    if (name == QLatin1String("MMDelay")) return QString::number(MMDelay);
    if (name == QLatin1String("NTPIPDelay")) return QString::number(NTPIPDelay);
    if (name == QLatin1String("DLDelay")) return QString::number(DLDelay);
    QObject* owner = formSlot<frmCommunications>().data();
    QString control = name;
    if (name.startsWith(QLatin1String("frmCommands."))) {
        owner = formSlot<frmCommands>().data();
        control = name.mid(12);
    }
    if (!owner) return QStringLiteral("<not loaded>");
    QObject* c = owner->findChild<QObject*>(control);
    if (auto* box = qobject_cast<SettingCheckBox*>(c)) return QString::number(box->value());
    if (auto* edit = qobject_cast<QLineEdit*>(c)) return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(c)) return combo->currentText();
    return QStringLiteral("<no control ") + control + QLatin1Char('>');
}

}  // namespace qel::test
