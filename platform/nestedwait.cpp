#include "nestedwait.h"

#include <QList>
#include <QPointer>
#include <utility>

namespace qel {
namespace {

int g_depth = 0;

QList<QPointer<QObject>>& pending() {
    static QList<QPointer<QObject>> objects;
    return objects;
}

}  // namespace

NestedWait::NestedWait() {
    ++g_depth;
}

NestedWait::~NestedWait() {
    if (--g_depth > 0) return;
    // The outermost wait is over: its handler is back on top of the stack,
    // and deleteLater waits until that handler has returned to the loop.
    const QList<QPointer<QObject>> objects = std::exchange(pending(), {});
    for (const QPointer<QObject>& object : objects)
        if (object) object->deleteLater();
}

bool insideNestedWait() {
    return g_depth > 0;
}

void deleteAfterWaits(QObject* object) {
    if (!object) return;
    if (g_depth == 0)
        object->deleteLater();
    else
        pending().append(object);
}

}  // namespace qel
