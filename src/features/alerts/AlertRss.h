// RSS feed settings of alert notifications (AlertRss.cpp): the feed
// location, the channel files in use and one channel's file, which the alert
// detail and the default messages put into their RSS entries.
#pragma once
#include <string>
#include <vector>

namespace KRGui {
class RssFeeds;
}

namespace alerts {

// The channel file every list holds.
constexpr const char* kDefaultChannelFile = "alerts.rss";

// Reads valueName of the section "Tessar Orvane Console" into buffer, which
// holds size bytes (a longer value is cut to fit, zero-terminated); true when
// the value is set.
bool RpRegistryItemValue(const char* valueName, char* buffer, unsigned int size);
// The server's base URL without a scheme: "<host>:81", then "/<alias>" when
// the console alias is set; empty when the focus cannot be set.
std::string getBaseUrlLocal();
// The feed location: the global parameter "OrvaneRSSUrl" as it stands, else
// "http://<base URL>/rss". Always 1.
int GetDefaultRssPath(std::string& location);
// Appends the file of every channel in use (refCount > 0, in channel order;
// NULL as the empty text), then "alerts.rss" unless it is already there.
// 0, or the database code of a failed read.
int FillChannelInfo(std::vector<std::string>& channels);
// Fills feeds field 1 with the feed location and field 2 with the channel's
// file; an unknown channel leaves feeds as it was. -1 without feeds; else 0 or
// the database code of a failed read.
int GetRssChannelInfo(int channelId, KRGui::RssFeeds* feeds);

}  // namespace alerts
