// Caller-supplied sink of the content entries that a content read delivers.
#pragma once
#include <string>

class ContentCallBack {
public:
    virtual ~ContentCallBack() = default;
    virtual void initContentCallback(unsigned long id, std::string text) = 0;
    // Whether the delivered content paths compare case-sensitively.
    virtual void SetCaseSensitive(bool caseSensitive) = 0;
};
