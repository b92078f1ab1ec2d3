// The stream loader over arbitrary bytes: a load that fails leaves every
// value as it was, and a state that loads saves and loads again to the same
// values. Half the inputs get a valid header, so the records are explored.
#include "persist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

using namespace qelcom;

namespace {

constexpr CLSID kClsid = makeGuid("{5A1C7E22-9B3D-4C51-8E0F-6D2B4A7C9E01}");
constexpr ExchangeEntry kList[] = {
    {"_Version", VT_UI4, defaultInt(0x10000), ExchangeRole::Version},
    {"Small", VT_I2, defaultInt(-10), ExchangeRole::Property, defaultInt(5)},
    {"Byte", VT_UI1, defaultInt(7)},
    {"Ratio", VT_R4, defaultReal(1.0)},
    {"Amount", VT_R8, defaultReal(0.25)},
    {"Flag", VT_BOOL, defaultInt(1)},
    {"Caption", VT_BSTR, defaultText("dB")},
};

// Keeps its values in a map instead of properties.
class State : public Object<PersistImpl> {
public:
    explicit State(Module* m) : Object(m) { setExchange(kClsid, kList); }
    std::map<QString, QString> shown() const {
        std::map<QString, QString> out;
        for (const auto& [k, v] : m_values) out[k] = formatVariant(v);
        return out;
    }

protected:
    HRESULT exchangeGet(const ExchangeEntry& e, Variant* value) override {
        auto it = m_values.find(QString::fromUtf8(e.name));
        *value = it != m_values.end() ? it->second : exchangeDefault(e);
        return S_OK;
    }
    HRESULT exchangePut(const ExchangeEntry& e, const Variant& value) override {
        m_values[QString::fromUtf8(e.name)] = value;
        return S_OK;
    }

private:
    std::map<QString, Variant> m_values;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (size > 0 && (data[0] & 1)) {
        QByteArray header("QELP\x01\x00", 6);
        header += QByteArray(reinterpret_cast<const char*>(&kClsid), 16);  // little-endian host
        bytes = header + bytes.mid(1);
    }
    auto state = makeObject<State>(nullptr);
    state->InitNew();
    const auto before = state->shown();
    auto stream = newMemoryStream(bytes);
    if (FAILED(state->Load(stream.get()))) {
        if (state->shown() != before) std::abort();
        return 0;
    }
    auto out = newMemoryStream();
    if (FAILED(state->Save(out.get(), true))) std::abort();
    auto again = makeObject<State>(nullptr);
    auto in = newMemoryStream(memoryStreamBytes(out.get()));
    if (FAILED(again->Load(in.get())) || again->shown() != state->shown()) std::abort();
    return 0;
}
