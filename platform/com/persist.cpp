/*
 * Gives objects ways to store their state. MemoryStream and FileStream implement IStream over a
 * shared byte buffer or a QFile. PropertyBag keeps case-insensitive name/variant pairs and reads
 * or writes them as escaped name=value lines. PersistImpl saves an object through a table of
 * exchange entries, fetching each value with exchangeGet into a tagged little-endian binary image
 * or a bag. Loading collects every stored value first; apply then picks stored value, default or
 * other-version default per entry and sets it through exchangePut.
 */
#include "persist.h"

#include "regularfile.h"

#include <QFile>
#include <QHash>
#include <QtEndian>
#include <cstring>
#include <memory>

namespace qelcom {

// ---------------------------------------------------------------- memory stream

namespace {

// The byte buffer is shared with clones, but each clone keeps its own position, so writes through
// one are seen by all.
class MemoryStream : public Object<IStream> {
public:
    MemoryStream(Module* m, std::shared_ptr<QByteArray> data)
        : Object(m), m_data(std::move(data)) {}

    HRESULT Read(void* data, ULONG size, ULONG* read) override {
        if (!data && size) return STG_E_INVALIDPOINTER;
        // The position may lie past the end after Seek, leaving nothing to read. Example: with 10
        // bytes at position 8, a Read of 4 copies 2, moves to 10 and returns S_FALSE.
        const qint64 left = qMax<qint64>(0, m_data->size() - m_pos);
        const ULONG n = ULONG(qMin<qint64>(size, left));
        if (n) std::memcpy(data, m_data->constData() + m_pos, n);
        m_pos += n;
        if (read) *read = n;
        return n == size ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* data, ULONG size, ULONG* written) override {
        if (!data && size) return STG_E_INVALIDPOINTER;
        // A write reaching past the end grows the buffer to end exactly at the new position.
        if (m_pos + qint64(size) > m_data->size()) m_data->resize(m_pos + size);
        if (size) std::memcpy(m_data->data() + m_pos, data, size);
        m_pos += size;
        if (written) *written = size;
        return S_OK;
    }
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
        qint64 base = origin == STREAM_SEEK_SET   ? 0
                      : origin == STREAM_SEEK_CUR ? m_pos
                      : origin == STREAM_SEEK_END ? m_data->size()
                                                  : -1;
        // An unknown origin fails. The target must lie between 0 and INT32_MAX, the same limit
        // SetSize keeps, and may be past the current end.
        if (base < 0) return STG_E_INVALIDFUNCTION;
        const qint64 to = base + move;
        if (to < 0 || to > qint64(INT32_MAX)) return STG_E_INVALIDFUNCTION;
        m_pos = to;
        if (newPosition) *newPosition = uint64_t(to);
        return S_OK;
    }
    HRESULT SetSize(uint64_t size) override {
        if (size > uint64_t(INT32_MAX)) return STG_E_INVALIDFUNCTION;
        // The position is left as it is, even when the buffer shrinks below it.
        m_data->resize(qsizetype(size));
        return S_OK;
    }
    HRESULT CopyTo(IStream* to, uint64_t size, uint64_t* read, uint64_t* written) override {
        if (!to) return STG_E_INVALIDPOINTER;
        // Copies what is left from the position, at most size and at most INT32_MAX bytes, in one
        // Write. The position advances by the bytes taken even if the target wrote fewer.
        const qint64 n = qMin<qint64>(qint64(qMin<uint64_t>(size, INT32_MAX)),
                                      qMax<qint64>(0, m_data->size() - m_pos));
        ULONG w = 0;
        const HRESULT h = to->Write(m_data->constData() + m_pos, ULONG(n), &w);
        m_pos += n;
        if (read) *read = uint64_t(n);
        if (written) *written = w;
        return h;
    }
    HRESULT Commit(uint32_t) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, uint32_t) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG();
        stat->cbSize = uint64_t(m_data->size());
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }
    HRESULT Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        auto c = makeObject<MemoryStream>(nullptr, m_data);
        // The clone shares m_data and starts at this stream's position.
        c->m_pos = m_pos;
        *out = c.detach();
        return S_OK;
    }
    QByteArray bytes() const { return *m_data; }

private:
    std::shared_ptr<QByteArray> m_data;  // shared with clones
    qint64 m_pos = 0;
};

class FileStream : public Object<IStream> {
public:
    FileStream(Module* m, const QString& path) : Object(m), m_file(path) {}
    QFile& file() { return m_file; }

    HRESULT Read(void* data, ULONG size, ULONG* read) override {
        if (!data && size) return STG_E_INVALIDPOINTER;
        const qint64 n = m_file.read(static_cast<char*>(data), size);
        if (n < 0) return STG_E_READFAULT;
        if (read) *read = ULONG(n);
        // A short read, as at end of file, gives S_FALSE with the count; only a QFile error is a
        // fault.
        return ULONG(n) == size ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* data, ULONG size, ULONG* written) override {
        if (!data && size) return STG_E_INVALIDPOINTER;
        const qint64 n = m_file.write(static_cast<const char*>(data), size);
        if (written) *written = n < 0 ? 0 : ULONG(n);
        // Any partial write is a fault, with written giving what reached the file.
        return n == qint64(size) ? S_OK : STG_E_WRITEFAULT;
    }
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
        qint64 base = origin == STREAM_SEEK_SET   ? 0
                      : origin == STREAM_SEEK_CUR ? m_file.pos()
                      : origin == STREAM_SEEK_END ? m_file.size()
                                                  : -1;
        if (base < 0 || base + move < 0 || !m_file.seek(base + move)) return STG_E_INVALIDFUNCTION;
        if (newPosition) *newPosition = uint64_t(m_file.pos());
        return S_OK;
    }
    HRESULT SetSize(uint64_t size) override {
        return m_file.resize(qint64(size)) ? S_OK : STG_E_WRITEFAULT;
    }
    HRESULT CopyTo(IStream* to, uint64_t size, uint64_t* read, uint64_t* written) override {
        if (!to) return STG_E_INVALIDPOINTER;
        uint64_t r = 0, w = 0;
        char buf[8192];
        // Copies in 8 KiB chunks until size bytes are read or the file ends. A failed target write
        // returns its code at once, without filling read or written.
        while (r < size) {
            const qint64 n = m_file.read(buf, qint64(qMin<uint64_t>(sizeof buf, size - r)));
            if (n <= 0) break;
            r += uint64_t(n);
            ULONG got = 0;
            const HRESULT h = to->Write(buf, ULONG(n), &got);
            w += got;
            if (FAILED(h)) return h;
        }
        if (read) *read = r;
        if (written) *written = w;
        return S_OK;
    }
    HRESULT Commit(uint32_t) override { return m_file.flush() ? S_OK : STG_E_WRITEFAULT; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, uint32_t) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG();
        stat->cbSize = uint64_t(m_file.size());
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    QFile m_file;
};

}  // namespace

ComPtr<IStream> newMemoryStream(const QByteArray& bytes) {
    // The bytes are copied into a new buffer; the stream starts at position 0.
    return makeObject<MemoryStream>(nullptr, std::make_shared<QByteArray>(bytes));
}

QByteArray memoryStreamBytes(IStream* stream) {
    // Only streams made by newMemoryStream, or cloned from them, are recognised; any other IStream
    // gives an empty array.
    auto* m = dynamic_cast<MemoryStream*>(stream);
    return m ? m->bytes() : QByteArray();
}

HRESULT openFileStream(const QString& path, uint32_t mode, IStream** out) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    auto s = makeObject<FileStream>(nullptr, path);
    // STGM_READWRITE wins over STGM_WRITE, neither gives read-only, and STGM_CREATE truncates only
    // in a write mode.
    QIODevice::OpenMode m = QIODevice::ReadOnly;
    if (mode & (STGM_WRITE | STGM_READWRITE)) {
        m = (mode & STGM_READWRITE) ? QIODevice::ReadWrite : QIODevice::WriteOnly;
        if (mode & STGM_CREATE) m |= QIODevice::Truncate;
    }
    // Without STGM_CREATE, the file must exist. Read-only with STGM_CREATE on a missing file fails
    // to open and gives STG_E_ACCESSDENIED.
    if (!(mode & STGM_CREATE) && !QFile::exists(path)) return STG_E_FILENOTFOUND;
    if (!s->file().open(m)) return STG_E_ACCESSDENIED;
    *out = s.detach();
    return S_OK;
}

// ---------------------------------------------------------------- property bag

PropertyBag::PropertyBag(Module* module, bool text) : Object(module), m_text(text) {}

HRESULT PropertyBag::Read(const OLECHAR* name, VARIANT* value, IErrorLog*) {
    if (!name || !value) return E_POINTER;
    const QString key = QString::fromUtf16(name);
    // Names match case-insensitively, by linear search. value->vt picks the type: VT_EMPTY returns
    // a copy in the stored type, any other type a conversion whose failure is returned. An unknown
    // name gives E_INVALIDARG.
    for (const auto& [n, v] : m_entries) {
        if (n.compare(key, Qt::CaseInsensitive) != 0) continue;
        const VARTYPE wanted = value->vt;
        Variant out;
        const HRESULT h =
            wanted == VT_EMPTY ? VariantCopy(&out, &v) : VariantChangeType(&out, &v, 0, wanted);
        if (FAILED(h)) return h;
        *value = out.detach();
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT PropertyBag::Write(const OLECHAR* name, VARIANT* value) {
    if (!name || !value) return E_POINTER;
    Variant v;
    // A text bag stores every value as a BSTR, so a value that cannot become text is refused and
    // nothing changes. Otherwise VariantCopyInd stores the value behind a by-reference variant.
    const HRESULT h = m_text ? VariantChangeType(&v, value, 0, VT_BSTR) : VariantCopyInd(&v, value);
    if (FAILED(h)) return h;
    const QString key = QString::fromUtf16(name);
    // A name already present in any case is replaced in place, keeping its first spelling and
    // position. New names go to the end, which is the order writeFile uses.
    for (auto& [n, old] : m_entries) {
        if (n.compare(key, Qt::CaseInsensitive) == 0) {
            old = std::move(v);
            return S_OK;
        }
    }
    m_entries.append({key, std::move(v)});
    return S_OK;
}

namespace {

// Escapes backslash, LF and CR so each value fits on one line; unescapeValue reverses it.
QString escapeValue(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeValue(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A lone trailing backslash, or one before any other character, stays as it is. Example:
        // "C:\x" is written as "C:\\x" and read back as "C:\x".
        if (c != u'\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar e = text[i + 1];
        if (e == u'n' || e == u'r' || e == u'\\') {
            out += e == u'n' ? QChar(u'\n') : e == u'r' ? QChar(u'\r') : QChar(u'\\');
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// A bag holds a control's properties: a few hundred bytes.
constexpr qint64 kMaxBagBytes = 16 * 1024 * 1024;

}  // namespace

HRESULT storageError(qel::FileError error, HRESULT otherwise) {
    // A path that is not a regular file counts as access denied; any error not listed gives the
    // caller's otherwise code.
    switch (error) {
        case qel::FileError::FileNotFound:
            return STG_E_FILENOTFOUND;
        case qel::FileError::PathNotFound:
            return STG_E_PATHNOTFOUND;
        case qel::FileError::AccessDenied:
        case qel::FileError::NotRegularFile:
            return STG_E_ACCESSDENIED;
        case qel::FileError::DiskFull:
            return STG_E_MEDIUMFULL;
        default:
            return otherwise;
    }
}

HRESULT PropertyBag::readFile(const QString& path, ComPtr<PropertyBag>* out) {
    if (!out) return E_POINTER;
    qel::FileError error = qel::FileError::None;
    const auto bytes = qel::readRegularFile(path, kMaxBagBytes, &error);
    // A file over kMaxBagBytes is not read; the error kind picks the code, and STG_E_READFAULT
    // covers the rest.
    if (!bytes) return storageError(error, STG_E_READFAULT);
    auto bag = makeObject<PropertyBag>(nullptr, true);
    const QString all = QString::fromUtf8(*bytes);
    for (QString line : all.split(u'\n')) {
        // CRLF line ends are accepted by dropping the CR.
        if (line.endsWith(u'\r')) line.chop(1);
        const qsizetype eq = line.indexOf(u'=');
        // Splitting at the first '=' lets values contain '='. Lines with no '=' or an empty name
        // are skipped, and a repeated name replaces the earlier value through Write.
        if (eq <= 0) continue;
        Variant v = Variant::fromString(unescapeValue(line.mid(eq + 1)));
        const Bstr name(line.left(eq));
        bag->Write(name.get(), &v);
    }
    *out = bag;
    return S_OK;
}

HRESULT PropertyBag::writeFile(const QString& path) const {
    QByteArray bytes;
    for (const auto& [n, v] : m_entries) {
        const auto text = v.converted(VT_BSTR);
        // A value that cannot become text aborts before the file is touched.
        if (!text) return DISP_E_TYPEMISMATCH;
        bytes += n.toUtf8() + '=' + escapeValue(text->toString()).toUtf8() + '\n';
    }
    const qel::FileError error = qel::replaceFile(path, bytes);
    return error == qel::FileError::None ? S_OK : storageError(error, STG_E_WRITEFAULT);
}

// ---------------------------------------------------------------- exchange

Variant exchangeDefault(const ExchangeEntry& entry, bool otherVersion) {
    // The other-version default is used only when asked for and the entry has one.
    const DefaultValue& d = otherVersion && entry.otherVersion.kind != DefaultValue::None
                                ? entry.otherVersion
                                : entry.def;
    Variant raw;
    switch (d.kind) {
        case DefaultValue::None:
            return Variant();
        case DefaultValue::Int:
            // A non-negative Int default within 32 bits for VT_UI4 or VT_UINT is built directly as
            // that unsigned type.
            if (d.i >= 0 && d.i <= UINT32_MAX && (entry.type == VT_UI4 || entry.type == VT_UINT)) {
                Variant v;
                v.vt = entry.type;
                v.ulVal = uint32_t(d.i);
                return v;
            }
            raw = Variant::fromR8(double(d.i));
            break;
        case DefaultValue::Real:
            raw = Variant::fromR8(d.r);
            break;
        case DefaultValue::Text:
            // A null text default counts as an empty string.
            raw = Variant::fromString(QString::fromUtf8(d.s ? d.s : ""));
            break;
    }
    // A failed conversion gives an empty Variant, as does kind None. Example: Int 5 for a VT_I2
    // entry becomes 5.0, then VT_I2 5.
    return raw.converted(entry.type).value_or(Variant());
}

namespace {

// Load refuses an image that does not start with this tag and format number.
constexpr char kMagic[4] = {'Q', 'E', 'L', 'P'};
constexpr uint16_t kFormat = 1;
// Load refuses a record name longer than this many bytes.
constexpr uint16_t kMaxName = 1024;

// Bytes of a fixed-size type's value; -1 for BSTR, 0 for types not stored
// (pointers, errors and nested variants have no meaning in a stream).
int storedSize(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return -1;
        case VT_ERROR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
        case VT_VARIANT:
            return 0;
        default:
            return variantValueSize(vt);
    }
}

template <class T>
void put(QByteArray& out, T v) {
    // Stored little-endian whatever the host order; Reader::value undoes it.
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putGuid(QByteArray& out, const GUID& g) {
    // data1 to data3 go out as little-endian integers, then data4's 8 bytes as they are; Load
    // reads them in the same order.
    put(out, g.data1);
    put(out, g.data2);
    put(out, g.data3);
    out.append(reinterpret_cast<const char*>(g.data4), 8);
}

// Reads exactly what is asked from a stream, or fails.
class Reader {
public:
    explicit Reader(IStream* s) : m_s(s) {}
    bool bytes(void* to, ULONG n) {
        // A zero-byte read succeeds without touching the stream. Otherwise any error or short
        // count fails.
        if (n == 0) return true;
        ULONG got = 0;
        return SUCCEEDED(m_s->Read(to, n, &got)) && got == n;
    }
    template <class T>
    bool value(T* v) {
        if (!bytes(v, sizeof(T))) return false;
        *v = qFromLittleEndian(*v);
        return true;
    }

private:
    IStream* m_s;
};

}  // namespace

HRESULT PersistImpl::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT PersistImpl::IsDirty() {
    return m_modified ? S_OK : S_FALSE;
}

ComPtr<IDispatch> PersistImpl::self() {
    ComPtr<IDispatch> d;
    // Goes through the IPersistStreamInit base. A null result makes property entries fail with
    // E_NOINTERFACE.
    static_cast<IPersistStreamInit*>(this)->QueryInterface(IDispatch::kIid, d.outVoid());
    return d;
}

HRESULT PersistImpl::getExtentValue(bool, int32_t*) {
    // Extent entries fail with E_NOTIMPL here, so saving a table that has them fails unless a
    // subclass supplies the extent.
    return E_NOTIMPL;
}

HRESULT PersistImpl::putExtentValue(bool, int32_t) {
    return E_NOTIMPL;
}

HRESULT PersistImpl::exchangeGet(const ExchangeEntry& entry, Variant* value) {
    switch (entry.role) {
        case ExchangeRole::Version:
        case ExchangeRole::Fixed:
            *value = exchangeDefault(entry);
            return S_OK;
        case ExchangeRole::ExtentX:
        case ExchangeRole::ExtentY: {
            int32_t v = 0;
            const HRESULT h = getExtentValue(entry.role == ExchangeRole::ExtentY, &v);
            if (FAILED(h)) return h;
            *value = Variant::fromI4(v);
            return S_OK;
        }
        case ExchangeRole::Property:
            break;
    }
    auto d = self();
    if (!d) return E_NOINTERFACE;
    CallResult r = getProperty(d.get(), QString::fromUtf8(entry.name));
    if (!r.ok()) return r.scode;
    *value = std::move(r.value);
    return S_OK;
}

HRESULT PersistImpl::exchangePut(const ExchangeEntry& entry, const Variant& value) {
    switch (entry.role) {
        case ExchangeRole::Version:
        case ExchangeRole::Fixed:
            // Version and Fixed entries are never written to the object; they only steer apply.
            return S_OK;
        case ExchangeRole::ExtentX:
        case ExchangeRole::ExtentY:
            return putExtentValue(entry.role == ExchangeRole::ExtentY, value.toInt());
        case ExchangeRole::Property:
            break;
    }
    auto d = self();
    if (!d) return E_NOINTERFACE;
    CallResult r = putProperty(d.get(), QString::fromUtf8(entry.name), value);
    return r.ok() ? S_OK : r.scode;
}

void PersistImpl::apply(const Lookup& lookup) {
    bool otherVersion = false;
    for (const ExchangeEntry& e : m_exchange) {
        // With several Version entries, the last one found decides. Example: default 2 and stored
        // 1 make otherVersion true.
        if (e.role != ExchangeRole::Version) continue;
        if (auto stored = lookup(e))
            otherVersion = stored->toDouble() != exchangeDefault(e).toDouble();
    }
    for (const ExchangeEntry& e : m_exchange) {
        Variant value;
        if (e.role == ExchangeRole::Version || e.role == ExchangeRole::Fixed) continue;
        // For other-version data, stored property values are ignored in favour of defaults; extent
        // entries still take the stored value.
        if (e.role == ExchangeRole::Property && otherVersion) {
            value = exchangeDefault(e, true);
        } else if (auto stored = lookup(e)) {
            value = std::move(*stored);
        } else {
            value = exchangeDefault(e);
        }
        if (value.vt == VT_EMPTY && e.type != VT_EMPTY) continue;  // no default: keep
        exchangePut(e, value);  // a refused value keeps the old one; the rest goes on
    }
}

HRESULT PersistImpl::InitNew() {
    // A lookup that finds nothing gives each entry its default.
    apply([](const ExchangeEntry&) { return std::optional<Variant>(); });
    m_modified = false;
    afterInitNew();
    return S_OK;
}

HRESULT PersistImpl::typedValue(const ExchangeEntry& entry, Variant* value) {
    Variant raw;
    const HRESULT h = exchangeGet(entry, &raw);
    // Converting to the entry's declared type makes each value's variant type agree with the type
    // saveTo records.
    return FAILED(h) ? h : VariantChangeType(value, &raw, 0, entry.type);
}

HRESULT PersistImpl::saveTo(QByteArray* bytes) {
    // Per entry come a 16-bit name length, the name, the 16-bit type, a 32-bit data length and the
    // data. Example: BSTR "Hi" named "Caption" is 7, "Caption", its type, 4, then 'H', 0, 'i', 0.
    QByteArray out(kMagic, 4);
    put(out, kFormat);
    putGuid(out, m_clsid);
    put(out, uint32_t(m_exchange.size()));
    for (const ExchangeEntry& e : m_exchange) {
        Variant v;
        // Any failing entry fails the whole save, and *bytes is left alone.
        if (const HRESULT h = typedValue(e, &v); FAILED(h)) return h;
        const QByteArray name = QByteArray(e.name);
        put(out, uint16_t(name.size()));
        out += name;
        put(out, uint16_t(e.type));
        const int size = storedSize(e.type);
        if (size == 0) return DISP_E_BADVARTYPE;
        if (size > 0) {
            put(out, uint32_t(size));
            // The union member of the matching width is written; 8-byte types are copied as the
            // double's bits.
            switch (size) {
                case 1:
                    out.append(char(v.bVal));
                    break;
                case 2:
                    put(out, v.uiVal);
                    break;
                case 4:
                    put(out, v.ulVal);
                    break;
                default: {
                    uint64_t bits;
                    std::memcpy(&bits, &v.dblVal, 8);
                    put(out, bits);
                }
            }
        } else {
            const uint32_t n = SysStringLen(v.bstrVal);
            // Text is written as UTF-16 code units with its length in bytes, bounded by
            // kMaxValueBytes.
            if (n * 2 > kMaxValueBytes) return E_INVALIDARG;
            put(out, n * 2);
            for (uint32_t i = 0; i < n; ++i) put(out, uint16_t(v.bstrVal[i]));
        }
    }
    *bytes = out;
    return S_OK;
}

HRESULT PersistImpl::Save(IStream* stream, int clearDirty) {
    if (!stream) return E_POINTER;
    QByteArray bytes;
    HRESULT h = saveTo(&bytes);
    if (FAILED(h)) return h;
    ULONG written = 0;
    h = stream->Write(bytes.constData(), ULONG(bytes.size()), &written);
    if (FAILED(h)) return h;
    // A short write is a fault. The dirty flag is cleared only after the whole image is written.
    if (written != ULONG(bytes.size())) return STG_E_WRITEFAULT;
    if (clearDirty) m_modified = false;
    return S_OK;
}

HRESULT PersistImpl::GetSizeMax(uint64_t* size) {
    if (!size) return E_POINTER;
    QByteArray bytes;
    // The size comes from building the full image, so it is exact.
    const HRESULT h = saveTo(&bytes);
    if (SUCCEEDED(h)) *size = uint64_t(bytes.size());
    return h;
}

HRESULT PersistImpl::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    // Everything is read and checked before anything is applied.
    Reader in(stream);
    char magic[4];
    uint16_t format = 0;
    GUID clsid;
    uint32_t count = 0;
    // A stream ending inside the header gives STG_E_READFAULT. A wrong tag, format or class id, or
    // too many records, gives E_FAIL.
    if (!in.bytes(magic, 4) || !in.value(&format) || !in.value(&clsid.data1) ||
        !in.value(&clsid.data2) || !in.value(&clsid.data3) || !in.bytes(clsid.data4, 8) ||
        !in.value(&count))
        return STG_E_READFAULT;
    if (std::memcmp(magic, kMagic, 4) != 0 || format != kFormat || !(clsid == m_clsid) ||
        count > kMaxRecords)
        return E_FAIL;
    QHash<QString, Variant> stored;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t nameLength = 0, vt = 0;
        uint32_t length = 0;
        if (!in.value(&nameLength)) return STG_E_READFAULT;
        // Lengths are bounded before buffers are allocated from them.
        if (nameLength > kMaxName) return E_FAIL;
        QByteArray name(nameLength, Qt::Uninitialized);
        if (!in.bytes(name.data(), nameLength) || !in.value(&vt) || !in.value(&length))
            return STG_E_READFAULT;
        const int size = storedSize(vt);
        // A fixed type must have its exact size, and text an even byte count within
        // kMaxValueBytes; anything else fails the whole load.
        if (size == 0 || (size > 0 && length != uint32_t(size)) ||
            (size < 0 && (length % 2 != 0 || length > kMaxValueBytes)))
            return E_FAIL;
        QByteArray data(qsizetype(length), Qt::Uninitialized);
        if (!in.bytes(data.data(), length)) return STG_E_READFAULT;
        Variant v;
        if (size < 0) {
            QString text(qsizetype(length / 2), Qt::Uninitialized);
            for (uint32_t k = 0; k < length / 2; ++k)
                text[k] = QChar(qFromLittleEndian<uint16_t>(data.constData() + 2 * k));
            v = Variant::fromString(text);
        } else {
            v.vt = vt;
            uint64_t bits = 0;
            // The value's bytes fill the low end of raw, and any nonzero VT_BOOL becomes
            // VARIANT_TRUE.
            std::memcpy(&bits, data.constData(), size_t(size));
            bits = qFromLittleEndian(bits);
            v.raw = int64_t(bits);
            if (vt == VT_BOOL) v.boolVal = bits ? VARIANT_TRUE : VARIANT_FALSE;
        }
        // Lowercased names make the lookup case-insensitive. A repeated name keeps the last
        // record; names no entry uses are ignored.
        stored.insert(QString::fromUtf8(name).toLower(), std::move(v));
    }
    apply([&](const ExchangeEntry& e) -> std::optional<Variant> {
        auto it = stored.constFind(QString::fromUtf8(e.name).toLower());
        if (it == stored.constEnd()) return std::nullopt;
        // A stored value that cannot convert to the entry's type counts as absent, so the default
        // is used.
        return it->converted(e.type);
    });
    // The flag is cleared and afterLoad is called even if some exchangePut calls were refused.
    m_modified = false;
    afterLoad();
    return S_OK;
}

HRESULT PersistImpl::Load(IPropertyBag* bag, IErrorLog* log) {
    if (!bag) return E_POINTER;
    apply([&](const ExchangeEntry& e) -> std::optional<Variant> {
        Variant v;
        const Bstr name(QString::fromUtf8(e.name));
        // v starts empty, so the bag returns its stored type. A missing name or read error means
        // the entry takes its default.
        if (FAILED(bag->Read(name.get(), &v, log))) return std::nullopt;
        return v.converted(e.type);
    });
    m_modified = false;
    afterLoad();
    return S_OK;
}

HRESULT PersistImpl::Save(IPropertyBag* bag, int clearDirty, int) {
    if (!bag) return E_POINTER;
    // Stops at the first failing entry, leaving earlier entries in the bag and the dirty flag
    // unchanged.
    for (const ExchangeEntry& e : m_exchange) {
        Variant v;
        HRESULT h = typedValue(e, &v);
        if (FAILED(h)) return h;
        const Bstr name(QString::fromUtf8(e.name));
        h = bag->Write(name.get(), &v);
        if (FAILED(h)) return h;
    }
    if (clearDirty) m_modified = false;
    return S_OK;
}

}  // namespace qelcom
