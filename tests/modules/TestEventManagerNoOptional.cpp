// The event-manager test library without its optional entry points.
#define TEST_EVENT_MANAGER_NO_OPTIONAL
#include "TestEventManager.cpp"
