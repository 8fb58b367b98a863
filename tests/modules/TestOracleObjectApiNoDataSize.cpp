// The Oracle object test library without its GetDataSize entry point.
#define TEST_ORACLE_OBJECT_API_NO_DATA_SIZE
#include "TestOracleObjectApi.cpp"
