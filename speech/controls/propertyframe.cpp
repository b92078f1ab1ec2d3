/*
 * Shows one configuration page over one control in a modal PropertyFrame. A frame without tabs
 * means no page was made: its failure status is returned, else E_FAIL.
 */
#include "propertyframe.h"

#include "pages.h"
#include "speechsystem.h"

#include <QTabWidget>

namespace vocalith {

using namespace qelcom;

HRESULT ShowPropertyFrame(ControlBase* control, IUnknown* object, const CLSID& page,
                          const QString& caption) {
    QWidget* window = control ? control->existingWindow() : nullptr;
    // A control window without a parent is itself top-level, so the frame gets no owner.
    QWidget* owner = window && window->parentWidget() ? window->window() : nullptr;
    IUnknown* const objects[] = {object};
    const CLSID pages[] = {page};
    PropertyFrame frame(owner, caption, objects, pages, qelspeech::GetUserDefaultLangID());
    if (frame.tabs()->count() == 0) return FAILED(frame.status()) ? frame.status() : E_FAIL;
    frame.move(0, 0);
    frame.exec();
    return S_OK;
}

}  // namespace vocalith
