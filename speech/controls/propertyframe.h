#pragma once
// ShowConfigureDialog of both speech controls: the modal property frame with
// one page over one control.

#include "control.h"

namespace vocalith {

// Opens the frame at 0,0 with the caption, the control as its one object
// and the one page, in the user's default locale. Its owner is the top-level
// window the control's window sits in, or none when the control is not
// placed in one. Returns when the frame is closed.
qelcom::HRESULT ShowPropertyFrame(qelcom::ControlBase* control, qelcom::IUnknown* object,
                                  const qelcom::CLSID& page, const QString& caption);

}  // namespace vocalith
