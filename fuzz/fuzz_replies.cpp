// Feeds arbitrary datagrams to the reply recognisers (no read may pass the end
// of a short or garbled datagram) and arbitrary text to the frame builders
// (every frame stays 35 printable characters).
#include "clockframe.h"

#include <cstdint>
#include <cstdlib>

using namespace qel;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkFrame(const QByteArray& f, int length) {
    check(f.size() == length);
    for (char c : f) check(c >= 0x20 && c <= 0x7e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No copy: the sanitizer sees a read one byte past the datagram.
    const QByteArray d =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (auto m = parseModeReply(d)) {
        check(m->firstValue.size() == 9 && m->secondValue.size() == 9);
        check(d.size() >= kFrameLength && d[28] == '2');
    }
    if (auto r = parseDiscoveryReply(d)) {
        check(r->mac.size() == 12 && r->ip.size() <= 15 && r->name.size() <= 20);
        check(r->macText().size() == 17);
    }
    if (auto p = parseTimePollReply(d)) {
        check(p->clockNumber.size() == 4 && p->masterTime.size() == 12);
        check(p->clockTime.size() == 12 && d.mid(4, 2) != "95");
        for (const QByteArray& field : {p->clockNumber, p->masterTime, p->clockTime})
            for (char c : field) check(c >= '0' && c <= '9');
    }

    // The same bytes as operator text, split into fields at each NUL.
    const QString text = QString::fromUtf8(d);
    const QStringList f = text.split(QChar(0));
    auto field = [&](int i) { return i < f.size() ? f[i] : QString(); };
    checkFrame(ModeFrame(field(0), field(1), field(2), field(3), field(4), ModeRead), kFrameLength);
    checkFrame(LogoFrame(text), kFrameLength);
    checkFrame(LoadFccLicenseFrame(field(0), field(1)), kFrameLength);
    checkFrame(DirectSend(text), kDirectLength);
    checkFrame(TimePollFrame(field(1), field(0)), kFrameLength);
    checkFrame(DateRangeStartFrame(field(0), field(1), field(2), field(3), field(4)), kFrameLength);
    AlarmRecordFields a;
    a.recordNumber = field(1);
    a.dayMask = field(2);
    a.functionCode = field(3);
    checkFrame(AlarmRecordFrame(field(0), a), kFrameLength);
    return 0;
}
