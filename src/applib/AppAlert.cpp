// The alert stand-in: one call into the alert dispatcher. The dispatcher's
// alert list carries each alert's id, name and owner as attributes of its
// item; callers of the alert library read them from the item's declared
// alert and owner messages, so the list is handed on in that form.
#include "applib/AppAlert.h"

#include "catalog/AdaptersInterfaceDB.h"
#include "xmlmsg/Messages.h"
#include "xmlmsg/XmlReader.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr unsigned long kAlertListRequest = 0x010003E9;

// The dispatcher's list items as KRGui::AlertListItem messages (alert: id
// and name; owner: id). False, with `text` as it was, when the answer is not
// a readable list.
bool declaredListForm(std::string& text) {
    xmlmsg::XmlReader reader(text.data(), text.size());
    std::vector<KRGui::AlertListItem> items;
    for (xmlmsg::XmlReader::Item it = reader.next(); it != xmlmsg::XmlReader::kDone; it = reader.next()) {
        if (it == xmlmsg::XmlReader::kError) return false;
        if (it != xmlmsg::XmlReader::kStart || reader.depth() != 2 || reader.name() != "alerts") continue;
        KRGui::AlertListItem item;
        CNMessageBase& alert = item.getObjectAccessor(true, true, 1, 1, 0, 0, 1, 50);
        CNMessageBase& owner = item.getObjectAccessor(true, true, 4, 4, 0, 0, 1, 50);
        while (reader.nextAttribute()) {
            const std::string_view name = reader.attributeName();
            const std::string& value = reader.attributeValue();
            if (name == "id")
                alert.setint64(1, 1, std::strtoll(value.c_str(), nullptr, 10), 0, 0);
            else if (name == "name")
                alert.setstring(2, 2, value, 0, 0);
            else if (name == "ownerId")
                owner.setint64(1, 1, std::strtoll(value.c_str(), nullptr, 10), 0, 0);
        }
        items.push_back(std::move(item));
    }
    KRGui::AlertListResp list;
    list.setlistobject(1, 1, &items, 0, 0);
    std::string out;
    if (list.serialize(out, true) != 0) return false;
    text = out;
    return true;
}

}  // namespace

unsigned int AppAlert::controlALertsSystem(unsigned long orvaneId, unsigned long contextId, unsigned long userId,
                                           unsigned long messageType, std::string& text, DBtran* tran) {
    AdaptersInterfaceDB alerts;
    std::string err;
    unsigned int rc = alerts.controlALertsSystem(orvaneId, contextId, userId, messageType, text, err, tran);
    if (rc != 0 && !err.empty()) text = err;
    if (rc == 0 && messageType == kAlertListRequest) declaredListForm(text);
    return rc;
}
