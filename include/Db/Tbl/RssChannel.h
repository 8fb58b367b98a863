// RSS channels alert notifications can be published to: a channel is in use
// while its reference count is above 0; feedLocation is where its feed is
// published (the channel's file name).
#pragma once
#include "foundation/KRDBBinding.h"

#define RssChannel_COLUMNS(COL)                                                                    \
    COL(channelID, i) COL(title, s) COL(feedLocation, s) COL(language, i) COL(refCount, i)         \
    COL(publish, i) COL(feedCount, i) COL(oldestTime, x)
#define RssChannel_KEYS(K) K("channelID")
#define RssChannel_FKEYS(F)

KRDB_TABLE(RssChannel, "RssChannel", "1.2.278.1", "channelID", "channelID")
