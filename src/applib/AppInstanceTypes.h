// Stand-in for the message library's enumerations of instance kinds that the
// application library hands out: the cluster type of a distributed-cluster
// instance, the type of a cloud-application instance and the type of a
// virtual-server instance. Values are stored
// as numbers; only the unknown value is named here.
#pragma once

namespace App {
enum DistributedClusterType : int { DistributedClusterType_UNKNOWN = 0 };
enum CloudAppsInstanceType : int { CloudAppsInstanceType_UNKNOWN = 0 };
enum VirtualServerInstanceType : int { VirtualServerInstanceType_UNKNOWN = 0 };
}  // namespace App
