// Stand-in for the platform's install-manager database writer interface;
// adds nothing to its base here.
#pragma once
#include "applib/KrInstallManagerDBInterface.h"

class KrInstallManagerDBWriterInterface : public KrInstallManagerDBInterface {
public:
    explicit KrInstallManagerDBWriterInterface(const std::string& name = "") : KrInstallManagerDBInterface(name) {}
    ~KrInstallManagerDBWriterInterface() override = default;
};
