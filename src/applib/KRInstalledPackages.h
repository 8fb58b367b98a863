// Stand-in for the platform's reader of installed packages; its destructors
// only chain down to the install-manager base.
#pragma once
#include "applib/KrInstallManagerDBWriterInterface.h"

class KRInstalledPackages : public KrInstallManagerDBWriterInterface {
public:
    explicit KRInstalledPackages(const std::string& name = "KRInstalledPackages")
        : KrInstallManagerDBWriterInterface(name) {}
    ~KRInstalledPackages() override = default;
};
