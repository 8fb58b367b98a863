// Records that appear only in signatures of the main facade's operations that
// are declared but not implemented; no operation reads or writes them.
#pragma once

struct EntityInfo {};
struct EntityMemberInfo {};
struct AssocLevel {};
struct CostCategoryInfo {};
struct krsDatabuf_v2 {};
