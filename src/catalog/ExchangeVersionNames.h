// Display names of Exchange and SharePoint version numbers. Internal to the
// library: no interface exposes them; tests reach them through this header.
#pragma once

// "Exchange 2010" for 14 and so on; "Exchange unknown version" for a number
// without a name. The text is static.
const char* GetExchangeVersionStr(unsigned long version);
// "SharePoint 2013" for 23 and so on; "SharePoint unknown version" otherwise.
const char* GetSharePointVersionStr(unsigned long version);
