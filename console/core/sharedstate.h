#pragma once
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>

class QWidget;

namespace qel {

// Values that every window of the console reads and writes. One copy for the
// process; start-up gives them their values. A handler that pauses must expect
// them to have changed when the pause returns.
inline QString ClockAddr;
inline QString RemoteIP;
inline QString ClockName;
inline int16_t SendPackets = 0;
inline int32_t AlarmDelay = 0;
inline int32_t MMDelay = 0;
inline int32_t NTPIPDelay = 0;
inline int32_t DLDelay = 0;
inline uint8_t SaveConfirmed = 0;
inline uint8_t RestoreConfirmed = 0;
inline int16_t DefaultsConfirmed = 0;

// What the service entry does once the service window closes.
enum : uint8_t { ConfigNone = 0, ConfigFactoryDefaults = 1, ConfigRestoreBackup = 2 };
inline uint8_t ConfigAction = ConfigNone;

inline QString PollReply;
inline uint8_t PollTicks = 0;
inline QString CurrentFilePath;
inline QString CurrentFileTitle;
inline QString MonitorMarker;
inline int32_t HalfHourOffsetFlag = 0;
inline QPointer<QWidget> AlarmFormRef;
inline QPointer<QWidget> SupervisionFormRef;

// The numeric value of a field's text, as the console reads numbers typed by
// the operator: blanks are ignored, reading stops at the first character that
// cannot belong to a number, and the result is taken to the nearest whole
// number (halves to even). Empty or unreadable text gives 0.
double numericValue(const QString& text);
int32_t wholeNumber(const QString& text);

// A stored or typed text that must be wholly a number (blanks around it
// allowed; "", "True" and "1x" are none), as the settings loads and the
// repeat count read it.
std::optional<double> numberFromText(const QString& text);
// The same taken to the nearest whole number (halves to even); nothing when
// it is no number or falls outside min..max.
std::optional<int32_t> wholeFromText(const QString& text, int32_t min, int32_t max);

// Window placement in the per-user settings store (application "Velmora Clock
// System", section "Settings"), in twips.
constexpr const char* kAppTitle = "Velmora Clock System";
struct Placement {
    double left = 1000;
    double top = 1000;
};
Placement readPlacement();  // MainLeft and MainTop, default 1000 each
void writePlacement(double left, double top, double width, double height);

// Twips to pixels and back at the screen's logical resolution.
int twipsToPixels(double twips);
double pixelsToTwips(int pixels);

// Moves a window to the stored placement (every window places itself so),
// then into the screen's available area (fitOnScreen).
void placeFromSettings(QWidget* window);

// A window's size made to fit the available area of the screen it opens on,
// its frame included, but not below its minimum size.
QSize sizeWithinScreen(const QWidget* window, QSize wanted);
// Shrinks a window that would not fit the available area of its screen and
// moves it in as far as needed: a stored place or a size that suits a larger
// screen must not leave part of it out of reach. A window that fits stays
// where it is.
void fitOnScreen(QWidget* window);

}  // namespace qel
