// The fixture the tests of DBtable share (one class, so that every test of the
// suite runs on it).
#pragma once
#include "../../support/TestDatabase.h"

class DBtableTest : public TestDatabase {};
