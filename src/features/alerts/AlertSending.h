// Filling an alert record from one entry of an XML alert list (AlertSending.cpp).
#pragma once

class EvAlertEx;
namespace KRGui {
class AlertEvAlertEx;
}

// Clears the record and fills it from the entry's fields, in the order of
// the alert-list fields (the condition applied again after the job id).
void ExtractAlertFromXML(EvAlertEx& alert, KRGui::AlertEvAlertEx* entry);
