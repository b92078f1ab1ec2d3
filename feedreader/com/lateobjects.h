#pragma once
// The platform objects the reader uses, made by ProgID through the registry
// and called by member name.

#include "feedobjects.h"

namespace qel::feedreader {

class LateObjects : public FeedObjects {
public:
    std::unique_ptr<FeedRequest> createRequest(const QString& progId) override;
    std::unique_ptr<FeedDocument> createDocument(const QString& progId) override;
    std::unique_ptr<FeedRegExp> createRegExp(const QString& progId) override;
};

}  // namespace qel::feedreader
