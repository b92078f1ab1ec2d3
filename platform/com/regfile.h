#pragma once
// The registry as a tree of keys, and its text file: the registry export
// layout, one "[HKEY_...\key\path]" line per key followed by its values,
// `@="text"` for the default value, `"name"="text"` or `"name"=dword:0000000a`.
// Names keep their case; lookups ignore it.

#include "comtypes.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <memory>
#include <vector>

namespace qelcom {

struct RegValue {
    enum Type { Text, Dword };
    Type type = Text;
    QString text;
    uint32_t dword = 0;

    static RegValue fromText(const QString& t) { return {Text, t, 0}; }
    static RegValue fromDword(uint32_t d) { return {Dword, QString(), d}; }
    QString toString() const { return type == Text ? text : QString::number(dword); }
    friend bool operator==(const RegValue&, const RegValue&) = default;
};

class QELCOM_EXPORT RegKey {
public:
    static constexpr int kMaxNameLength = 255;

    explicit RegKey(const QString& name = QString()) : m_name(name) {}
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    const QString& name() const { return m_name; }

    RegKey* child(const QString& name) const;
    // Creates the child when missing; null for a name that no key may have.
    RegKey* ensureChild(const QString& name);
    bool removeChild(const QString& name);
    const std::vector<std::unique_ptr<RegKey>>& children() const { return m_children; }
    QStringList childNames() const;

    // name "" is the default value.
    const RegValue* value(const QString& name) const;
    bool setValue(const QString& name, const RegValue& value);
    bool removeValue(const QString& name);
    const QList<std::pair<QString, RegValue>>& values() const { return m_values; }
    void clear();

    static bool validKeyName(const QString& name);

private:
    QString m_name;
    std::vector<std::unique_ptr<RegKey>> m_children;
    QHash<QString, RegKey*> m_childIndex;  // case-folded name
    QList<std::pair<QString, RegValue>> m_values;
    QHash<QString, qsizetype> m_valueIndex;
};

// The three hives. Key paths are written "HKEY_CLASSES_ROOT\CLSID\{...}"
// (also HKCR, HKLM, HKU).
class QELCOM_EXPORT RegTree {
public:
    static constexpr int kMaxDepth = 512;

    RegTree();
    RegTree(const RegTree&) = delete;
    RegTree& operator=(const RegTree&) = delete;

    RegKey* find(const QString& path) const;
    // Creates every missing key on the path; null for a bad path.
    RegKey* create(const QString& path);
    // Removes a key with its subkeys; a hive itself is emptied.
    bool remove(const QString& path);

    RegKey& hive(int index) { return *m_hives[index]; }
    static QStringList hiveNames();

    QByteArray toText() const;
    // Lines that make no sense are passed over: a damaged file loses only them.
    static std::unique_ptr<RegTree> fromText(const QByteArray& text);

private:
    // The hive and the remaining names; false for a bad path.
    bool split(const QString& path, int* hive, QStringList* names) const;
    std::unique_ptr<RegKey> m_hives[3];
};

}  // namespace qelcom
