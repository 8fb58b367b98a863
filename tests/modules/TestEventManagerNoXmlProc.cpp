// The event-manager test library without its XML entry point.
#define TEST_EVENT_MANAGER_NO_XML_PROC
#include "TestEventManager.cpp"
