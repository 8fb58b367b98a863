// RSS feed settings of alert notifications: the feed location (the global
// parameter "OrvaneRSSUrl", else built from the central server's host name,
// port 81 and the console's alias), the channel files in use and one
// channel's file. The RssChannel reads run on no transaction.
#include "features/alerts/AlertRss.h"

#include "applib/KRGlobalParam.h"
#include "applib/KRPI_Focus.h"
#include "applib/KRPI_PlatformBase.h"
#include "applib/KRPlatformInfo.h"
#include "util/SettingsCatalog.h"
#include "event/EvEventWrapper.h"
#include "foundation/OperationFrame.h"
#include "foundation/TableWrapper.h"
#include "xmlmsg/Messages.h"

#include "Db/Tbl/RssChannel.h"

#include <algorithm>

namespace alerts {

namespace {
constexpr long kRssPort = 81;
constexpr const char* kConsoleSection = platform::settings::kConsoleAlias.section;

// The options of the channel reads: no guard (no transaction), no commit,
// no success line, failures only in the templates' lines.
FrameOptions channelRead() {
    return FrameOptions().noGuard().end(FrameEnd::NoCommit).success(nullptr).noErrorText();
}

std::string feedLocationOf(const RssChannel_t& row) { return row.feedLocation ? row.feedLocation : ""; }
}  // namespace

bool RpRegistryItemValue(const char* valueName, char* buffer, unsigned int size) {
    KRPlatformInfo info;
    return info.getString(kConsoleSection, valueName, buffer, size) != 0;
}

std::string getBaseUrlLocal() {
    KRPI_PlatformBase platform;
    if (platform.setFocus(KRPI_Focus::getFocus()) == 0) return std::string();
    std::string url = platform.getVeverozrHostName();
    url += ":" + std::to_string(kRssPort);
    char alias[1024] = {0};
    if (RpRegistryItemValue(platform::settings::kConsoleAlias.name, alias, sizeof alias)) {
        if (url.empty() || url.back() != '/') url += "/";
        url += alias;
    }
    return url;
}

int GetDefaultRssPath(std::string& location) {
    KRGlobalParam param;
    std::string value;
    if (param.getProperty("OrvaneRSSUrl", value, nullptr) == 0) {
        location = value;
        EvEventWrapper::DebugLvl("AlertInterfaceDB::GetDefaultRssPath", 7,
                                 "Got the RSS feeds location from Global Param [%s]", location.c_str());
    } else {
        location = "http://" + getBaseUrlLocal() + "/rss";
        EvEventWrapper::DebugLvl("AlertInterfaceDB::GetDefaultRssPath", 7, "Got the RSS feeds location as [%s]",
                                 location.c_str());
    }
    return 1;
}

int FillChannelInfo(std::vector<std::string>& channels) {
    std::string ignored;
    OperationFrame f("AlertInterfaceDB::FillChannelInfo", nullptr, ignored, channelRead());
    TableWrapper<RssChannel, RssChannel_t> t(f.name(), f.tran());
    t.getCursor()->setIsolationType(4);
    t.setWhere("refCount > 0");
    const int rc = f.fetchAll(t, [&](const RssChannel_t& row) {
        channels.push_back(feedLocationOf(row));
        EvEventWrapper::DebugLvl("FillChannelInfo", 7, " channel: %s", channels.back().c_str());
    });
    if (std::find(channels.begin(), channels.end(), kDefaultChannelFile) == channels.end())
        channels.push_back(kDefaultChannelFile);
    EvEventWrapper::DebugLvl("FillChannelInfo", 7, " exit.");
    return rc;
}

int GetRssChannelInfo(int channelId, KRGui::RssFeeds* feeds) {
    std::string ignored;
    OperationFrame f("AlertInterfaceDB::GetRssChannelInfo", nullptr, ignored, channelRead());
    TableWrapper<RssChannel, RssChannel_t> t(f.name(), f.tran());
    t.getCursor()->setIsolationType(4);
    if (!feeds) return -1;
    t.setWhere("channelID = '%d'", channelId);
    int rc = f.fetchOnce(t, [&](const RssChannel_t& row) {
        std::string location;
        GetDefaultRssPath(location);
        feeds->setstring(1, 1, location, 0, 0);
        feeds->setstring(2, 2, feedLocationOf(row), 0, 0);
    });
    if (rc == DB_NO_DATA) {
        EvEventWrapper::DebugLvl("GetRssChannelInfo", 7, " errorcode [%d] - channel not found\n", rc);
        rc = DB_SUCCESS;
    }
    EvEventWrapper::DebugLvl("GetRssChannelInfo", 7, " exit.");
    return rc;
}

}  // namespace alerts
