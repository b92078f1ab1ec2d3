#pragma once
// Persistence: streams, property bags, and the object side that saves and
// loads its properties through one exchange list.
//
// An object derives from PersistImpl and gives it its CLSID and exchange
// list (setExchange) in its constructor. The list drives the stream, the
// property bag and InitNew alike, so the three always agree.

#include "dispatch.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>
#include <span>
#include <utility>

namespace qel {
enum class FileError : uint32_t;
}

namespace qelcom {

// What happened to a file, in the storage codes; otherwise where they have
// none.
QELCOM_EXPORT HRESULT storageError(qel::FileError error, HRESULT otherwise);

// ---------------------------------------------------------------- streams

constexpr uint32_t STGM_READ = 0x0;
constexpr uint32_t STGM_WRITE = 0x1;
constexpr uint32_t STGM_READWRITE = 0x2;
constexpr uint32_t STGM_CREATE = 0x1000;

constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

constexpr HRESULT STG_E_INVALIDFUNCTION = hr(0x80030001);
constexpr HRESULT STG_E_FILENOTFOUND = hr(0x80030002);
constexpr HRESULT STG_E_PATHNOTFOUND = hr(0x80030003);
constexpr HRESULT STG_E_ACCESSDENIED = hr(0x80030005);
constexpr HRESULT STG_E_INVALIDPOINTER = hr(0x80030009);
constexpr HRESULT STG_E_WRITEFAULT = hr(0x8003001D);
constexpr HRESULT STG_E_READFAULT = hr(0x8003001E);
constexpr HRESULT STG_E_INVALIDPARAMETER = hr(0x80030057);
constexpr HRESULT STG_E_MEDIUMFULL = hr(0x80030070);

struct STATSTG {
    OLECHAR* pwcsName = nullptr;  // left null: no names are given out
    uint32_t type = 2;            // a stream
    uint64_t cbSize = 0;
    uint32_t grfMode = 0;
};

struct ISequentialStream : IUnknown {
    static constexpr GUID kIid = makeGuid("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
    using Base = IUnknown;
    // S_FALSE when fewer bytes than asked were left.
    virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;
    virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;
};

struct IStream : ISequentialStream {
    static constexpr GUID kIid = makeGuid("{0000000C-0000-0000-C000-000000000046}");
    using Base = ISequentialStream;
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    virtual HRESULT CopyTo(IStream* to, uint64_t size, uint64_t* read, uint64_t* written) = 0;
    virtual HRESULT Commit(uint32_t flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(uint64_t offset, uint64_t size, uint32_t type) = 0;
    virtual HRESULT UnlockRegion(uint64_t offset, uint64_t size, uint32_t type) = 0;
    virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;
    virtual HRESULT Clone(IStream** out) = 0;
};

// A stream over bytes in memory, positioned at the start.
QELCOM_EXPORT ComPtr<IStream> newMemoryStream(const QByteArray& bytes = {});
// All the bytes of a stream made by newMemoryStream.
QELCOM_EXPORT QByteArray memoryStreamBytes(IStream* stream);
// STGM_READ opens an existing file; STGM_CREATE | STGM_WRITE (or
// STGM_READWRITE) makes or empties one. Writes go to the file directly.
QELCOM_EXPORT HRESULT openFileStream(const QString& path, uint32_t mode, IStream** out);

// ---------------------------------------------------------------- property bags

struct IErrorLog : IUnknown {
    static constexpr GUID kIid = makeGuid("{3127CA40-446E-11CE-8135-00AA004BB851}");
    using Base = IUnknown;
    virtual HRESULT AddError(const OLECHAR* name, EXCEPINFO* info) = 0;
};

struct IPropertyBag : IUnknown {
    static constexpr GUID kIid = makeGuid("{55272A00-42CB-11CE-8135-00AA004BB851}");
    using Base = IUnknown;
    // value->vt on entry names the type wanted (VT_EMPTY: as stored). An
    // absent name gives E_INVALIDARG, a value not convertible the
    // conversion's code.
    virtual HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* log) = 0;
    virtual HRESULT Write(const OLECHAR* name, VARIANT* value) = 0;
};

// A bag in memory: names in the order first written, looked up without
// regard to case. A text bag keeps every value as text, as a bag file does.
class QELCOM_EXPORT PropertyBag : public Object<IPropertyBag> {
public:
    explicit PropertyBag(Module* module = nullptr, bool text = false);
    HRESULT Read(const OLECHAR* name, VARIANT* value, IErrorLog* log) override;
    HRESULT Write(const OLECHAR* name, VARIANT* value) override;

    const QList<std::pair<QString, Variant>>& entries() const { return m_entries; }

    // The host's bag file: one "Name=Value" line per property in the order
    // written, UTF-8, values as text with "\\", "\n" and "\r" escaped.
    // Reading gives a text bag; lines without "=" are passed over.
    static HRESULT readFile(const QString& path, ComPtr<PropertyBag>* out);
    // Replaces the file atomically.
    HRESULT writeFile(const QString& path) const;

private:
    bool m_text;
    QList<std::pair<QString, Variant>> m_entries;
};

// ---------------------------------------------------------------- objects

struct IPersist : IUnknown {
    static constexpr GUID kIid = makeGuid("{0000010C-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistStreamInit : IPersist {
    static constexpr GUID kIid = makeGuid("{7FD52380-4E07-101B-AE2D-08002B2EC713}");
    using Base = IPersist;
    virtual HRESULT IsDirty() = 0;  // S_OK when modified, else S_FALSE
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, int clearDirty) = 0;
    virtual HRESULT GetSizeMax(uint64_t* size) = 0;
    virtual HRESULT InitNew() = 0;
};

struct IPersistPropertyBag : IPersist {
    static constexpr GUID kIid = makeGuid("{37D84F60-42CB-11CE-8135-00AA004BB851}");
    using Base = IPersist;
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Load(IPropertyBag* bag, IErrorLog* log) = 0;
    virtual HRESULT Save(IPropertyBag* bag, int clearDirty, int saveAll) = 0;
};

enum class ExchangeRole {
    Property,  // the object's property of that name, through its IDispatch
    Version,   // the state's version: written as the default, read first
    ExtentX,   // the control's extent in HIMETRIC
    ExtentY,
    Fixed,  // written as the default, ignored on reading (e.g. a stock mask)
};

// One entry of an exchange list: name, type and default (the value InitNew
// gives, and what a load gives when the entry is missing or not
// convertible). With a Version entry in the list, loading a state of
// another version gives each property its otherVersion default (or its
// default when it has none) whatever is stored.
struct ExchangeEntry {
    const char* name;
    VARTYPE type;
    DefaultValue def = {};
    ExchangeRole role = ExchangeRole::Property;
    DefaultValue otherVersion = {};
};

// The default as a value of the entry's type (empty when it has none).
QELCOM_EXPORT Variant exchangeDefault(const ExchangeEntry& entry, bool otherVersion = false);

// Both persistence interfaces of an object, driven by its exchange list.
//
// Stream layout (little-endian): "QELP", u16 format 1, the CLSID (16
// bytes), u32 record count, then per entry: u16 name length, the name in
// UTF-8, u16 VARTYPE, u32 value length, the value. A stream that is cut,
// of another class or format, or with a record beyond the limits fails to
// load and leaves the object as it was.
class QELCOM_EXPORT PersistImpl : public IPersistStreamInit, public IPersistPropertyBag {
public:
    using Interfaces = InterfaceList<IPersistStreamInit, IPersistPropertyBag>;

    PersistImpl() = default;
    void setExchange(const CLSID& clsid, std::span<const ExchangeEntry> exchange) {
        m_clsid = clsid;
        m_exchange = exchange;
    }
    std::span<const ExchangeEntry> exchangeList() const { return m_exchange; }

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, int clearDirty) override;
    HRESULT GetSizeMax(uint64_t* size) override;
    HRESULT InitNew() override;
    HRESULT Load(IPropertyBag* bag, IErrorLog* log) override;
    HRESULT Save(IPropertyBag* bag, int clearDirty, int saveAll) override;

    bool isModified() const { return m_modified; }
    void setModified(bool modified = true) { m_modified = modified; }

    static constexpr uint32_t kMaxRecords = 4096;
    static constexpr uint32_t kMaxValueBytes = 1 << 20;

protected:
    // One entry's value. The default reads and puts properties by name
    // through the object's IDispatch, Version and Fixed as their defaults,
    // extents through exchangeExtent.
    virtual HRESULT exchangeGet(const ExchangeEntry& entry, Variant* value);
    virtual HRESULT exchangePut(const ExchangeEntry& entry, const Variant& value);
    virtual HRESULT getExtentValue(bool y, int32_t* himetric);
    virtual HRESULT putExtentValue(bool y, int32_t himetric);
    // After InitNew and after each successful load.
    virtual void afterInitNew() {}
    virtual void afterLoad() {}

private:
    using Lookup = std::function<std::optional<Variant>(const ExchangeEntry&)>;
    void apply(const Lookup& lookup);
    HRESULT saveTo(QByteArray* bytes);
    HRESULT typedValue(const ExchangeEntry& entry, Variant* value);
    ComPtr<IDispatch> self();

    CLSID m_clsid;
    std::span<const ExchangeEntry> m_exchange;
    bool m_modified = false;
};

}  // namespace qelcom
