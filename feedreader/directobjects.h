#pragma once
// The feed reader's objects bound straight to the engines, without COM: for
// tests, benchmarks and fuzzing. Header only, so that the feed reader
// library itself does not link the engines. Include it only where
// qel_automation is linked.

#include "feedobjects.h"
#include "regexp.h"
#include "xmldocument.h"

#include <memory>

namespace qel::feedreader {

template <typename F>
auto passErrors(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const automation::Error& e) {
        throw RunTimeError(e.number, e.description);
    }
}

class DirectNode : public FeedNode {
public:
    explicit DirectNode(automation::XmlNode node) : m_node(std::move(node)) {}
    std::unique_ptr<FeedNode> selectSingleNode(const QString& path) override {
        return passErrors([&]() -> std::unique_ptr<FeedNode> {
            auto n = m_node.selectSingleNode(path);
            return n ? std::make_unique<DirectNode>(std::move(*n)) : nullptr;
        });
    }
    QString nodeTypedValue() override { return m_node.nodeTypedValue(); }

private:
    automation::XmlNode m_node;
};

class DirectNodeList : public FeedNodeList {
public:
    explicit DirectNodeList(automation::XmlNodeList list) : m_list(std::move(list)) {}
    int length() override { return m_list.length(); }
    std::unique_ptr<FeedNode> item(int index) override {
        auto n = m_list.item(index);
        return n ? std::make_unique<DirectNode>(std::move(*n)) : nullptr;
    }

private:
    automation::XmlNodeList m_list;
};

class DirectDocument : public FeedDocument {
public:
    bool loadXML(const QString& text) override { return m_doc.loadXML(text); }
    QString xml() override { return m_doc.xml(); }
    std::unique_ptr<FeedNode> selectSingleNode(const QString& path) override {
        return passErrors([&]() -> std::unique_ptr<FeedNode> {
            auto n = m_doc.selectSingleNode(path);
            return n ? std::make_unique<DirectNode>(std::move(*n)) : nullptr;
        });
    }
    std::unique_ptr<FeedNodeList> selectNodes(const QString& path) override {
        return passErrors(
            [&] { return std::make_unique<DirectNodeList>(m_doc.selectNodes(path)); });
    }

private:
    automation::XmlDocument m_doc;
};

class DirectRegExp : public FeedRegExp {
public:
    void setPattern(const QString& pattern) override { m_re.setPattern(pattern); }
    void setIgnoreCase(bool on) override { m_re.setIgnoreCase(on); }
    void setGlobal(bool on) override { m_re.setGlobal(on); }
    QString replace(const QString& source, const QString& replacement) override {
        return passErrors([&] { return m_re.replace(source, replacement); });
    }

private:
    automation::RegExp m_re;
};

}  // namespace qel::feedreader
