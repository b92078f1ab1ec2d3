// The registry file reader over arbitrary bytes: it never fails, and what it
// read is written so that reading it again gives the same file.
#include "regfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto tree = qelcom::RegTree::fromText(bytes);
    const QByteArray text = tree->toText();
    if (qelcom::RegTree::fromText(text)->toText() != text) std::abort();

    // Lookups and edits by paths taken from the input.
    const QString input = QString::fromUtf8(bytes);
    for (const QString& line : input.split(u'\n')) {
        if (line.size() > 300) continue;
        tree->find(line);
        if (qelcom::RegKey* k = tree->create(line))
            k->setValue(line.left(20), qelcom::RegValue::fromText(line));
        tree->remove(line.left(line.size() / 2));
    }
    tree->toText();
    return 0;
}
