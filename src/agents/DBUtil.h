// Utility classes of the database-agent requests: made on the stack for a
// request that needs one and dropped when the request ends. They hold no
// data; their operations come with the requests that use them.
#pragma once

class __attribute__((visibility("default"))) SybaseDBUtil {
public:
    SybaseDBUtil() {}
};

class __attribute__((visibility("default"))) OraDBUtil {
public:
    OraDBUtil() {}
};

class __attribute__((visibility("default"))) DBUtil {
public:
    DBUtil() {}
};
