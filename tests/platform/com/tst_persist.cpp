// Persistence through one exchange list: every type through stream and bag,
// streams cut at every length, foreign and oversized streams, bags with
// missing, unconvertible, refused and extra entries, other versions, and
// the host's bag file, its errors and a full disk.
// ctest: LINK qelcom
#include "childprocess.h"
#include "persist.h"
#include "smalldisk.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace qelcom;

namespace {

// Tests persistence of Store, a dual-interface object whose eight typed properties are saved and
// loaded through one exchange table set in its constructor. Every successful put calls
// setModified, so IsDirty reports changes made since InitNew or since a save that clears the flag.
// The helpers print all properties in kNames order, set them all at once, save to and load from
// memory streams, and build property bags. Stream loads are compared by whole state strings, so a
// failed load must leave every property untouched. Bags fall back to the table's defaults for
// missing or unconvertible entries, while a refused put keeps the current value.
constexpr CLSID kStoreClsid = makeGuid("{5A1C7E22-9B3D-4C51-8E0F-6D2B4A7C9E01}");
constexpr CLSID kOtherClsid = makeGuid("{5A1C7E22-9B3D-4C51-8E0F-6D2B4A7C9E02}");

// Declares the abstract get and put pair for one IStore property.
#define STORE_PROP(T, Name)                   \
    virtual HRESULT get_##Name(T* value) = 0; \
    virtual HRESULT put_##Name(T value) = 0;

struct IStore : IDispatch {
    static constexpr GUID kIid = makeGuid("{5A1C7E22-9B3D-4C51-8E0F-6D2B4A7C9E10}");
    using Base = IDispatch;
    static const InterfaceDesc& typeDesc();
    STORE_PROP(int16_t, Small)
    STORE_PROP(int32_t, Count)  // refuses negative values
    STORE_PROP(uint8_t, Byte)
    STORE_PROP(uint32_t, Color)
    STORE_PROP(float, Ratio)
    STORE_PROP(double, Amount)
    STORE_PROP(VARIANT_BOOL, Flag)
    STORE_PROP(BSTR, Caption)
};

// Defines the get and put pair plus the m_ member with its initial value; the put accepts any
// value and marks the object modified.
#define STORE_IMPL(T, Name, init)           \
    HRESULT get_##Name(T* value) override { \
        if (!value) return E_POINTER;       \
        *value = m_##Name;                  \
        return S_OK;                        \
    }                                       \
    HRESULT put_##Name(T value) override {  \
        m_##Name = value;                   \
        setModified();                      \
        return S_OK;                        \
    }                                       \
    T m_##Name = init;

// Count and Caption are written out by hand: Count refuses negative values, and Caption converts
// between BSTR and QString.
class Store : public Object<Dispatch<IStore>, PersistImpl> {
public:
    static const ExchangeEntry kExchange[];
    explicit Store(Module* m);
    STORE_IMPL(int16_t, Small, 0)
    STORE_IMPL(uint8_t, Byte, 0)
    STORE_IMPL(uint32_t, Color, 0)
    STORE_IMPL(float, Ratio, 0)
    STORE_IMPL(double, Amount, 0)
    STORE_IMPL(VARIANT_BOOL, Flag, VARIANT_FALSE)
    HRESULT get_Count(int32_t* value) override {
        *value = m_count;
        return S_OK;
    }
    HRESULT put_Count(int32_t value) override {
        // A refused put changes neither m_count nor the dirty state.
        if (value < 0) return E_INVALIDARG;
        m_count = value;
        setModified();
        return S_OK;
    }
    HRESULT get_Caption(BSTR* value) override {
        *value = bstrFromQString(m_caption);
        return S_OK;
    }
    HRESULT put_Caption(BSTR value) override {
        m_caption = qstringFromBstr(value);
        setModified();
        return S_OK;
    }
    int32_t m_count = 0;
    QString m_caption;
};

// The version entry first; "Count" is not last, so a refused put there
// shows that the load goes on.
const ExchangeEntry Store::kExchange[] = {
    {"_Version", VT_UI4, defaultInt(0x10000), ExchangeRole::Version},
    {"_StockProps", VT_I4, defaultInt(0), ExchangeRole::Fixed},
    {"Small", VT_I2, defaultInt(-10), ExchangeRole::Property, defaultInt(5)},
    {"Count", VT_I4, defaultInt(100)},
    {"Byte", VT_UI1, defaultInt(7)},
    {"Color", VT_UI4, defaultInt(0x00FF8000)},
    {"Ratio", VT_R4, defaultReal(1.0), ExchangeRole::Property, defaultReal(2.5)},
    {"Amount", VT_R8, defaultReal(0.25)},
    {"Flag", VT_BOOL, defaultInt(1)},
    {"Caption", VT_BSTR, defaultText("dB")},
};

// Registers kStoreClsid and the exchange table. GetClassID then reports kStoreClsid and InitNew
// gives the table's defaults, as initNewAndDirty checks.
Store::Store(Module* m) : Object(m) {
    setExchange(kStoreClsid, kExchange);
}

// Expands to a get row and a put row under the same index and name, each bound to the matching
// IStore method.
#define STORE_ROW(Vt, Name, Index)                                                  \
    {Index, MemberKind::Get, #Name, k##Name##Get, &binding<&IStore::get_##Name>}, { \
        Index, MemberKind::Put, #Name, k##Name##Put, &binding<&IStore::put_##Name>  \
    }
// Parameter lists for one property: the get returns the value as its retval, and the put takes it.
#define STORE_PARAMS(Vt, Name)                                         \
    constexpr ParamDesc k##Name##Get[] = {{#Name, {Vt}, ParamRetval}}; \
    constexpr ParamDesc k##Name##Put[] = {{#Name, {Vt}}};

STORE_PARAMS(VT_I2, Small)
STORE_PARAMS(VT_I4, Count)
STORE_PARAMS(VT_UI1, Byte)
STORE_PARAMS(VT_UI4, Color)
STORE_PARAMS(VT_R4, Ratio)
STORE_PARAMS(VT_R8, Amount)
STORE_PARAMS(VT_BOOL, Flag)
STORE_PARAMS(VT_BSTR, Caption)

constexpr MemberDesc kStoreMembers[] = {
    STORE_ROW(VT_I2, Small, 1),  STORE_ROW(VT_I4, Count, 2),     STORE_ROW(VT_UI1, Byte, 3),
    STORE_ROW(VT_UI4, Color, 4), STORE_ROW(VT_R4, Ratio, 5),     STORE_ROW(VT_R8, Amount, 6),
    STORE_ROW(VT_BOOL, Flag, 7), STORE_ROW(VT_BSTR, Caption, 8),
};
// Dual, so the same member rows describe both the vtable methods and their dispatch access.
constexpr InterfaceDesc kStoreDesc = {"IStore", IStore::kIid, IfDual, kStoreMembers};

}  // namespace

const InterfaceDesc& IStore::typeDesc() {
    return kStoreDesc;
}

namespace {

// Same order as kDefaults and every expected state string.
const char* const kNames[] = {"Small", "Count",  "Byte", "Color",
                              "Ratio", "Amount", "Flag", "Caption"};

// Every property as the command-line host prints it.
QString state(Store* s) {
    QStringList out;
    // Each value is printed by formatVariant, for example "i2 -10", and the values are joined with
    // " | ".
    for (const char* n : kNames) out << formatVariant(getProperty(s, n).value);
    return out.join(u" | ");
}

void setAll(Store* s, int16_t small, int32_t count, uint8_t byte, uint32_t color, float ratio,
            double amount, bool flag, const QString& caption) {
    s->put_Small(small);
    s->put_Count(count);
    s->put_Byte(byte);
    s->put_Color(color);
    s->put_Ratio(ratio);
    s->put_Amount(amount);
    // Flag is passed as VARIANT_TRUE or VARIANT_FALSE, never as a plain bool.
    s->put_Flag(flag ? VARIANT_TRUE : VARIANT_FALSE);
    s->put_Caption(Bstr(caption).get());
}

// Saves with the dirty flag cleared; an empty array means Save failed.
QByteArray saved(Store* s) {
    auto stream = newMemoryStream();
    if (s->Save(stream.get(), true) != S_OK) return {};
    return memoryStreamBytes(stream.get());
}

HRESULT loadBytes(Store* s, const QByteArray& bytes) {
    auto stream = newMemoryStream(bytes);
    return s->Load(stream.get());
}

// text selects a text bag; each entry is written under its name, in list order.
ComPtr<PropertyBag> bagOf(std::initializer_list<std::pair<const char*, Variant>> entries,
                          bool text = false) {
    auto bag = makeObject<PropertyBag>(nullptr, text);
    for (auto [name, value] : entries) bag->Write(Bstr(name).get(), &value);
    return bag;
}

// InitNew values in kNames order: Color 0x00FF8000 prints as 16744448, Ratio 1.0 as "r4 1", and
// Flag's 1 as True.
const QString kDefaults =
    "i2 -10 | i4 100 | ui1 7 | ui4 16744448 | r4 1 | r8 0.25 | bool True | "
    "str \"dB\"";

}  // namespace

Q_DECLARE_METATYPE(ComPtr<PropertyBag>)

class TestPersist : public QObject {
    Q_OBJECT
private slots:
    void initNewAndDirty();
    void roundTrip_data();
    void roundTrip();
    void cutStreamsLeaveTheStateAlone();
    void foreignStreams_data();
    void foreignStreams();
    void bagEntries_data();
    void bagEntries();
    void bagFile();
    void bagFileErrors_data();
    void bagFileErrors();
    void bagFileOnFullDisk();
};

void TestPersist::initNewAndDirty() {
    auto s = makeObject<Store>(nullptr);
    QCOMPARE(s->InitNew(), S_OK);
    QCOMPARE(state(s.get()), kDefaults);
    QCOMPARE(s->IsDirty(), S_FALSE);
    s->put_Small(3);
    QCOMPARE(s->IsDirty(), S_OK);
    auto stream = newMemoryStream();
    // A save that does not clear the flag leaves IsDirty at S_OK.
    QCOMPARE(s->Save(stream.get(), false), S_OK);
    QCOMPARE(s->IsDirty(), S_OK);
    uint64_t size = 0;
    // Compared against the bytes written by the single Save into the empty stream, so GetSizeMax
    // equals the actual size here.
    QCOMPARE(s->GetSizeMax(&size), S_OK);
    QCOMPARE(size, uint64_t(memoryStreamBytes(stream.get()).size()));
    // Saving with clearing set resets IsDirty to S_FALSE.
    QCOMPARE(s->Save(stream.get(), true), S_OK);
    QCOMPARE(s->IsDirty(), S_FALSE);
    CLSID c;
    QCOMPARE(static_cast<IPersistPropertyBag*>(s.get())->GetClassID(&c), S_OK);
    QVERIFY(c == kStoreClsid);
    // IPersist must also be reachable from the IDispatch side.
    ComPtr<IPersist> p = ComPtr<IDispatch>(s.get()).query<IPersist>();
    QVERIFY(p);
}

void TestPersist::roundTrip_data() {
    QTest::addColumn<QString>("medium");
    QTest::newRow("stream") << "stream";
    QTest::newRow("memory bag") << "bag";
    QTest::newRow("text bag") << "text";
    QTest::newRow("bag file") << "file";
}

void TestPersist::roundTrip() {
    QFETCH(QString, medium);
    struct Values {
        int16_t small;
        int32_t count;
        uint8_t byte;
        uint32_t color;
        float ratio;
        double amount;
        bool flag;
        QString caption;
    };
    // Two sets of edge values: integer limits, tiny and huge doubles, and a caption holding an
    // equals sign, a backslash, quotes, both line endings and non-ASCII characters. The second set
    // uses the opposite limits and an empty caption.
    const Values sets[] = {
        {-32768, 2147483647, 255, 0xFFFFFFFFu, 0.1f, -1e300, false,
         "a=b \\ \"q\"\nline two\r\n\u00e9\u20ac"},
        {32767, 0, 0, 0, -3.4e38f, 5e-324, true, ""},
    };
    QTemporaryDir dir;
    for (const Values& v : sets) {
        auto from = makeObject<Store>(nullptr);
        from->InitNew();
        setAll(from.get(), v.small, v.count, v.byte, v.color, v.ratio, v.amount, v.flag, v.caption);
        auto to = makeObject<Store>(nullptr);
        to->InitNew();
        // The target starts dirty and differs in Small, so the comparison and the S_FALSE below
        // prove that the load replaced the state and cleaned it.
        to->put_Small(1);
        if (medium == u"stream") {
            QCOMPARE(loadBytes(to.get(), saved(from.get())), S_OK);
        } else {
            // Memory bag for "bag" and text bag for "text" and "file". The file row writes the
            // text bag to disk and reads it back into a new bag.
            auto bag = makeObject<PropertyBag>(nullptr, medium != u"bag");
            QCOMPARE(from->Save(bag.get(), true, true), S_OK);
            if (medium == u"file") {
                const QString path = dir.filePath("state.txt");
                QCOMPARE(bag->writeFile(path), S_OK);
                QCOMPARE(PropertyBag::readFile(path, &bag), S_OK);
            }
            QCOMPARE(to->Load(bag.get(), nullptr), S_OK);
        }
        QCOMPARE(state(to.get()), state(from.get()));
        QCOMPARE(to->IsDirty(), S_FALSE);
    }
}

void TestPersist::cutStreamsLeaveTheStateAlone() {
    auto from = makeObject<Store>(nullptr);
    from->InitNew();
    setAll(from.get(), 3, 4, 5, 6, 0.5f, 7.5, false, "saved");
    const QByteArray full = saved(from.get());
    auto to = makeObject<Store>(nullptr);
    to->InitNew();
    setAll(to.get(), -1, 2, 3, 4, 2.5f, 1.0, true, "before");
    const QString before = state(to.get());
    // Every prefix shorter than the full save, starting with the empty one, must fail. The state
    // and its dirty flag stay as setAll left them, so nothing is half-loaded.
    for (qsizetype n = 0; n < full.size(); ++n) {
        QVERIFY2(FAILED(loadBytes(to.get(), full.left(n))), qPrintable(QString::number(n)));
        QCOMPARE(state(to.get()), before);
        QCOMPARE(to->IsDirty(), S_OK);
    }
    // The whole stream then loads.
    QCOMPARE(loadBytes(to.get(), full), S_OK);
    QCOMPARE(state(to.get()), state(from.get()));
}

void TestPersist::foreignStreams_data() {
    auto s = makeObject<Store>(nullptr);
    s->InitNew();
    // A good stream holding the defaults, changed in one field per row.
    const QByteArray good = saved(s.get());
    // Offsets: magic 0, format 4, CLSID 6, count 22, first record 26: name
    // length (2) "_Version" (8), type 36, value length 38.
    QTest::addColumn<QByteArray>("bytes");
    QByteArray b = good;
    b[0] = 'X';
    QTest::newRow("magic") << b;
    b = good;
    b[4] = 2;
    QTest::newRow("format") << b;
    b = good;
    // Flipping one bit of the CLSID makes it name another class.
    b[6] = char(b[6] ^ 1);
    QTest::newRow("another class") << b;
    b = good;
    b.replace(22, 4, QByteArray("\xFF\xFF\xFF\x7F", 4));
    QTest::newRow("huge count") << b;
    b = good;
    b.replace(26, 2, QByteArray("\xFF\xFF", 2));
    QTest::newRow("huge name") << b;
    b = good;
    b.replace(38, 4, QByteArray("\x08\x00\x00\x00", 4));
    // Gives the version record a value length that does not match its VT_UI4 type.
    QTest::newRow("wrong size for its type") << b;
    b = good;
    b.replace(36, 2, QByteArray("\x09\x00", 2));
    // Changes the first record's type to an object type, which the load must refuse.
    QTest::newRow("object type") << b;
    // The caption's record is last: make its length huge.
    b = good;
    // The default caption "dB" is two characters. With text stored at two bytes each, as the
    // odd-length row implies, they fill the last four bytes, and the length field sits just before
    // them at size - 8.
    b.replace(b.size() - 8, 4, QByteArray("\xF0\xFF\xFF\x7F", 4));
    QTest::newRow("huge text") << b;
    b = good;
    b.replace(b.size() - 8, 4, QByteArray("\x03\x00\x00\x00", 4));
    QTest::newRow("odd text length") << b;
    // A well-formed header for kOtherClsid with a zero count, so the class check alone must refuse
    // it.
    QTest::newRow("other class's stream") << [] {
        QByteArray o = QByteArray("QELP\x01\x00", 6);
        o += QByteArray(reinterpret_cast<const char*>(&kOtherClsid), 16);
        return o + QByteArray(4, '\0');
    }();
}

// Every foreign stream must fail and leave the state as setAll set it.
void TestPersist::foreignStreams() {
    QFETCH(QByteArray, bytes);
    auto to = makeObject<Store>(nullptr);
    to->InitNew();
    setAll(to.get(), -1, 2, 3, 4, 2.5f, 1.0, true, "before");
    const QString before = state(to.get());
    QVERIFY(FAILED(loadBytes(to.get(), bytes)));
    QCOMPARE(state(to.get()), before);
}

// Each row gives a bag, then the state after loading it into a store whose Count was set to 42
// after InitNew.
void TestPersist::bagEntries_data() {
    QTest::addColumn<ComPtr<PropertyBag>>("bag");
    QTest::addColumn<QString>("result");
    QTest::newRow("empty: all defaults") << bagOf({}) << kDefaults;
    // "small" holding non-numeric text and Byte 300, too large for one byte, both fall back to
    // their defaults, and the extra entry is ignored. Missing entries also return to their
    // defaults, so Count shows 100 rather than 42.
    QTest::newRow("missing, unconvertible and extra")
        << bagOf({{"small", Variant::fromString("abc")},
                  {"Byte", Variant::fromI4(300)},
                  {"Extra", Variant::fromI4(1)},
                  {"Caption", Variant::fromString("V")}},
                 true)
        << "i2 -10 | i4 100 | ui1 7 | ui4 16744448 | r4 1 | r8 0.25 | bool True | str \"V\"";
    // put_Count refuses -5, so the 42 set before loading stays, and the Flag entry after it still
    // loads as False.
    QTest::newRow("a refused put keeps its value, the rest goes on")
        << bagOf({{"Count", Variant::fromI4(-5)}, {"Flag", Variant::fromBool(false)}})
        << "i2 -10 | i4 42 | ui1 7 | ui4 16744448 | r4 1 | r8 0.25 | bool False | str \"dB\"";
    // A version equal to the table's 0x10000 loads the stored values, and the text "0.8" converts
    // to the float.
    QTest::newRow("same version") << bagOf({{"_Version", Variant::fromI4(0x10000)},
                                            {"Small", Variant::fromI4(9)},
                                            {"Ratio", Variant::fromString("0.8")}},
                                           true)
                                  << "i2 9 | i4 100 | ui1 7 | ui4 16744448 | r4 0.8 | r8 0.25 | "
                                     "bool True | str \"dB\"";
    // A different version ignores the stored Small and Caption. Entries with a second default take
    // it, giving Small 5 and Ratio 2.5, and the rest take their first default.
    QTest::newRow("other version: its defaults whatever is stored")
        << bagOf({{"_Version", Variant::fromI4(0x20000)},
                  {"Small", Variant::fromI4(9)},
                  {"Caption", Variant::fromString("V")}})
        << "i2 5 | i4 100 | ui1 7 | ui4 16744448 | r4 2.5 | r8 0.25 | bool True | str \"dB\"";
}

void TestPersist::bagEntries() {
    QFETCH(ComPtr<PropertyBag>, bag);
    QFETCH(QString, result);
    auto s = makeObject<Store>(nullptr);
    s->InitNew();
    s->put_Count(42);
    QCOMPARE(s->Load(bag.get(), nullptr), S_OK);
    QCOMPARE(state(s.get()), result);
}

// The text file holds one name=value line per exchange entry, in table order, with a backslash
// doubled and a newline written as backslash-n. 65536 is the version 0x10000, and the float 0.8 is
// written as "0.8".
void TestPersist::bagFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("bag.txt");
    auto s = makeObject<Store>(nullptr);
    s->InitNew();
    s->put_Caption(Bstr("a\\b\nc=d").get());
    s->put_Ratio(0.8f);
    auto bag = makeObject<PropertyBag>(nullptr, true);
    QCOMPARE(s->Save(bag.get(), true, true), S_OK);
    QCOMPARE(bag->writeFile(path), S_OK);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()),
             QString("_Version=65536\n_StockProps=0\nSmall=-10\nCount=100\nByte=7\n"
                     "Color=16744448\nRatio=0.8\nAmount=0.25\nFlag=True\n"
                     "Caption=a\\\\b\\nc=d\n"));
    f.close();

    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A hand-written file with a CRLF line ending, a line without '=', a blank line, a lowercase
    // name and a value that contains '='.
    f.write("Small=12\r\nnot a line\n\nflag=False\nCaption=x=y\n");
    f.close();
    QCOMPARE(PropertyBag::readFile(path, &bag), S_OK);
    Variant v;
    // v.vt asks for the type to read as, and the name matches regardless of case.
    v.vt = VT_I2;
    QCOMPARE(bag->Read(u"SMALL", &v, nullptr), S_OK);
    QCOMPARE(formatVariant(v), QString("i2 12"));
    // An absent name gives E_INVALIDARG.
    QCOMPARE(bag->Read(u"Nope", &v, nullptr), E_INVALIDARG);
    QCOMPARE(s->Load(bag.get(), nullptr), S_OK);
    // Ratio, absent from the file, returns to its default of 1. The Caption line is split at its
    // first '=' only, and "flag" still matched Flag.
    QCOMPARE(state(s.get()), QString("i2 12 | i4 100 | ui1 7 | ui4 16744448 | r4 1 | r8 0.25 | "
                                     "bool False | str \"x=y\""));
    // A missing file maps to STG_E_FILENOTFOUND.
    QCOMPARE(PropertyBag::readFile(dir.filePath("none.txt"), &bag), STG_E_FILENOTFOUND);
}

// What went wrong with a bag file, in the storage codes. target: a name in
// the test's folder, where "file" is a file and "folder" a folder.
void TestPersist::bagFileErrors_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("save");
    QTest::addColumn<HRESULT>("result");
    QTest::newRow("load, missing file") << "none.txt" << false << STG_E_FILENOTFOUND;
    QTest::newRow("load, missing folder") << "none/x.txt" << false << STG_E_PATHNOTFOUND;
    QTest::newRow("save, missing folder") << "none/x.txt" << true << STG_E_PATHNOTFOUND;
    QTest::newRow("load, folder") << "folder" << false << STG_E_ACCESSDENIED;
    QTest::newRow("save, folder") << "folder" << true << STG_E_ACCESSDENIED;
    QTest::newRow("load, no permission") << "file" << false << STG_E_ACCESSDENIED;
    QTest::newRow("save, no permission") << "folder/x.txt" << true << STG_E_ACCESSDENIED;
}

void TestPersist::bagFileErrors() {
    QFETCH(QString, target);
    QFETCH(bool, save);
    QFETCH(HRESULT, result);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QFile f(dir.filePath("file"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The permission rows make the folder read and execute only when saving into it, or the file
    // write-only when reading it.
    if (QString(QTest::currentDataTag()).endsWith("no permission")) {
        if (qel::test::rowRanAsOrdinaryUser()) return;
        if (save)
            QFile::setPermissions(dir.filePath("folder"),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        else
            QFile::setPermissions(f.fileName(), QFileDevice::WriteOwner);
    }
    const QString path = dir.filePath(target);
    HRESULT h;
    if (save) {
        auto bag = makeObject<PropertyBag>(nullptr, true);
        h = bag->writeFile(path);
    } else {
        ComPtr<PropertyBag> bag;
        h = PropertyBag::readFile(path, &bag);
    }
    // Permissions are restored before the comparison, so a failing row still leaves the temporary
    // directory removable.
    QFile::setPermissions(dir.filePath("folder"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(h, result);
}

// A save that does not fit keeps the old bag whole and says the disk is full.
void TestPersist::bagFileOnFullDisk() {
    QTemporaryDir dir;
    qel::test::SmallDisk disk;
    // Mounts a 128 KiB disk at the temporary directory, or skips with the reason when that cannot
    // be done.
    if (const QString why = disk.mount(dir.path(), 128 * 1024); !why.isEmpty())
        QSKIP(qPrintable(why));
    auto s = makeObject<Store>(nullptr);
    auto bag = makeObject<PropertyBag>(nullptr, true);
    QCOMPARE(s->InitNew(), S_OK);
    QCOMPARE(s->Save(bag.get(), true, true), S_OK);
    const QString path = dir.filePath("bag.txt");
    QCOMPARE(bag->writeFile(path), S_OK);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();

    // Fills the disk before the larger save.
    QVERIFY(disk.fill(0));
    // An 8192-character caption makes the new file larger than the old one.
    Variant big = Variant::fromString(QString(8192, u'x'));
    QCOMPARE(bag->Write(u"Caption", &big), S_OK);
    QCOMPARE(bag->writeFile(path), STG_E_MEDIUMFULL);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The failed save left the old file byte for byte as it was.
    QCOMPARE(f.readAll(), old);
    // Counting hidden files too, only the old file and the filler remain, so the failed save left
    // no other file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"bag.txt", "filler"}));
}

QTEST_GUILESS_MAIN(TestPersist)
#include "tst_persist.moc"
